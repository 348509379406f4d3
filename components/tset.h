/*
 * Keeps one bit for each value from First to Last; the operators change the set in place and
 * return it, so calls chain.
 */
#pragma once
// A small set of enumerators, as the form's code uses them:
//   options << frDown;  options >> frDown;  options.Contains(frMatchCase)

#include <bitset>
#include <cstddef>
#include <initializer_list>

template <typename Enum, Enum First, Enum Last>
class TSet {
public:
    // Both ends count: stWholeWord (0) to stMatchCase (1) gives 1 - 0 + 1 = 2 bits.
    static constexpr std::size_t Size = std::size_t(Last) - std::size_t(First) + 1;

    TSet() = default;
    TSet(std::initializer_list<Enum> members)
    {
        for (Enum m : members)
            *this << m;
    }

    TSet& operator<<(Enum m)
    {
        m_bits.set(index(m));
        return *this;
    }
    TSet& operator>>(Enum m)
    {
        m_bits.reset(index(m));
        return *this;
    }
    bool Contains(Enum m) const { return m_bits.test(index(m)); }
    bool Empty() const { return m_bits.none(); }
    void Clear() { m_bits.reset(); }

    bool operator==(const TSet&) const = default;

private:
    // A value below First wraps to a huge position, so set, reset and test throw
    // std::out_of_range, as they do above Last.
    static constexpr std::size_t index(Enum m) { return std::size_t(m) - std::size_t(First); }
    std::bitset<Size> m_bits;
};
