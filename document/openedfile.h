#pragma once
// A file opened for loading: read-only, without blocking, only when it is a
// regular file, under a shared lock that a writer holding the file excludes.
// Open for as long as the object lives.

#include <QString>
#include <sys/stat.h>

class OpenedFile {
public:
    // Raises LoadError "Cannot open file "<absolute path>". <reason>" when
    // the file cannot be opened as one to load.
    explicit OpenedFile(const QString& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int descriptor() const { return m_fd; }
    // What fstat said once the file was open.
    const struct stat& status() const { return m_status; }

private:
    int m_fd = -1;
    struct stat m_status {};
};

// Whether a file whose status was before, and is now, kept its content:
// its size and its times of change are the same.
bool unchanged(const struct stat& before, const struct stat& now);

// The text of the open error for path and errno value.
QString cannotOpenMessage(const QString& path, int error);
