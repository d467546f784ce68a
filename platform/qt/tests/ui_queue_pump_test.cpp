// The UI queue served by Qt's loop: posts from many threads are drained with
// one drain event waiting at a time, also while a modal dialog runs.
#include "platform/qt/ui_queue_pump.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui_queue.h"

namespace kv::qtp {
namespace {

constexpr uint32_t kCount = 0x5001;
constexpr uint32_t kClose = 0x5002;

class UiQueuePumpTest : public ::testing::Test {
protected:
    plat::UiQueue& queue = plat::UiQueue::Instance();

    void SetUp() override {
        queue.Reopen();
        InstallUiQueuePump();
        ResetPumpCounters();
    }
    void TearDown() override {
        RemoveUiQueuePump();
        queue.Reopen();
    }
};

TEST_F(UiQueuePumpTest, PostsFromThreadsAreDrainedWithOneDrainEventWaiting) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    std::atomic<int> handled{0};
    std::atomic<bool> off_thread{false};
    const auto ui_thread = std::this_thread::get_id();
    queue.SetHandler(kCount, [&](uint64_t, int64_t) {
        if (std::this_thread::get_id() != ui_thread)
            off_thread = true;
        ++handled;
        return 0;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                plat::PostMessage(kCount);
        });
    }
    EXPECT_TRUE(ServeEventLoopUntil([&] { return handled == kThreads * kPosts; }, 10000));
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_FALSE(off_thread);
    UiQueuePumpCounters counters = PumpCounters();
    EXPECT_EQ(counters.most_waiting, 1u);
    EXPECT_GE(counters.drain_events, 1u);
    EXPECT_LT(counters.drain_events, static_cast<uint64_t>(kThreads * kPosts));
}

// A worker's send and synchronised routine are served by the loop of a
// modal dialog; the handler that closes the dialog runs there too.
TEST_F(UiQueuePumpTest, ServedInsideModalDialog) {
    QDialog dialog;
    bool ran_in_dialog = false;
    queue.SetHandler(kClose, [&](uint64_t wparam, int64_t) {
        dialog.accept();
        return static_cast<int64_t>(wparam * 2);
    });
    std::atomic<int64_t> reply{0};
    std::thread worker;
    QTimer::singleShot(0, &dialog, [&] {
        worker = std::thread([&] {
            plat::UiQueue::Instance().Synchronize([&] { ran_in_dialog = dialog.isVisible(); });
            reply = plat::SendMessage(kClose, 21);
        });
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    worker.join();
    EXPECT_TRUE(ran_in_dialog);
    EXPECT_EQ(reply, 42);
}

// Posts made before the pump was installed are drained once it is.
TEST_F(UiQueuePumpTest, EarlierPostsAreDrainedOnInstall) {
    RemoveUiQueuePump();
    queue.Reopen();
    int handled = 0;
    queue.SetHandler(kCount, [&](uint64_t, int64_t) { return ++handled; });
    plat::PostMessage(kCount);
    plat::PostMessage(kCount);
    InstallUiQueuePump();
    EXPECT_TRUE(ServeEventLoopUntil([&] { return handled == 2; }, 5000));
}

} // namespace
} // namespace kv::qtp
