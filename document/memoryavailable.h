#pragma once
// How much more memory this process can get, by each limit that holds it.
// The figures are what is left at the moment of asking: what the process,
// its cgroup and the system already use is taken off.

#include <QString>
#include <limits>

struct MemoryAvailable {
    static constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

    // Address space: RLIMIT_AS less VmSize, RLIMIT_DATA less VmData, and
    // under strict overcommit the system's CommitLimit less Committed_AS.
    qint64 addressSpace = Unlimited;
    qint64 data = Unlimited;
    qint64 commit = Unlimited;
    // Memory in use: the cgroup's memory limit less its use (file cache it
    // can drop not counted), the tightest of it and those above it; and the
    // system's MemAvailable.
    qint64 cgroup = Unlimited;
    qint64 system = Unlimited;
};

MemoryAvailable memoryAvailable();

// The limit that leaves the least, and its name ("address space limit",
// "available memory", ...): of the address space ones when mapped, of the
// memory in use ones otherwise.
struct TightestLimit {
    qint64 bytes = MemoryAvailable::Unlimited;
    QString name;
};
TightestLimit tightestLimit(const MemoryAvailable& available, bool mapped);
