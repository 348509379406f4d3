#include "document/memoryavailable.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <sys/resource.h>

namespace {

// Anything from here on is no limit: cgroup v1 writes "no limit" as the
// largest page-aligned 64-bit value.
constexpr qint64 NoLimitFrom = qint64(1) << 62;

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A "Key:   1234 kB" line of /proc/self/status or /proc/meminfo, in bytes;
// -1 when the key is missing.
qint64 kilobytesField(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        bool ok = false;
        const qint64 value = line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? value * 1024 : -1;
    }
    return -1;
}

// What a resource limit leaves beyond what is already used; Unlimited
// without a limit.
qint64 leftUnder(int resource, qint64 used)
{
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used < 0)
        return MemoryAvailable::Unlimited;
    return std::max<qint64>(0, qint64(limit.rlim_cur) - used);
}

// A number in a cgroup file: "max" or a huge value is no limit.
qint64 cgroupValue(const QByteArray& text)
{
    const QByteArray value = text.trimmed();
    if (value.isEmpty())
        return -1;
    if (value == "max")
        return MemoryAvailable::Unlimited;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok)
        return -1;
    return n >= NoLimitFrom ? MemoryAvailable::Unlimited : n;
}

// mountinfo escapes blanks in paths as octal (\040).
QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

struct CgroupFiles {
    QByteArray limit;       // memory.max or memory.limit_in_bytes
    QByteArray usage;       // memory.current or memory.usage_in_bytes
    QByteArray dropCache;   // the memory.stat key of file cache the cgroup can give back
};

// The folder of this process's memory cgroup and the folder of the mount
// above which it does not look, for the v2 hierarchy or the v1 memory one.
bool findCgroup(bool v2, QByteArray& folder, QByteArray& mountPoint)
{
    QByteArray path;
    bool found = false;
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        const bool memoryLine = v2 ? parts[0] == "0" && parts[1].isEmpty() : parts[1].split(',').contains("memory");
        if (memoryLine) {
            path = line.mid(parts[0].size() + parts[1].size() + 2);
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> fields = line.left(dash).split(' ');
        const QList<QByteArray> after = line.mid(dash + 3).split(' ');
        if (fields.size() < 5 || after.size() < 3)
            continue;
        const bool matches = v2 ? after[0] == "cgroup2" : after[0] == "cgroup" && after[2].split(',').contains("memory");
        if (!matches)
            continue;
        const QByteArray root = unescaped(fields[3]);
        mountPoint = unescaped(fields[4]);
        // The mount shows the hierarchy from root down; a process outside it
        // (another namespace) sees its own cgroup at the mount point.
        QByteArray relative = path;
        if (root != "/" && relative.startsWith(root))
            relative = relative.mid(root.size());
        else if (root != "/")
            relative.clear();
        folder = mountPoint + relative;
        while (folder.size() > 1 && folder.endsWith('/'))
            folder.chop(1);
        return true;
    }
    return false;
}

// The least any cgroup from this process's up to the mount leaves.
qint64 cgroupLeft(bool v2)
{
    QByteArray folder;
    QByteArray mountPoint;
    if (!findCgroup(v2, folder, mountPoint))
        return MemoryAvailable::Unlimited;
    const CgroupFiles files = v2 ? CgroupFiles{"memory.max", "memory.current", "inactive_file"}
                                 : CgroupFiles{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
    qint64 least = MemoryAvailable::Unlimited;
    for (;;) {
        const QString dir = QString::fromLocal8Bit(folder) + u'/';
        const qint64 limit = cgroupValue(readSmallFile(dir + QString::fromLatin1(files.limit)));
        if (limit >= 0 && limit != MemoryAvailable::Unlimited) {
            qint64 used = std::max<qint64>(0, cgroupValue(readSmallFile(dir + QString::fromLatin1(files.usage))));
            for (const QByteArray& line : readSmallFile(dir + QStringLiteral("memory.stat")).split('\n')) {
                const QList<QByteArray> kv = line.split(' ');
                if (kv.size() == 2 && kv[0] == files.dropCache) {
                    used = std::max<qint64>(0, used - kv[1].toLongLong());
                    break;
                }
            }
            least = std::min(least, std::max<qint64>(0, limit - used));
        }
        if (folder.size() <= mountPoint.size())
            break;
        folder.truncate(std::max(folder.lastIndexOf('/'), mountPoint.size()));
    }
    return least;
}

}  // namespace

MemoryAvailable memoryAvailable()
{
    MemoryAvailable available;
    const QByteArray status = readSmallFile(QStringLiteral("/proc/self/status"));
    available.addressSpace = leftUnder(RLIMIT_AS, kilobytesField(status, "VmSize"));
    available.data = leftUnder(RLIMIT_DATA, kilobytesField(status, "VmData"));
    available.cgroup = std::min(cgroupLeft(true), cgroupLeft(false));

    const QByteArray meminfo = readSmallFile(QStringLiteral("/proc/meminfo"));
    const qint64 memAvailable = kilobytesField(meminfo, "MemAvailable");
    if (memAvailable >= 0)
        available.system = memAvailable;
    // Under strict overcommit, what may be mapped at all.
    if (readSmallFile(QStringLiteral("/proc/sys/vm/overcommit_memory")).trimmed() == "2") {
        const qint64 limit = kilobytesField(meminfo, "CommitLimit");
        const qint64 committed = kilobytesField(meminfo, "Committed_AS");
        if (limit >= 0 && committed >= 0)
            available.commit = std::max<qint64>(0, limit - committed);
    }
    return available;
}

TightestLimit tightestLimit(const MemoryAvailable& available, bool mapped)
{
    TightestLimit tightest;
    auto consider = [&tightest](qint64 bytes, const char* name) {
        if (bytes < tightest.bytes) {
            tightest.bytes = bytes;
            tightest.name = QString::fromLatin1(name);
        }
    };
    if (mapped) {
        consider(available.addressSpace, "address space limit");
        consider(available.data, "data limit");
        consider(available.commit, "commit limit");
    } else {
        consider(available.cgroup, "cgroup memory limit");
        consider(available.system, "available memory");
    }
    return tightest;
}
