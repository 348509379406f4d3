#include "layout/heightindex.h"

#include <algorithm>

void HeightIndex::assign(std::vector<float> heights)
{
    m_heights = std::move(heights);
    build();
}

void HeightIndex::replace(int first, int removed, const std::vector<float>& added)
{
    const auto at = m_heights.begin() + first;
    m_heights.erase(at, at + removed);
    m_heights.insert(m_heights.begin() + first, added.begin(), added.end());
    build();
}

void HeightIndex::build()
{
    const int n = count();
    m_tree.assign(std::size_t(n) + 1, 0.0);
    m_total = 0;
    for (int i = 1; i <= n; ++i) {
        m_tree[std::size_t(i)] += m_heights[std::size_t(i - 1)];
        m_total += m_heights[std::size_t(i - 1)];
        const int parent = i + (i & -i);
        if (parent <= n)
            m_tree[std::size_t(parent)] += m_tree[std::size_t(i)];
    }
}

double HeightIndex::set(int i, double height)
{
    float& stored = m_heights[std::size_t(i)];
    const double delta = double(float(height)) - double(stored);
    stored = float(height);
    if (delta == 0)
        return 0;
    for (int k = i + 1; k <= count(); k += k & -k)
        m_tree[std::size_t(k)] += delta;
    m_total += delta;
    return delta;
}

double HeightIndex::top(int i) const
{
    double sum = 0;
    for (; i > 0; i -= i & -i)
        sum += m_tree[std::size_t(i)];
    return sum;
}

int HeightIndex::itemAt(double y) const
{
    const int n = count();
    if (n == 0)
        return -1;
    double rest = y;
    int pos = 0;
    int step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && m_tree[std::size_t(pos + step)] <= rest) {
            pos += step;
            rest -= m_tree[std::size_t(pos)];
        }
    }
    return std::clamp(pos, 0, n - 1);
}
