#include "document/filereader.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "document/openedfile.h"

namespace {

constexpr qint64 ReadChunk = 4 << 20;
constexpr int MaxReadAttempts = 3;

[[noreturn]] void failRead()
{
    throw LoadError("Failed to Load Stream");
}

}  // namespace

FileBytes readWholeFile(const QString& path, const std::function<bool(qint64, qint64)>& progress, qint64 maxBytes)
{
    const OpenedFile file(path);
    struct stat info = file.status();

    FileBytes bytes;
    // A writer that ignores our lock may change the file while we read it;
    // what we read then may be half old and half new. The file is read again
    // from its start until it stays the same for a whole read.
    for (int attempt = 1;; ++attempt) {
        qint64 size = info.st_size;
        // Every character of a document takes at least one byte of its file, so
        // only a file larger than the limit can hold too long a document; it is
        // refused before a byte of it is read.
        if (size > MaxDocumentCharacters)
            failRead();
        if (maxBytes >= 0)
            size = std::min(size, maxBytes);

        bytes = FileBytes(size_t(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 want = std::min(ReadChunk, size - done);
            const ssize_t got = ::pread(file.descriptor(), bytes.data() + done, size_t(want), off_t(done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                failRead();
            }
            if (got == 0)
                break;   // the file shrank while we read: keep what was there
            done += got;
            if (progress && !progress(done, size))
                throw LoadCancelled();
        }
        bytes.truncate(size_t(done));

        struct stat after;
        if (::fstat(file.descriptor(), &after) != 0)
            failRead();
        if (unchanged(info, after))
            return bytes;
        if (attempt == MaxReadAttempts)
            failRead();
        info = after;
    }
}
