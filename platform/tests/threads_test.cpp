// Threads, events, the message-aware wait and the main window's queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/message_wait.h"
#include "platform/socket_loop.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/ui_queue.h"

namespace kv::plat {
namespace {

using namespace std::chrono_literals;

// Turns a function into a thread body. The function receives the thread object itself, so it can
// ask for state such as Terminated while it runs.
class FnThread : public TThread {
public:
    explicit FnThread(std::function<void(FnThread&)> fn) : fn_(std::move(fn)) {}

protected:
    void Execute() override { fn_(*this); }

private:
    std::function<void(FnThread&)> fn_;
};

class UiQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue is one object for the whole process, so a test that closed or unbound it would
        // affect the next. It is reopened first and then bound to the test's thread, which plays
        // the user interface thread.
        UiQueue::Instance().Reopen();
        UiQueue::Instance().BindToCurrentThread();
    }
    void TearDown() override { UiQueue::Instance().Reopen(); }
};

TEST(EventTest, ManualStaysSetAutoLetsOneThrough) {
    Event manual(EventReset::Manual);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    // The second wait succeeds as well because a wait does not clear a manual event; only Reset
    // does.
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(1));

    // Starts set; the first wait takes the signal, so the second finds nothing.
    Event automatic(EventReset::Auto, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));
}

TEST(EventTest, WaitEndsWhenAnotherThreadSets) {
    Event ev;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        ev.Set();
    });
    // The long limit is there so that a lost wake-up fails the test instead of hanging it.
    EXPECT_TRUE(ev.Wait(30000));
    setter.join();
}

TEST(CriticalSectionTest, ReEntrantAndExclusive) {
    CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter()); // same thread enters again
    // Entered twice and left once, so this thread still holds the section and the other thread's
    // attempt must fail. The second Leave frees it.
    cs.Leave();
    // Starts as true so that the false below has to come from the other thread's attempt.
    std::atomic<bool> other_got_it{true};
    std::thread([&] { other_got_it = cs.TryEnter(); }).join();
    EXPECT_FALSE(other_got_it);
    cs.Leave();
    std::thread([&] {
        other_got_it = cs.TryEnter();
        if (other_got_it)
            cs.Leave();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(MsgWaitTest, EndsOnEventTimeoutMessageAndQuit) {
    // Each case runs on its own thread so it has a fresh message loop.
    struct Case {
        const char* name;
        // Runs on the test's thread while the waiter may or may not have begun to wait. Either
        // order works, since a set event and a queued message both stay until the wait takes them.
        std::function<void(Event&, TWindowHandle)> poke; // from another thread
        WaitResult expected;
        int timeout_ms;
    };
    const Case cases[] = {
        {"event", [](Event& ev, TWindowHandle) { ev.Set(); }, WaitResult::Signalled, 30000},
        {"timeout", [](Event&, TWindowHandle) {}, WaitResult::Timeout, 20},
        {"post", [](Event&, TWindowHandle w) { w.PostMessage(0x1234); }, WaitResult::Message,
         30000},
        {"quit", [](Event&, TWindowHandle w) { w.PostQuit(); }, WaitResult::Quit, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event ev;
        std::atomic<int> received{0};
        WaitResult result{};
        TWindowHandle handle;
        std::atomic<bool> ready{false};
        // The window is made on the waiting thread because its messages are to be served by that
        // thread's wait.
        std::thread waiter([&] {
            THiddenWindow window([&](uint32_t msg, uint64_t, int64_t) {
                if (msg == 0x1234)
                    ++received;
            });
            handle = window.Handle();
            // Set after the handle is stored: the test's thread reads the plain handle only once
            // it has seen this flag, which orders the two accesses.
            ready = true;
            result = MsgWaitForEvent(ev, c.timeout_ms);
        });
        while (!ready)
            std::this_thread::sleep_for(1ms);
        c.poke(ev, handle);
        waiter.join();
        EXPECT_EQ(result, c.expected);
        if (c.expected == WaitResult::Message) {
            EXPECT_EQ(received, 1); // handled before the wait returned
        }
    }
}

TEST(MsgWaitTest, QuitEndsTheLoopOnce) {
    std::thread t([] {
        THiddenWindow window([](uint32_t, uint64_t, int64_t) {});
        // Both are posted before the loop runs, quit first, so the loop ends with the second
        // message still queued.
        window.PostQuit();
        window.PostMessage(0x1234);
        MessageLoop(); // ends on the quit
        Event ev;
        // The quit was taken; the message behind it is what wakes the wait.
        EXPECT_EQ(MsgWaitForEvent(ev, 30000), WaitResult::Message);
        // Nothing is left over: neither the quit nor the message is reported a second time.
        EXPECT_EQ(MsgWaitForEvent(ev, 10), WaitResult::Timeout);
    });
    t.join();
}

TEST(MsgWaitTest, QuitTakenWithTheEventIsReportedAndTheEventKept) {
    std::thread t([] {
        // Declared before the window whose handler refers to it, so it is destroyed after the
        // window.
        Event ev(EventReset::Auto);
        THiddenWindow window([&](uint32_t, uint64_t, int64_t) { ev.Set(); });
        window.PostMessage(0x1234); // sets the event during the wait
        window.PostQuit();
        // Handling the message sets the event, and the quit is found in the same wait. The quit is
        // reported first without using up the auto-reset signal, so the next wait still gets it.
        EXPECT_EQ(MsgWaitForEvent(ev, 30000), WaitResult::Quit);
        EXPECT_EQ(MsgWaitForEvent(ev, 30000), WaitResult::Signalled);
    });
    t.join();
}

TEST(ThreadTest, CreatedSuspendedResumedAndWaitedFor) {
    std::atomic<int> runs{0};
    auto th = std::make_shared<FnThread>([&](FnThread&) { ++runs; });
    // Gives a thread that wrongly started on creation the time to show itself in the counter.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(th->Started());
    th->Resume();
    // A second Resume has no effect; the body still runs once.
    th->Resume();
    th->WaitFor();
    EXPECT_TRUE(th->Finished());
    EXPECT_EQ(runs, 1);
}

// The creator's pointer goes away at the end of the inner block while the body is still held at
// the event. The entry copied from it keeps the object readable, during the run and after it.
TEST(ThreadTest, FreeOnTerminateOutlivesItsCreatorAndStaysReadable) {
    Event go;
    std::weak_ptr<TThread> watch;
    std::shared_ptr<TThread> table_entry;
    {
        auto th = std::make_shared<FnThread>([&](FnThread& self) {
            go.Wait(30000);
            EXPECT_TRUE(self.Terminated());
        });
        th->FreeOnTerminate = true;
        th->Resume();
        watch = th;
        table_entry = th;
    }
    // Must come before the event is set: the body checks Terminated as soon as it is let go.
    table_entry->Terminate();
    go.Set();
    table_entry->WaitFor();
    EXPECT_TRUE(table_entry->Finished()); // entry still valid after the end
    table_entry.reset();
    // The running thread may hold its own reference a little longer than it takes to report that
    // it has finished, so the release is polled for, up to 3000 rounds of 1 ms, rather than
    // checked at once.
    for (int i = 0; i < 3000 && !watch.expired(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}

TEST(ThreadTest, ManyWaitersOfOneThreadAllReturn) {
    // A connection's successor and a closing routine may wait for the same
    // thread at once.
    for (int round = 0; round < 20; ++round) {
        Event go;
        auto th = std::make_shared<FnThread>([&](FnThread&) { go.Wait(30000); });
        th->Resume();
        std::atomic<int> returned{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                th->WaitFor();
                ++returned;
            });
        // The waiters are not synchronised with this, so some may call WaitFor during the run and
        // others after its end; both must return. Twenty rounds vary the timing.
        go.Set();
        for (std::thread& w : waiters)
            w.join();
        EXPECT_EQ(returned, 4);
    }
}

// The exception must stop inside the thread class. The thread still counts as finished, so a
// waiter is released as after a normal end.
TEST(ThreadTest, FailingBodyEndsOnlyTheThread) {
    auto th = std::make_shared<FnThread>([](FnThread&) { throw std::runtime_error("x"); });
    th->Resume();
    th->WaitFor();
    EXPECT_TRUE(th->Finished());
}

TEST_F(UiQueueTest, SendFromWorkerReturnsOnlyAfterUiRanTheHandler) {
    std::atomic<bool> handled{false};
    UiQueue::Instance().SetHandler(0x1404, [&](uint64_t w, int64_t l) -> int64_t {
        handled = true;
        return static_cast<int64_t>(w) + l;
    });
    std::atomic<bool> returned{false};
    std::atomic<bool> handled_when_returned{false};
    int64_t result = 0;
    std::thread worker([&] {
        result = SendMessage(0x1404, 40, 2);
        // Records what the worker sees right after the send; the test's thread could only look
        // later, when the handler might have run anyway.
        handled_when_returned = handled.load();
        returned = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned); // nobody serves the queue yet
    // Serves the queue on this thread, which runs the handler and frees the worker, until the
    // worker sets its flag. The result is then 40 + 2.
    EXPECT_TRUE(UiQueue::Instance().ProcessUntil([&] { return returned.load(); }, 30000));
    worker.join();
    EXPECT_TRUE(handled_when_returned);
    EXPECT_EQ(result, 42);
}

// On the bound thread a queued send would wait for a queue that this same thread has to serve.
// Both calls therefore run at once, and the queue stays empty.
TEST_F(UiQueueTest, SendAndSynchronizeOnUiThreadCallDirectly) {
    int calls = 0;
    UiQueue::Instance().SetHandler(7, [&](uint64_t, int64_t) -> int64_t { return ++calls; });
    EXPECT_EQ(SendMessage(7), 1);
    TThread::Synchronize([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(UiQueue::Instance().PendingCount(), 0u);
}

TEST_F(UiQueueTest, PostsRunInOrderAndUnknownMessagesAreIgnored) {
    std::vector<uint64_t> seen;
    UiQueue::Instance().SetHandler(5, [&](uint64_t w, int64_t) -> int64_t {
        seen.push_back(w);
        return 0;
    });
    std::thread([&] {
        PostMessage(5, 1);
        PostMessage(99, 0); // no handler
        UiQueue::Instance().PostCall([&seen] { seen.push_back(100); });
        PostMessage(5, 2);
    }).join();
    // The worker was joined, so all four entries are queued by now. The count includes message 99,
    // which has no handler, and the 100 between 1 and 2 shows that posted calls share one order
    // with messages.
    EXPECT_EQ(UiQueue::Instance().ProcessMessages(), 4);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 100, 2}));
}

TEST_F(UiQueueTest, SynchronizeFromThreadRunsOnUiThread) {
    const auto ui = std::this_thread::get_id();
    std::thread::id ran_on;
    auto th = std::make_shared<FnThread>(
        [&](FnThread&) { TThread::Synchronize([&] { ran_on = std::this_thread::get_id(); }); });
    th->Resume();
    // The thread is blocked in Synchronize until this thread serves the queue, so the queue is
    // served here before WaitFor.
    EXPECT_TRUE(UiQueue::Instance().ProcessUntil([&] { return th->Finished(); }, 30000));
    th->WaitFor();
    EXPECT_EQ(ran_on, ui);
}

// With no thread bound there is nobody to hand the work to. The handler is still looked up and
// gives 21 * 2, but it runs on the sending thread, as does the synchronised function.
TEST_F(UiQueueTest, WithoutAUserInterfaceThreadSendsRunOnTheCaller) {
    UiQueue::Instance().Unbind();
    UiQueue::Instance().SetHandler(
        9, [](uint64_t w, int64_t) -> int64_t { return static_cast<int64_t>(w) * 2; });
    int64_t result = 0;
    bool synchronised = false;
    std::thread([&] {
        result = SendMessage(9, 21);
        TThread::Synchronize([&] { synchronised = true; });
    }).join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(synchronised);
}

TEST_F(UiQueueTest, CloseReleasesWaitingSenders) {
    UiQueue::Instance().SetHandler(8, [](uint64_t, int64_t) -> int64_t { return 5; });
    std::atomic<bool> sent{false};
    int64_t result = -1;
    std::thread worker([&] {
        result = SendMessage(8);
        sent = true;
    });
    // Waits until the send is really queued, so that Close meets a blocked sender and not one that
    // has yet to call.
    while (UiQueue::Instance().PendingCount() == 0)
        std::this_thread::sleep_for(1ms);
    UiQueue::Instance().Close();
    worker.join();
    // The handler would have returned 5 and the variable began as -1, so 0 shows that the sender
    // was released without its message being handled. A closed queue also refuses new posts.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(PostMessage(8));
}

} // namespace
} // namespace kv::plat
