#pragma once
// Paragraph formats compared as bytes, but for the list's texts: those are
// views the reader keeps only for the call that gives them, and a block
// format never shows them. Most paragraphs repeat the format of the one
// before, a table's cells nearly all, and a format is large (32 tab slots),
// so neither a copy with the texts cleared nor a member by member compare
// is made. Formats equal but for their padding compare unequal.

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "rtf/sink.h"

inline bool sameBytesButListTexts(const rtf::ParaFormat& a, const rtf::ParaFormat& b)
{
    static_assert(std::is_trivially_copyable_v<rtf::ParaFormat>);
    static_assert(std::is_standard_layout_v<rtf::ParaFormat> && std::is_standard_layout_v<rtf::ListInfo>);
    constexpr size_t textsBegin = offsetof(rtf::ParaFormat, list) + offsetof(rtf::ListInfo, prefix);
    constexpr size_t textsEnd = offsetof(rtf::ParaFormat, list) + offsetof(rtf::ListInfo, suffix) + sizeof(std::u16string_view);
    static_assert(offsetof(rtf::ListInfo, suffix) > offsetof(rtf::ListInfo, prefix));
    const auto* x = reinterpret_cast<const std::byte*>(&a);
    const auto* y = reinterpret_cast<const std::byte*>(&b);
    return std::memcmp(x + textsEnd, y + textsEnd, sizeof(rtf::ParaFormat) - textsEnd) == 0
        && std::memcmp(x, y, textsBegin) == 0;
}
