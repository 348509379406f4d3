#include "document/openedfile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "document/loader.h"

namespace {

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

}  // namespace

QString cannotOpenMessage(const QString& path, int error)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QFileInfo(path).absoluteFilePath(), systemMessage(error));
}

bool unchanged(const struct stat& before, const struct stat& now)
{
    return now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec
        && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

OpenedFile::OpenedFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open.
    m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        failOpen(path, errno);
    // From here on a failure closes the descriptor in the destructor's stead.
    const auto fail = [this, &path](int error) {
        ::close(m_fd);
        failOpen(path, error);
    };

    if (::fstat(m_fd, &m_status) != 0)
        fail(errno);
    if (S_ISDIR(m_status.st_mode))
        fail(EISDIR);
    // Only a regular file has an end to read to and a start to go back to.
    if (S_ISFIFO(m_status.st_mode) || S_ISSOCK(m_status.st_mode))
        fail(ESPIPE);
    if (!S_ISREG(m_status.st_mode))
        fail(ENODEV);

    // Others may read along but not write while we read: a writer that holds
    // an exclusive lock, by either locking scheme, keeps us out.
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0)
        fail(errno);
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    if (::fcntl(m_fd, F_SETLK, &range) != 0)
        fail(errno == EACCES ? EAGAIN : errno);

    // Reads would never block on a regular file; make them plain.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

OpenedFile::~OpenedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
