// kv-ui-queue-bench: posts from many threads to the main window's queue,
// drained by Qt's event loop through the pump.
//
//   kv-ui-queue-bench [--posts N] [--threads T]
//
// Prints the time from the first post to the last message handled, the
// drain events queued and the most that waited at once.  Exits 1 when not
// every message was handled within a minute or when more than one drain
// event ever waited.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/event_loop_application.h"
#include "platform/qt/ui_queue_pump.h"
#include "platform/text.h"
#include "platform/ui_queue.h"

namespace {

constexpr uint32_t kBenchMessage = 0x7001;
constexpr int kTimeoutMs = 60000;

} // namespace

int main(int argc, char** argv) {
    int posts = 100000;
    int threads = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--posts")
            posts = kv::plat::StrToIntDef(argv[i + 1], posts);
        else if (option == "--threads")
            threads = kv::plat::StrToIntDef(argv[i + 1], threads);
    }
    if (posts < 1 || threads < 1) {
        std::fprintf(stderr, "usage: kv-ui-queue-bench [--posts N] [--threads T]\n");
        return 2;
    }

    kv::qtp::EventLoopApplication app(argc, argv);
    kv::qtp::InstallUiQueuePump();
    kv::qtp::ResetPumpCounters();
    std::atomic<int> handled{0};
    kv::plat::UiQueue::Instance().SetHandler(kBenchMessage, [&](uint64_t, int64_t) {
        handled.fetch_add(1, std::memory_order_relaxed);
        return 0;
    });

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        const int share = posts / threads + (t < posts % threads ? 1 : 0);
        posters.emplace_back([share] {
            for (int i = 0; i < share; ++i)
                kv::plat::PostMessage(kBenchMessage, static_cast<uint64_t>(i));
        });
    }
    const bool done = kv::qtp::ServeEventLoopUntil([&] { return handled == posts; }, kTimeoutMs);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    for (std::thread& poster : posters)
        poster.join();

    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const kv::qtp::UiQueuePumpCounters counters = kv::qtp::PumpCounters();
    std::printf("%d posts from %d threads drained by Qt's loop in %.1f ms (%.0f posts/s)\n",
                handled.load(), threads, ms, handled.load() / (ms / 1000.0));
    std::printf("drain events queued: %llu, most waiting at once: %u\n",
                static_cast<unsigned long long>(counters.drain_events), counters.most_waiting);
    kv::qtp::RemoveUiQueuePump();
    if (!done) {
        std::fprintf(stderr, "only %d of %d messages handled\n", handled.load(), posts);
        return 1;
    }
    return counters.most_waiting == 1 ? 0 : 1;
}
