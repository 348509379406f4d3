#pragma once
// UTF-16 units (or bytes) gathered for a run of text. Unlike a std::basic_string
// it grows without writing the new room first, so text decoded into it is
// written once; and two of them swap their storage, so a run can change
// hands between the reader, the emitter and a sink without being copied.
// What the reader finds plain ASCII it may mark as such, and the mark goes
// with the units wherever they go: a sink need not look for what ASCII
// cannot hold. Anything else written clears it.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtf {

// Writes the n bytes at in, each below 0x80, as n UTF-16 units at out.
inline void widenAscii(const char* in, size_t n, char16_t* out)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 16) {
        // Sixteen at a time, the last sixteen overlapping those before
        // rather than one at a time.
        const auto sixteen = [&](size_t i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        };
        for (size_t i = 0; i + 16 < n; i += 16)
            sixteen(i);
        sixteen(n - 16);
        return;
    }
    if (n >= 8) {
        const auto eight = [&](size_t i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        };
        eight(0);
        eight(n - 8);
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(in[i]));
}

template <class Unit>
class RunBuffer {
public:
    RunBuffer() = default;
    RunBuffer(const RunBuffer&) = delete;
    RunBuffer& operator=(const RunBuffer&) = delete;
    RunBuffer(RunBuffer&& other) noexcept { swap(other); }
    RunBuffer& operator=(RunBuffer&& other) noexcept
    {
        RunBuffer taken(std::move(other));
        swap(taken);
        return *this;
    }

    Unit* data() { return m_data.get(); }
    const Unit* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    // Every unit held is known to be below 0x80. Units changed in place,
    // through data() or [], must not make this untrue.
    bool knownAscii() const { return m_ascii; }
    Unit operator[](size_t i) const { return m_data[i]; }
    Unit& operator[](size_t i) { return m_data[i]; }
    Unit back() const { return m_data[m_size - 1]; }
    std::basic_string_view<Unit> view() const { return {m_data.get(), m_size}; }
    operator std::basic_string_view<Unit>() const { return view(); }

    void clear()
    {
        m_size = 0;
        m_ascii = true;
    }
    // Room for n more units after size(), unwritten: write them, then
    // commit what was written.
    Unit* room(size_t n)
    {
        if (m_capacity - m_size < n) [[unlikely]]
            grow(n);
        return m_data.get() + m_size;
    }
    void commit(size_t n)
    {
        m_size += n;
        m_ascii = false;
    }
    // The same for units all below 0x80.
    void commitAscii(size_t n) { m_size += n; }
    // Units past size are not written: the caller writes them.
    void resize(size_t size)
    {
        if (size > m_size) {
            room(size - m_size);
            m_ascii = false;
        }
        m_size = size;
    }
    void push_back(Unit c)
    {
        *room(1) = c;
        ++m_size;
        m_ascii = false;
    }
    void append(const Unit* units, size_t n)
    {
        if (n == 0)
            return;
        std::memcpy(room(n), units, n * sizeof(Unit));
        m_size += n;
        m_ascii = false;
    }
    void append(std::basic_string_view<Unit> units) { append(units.data(), units.size()); }
    // Another run's units, with what is known of them.
    void append(const RunBuffer& other)
    {
        if (other.empty())
            return;
        const bool ascii = m_ascii && other.m_ascii;
        append(other.data(), other.size());
        m_ascii = ascii;
    }
    // Bytes all below 0x80, a unit each: what is known of the units stays.
    void appendAscii(std::string_view bytes)
        requires std::same_as<Unit, char16_t>
    {
        widenAscii(bytes.data(), bytes.size(), room(bytes.size()));
        m_size += bytes.size();
    }
    void append(size_t n, Unit c)
    {
        std::fill_n(room(n), n, c);
        m_size += n;
        m_ascii = false;
    }
    void swap(RunBuffer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_ascii, other.m_ascii);
    }

private:
    [[gnu::noinline]] void grow(size_t n)
    {
        const size_t capacity = std::max({m_size + n, 2 * m_capacity, size_t(256)});
        auto grown = std::make_unique_for_overwrite<Unit[]>(capacity);
        if (m_size > 0)
            std::memcpy(grown.get(), m_data.get(), m_size * sizeof(Unit));
        m_data = std::move(grown);
        m_capacity = capacity;
    }

    std::unique_ptr<Unit[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_ascii = true;
};

using UnitBuffer = RunBuffer<char16_t>;
// The bytes of a run before they are decoded.
using ByteBuffer = RunBuffer<char>;

}  // namespace rtf
