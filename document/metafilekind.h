#pragma once
// The two kinds of metafile a picture may hold, and the names the helper
// rtfsearch-metafile takes them by.

#include <string_view>

enum class MetafileKind { Wmf, Emf };

constexpr std::string_view metafileKindName(MetafileKind kind)
{
    return kind == MetafileKind::Wmf ? "wmf" : "emf";
}

constexpr bool metafileKindFromName(std::string_view name, MetafileKind& kind)
{
    if (name == "wmf")
        kind = MetafileKind::Wmf;
    else if (name == "emf")
        kind = MetafileKind::Emf;
    else
        return false;
    return true;
}
