#pragma once
// Applies one character- or paragraph-formatting word to a format. Shared by
// the body, the stylesheet (which resolves styles by replaying their words)
// and list text. Parameters are clamped here, so formats hold sane values.

#include <cstdint>

#include "rtf/controlwords.h"
#include "rtf/fontsandcolors.h"
#include "rtf/groupstate.h"

namespace rtf {

void applyCharWord(const FontsAndColors& tables, CharFormat& format, Word word, bool hasParam, int32_t param);
void applyParaWord(const FontsAndColors& tables, ParaState& para, Word word, bool hasParam, int32_t param);

}  // namespace rtf
