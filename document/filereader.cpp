#include "document/filereader.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 ReadChunk = 4 << 20;
constexpr int MaxReadAttempts = 3;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { if (m_fd >= 0) ::close(m_fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
private:
    int m_fd;
};

QString systemMessage(int error)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    QString message = QString::fromLocal8Bit(text);
    while (!message.isEmpty() && (message.back() == QLatin1Char('.') || message.back().isSpace()))
        message.chop(1);
    return message;
}

[[noreturn]] void failOpen(const QString& path, int error)
{
    throw LoadError(cannotOpenMessage(path, error).toStdString());
}

[[noreturn]] void failRead()
{
    throw LoadError("Failed to Load Stream");
}

}  // namespace

QString cannotOpenMessage(const QString& path, int error)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QFileInfo(path).absoluteFilePath(), systemMessage(error));
}

FileBytes readWholeFile(const QString& path, const std::function<bool(qint64, qint64)>& progress)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        failOpen(path, errno);

    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        failOpen(path, errno);
    if (S_ISDIR(info.st_mode))
        failOpen(path, EISDIR);
    // Only a regular file has an end to read to and a start to go back to.
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        failOpen(path, ESPIPE);
    if (!S_ISREG(info.st_mode))
        failOpen(path, ENODEV);

    // Others may read along but not write while we read: a writer that holds
    // an exclusive lock, by either locking scheme, keeps us out.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        failOpen(path, errno);
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_SETLK, &range) != 0)
        failOpen(path, errno == EACCES ? EAGAIN : errno);

    // Reads would never block on a regular file; make them plain.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    FileBytes bytes;
    // A writer that ignores our lock may change the file while we read it;
    // what we read then may be half old and half new. The file is read again
    // from its start until it stays the same for a whole read.
    for (int attempt = 1;; ++attempt) {
        const qint64 size = info.st_size;
        // Every character of a document takes at least one byte of its file, so
        // only a file larger than the limit can hold too long a document; it is
        // refused before a byte of it is read.
        if (size > MaxDocumentCharacters)
            failRead();

        bytes = FileBytes(size_t(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 want = std::min(ReadChunk, size - done);
            const ssize_t got = ::pread(fd.get(), bytes.data() + done, size_t(want), off_t(done));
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
        if (::fstat(fd.get(), &after) != 0)
            failRead();
        const bool unchanged = after.st_size == info.st_size && after.st_mtim.tv_sec == info.st_mtim.tv_sec
            && after.st_mtim.tv_nsec == info.st_mtim.tv_nsec && after.st_ctim.tv_sec == info.st_ctim.tv_sec
            && after.st_ctim.tv_nsec == info.st_ctim.tv_nsec;
        if (unchanged)
            return bytes;
        if (attempt == MaxReadAttempts)
            failRead();
        info = after;
    }
}
