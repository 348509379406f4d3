#pragma once
// Where a paragraph that would grow past its limit (textmodel/enginelimits.h)
// is cut.

#include <QStringView>

#include "textmodel/enginelimits.h"

// How much of text still fits a paragraph that holds `held` characters: all
// of it, or up to just after the last space that fits, or, with no space in
// the last stretch, exactly what fits. Never between the halves of a
// surrogate pair. Less than text.size() means: end the paragraph after that
// much, and go on with the rest in a new one.
qsizetype fittingPrefix(QStringView text, qsizetype held);
