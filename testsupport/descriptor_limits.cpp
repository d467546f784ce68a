/*
 * Counts open descriptors through procfs and lowers RLIMIT_NOFILE for a scope; the old limit is
 * restored only if the lowering took effect.
 */
#include "testsupport/descriptor_limits.h"

#include <dirent.h>

namespace kv::test {

int OpenDescriptorCount() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count - 1;
}

ScopedDescriptorLimit::ScopedDescriptorLimit(rlim_t limit) {
    if (::getrlimit(RLIMIT_NOFILE, &previous_) != 0)
        return;
    rlimit lowered = previous_;
    // Capped at the hard limit, since setrlimit rejects a soft limit above it.
    lowered.rlim_cur = limit < previous_.rlim_max ? limit : previous_.rlim_max;
    applied_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

ScopedDescriptorLimit::~ScopedDescriptorLimit() {
    if (applied_)
        ::setrlimit(RLIMIT_NOFILE, &previous_);
}

} // namespace kv::test
