#pragma once
// How a find text matches, shared by the public call (documentsearch.h) and
// the prepared pattern (searchpattern.h).

#include <QFlags>

enum class SearchOption { MatchCase = 0x1, WholeWord = 0x2 };
Q_DECLARE_FLAGS(SearchOptions, SearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SearchOptions)
