#pragma once

#include <QTextFormat>

// Marks a table cell that stands for no cell of the file: the grid of a
// table whose rows have different cell edges leaves such gaps in its shorter
// rows. They are shown empty and left out of the text export.
constexpr int GridFillerCellProperty = QTextFormat::UserProperty + 0x52;
