// The calling process's open descriptors and their limit, for tests and
// benchmarks that check that descriptors follow the running work.
#pragma once

#include <sys/resource.h>

namespace kv::test {

// The descriptors the process has open now (the entries of /proc/self/fd,
// less the one the count itself opens).
int OpenDescriptorCount();

// Lowers the process's soft limit of open descriptors for the object's
// life and sets the old limit back afterwards.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t limit);
    ~ScopedDescriptorLimit();
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
    bool applied() const { return applied_; }

private:
    rlimit previous_{};
    bool applied_ = false;
};

} // namespace kv::test
