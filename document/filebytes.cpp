/*
 * Holds a buffer in a private anonymous mapping, where the mapped length stays fixed for munmap
 * while the visible size may shrink and a page-aligned discarded prefix only grows until the
 * object is assigned anew.
 */
#include "document/filebytes.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

FileBytes::FileBytes(size_t size) : m_size(size), m_mapped(size)
{
    // mmap rejects a zero length, so an empty buffer keeps a null pointer, which the destructor
    // takes as nothing to unmap.
    if (size == 0)
        return;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<unsigned char*>(memory);
}

FileBytes::~FileBytes()
{
    if (m_data)
        ::munmap(m_data, m_mapped);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)), m_discarded(std::exchange(other.m_discarded, 0))
{
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_mapped);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_discarded = std::exchange(other.m_discarded, 0);
    }
    return *this;
}

void FileBytes::truncate(size_t size)
{
    // m_mapped stays as it was, since munmap must still cover the whole mapping.
    if (size < m_size)
        m_size = size;
}

void FileBytes::discardBefore(size_t offset)
{
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounded down, so the page holding offset survives: with 4096-byte pages, offset 10000 gives
    // 8192.
    const size_t end = std::min(offset, m_size) / page * page;
    if (!m_data || end <= m_discarded)
        return;
    ::madvise(m_data + m_discarded, end - m_discarded, MADV_DONTNEED);
    m_discarded = end;
}
