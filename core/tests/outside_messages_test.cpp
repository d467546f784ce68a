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

// Each text ends at its first zero; one that leaves its field no zero was longer than the field
// and may be cut: the block is refused.
TEST(TwoTextBlock, TextsEndAtTheirFirstZeroAndAFullFieldIsRefused) {
    const std::string long_url(600, 'u');
    struct Case {
        std::string first, second;
        TwoTextsRead read;
        std::string read_first, read_second;
    } cases[] = {
        {"http://127.0.0.1/a.zip", "memo", TwoTextsRead::Read, "http://127.0.0.1/a.zip", "memo"},
        {"", "", TwoTextsRead::Read, "", ""},
        {std::string(499, 'u'), std::string(499, 'm'), TwoTextsRead::Read, std::string(499, 'u'),
         std::string(499, 'm')},
        {long_url, "m", TwoTextsRead::TooLong, std::string(500, 'u'), "m"},
        {std::string(500, 'u'), "m", TwoTextsRead::TooLong, std::string(500, 'u'), "m"},
        {"u", long_url, TwoTextsRead::TooLong, "u", std::string(500, 'u')},
        {std::string("ab\0cd", 5), "x", TwoTextsRead::Read, "ab", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.substr(0, 20) + " " + std::to_string(c.first.size()));
        // The sender's check must agree with the reader's verdict, so that a text is turned down
        // before packing exactly when the reader would report it too long. A text with a zero
        // inside still fits; it is just read up to that zero, "ab" here.
        EXPECT_EQ(FitsTwoTextField(c.first) && FitsTwoTextField(c.second),
                  c.read == TwoTextsRead::Read);
        std::string block = PackTwoTexts(c.first, c.second);
        ASSERT_EQ(block.size(), kTwoTextBlockSize);
        TwoTexts texts;
        EXPECT_EQ(ReadTwoTexts(block, &texts), c.read);
        // A refused block still fills in the texts, with up to 500 bytes of the overlong one, so
        // callers must go by the result and not by whether the texts are empty.
        EXPECT_EQ(texts.first, c.read_first);
        EXPECT_EQ(texts.second, c.read_second);
    }
    std::string full(kTwoTextBlockSize, 'a');
    TwoTexts texts;
    EXPECT_EQ(ReadTwoTexts(full, &texts), TwoTextsRead::TooLong);
    // A block of the wrong size counts as missing, as does a request without a block.
    EXPECT_EQ(ReadTwoTexts(full.substr(0, 999), &texts), TwoTextsRead::Missing);
    EXPECT_EQ(ReadTwoTextRequest(0, &texts), TwoTextsRead::Missing);
}

// Runs a real IPC server on a socket in a temporary directory. Accepted messages are posted to the
// UI queue, and the test thread, bound to that queue, runs the handlers that note them in
// `handled`. Nothing is handled until a test calls Serve.
class OutsideMessagesTest : public ::testing::Test {
protected:
    test::TempDir dir{"kvoutside"};
    // Declared after `dir`, so it is destroyed before the directory that holds its socket.
    plat::IpcServer server;
    plat::UiQueue& queue = plat::UiQueue::Instance();
    std::vector<std::pair<uint32_t, TwoTexts>> handled;

    void SetUp() override {
        queue.Reopen();
        queue.BindToCurrentThread();
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
        ASSERT_EQ(server.Listen(dir.path()), plat::IpcServer::ListenResult::Serving);
        server.Start(OutsideMessageRules(), DeliverOutsideMessage);
        // The recording handlers come from the same rule list the server uses, so a message added
        // to the rules is recorded here too. The message number is captured by value because
        // `rule` refers to the loop's element. The read result is ignored, as messages without a
        // block are to be recorded as well.
        for (const plat::IpcRule& rule : OutsideMessageRules()) {
            queue.SetHandler(rule.msg, [this, msg = rule.msg](uint64_t, int64_t lparam) {
                TwoTexts texts;
                ReadTwoTextRequest(lparam, &texts);
                handled.emplace_back(msg, texts);
                return 0;
            });
        }
        // This internal message is not on the list. It gets a handler anyway, so that one slipping
        // through would show up in `handled`.
        queue.SetHandler(WM_STOP_TASK, [this](uint64_t, int64_t) {
            handled.emplace_back(WM_STOP_TASK, TwoTexts{});
            return 0;
        });
    }
    void TearDown() override {
        // The server delivers into the queue, so it stops first; otherwise a late message could
        // land in the reopened queue.
        server.Stop();
        queue.Reopen();
    }
    // True means the server accepted the message, not that its handler has run: the handlers run
    // on this same thread, later, in Serve.
    bool Send(uint32_t msg, const std::string& data = {}) {
        return plat::SendIpcMessage(server.SocketPath(), {msg, data});
    }
    // Waits for at least `count` messages, for up to 5 seconds. More may have arrived, so callers
    // check the exact size afterwards.
    void Serve(size_t count) {
        EXPECT_TRUE(queue.ProcessUntil([&] { return handled.size() >= count; }, 5000));
    }
};

TEST_F(OutsideMessagesTest, ListedMessagesReachTheirHandlers) {
    EXPECT_TRUE(Send(WM_ADD_URL, PackTwoTexts("http://127.0.0.1/a.zip", "from outside")));
    EXPECT_TRUE(Send(WM_ACTIVATE_INSTANCE));
    // An empty second text is still sent as a full-size block; the length check looks at the block
    // and not at the texts in it.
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
    // Two kinds of refusal are mixed here: messages that are not listed, with or without data, and
    // listed ones whose data has the wrong length, such as 999 bytes for add-URL or a single byte
    // for activate.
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
    // Checked before the queue is processed, so a message posted by mistake would still be waiting
    // here.
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_TRUE(Send(WM_SHOW_ABOUT)); // the server still serves
    Serve(1);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, WM_SHOW_ABOUT);
}

TEST_F(OutsideMessagesTest, KvSendHandsOneMessageOver) {
    const std::string socket = server.SocketPath();
    // The exit codes tell the outcomes apart: 0 for a message handed over, 1 when the server
    // refuses it or cannot be reached, 2 for a wrong command line, such as a text for a command
    // that takes none.
    EXPECT_EQ(test::RunProgram(
                  {KV_SEND, "--socket", socket, "add-url", "http://127.0.0.1/b.zip", "memo"}),
              0);
    // A message can also be given by number; this one arrives as WM_ACTIVATE_INSTANCE.
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "0x1423"}), 0);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "0x1403"}), 1); // refused
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", dir.File("none.sock"), "activate"}), 1);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "activate", "text"}), 2);
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "stop-everything"}), 2);
    // The programs have already exited by now. Their messages wait in the queue, since posting
    // does not wait for a handler.
    Serve(2);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].second.first, "http://127.0.0.1/b.zip");
    EXPECT_EQ(handled[0].second.second, "memo");
    EXPECT_EQ(handled[1].first, WM_ACTIVATE_INSTANCE);
}

// A text that does not fit its field with its zero is refused on the command line: a message
// on stderr, a usage exit, nothing sent.  One that fits goes whole.
TEST_F(OutsideMessagesTest, KvSendRefusesATextLongerThanItsField) {
    const std::string socket = server.SocketPath();
    // The prefix is 17 bytes long, so 566 more make 583, and 482 more make 499, the longest text
    // that leaves room for its zero in a field of 500.
    const std::string url583 = "http://127.0.0.1/" + std::string(566, 'u');
    const std::string url499 = "http://127.0.0.1/" + std::string(482, 'u');
    ASSERT_EQ(url583.size(), 583u);
    const struct {
        std::vector<std::string> texts;
        const char* which;
    } refused[] = {
        {{url583, "memo"}, "first"},
        {{url499 + "u", ""}, "first"},
        {{url499, std::string(500, 'm')}, "second"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.which);
        std::vector<std::string> argv{KV_SEND, "--socket", socket, "add-url"};
        argv.insert(argv.end(), c.texts.begin(), c.texts.end());
        const std::string log = dir.File("kv-send.log");
        test::ChildProcess send(argv, log);
        EXPECT_EQ(send.Wait(), 2);
        // The log holds the program's output, and the message must name which of the two texts was
        // too long.
        EXPECT_NE(test::ReadFileText(log).find(std::string("the ") + c.which + " text is"),
                  std::string::npos)
            << test::ReadFileText(log);
    }
    EXPECT_EQ(test::RunProgram({KV_SEND, "--socket", socket, "add-url", url499, "memo"}), 0);
    Serve(1);
    queue.ProcessUntil([] { return false; }, 200); // anything else sent arrives meanwhile
    ASSERT_EQ(handled.size(), 1u) << "the refused texts were not sent";
    EXPECT_EQ(handled[0].second.first, url499);
    EXPECT_EQ(handled[0].second.second, "memo");
}

// A second start finds the first, which is asked to come forward and gets
// the URL of the second's command line.
TEST(SingleInstance, ASecondStartActivatesTheFirst) {
    // A directory of its own keeps the test away from an instance the user may have running, as
    // the socket is placed below XDG_RUNTIME_DIR.
    test::TempDir runtime("kvruntime");
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the variable is changed, because the pointer from getenv may no longer be
    // valid after setenv.
    const std::string saved_runtime = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    plat::UiQueue& queue = plat::UiQueue::Instance();
    queue.Reopen();
    queue.BindToCurrentThread();
    int activations = 0;
    queue.SetHandler(WM_ACTIVATE_INSTANCE, [&](uint64_t, int64_t) { return ++activations; });
    {
        // These servers live in an inner block so that the first one is gone when the fourth start
        // is tried below.
        plat::IpcServer first;
        plat::IpcServer second;
        EXPECT_EQ(StartSingleInstance(first), InstanceStart::First);
        // The second start returns before the activation is handled, since the handler can run
        // only when this thread processes the queue.
        EXPECT_EQ(StartSingleInstance(second), InstanceStart::OtherActivated);
        EXPECT_TRUE(queue.ProcessUntil([&] { return activations == 1; }, 5000));
        EXPECT_EQ(first.SocketPath(), runtime.File("kestrovane.sock"));

        // A URL on the second start's command line is handed to the first,
        // as other programs hand theirs, not dropped.
        std::vector<std::string> added;
        queue.SetHandler(WM_ADD_URL, [&](uint64_t, int64_t lparam) {
            TwoTexts texts;
            if (ReadTwoTextRequest(lparam, &texts) == TwoTextsRead::Read)
                added.push_back(texts.first + "|" + texts.second);
            return 1;
        });
        plat::IpcServer third;
        EXPECT_EQ(StartSingleInstance(third, nullptr, "http://127.0.0.1/c.zip"),
                  InstanceStart::OtherActivated);
        // A start with a URL sends two messages, an activation and the URL, so the wait covers
        // both. The activation count is 2 because the second start already caused one.
        EXPECT_TRUE(queue.ProcessUntil([&] { return activations == 2 && !added.empty(); }, 5000));
        // The URL travels as the first text and the second is empty, hence nothing after the bar.
        EXPECT_EQ(added, std::vector<std::string>{"http://127.0.0.1/c.zip|"});
    }
    // The first has gone: the next start serves again.
    plat::IpcServer fourth;
    EXPECT_EQ(StartSingleInstance(fourth), InstanceStart::First);
    // Stopped before the queue is reopened and the variable restored, so nothing still serves from
    // the temporary directory.
    fourth.Stop();
    queue.Reopen();
    if (saved_runtime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
}

} // namespace
} // namespace kv
