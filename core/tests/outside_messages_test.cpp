// Messages from other programs reach the main window's queue, their blocks
// readable by the handlers; internal messages never do.
#include "core/outside_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "core/single_instance.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

TEST(TwoTextBlock, TextsEndAtTheirFirstZeroOrAfter500Bytes) {
    const std::string long_url(600, 'u');
    struct Case {
        std::string first, second;
        std::string read_first, read_second;
    } cases[] = {
        {"http://127.0.0.1/a.zip", "memo", "http://127.0.0.1/a.zip", "memo"},
        {"", "", "", ""},
        {long_url, "m", std::string(500, 'u'), "m"},
        {std::string("ab\0cd", 5), "x", "ab", "x"},
    };
    for (const Case& c : cases) {
        std::string block = PackTwoTexts(c.first, c.second);
        ASSERT_EQ(block.size(), kTwoTextBlockSize);
        TwoTexts texts;
        ASSERT_TRUE(ReadTwoTexts(block, &texts));
        EXPECT_EQ(texts.first, c.read_first);
        EXPECT_EQ(texts.second, c.read_second);
    }
    // A first field without any zero stops at its 500 bytes.
    std::string full(kTwoTextBlockSize, 'a');
    TwoTexts texts;
    ASSERT_TRUE(ReadTwoTexts(full, &texts));
    EXPECT_EQ(texts.first.size(), 500u);
    EXPECT_FALSE(ReadTwoTexts(full.substr(0, 999), &texts));
    EXPECT_FALSE(ReadTwoTextRequest(0, &texts));
}

class OutsideMessagesTest : public ::testing::Test {
protected:
    test::TempDir dir{"kvoutside"};
    plat::IpcServer server;
    plat::UiQueue& queue = plat::UiQueue::Instance();
    std::vector<std::pair<uint32_t, TwoTexts>> handled;

    void SetUp() override {
        queue.Reopen();
        queue.BindToCurrentThread();
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
        ASSERT_EQ(server.Listen(dir.path()), plat::IpcServer::ListenResult::Serving);
        server.Start(OutsideMessageRules(), DeliverOutsideMessage);
        for (const plat::IpcRule& rule : OutsideMessageRules()) {
            queue.SetHandler(rule.msg, [this, msg = rule.msg](uint64_t, int64_t lparam) {
                TwoTexts texts;
                ReadTwoTextRequest(lparam, &texts);
                handled.emplace_back(msg, texts);
                return 0;
            });
        }
        queue.SetHandler(WM_STOP_TASK, [this](uint64_t, int64_t) {
            handled.emplace_back(WM_STOP_TASK, TwoTexts{});
            return 0;
        });
    }
    void TearDown() override {
        server.Stop();
        queue.Reopen();
    }
    bool Send(uint32_t msg, const std::string& data = {}) {
        return plat::SendIpcMessage(server.SocketPath(), {msg, data});
    }
    void Serve(size_t count) {
        EXPECT_TRUE(queue.ProcessUntil([&] { return handled.size() >= count; }, 5000));
    }
};

TEST_F(OutsideMessagesTest, ListedMessagesReachTheirHandlers) {
    EXPECT_TRUE(Send(WM_ADD_URL, PackTwoTexts("http://127.0.0.1/a.zip", "from outside")));
    EXPECT_TRUE(Send(WM_ACTIVATE_INSTANCE));
    EXPECT_TRUE(Send(WM_COPYDATA, PackTwoTexts("@2Start", "")));
    Serve(3);
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[0].first, WM_ADD_URL);
    EXPECT_EQ(handled[0].second.first, "http://127.0.0.1/a.zip");
    EXPECT_EQ(handled[0].second.second, "from outside");
    EXPECT_EQ(handled[1].first, WM_ACTIVATE_INSTANCE);
    EXPECT_EQ(handled[2].second.first, "@2Start");
}

TEST_F(OutsideMessagesTest, InternalMessagesAndWrongLengthsPostNothing) {
    struct Case {
        uint32_t msg;
        std::string data;
    } cases[] = {
        {WM_STOP_TASK, ""},          {WM_START_CONNECTION, std::string(18, '\1')},
        {WM_START_QUEUED_TASKS, ""}, {WM_ADD_URL, std::string(999, 'a')},
        {WM_ACTIVATE_INSTANCE, "x"}, {WM_AUTO_SHUTDOWN, ""},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Send(c.msg, c.data)) << std::hex << c.msg;
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_TRUE(Send(WM_SHOW_ABOUT)); // the server still serves
    Serve(1);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, WM_SHOW_ABOUT);
}

TEST_F(OutsideMessagesTest, KvSendHandsOneMessageOver) {
    const std::string socket = server.SocketPath();
    EXPECT_EQ(test::RunProgram(
                  {KV_SEND, "--socket", socket, "add-url", "http://127.0.0.1/b.zip", "memo"}),
              0);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "0x1423"}), 0);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "0x1403"}), 1); // refused
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", dir.File("none.sock"), "activate"}), 1);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "activate", "text"}), 2);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "stop-everything"}), 2);
    Serve(2);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].second.first, "http://127.0.0.1/b.zip");
    EXPECT_EQ(handled[0].second.second, "memo");
    EXPECT_EQ(handled[1].first, WM_ACTIVATE_INSTANCE);
}

// A second start finds the first, which is asked to come forward and gets
// the URL of the second's command line.
TEST(SingleInstance, ASecondStartActivatesTheFirst) {
    test::TempDir runtime("kvruntime");
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    plat::UiQueue& queue = plat::UiQueue::Instance();
    queue.Reopen();
    queue.BindToCurrentThread();
    int activations = 0;
    queue.SetHandler(WM_ACTIVATE_INSTANCE, [&](uint64_t, int64_t) { return ++activations; });
    {
        plat::IpcServer first;
        plat::IpcServer second;
        EXPECT_EQ(StartSingleInstance(first), InstanceStart::First);
        EXPECT_EQ(StartSingleInstance(second), InstanceStart::OtherActivated);
        EXPECT_TRUE(queue.ProcessUntil([&] { return activations == 1; }, 5000));
        EXPECT_EQ(first.SocketPath(), runtime.File("kestrovane.sock"));

        // A URL on the second start's command line is handed to the first,
        // as other programs hand theirs, not dropped.
        std::vector<std::string> added;
        queue.SetHandler(WM_ADD_URL, [&](uint64_t, int64_t lparam) {
            TwoTexts texts;
            if (ReadTwoTextRequest(lparam, &texts))
                added.push_back(texts.first + "|" + texts.second);
            return 1;
        });
        plat::IpcServer third;
        EXPECT_EQ(StartSingleInstance(third, nullptr, "http://127.0.0.1/c.zip"),
                  InstanceStart::OtherActivated);
        EXPECT_TRUE(queue.ProcessUntil([&] { return activations == 2 && !added.empty(); }, 5000));
        EXPECT_EQ(added, std::vector<std::string>{"http://127.0.0.1/c.zip|"});
    }
    // The first has gone: the next start serves again.
    plat::IpcServer fourth;
    EXPECT_EQ(StartSingleInstance(fourth), InstanceStart::First);
    fourth.Stop();
    queue.Reopen();
    if (saved_runtime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
}

} // namespace
} // namespace kv
