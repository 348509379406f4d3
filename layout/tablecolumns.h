#pragma once
// A table's column widths by the rules of Qt's table layout: fixed columns
// get their width (or their content's minimum, if wider), percentages share
// what the table has, and variable columns grow from their content's
// minimum toward its natural width. Widths are rounded to pixels, each
// rounding error carried to the next column.

#include <QTextLength>

#include <vector>

#include "layout/fixedpoint.h"

struct ColumnRequest
{
    Fixed room;                      // what the columns and the space between them may take
    std::vector<QTextLength> constraints;
    std::vector<Fixed> minWidths;    // per column, from its cells; raised to fixed widths
    std::vector<Fixed> maxWidths;    // per column, Fixed::max() if its cells are empty
    bool growVariable = false;       // the table has a width of its own, which variable columns fill
};

std::vector<Fixed> columnWidths(ColumnRequest& request);
