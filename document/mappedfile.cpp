#include "document/mappedfile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include "document/loader.h"
#include "document/memoryavailable.h"

namespace {

// The reader looks back at nothing it passed, but a stretch behind it stays:
// letting go a page costs a system call.
constexpr size_t KeptBehind = 1 << 20;
// Files up to this size are read rather than mapped.
constexpr size_t LargestRead = 1 << 20;
// The least a buffer for a small file holds, so that it serves the next few.
constexpr size_t SmallestBuffer = 64 << 10;

QString mebibytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// A mapping the process has no room for is refused with the figures, as a
// load that would not fit is.
[[noreturn]] void failMapping(size_t bytes)
{
    const TightestLimit limit = tightestLimit(memoryAvailable(), true);
    if (limit.bytes == MemoryAvailable::Unlimited || qint64(bytes) <= limit.bytes)
        throw LoadError("Failed to Load Stream");
    throw LoadError("Failed to Load Stream", QStringLiteral("The load needs about %1 MiB; the process can get %2 MiB (%3).")
                                                 .arg(mebibytes(qint64(bytes)), mebibytes(limit.bytes), limit.name)
                                                 .toStdString());
}

size_t pageSize()
{
    static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// A file cut short under its mapping makes the pages past its new end raise
// SIGBUS when touched. The handler maps zeros over the rest of the mapping
// that was hit and marks it cut; a fault anywhere else goes to the handler
// there was before.
struct Guard {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr int GuardSlots = 256;
Guard guards[GuardSlots];
struct sigaction previousHandler;
std::mutex guardSlotsMutex;

void onBusError(int, siginfo_t* info, void*)
{
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guard& guard : guards) {
        const uintptr_t end = guard.end.load(std::memory_order_acquire);
        const uintptr_t begin = guard.begin.load(std::memory_order_acquire);
        if (begin <= address && address < end) {
            const uintptr_t page = address & ~uintptr_t(pageSize() - 1);
            ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0);
            guard.cut.store(true, std::memory_order_release);
            return;
        }
    }
    // Returning makes the access fault again, now into the handler before.
    ::sigaction(SIGBUS, &previousHandler, nullptr);
}

int guardMapping(const uchar* data, size_t length)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousHandler);
    });
    const std::lock_guard lock(guardSlotsMutex);
    for (int slot = 0; slot < GuardSlots; ++slot) {
        Guard& guard = guards[slot];
        if (guard.end.load(std::memory_order_relaxed) != 0)
            continue;
        guard.cut.store(false, std::memory_order_relaxed);
        guard.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        guard.end.store(reinterpret_cast<uintptr_t>(data) + length, std::memory_order_release);
        return slot;
    }
    return -1;
}

void releaseGuard(int slot)
{
    if (slot < 0)
        return;
    const std::lock_guard lock(guardSlotsMutex);
    guards[slot].end.store(0, std::memory_order_release);
    guards[slot].begin.store(0, std::memory_order_release);
}

// The buffer the last small file read on this thread was read into, kept
// for the next: a new buffer's pages are each faulted in as the read fills
// them, and with many files read at once every fault queued behind the
// other threads' changes to the address space.
struct KeptBuffer {
    std::unique_ptr<uchar[]> bytes;
    size_t size = 0;
};
thread_local KeptBuffer keptBuffer;

}  // namespace

MappedFile::MappedFile(const QString& path) : m_file(path)
{
    m_size = size_t(m_file.status().st_size);
    if (m_size == 0)
        return;
    if (m_size <= LargestRead) {
        if (keptBuffer.size >= m_size) {
            m_read = std::move(keptBuffer.bytes);
            m_readSize = keptBuffer.size;
            keptBuffer.size = 0;
        } else {
            m_readSize = std::bit_ceil(std::max(m_size, SmallestBuffer));
            m_read = std::make_unique_for_overwrite<uchar[]>(m_readSize);
        }
        size_t done = 0;
        while (done < m_size) {
            const ssize_t got = ::pread(m_file.descriptor(), m_read.get() + done, m_size - done, off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw LoadError("Failed to Load Stream");
            if (got == 0)
                break;   // cut short: unchanged() tells
            done += size_t(got);
        }
        m_size = done;
        m_data = m_read.get();
        return;
    }
    const size_t page = pageSize();
    m_mapped = (m_size + page - 1) / page * page;
    void* data = ::mmap(nullptr, m_mapped, PROT_READ, MAP_PRIVATE, m_file.descriptor(), 0);
    if (data == MAP_FAILED)
        failMapping(m_mapped);
    m_data = static_cast<const uchar*>(data);
    ::madvise(data, m_mapped, MADV_SEQUENTIAL);
    m_guard = guardMapping(m_data, m_mapped);
}

MappedFile::~MappedFile()
{
    if (m_read && m_readSize > keptBuffer.size) {
        keptBuffer.bytes = std::move(m_read);
        keptBuffer.size = m_readSize;
    }
    releaseGuard(m_guard);
    if (m_mapped > 0)
        ::munmap(const_cast<uchar*>(m_data), m_mapped);
}

void MappedFile::readUpTo(size_t offset)
{
    if (m_mapped == 0 || offset < KeptBehind)
        return;
    const size_t page = pageSize();
    const size_t end = std::min(offset - KeptBehind, m_size) / page * page;
    if (end <= m_released)
        return;
    ::madvise(const_cast<uchar*>(m_data) + m_released, end - m_released, MADV_DONTNEED);
    m_released = end;
}

bool MappedFile::unchanged() const
{
    if (m_guard >= 0 && guards[m_guard].cut.load(std::memory_order_acquire))
        return false;
    struct stat now;
    return ::fstat(m_file.descriptor(), &now) == 0 && ::unchanged(m_file.status(), now);
}
