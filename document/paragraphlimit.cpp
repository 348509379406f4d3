#include "document/paragraphlimit.h"

#include <algorithm>

namespace {

// How far back from the limit a space is looked for: a split at a word
// boundary reads better, but a search for one must stay cheap.
constexpr qsizetype SpaceLookBack = 2'000;

}  // namespace

qsizetype fittingPrefix(QStringView text, qsizetype held)
{
    const qsizetype room = std::max<qsizetype>(0, LongestParagraph - held);
    if (text.size() <= room)
        return text.size();
    for (qsizetype i = room; i > 0 && room - i < SpaceLookBack; --i)
        if (text[i - 1].isSpace())
            return i;
    qsizetype cut = room;
    if (cut > 0 && text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate())
        --cut;
    return cut;
}
