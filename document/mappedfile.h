#pragma once
// A file opened for loading (openedfile.h) and mapped read-only, so that a
// reader goes through all of it as one span while only the stretch it is at
// takes memory: the pages behind go back to the system as it goes on (read
// from the file again should they be touched). A writer that ignores the
// lock and cuts the file short cannot crash the read: what is gone reads as
// zeros, and unchanged() then says so. A small file is read into memory
// instead: mapping and unmapping it would cost more than reading it, and
// far more with threads on other cores, whose address translations an unmap
// must clear.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <span>

#include "document/openedfile.h"

class MappedFile {
public:
    // Raises LoadError as OpenedFile does, or "Failed to Load Stream" when
    // the file cannot be mapped.
    explicit MappedFile(const QString& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uchar> bytes() const { return {m_data, m_size}; }
    // The reader has come to offset: the pages it left well behind go back.
    void readUpTo(size_t offset);
    // Whether the file is as it was when it was opened: nobody cut it short
    // under the mapping, and its size and times of change are the same.
    bool unchanged() const;

private:
    OpenedFile m_file;
    std::unique_ptr<uchar[]> m_read;   // a small file's bytes
    size_t m_readSize = 0;             // what m_read can hold
    const uchar* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;     // m_size rounded up to whole pages
    size_t m_released = 0;   // the pages before this are let go
    int m_guard = -1;        // the slot that catches a cut under the mapping
};
