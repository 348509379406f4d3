#pragma once
// A file's bytes in memory of their own mapping, so that a reader done with
// the front of a large file can hand those pages back while it goes on with
// the rest.

#include <cstddef>
#include <span>

class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(size_t size);   // throws std::bad_alloc when no memory is left
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    unsigned char* data() { return m_data; }
    std::span<const unsigned char> bytes() const { return {m_data, m_size}; }
    size_t size() const { return m_size; }
    // Keeps only the first size bytes (the file shrank while it was read).
    void truncate(size_t size);
    // The bytes before offset are no longer needed: whole pages among them
    // go back to the system and read as zero from then on.
    void discardBefore(size_t offset);

private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;
    size_t m_discarded = 0;
};
