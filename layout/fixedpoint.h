#pragma once
// Lengths in 64ths of a pixel, rounded the way Qt's text layout rounds them,
// so that what this layout places lands on the very pixels where Qt's own
// layout would place it. Sums saturate instead of wrapping: no value from a
// document can make a coordinate leave int.

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

class Fixed
{
public:
    constexpr Fixed() = default;
    constexpr Fixed(int pixels) : m_value(saturate(qint64(pixels) * 64)) {}

    // Truncates toward zero, as Qt does when a length enters its layout.
    static Fixed fromReal(qreal pixels)
    {
        if (!(pixels == pixels))
            return {};
        return fromRaw(saturate(pixels * 64 >= Max ? Max : pixels * 64 <= -Max ? -Max : qint64(pixels * 64)));
    }
    static constexpr Fixed fromRaw(qint64 value)
    {
        Fixed f;
        f.m_value = saturate(value);
        return f;
    }
    static constexpr Fixed max() { return fromRaw(Max); }

    constexpr qint64 raw() const { return m_value; }
    constexpr qreal toReal() const { return qreal(m_value) / 64; }

    constexpr Fixed round() const { return fromRaw((m_value + 32) & ~qint64(63)); }
    constexpr Fixed floor() const { return fromRaw(m_value & ~qint64(63)); }
    constexpr Fixed ceil() const { return fromRaw((m_value + 63) & ~qint64(63)); }

    constexpr Fixed operator+(Fixed o) const { return fromRaw(m_value + o.m_value); }
    constexpr Fixed operator-(Fixed o) const { return fromRaw(m_value - o.m_value); }
    constexpr Fixed operator-() const { return fromRaw(-m_value); }
    constexpr Fixed operator*(int n) const { return fromRaw(m_value * n); }
    constexpr Fixed operator/(int n) const { return fromRaw(n ? m_value / n : 0); }
    Fixed& operator+=(Fixed o) { return *this = *this + o; }
    Fixed& operator-=(Fixed o) { return *this = *this - o; }

    constexpr auto operator<=>(const Fixed&) const = default;

private:
    // What Qt's own 26.6 fixed point can hold: about 33 million pixels.
    static constexpr qint64 Max = std::numeric_limits<int>::max();
    static constexpr qint64 saturate(qint64 v) { return v > Max ? Max : v < -Max ? -Max : v; }

    qint64 m_value = 0;
};

inline Fixed operator*(int n, Fixed f)
{
    return f * n;
}

// Products and quotients of two lengths, rounded to the nearest 64th.
inline Fixed times(Fixed a, Fixed b)
{
    return Fixed::fromRaw((a.raw() * b.raw() + 32) >> 6);
}

inline Fixed dividedBy(Fixed a, Fixed b)
{
    return b.raw() ? Fixed::fromRaw((a.raw() * 64 + b.raw() / 2) / b.raw()) : Fixed();
}
