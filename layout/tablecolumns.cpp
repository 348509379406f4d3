/*
 * Turns column constraints into whole-pixel widths in passes over one running remainder of the
 * room. Fixed columns and the minimums of variable ones are taken out first, percentage columns
 * are served next, and variable columns grow into what is left, so the order of the passes
 * matters. The request is changed on the way: a fixed column's minimum is raised to its width,
 * which the percentage pass then counts.
 */
#include "layout/tablecolumns.h"

#include <algorithm>

std::vector<Fixed> columnWidths(ColumnRequest& request)
{
    const int columns = int(request.constraints.size());
    std::vector<Fixed> widths(static_cast<std::size_t>(columns), Fixed());
    std::vector<Fixed>& minWidths = request.minWidths;
    const std::vector<Fixed>& maxWidths = request.maxWidths;
    const Fixed initial = request.room;
    Fixed remaining = initial;

    Fixed totalPercentage;
    int variable = 0;
    Fixed totalMinimum;
    for (int i = 0; i < columns; ++i) {
        const QTextLength& length = request.constraints[std::size_t(i)];
        if (length.type() == QTextLength::FixedLength) {
            minWidths[std::size_t(i)] = widths[std::size_t(i)]
                = std::max(Fixed::fromReal(length.rawValue()), minWidths[std::size_t(i)]);
            remaining -= widths[std::size_t(i)];
        } else if (length.type() == QTextLength::PercentageLength) {
            totalPercentage += Fixed::fromReal(length.rawValue());
        } else {
            ++variable;
            widths[std::size_t(i)] = minWidths[std::size_t(i)];
            remaining -= minWidths[std::size_t(i)];
        }
        totalMinimum += minWidths[std::size_t(i)];
    }

    // With a room of 400 and columns of 25% and 50%, percentaged is 300 and the shares are 100 and
    // 200.
    const Fixed percentaged = times(initial, totalPercentage) / 100;
    Fixed minimumsLeft = totalMinimum;
    for (int i = 0; i < columns; ++i) {
        minimumsLeft -= minWidths[std::size_t(i)];
        const QTextLength& length = request.constraints[std::size_t(i)];
        if (length.type() != QTextLength::PercentageLength)
            continue;
        const Fixed share = dividedBy(times(percentaged, Fixed::fromReal(length.rawValue())), totalPercentage);
        const Fixed minimum = minWidths[std::size_t(i)];
        widths[std::size_t(i)] = share >= minimum ? std::max(minimum, std::min(remaining - minimumsLeft, share)) : minimum;
        remaining -= widths[std::size_t(i)];
    }

    if (variable > 0 && remaining > Fixed()) {
        std::vector<int> bounded;
        for (int i = 0; i < columns; ++i)
            if (request.constraints[std::size_t(i)].type() == QTextLength::VariableLength
                && maxWidths[std::size_t(i)] != Fixed::max())
                bounded.push_back(i);
        Fixed last = remaining;
        while (remaining > Fixed()) {
            for (std::size_t k = 0; k < bounded.size(); ++k) {
                const std::size_t c = std::size_t(bounded[k]);
                // A column is offered an even part of what is left, up to its natural width: 90
                // left for columns with 10, 50 and 50 to go gives 10, 40 and 40.
                const Fixed w = std::min(maxWidths[c] - widths[c], remaining / int(bounded.size() - k));
                widths[c] += w;
                remaining -= w;
            }
            // A pass that moved nothing means no bounded column can take more; without this the
            // loop would not end.
            if (remaining == last)
                break;
            last = remaining;
        }
        if (remaining > Fixed() && request.growVariable) {
            const Fixed each = remaining / variable;
            for (int i = 0; i < columns; ++i)
                if (request.constraints[std::size_t(i)].type() == QTextLength::VariableLength)
                    widths[std::size_t(i)] += each;
        }
    }

    // Two columns of 10.375 become 10 and 11: the first leaves an error of -0.375, which makes the
    // second 10.75 before it is rounded.
    Fixed error;
    for (Fixed& width : widths) {
        const Fixed exact = width;
        width = (width - error).round();
        error = width - exact;
    }
    return widths;
}
