#pragma once
// Qt's line breaker looks for the next break opportunity afresh for every
// line it makes, so a run of text with none (a base64 blob, a file of one
// character) costs it the run's length squared: one paragraph holding a
// 1 MB word takes half a minute to lay out. Such a paragraph is wrapped
// anywhere instead, as a browser wraps an overlong word.

#include <QStringView>

#include "textmodel/enginelimits.h"


// Whether laying out paragraph with word wrapping would spend more than a
// few tens of milliseconds on runs without a break opportunity.
bool needsWrapAnywhere(QStringView paragraph);
