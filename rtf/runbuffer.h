#pragma once
// UTF-16 units (or bytes) gathered for a run of text. Unlike a std::basic_string
// it grows without writing the new room first, so text decoded into it is
// written once; and two of them swap their storage, so a run can change
// hands between the reader, the emitter and a sink without being copied.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace rtf {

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
    Unit operator[](size_t i) const { return m_data[i]; }
    Unit& operator[](size_t i) { return m_data[i]; }
    Unit back() const { return m_data[m_size - 1]; }
    std::basic_string_view<Unit> view() const { return {m_data.get(), m_size}; }
    operator std::basic_string_view<Unit>() const { return view(); }

    void clear() { m_size = 0; }
    // Room for n more units after size(), unwritten: write them, then
    // commit what was written.
    Unit* room(size_t n)
    {
        if (m_capacity - m_size < n) [[unlikely]]
            grow(n);
        return m_data.get() + m_size;
    }
    void commit(size_t n) { m_size += n; }
    // Units past size are not written: the caller writes them.
    void resize(size_t size)
    {
        if (size > m_size)
            room(size - m_size);
        m_size = size;
    }
    void push_back(Unit c)
    {
        *room(1) = c;
        ++m_size;
    }
    void append(const Unit* units, size_t n)
    {
        if (n == 0)
            return;
        std::memcpy(room(n), units, n * sizeof(Unit));
        m_size += n;
    }
    void append(std::basic_string_view<Unit> units) { append(units.data(), units.size()); }
    void append(size_t n, Unit c)
    {
        std::fill_n(room(n), n, c);
        m_size += n;
    }
    void swap(RunBuffer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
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
};

using UnitBuffer = RunBuffer<char16_t>;
// The bytes of a run before they are decoded.
using ByteBuffer = RunBuffer<char>;

}  // namespace rtf
