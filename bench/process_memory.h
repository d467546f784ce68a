// The benchmarks' view of their own memory: resident now and the peak so far.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace kv::bench {

// Resident memory now, in KiB.
inline long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The largest resident memory so far, in KiB.
inline long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace kv::bench
