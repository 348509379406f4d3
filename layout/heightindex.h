#pragma once
// The heights of the lazy layout's items and their running sums: where an
// item starts and which item holds a given height, in logarithmic time,
// with any one height changed in logarithmic time too.

#include <vector>

class HeightIndex
{
public:
    int count() const { return int(m_heights.size()); }
    double total() const { return m_total; }
    float height(int i) const { return m_heights[std::size_t(i)]; }

    // Starts over with these heights.
    void assign(std::vector<float> heights);
    // Replaces `removed` heights from `first` on with `added`.
    void replace(int first, int removed, const std::vector<float>& added);
    // Sets one height; returns by how much it changed.
    double set(int i, double height);

    // The sum of the heights before item i.
    double top(int i) const;
    // The item whose extent holds y (from 0, the top of the first item);
    // the first or the last item for y outside them all, -1 if there are none.
    int itemAt(double y) const;

private:
    void build();

    std::vector<float> m_heights;
    std::vector<double> m_tree; // Fenwick tree over the heights, 1-based
    double m_total = 0;
};
