// kv-proxy-verify-bench: the proxy verifier over 1,000 entries against
// proxies on 127.0.0.1 (400 SOCKS over dante and microsocks, 300 HTTP over
// tinyproxy and squid, 300 refused ports), once with 5 verifiers and once
// with 2, then a short run under a descriptor limit just above the
// process's own.  Run through bench/proxy-verify.  Prints, per run, the
// time, milliseconds per entry, how many entries passed (state 2) and
// failed (state 3), the peak of threads and descriptors and whether both
// came back to their baseline.  The exit status is 0 only when the counts
// are 700 and 300, 5 verifiers took at most 10 s, 2 at most 2.5 times
// that, and everything came back.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/proxy_records.h"
#include "core/settings.h"
#include "testsupport/debian_peers.h"
#include "testsupport/descriptor_limits.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"
#include "tools/net/proxy_verifier.h"

namespace {

using Clock = std::chrono::steady_clock;

int ThreadCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}

// Samples threads and descriptors while a run goes on.
class PeakSampler {
public:
    PeakSampler()
        : thread_([this] {
              while (!stop_) {
                  peakThreads_ = std::max(peakThreads_.load(), ThreadCount());
                  peakFds_ = std::max(peakFds_.load(), kv::test::OpenDescriptorCount());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~PeakSampler() {
        stop_ = true;
        thread_.join();
    }
    int threads() const { return peakThreads_; }
    int fds() const { return peakFds_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> peakThreads_{0};
    std::atomic<int> peakFds_{0};
    std::thread thread_;
};

struct Peers {
    uint16_t dante, microsocks, tinyproxy, squid;
};

void FillTable(const Peers& peers) {
    kv::ResetProxyTable();
    auto add = [](const std::string& name, int32_t type, uint16_t port) {
        kv::KVProxyInfo p;
        p.Name = name;
        p.Type = type;
        p.Server = "127.0.0.1";
        p.Port = port;
        kv::g_ProxyInfo.Append(p);
    };
    // microsocks speaks SOCKS 5 only: the SOCKS 4 entries go to dante.
    for (int i = 0; i < 400; ++i)
        add("socks" + std::to_string(i), i % 4 == 2 ? kv::PROXY_TYPE_SOCKS4 : kv::PROXY_TYPE_SOCKS5,
            i % 2 ? peers.microsocks : peers.dante);
    for (int i = 0; i < 300; ++i)
        add("http" + std::to_string(i), kv::PROXY_TYPE_HTTP, i % 2 ? peers.squid : peers.tinyproxy);
    for (int i = 0; i < 300; ++i)
        add("refused" + std::to_string(i), kv::PROXY_TYPE_SOCKS5,
            static_cast<uint16_t>(kv::test::FreeLoopbackPort()));
}

void WaitForPool() {
    for (;;) {
        {
            std::lock_guard lock(kv::g_ProxyVerifyLock);
            if (kv::g_ProxyVerifierQuan == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kv::StopProxyVerifierPool(); // joins the ended threads
}

struct RunResult {
    double seconds = 0;
    int passed = 0, failed = 0;
    int peakThreads = 0, peakFds = 0;
    bool backToBaseline = false;
};

RunResult Run(int verifiers) {
    const int baseThreads = ThreadCount();
    const int baseFds = kv::test::OpenDescriptorCount();
    kv::SimuVerifyProxyConnections = verifiers;
    RunResult r;
    {
        PeakSampler sampler;
        const auto start = Clock::now();
        for (int32_t n = 1; n <= kv::g_ProxyInfo.Count(); ++n)
            kv::QueueProxyVerification(n);
        kv::StartProxyVerifiers();
        WaitForPool();
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.peakThreads = sampler.threads();
        r.peakFds = sampler.fds();
    }
    std::lock_guard lock(kv::g_ProxyVerifyLock);
    for (int32_t n = 1; n <= kv::g_ProxyInfo.Count(); ++n) {
        const int32_t state = kv::g_ProxyInfo.At(n).State;
        r.passed += state == kv::PROXY_STATE_VERIFIED;
        r.failed += state == kv::PROXY_STATE_FAILED;
    }
    r.backToBaseline = ThreadCount() <= baseThreads && kv::test::OpenDescriptorCount() <= baseFds;
    std::printf("%d verifiers: %.2f s, %.2f ms per entry, state 2: %d, state 3: %d, "
                "peak threads %d (baseline %d), peak descriptors %d (baseline %d), %s\n",
                verifiers, r.seconds, r.seconds * 1000.0 / kv::g_ProxyInfo.Count(), r.passed,
                r.failed, r.peakThreads, baseThreads, r.peakFds, baseFds,
                r.backToBaseline ? "back to baseline" : "NOT back to baseline");
    return r;
}

} // namespace

int main() {
    kv::test::TempDir root("kvpvbench");
    root.Write("index.html", "proxy verify bench\n");
    kv::test::NginxPeer::Options options;
    options.root = root.path();
    kv::test::NginxPeer nginx(options);
    kv::test::DantePeer dante;
    kv::test::MicrosocksPeer microsocks;
    kv::test::TinyproxyPeer tinyproxy;
    kv::test::SquidPeer squid;
    const Peers peers{dante.port(), microsocks.port(), tinyproxy.port(), squid.port()};
    kv::SOCKSProxyVerifyURL = "127.0.0.1:" + std::to_string(nginx.port());
    kv::HTTPProxyVerifyURL = nginx.Url("/index.html");
    kv::ConnectTimeout = 10;

    bool ok = true;
    FillTable(peers);
    const RunResult five = Run(5);
    FillTable(peers);
    const RunResult two = Run(2);
    for (const RunResult* r : {&five, &two})
        ok = ok && r->passed == 700 && r->failed == 300 && r->backToBaseline;
    ok = ok && five.seconds <= 10.0 && two.seconds <= 2.5 * 10.0;

    // Descriptors run out: the tests fail with a socket error, nothing
    // crashes, and every entry gets its verdict.
    FillTable(peers);
    {
        const int base = kv::test::OpenDescriptorCount();
        kv::test::ScopedDescriptorLimit limit(static_cast<rlim_t>(base + 3));
        kv::SimuVerifyProxyConnections = 5;
        for (int32_t n = 1; n <= 100; ++n)
            kv::QueueProxyVerification(n);
        kv::StartProxyVerifiers();
        WaitForPool();
    }
    int passed = 0, failed = 0;
    for (int32_t n = 1; n <= 100; ++n) {
        const int32_t state = kv::g_ProxyInfo.At(n).State;
        passed += state == kv::PROXY_STATE_VERIFIED;
        failed += state == kv::PROXY_STATE_FAILED;
    }
    const int judged = passed + failed;
    std::printf("under a descriptor limit just above the baseline: %d of 100 entries judged "
                "(%d passed, %d failed)\n",
                judged, passed, failed);
    ok = ok && judged == 100;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
