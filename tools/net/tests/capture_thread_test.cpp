/*
 * Drives the capture thread, and then the whole sniffer, with frames from a FakeFeed instead of a
 * device. Frames gathered up to a time-out, a size bound or the end form one receive, which
 * becomes one numbered spool file; the first tests compare those files byte by byte. The sniffer
 * tests go further, through the spool reader to the result table and the window. Messages from the
 * other threads wait in the queue until the test processes them, so each check of the window comes
 * after that.
 */
#include "tools/net/capture_thread.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/startup_values.h"
#include "core/window_messages.h"
#include "tools/net/capture_sniffer.h"
#include "tools/net/spool_reader.h"
#include "tools/net/tests/capture_frames.h"
#include "tools/net/tests/capture_test_env.h"
#include "tools/net/tests/fake_packet_source.h"

namespace kv {
namespace {

using test::TcpFrame;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = test::ReadFileText(path);
    return {text.begin(), text.end()};
}

class CaptureThreadTest : public ::testing::Test {
protected:
    // Some tests switch this global to get the other header length; left set, it would change the
    // record layout in the tests that follow.
    void TearDown() override { g_OsKind = 0; }

    // Runs a capture thread over what the feed holds until it ends.
    void RunCapture(const std::string& adapter, const std::string& folder) {
        // The feed must hold an End or an Error by now. An empty feed reads as endless time-outs,
        // and WaitFor would not return.
        auto run = std::make_shared<SnifferRun>();
        auto thread = std::make_shared<TGetPacketThread>(
            adapter,
            [this](const std::string& device) {
                devices.push_back(device);
                return feed.Open();
            },
            folder, run);
        thread->Resume();
        thread->WaitFor();
        // What the thread posted is still queued when it ends; this delivers it to the recording
        // window on the test's thread.
        plat::UiQueue::Instance().ProcessMessages();
    }
    // Creates the folder as a sniffer start would; the capture thread is handed a folder that is
    // expected to exist.
    std::string Folder() {
        std::string error;
        EXPECT_TRUE(PrepareSpoolFolder(env.SpoolFolderPath(), error)) << error;
        return env.SpoolFolderPath();
    }

    test::CaptureTestEnv env;
    test::FakeFeed feed;
    std::vector<std::string> devices;
};

// The limit counts the record header: 20 + 54 = 74 bytes are dropped, 20 + 55 = 75 are written.
// The time-out between the frames keeps them in separate receives; together they would pass the
// limit and both be written.
TEST_F(CaptureThreadTest, AReceiveOfAtMost74BytesWritesNothing) {
    const auto small = TcpFrame(""); // 54 bytes
    ASSERT_EQ(small.size(), 54u);
    auto frame = TcpFrame("G");
    feed.Frame(small);
    feed.Timeout();
    feed.Frame(frame);
    feed.End();
    RunCapture("lo(Loopback)", Folder());

    // The name given was "lo(Loopback)"; the part from the parenthesis on is cut off before the
    // device is opened.
    EXPECT_EQ(devices, std::vector<std::string>{"lo"});
    // The dropped receive used up no number, so the first file written is 1.kva.
    EXPECT_EQ(g_SpoolFileQuan, 1);
    EXPECT_EQ(env.SpoolFilesLeft(), std::vector<std::string>{"1.kva"});
    // Little-endian fields: 1700000000 seconds (0x6553F100), 123456 microseconds (0x1E240),
    // captured and wire length 55, then header length 20 in two bytes and two bytes of padding.
    std::vector<uint8_t> expected = {0x00, 0xF1, 0x53, 0x65, 0x40, 0xE2, 0x01, 0x00, 55, 0,
                                     0,    0,    55,   0,    0,    0,    20,   0,    0,  0};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(ReadBytes(env.SpoolFolderPath() + "1.kva"), expected);
    struct stat st {};
    ASSERT_EQ(::stat((env.SpoolFolderPath() + "1.kva").c_str(), &st), 0);
    // Captured traffic can hold private data, so the file and its folder are open to their owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(env.SpoolFolderPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CaptureThreadTest, WithSystemKindOneTheHeaderIs18AndTheLimit72) {
    g_OsKind = 1;
    feed.Frame(TcpFrame("")); // 18 + 54 = 72 bytes: nothing
    feed.Timeout();
    // 18 + 58 = 76 bytes, above the limit of 72, so this receive is written.
    feed.Frame(TcpFrame("GET "));
    feed.End();
    RunCapture("lo", Folder());
    const auto bytes = ReadBytes(env.SpoolFolderPath() + "1.kva");
    ASSERT_EQ(bytes.size(), 18u + 58u);
    // Byte 16 begins the header-length field, by which a reader tells this layout from the 20-byte
    // one.
    EXPECT_EQ(bytes[16], 18);
    EXPECT_EQ(g_SpoolFileQuan, 1);
}

// Two bounds split a receive. 1001 small records break after 1000, by count. 70 large ones break
// after 66, by size: those take 101374 bytes, and a 67th would bring the file to 102910.
TEST_F(CaptureThreadTest, AReceiveStaysWithinTheReadersBounds) {
    for (int i = 0; i < 1001; ++i)
        feed.Frame(TcpFrame("x")); // records of 75 bytes, 76 with padding
    // Ends the receive that holds the one record left over, so that it gets 2.kva to itself and
    // does not mix with the large frames.
    feed.Timeout();
    for (int i = 0; i < 70; ++i)
        feed.Frame(std::vector<uint8_t>(1514, 0xAB));
    feed.End();
    RunCapture("lo", Folder());

    ASSERT_EQ(g_SpoolFileQuan, 4);
    EXPECT_EQ(ReadBytes(env.SpoolFolderPath() + "1.kva").size(), 999u * 76 + 75);
    EXPECT_EQ(ReadBytes(env.SpoolFolderPath() + "2.kva").size(), 75u);
    // 66 records of 1534 bytes, each but the last padded to 1536.
    EXPECT_EQ(ReadBytes(env.SpoolFolderPath() + "3.kva").size(), 65u * 1536 + 1534);
    EXPECT_EQ(ReadBytes(env.SpoolFolderPath() + "4.kva").size(), 3u * 1536 + 1534);
}

// The opener returns an error and no source. The message names the adapter without its
// description, and a refused permission adds the hint about root and CAP_NET_RAW.
TEST_F(CaptureThreadTest, ASetUpFailureIsShownAndStopsTheSniffer) {
    struct Case {
        bool permission;
        std::string message;
    } cases[] = {
        {false, "Packet capture on eth9 could not start: eth9: No such device exists"},
        {true, "Packet capture on eth9 could not start: socket: Operation not permitted "
               "(capture needs root or the CAP_NET_RAW capability)"},
    };
    for (const Case& c : cases) {
        // Both recorders are emptied, so the counts below belong to this case alone.
        env.window.failures.clear();
        env.services.Clear();
        auto thread = std::make_shared<TGetPacketThread>(
            "eth9(Ethernet)",
            [&](const std::string&) {
                plat::CaptureOpenResult r;
                r.Error = c.permission ? "socket: Operation not permitted"
                                       : "eth9: No such device exists";
                r.PermissionDenied = c.permission;
                return r;
            },
            Folder(), std::make_shared<SnifferRun>());
        thread->Resume();
        thread->WaitFor();
        plat::UiQueue::Instance().ProcessMessages();
        EXPECT_EQ(env.window.failures, std::vector<std::string>{c.message});
        // The toggle message is how the thread tells the window side that the sniffer has to stop.
        EXPECT_EQ(env.services.PostedCount(WM_TOGGLE_SNIFFER), 1);
        EXPECT_EQ(g_SpoolFileQuan, 0);
    }
}

TEST_F(CaptureThreadTest, AFailedSpoolWriteIsShownOnceAndCaptureGoesOn) {
    // Not made by Folder(), so every write into it fails.
    const std::string folder = env.dir.path() + "/missing/";
    for (int i = 0; i < 3; ++i) {
        feed.Frame(TcpFrame("GET /a.wmv HTTP/1.1\r\n\r\n"));
        feed.Timeout();
    }
    feed.End();
    RunCapture("lo", folder);
    // A number is used up even when its write fails, so the three receives count as three files.
    // Only the first failure is shown, and no toggle is posted: capture goes on.
    EXPECT_EQ(g_SpoolFileQuan, 3);
    ASSERT_EQ(env.window.failures.size(), 1u);
    EXPECT_EQ(env.window.failures[0],
              "Could not write the spool file " + folder + "1.kva: No such file or directory");
    EXPECT_EQ(env.services.PostedCount(WM_TOGGLE_SNIFFER), 0);
}

TEST_F(CaptureThreadTest, AReadErrorSpoolsWhatCameBeforeAndStopsTheSniffer) {
    feed.Frame(TcpFrame("GET /a.wmv HTTP/1.1\r\n\r\n"));
    // No time-out comes before the error, so the frame is still waiting in memory; it has to be
    // written out before the thread ends.
    feed.Error("truncated dump file");
    RunCapture("/tmp/x.pcap", Folder());
    EXPECT_EQ(g_SpoolFileQuan, 1);
    EXPECT_EQ(
        env.window.failures,
        std::vector<std::string>{"Packet capture on /tmp/x.pcap stopped: truncated dump file"});
    EXPECT_EQ(env.services.PostedCount(WM_TOGGLE_SNIFFER), 1);
}

class PacketSnifferTest : public ::testing::Test {
protected:
    // The opener captures `this` and touches the feed when a run opens its source, not here. The
    // feed is declared before the sniffer and so outlives it.
    PacketSnifferTest() : sniffer([this](const std::string&) { return feed.Open(); }) {
        g_SelectedAdapterName = "lo";
    }
    ~PacketSnifferTest() override {
        // Waiting after the stop makes sure that the capture thread has let go of the feed before
        // the members are destroyed.
        sniffer.Stop();
        sniffer.WaitForCapture();
        g_SelectedAdapterName.clear();
    }
    // Counts every result since the test began. A new run empties the table but not the window's
    // list, so a second run's first URL is waited for with n = 2.
    bool WaitForResults(size_t n) {
        return plat::UiQueue::Instance().ProcessUntil([&] { return env.window.added.size() >= n; },
                                                      5000);
    }

    test::CaptureTestEnv env;
    test::FakeFeed feed;
    PacketSniffer sniffer;
};

TEST_F(PacketSnifferTest, EachRunCountsFromOneAndLeavesNoSpoolFileAtItsStop) {
    // A spool file of an earlier run, and files that are no spool files.
    std::filesystem::create_directories(env.SpoolFolderPath());
    test::TempDir& dir = env.dir;
    dir.Write("analysis/7.kva", "old");
    dir.Write("analysis/notes.txt", "keep");
    ASSERT_EQ(sniffer.Start(), SnifferStart::Started);
    // The refused start opens no source, which the count of 2 at the end of the test confirms.
    EXPECT_EQ(sniffer.Start(), SnifferStart::AlreadyRunning);
    EXPECT_EQ(g_SnifferRunning, 1);
    // The start clears away old files named like spool files and leaves the rest of the folder
    // alone.
    EXPECT_EQ(env.SpoolFilesLeft(), std::vector<std::string>{"notes.txt"});
    feed.Frame(TcpFrame(test::GetRequest("/run1.wmv", "h")));
    // Its type is not listed, so it yields no result and the wait is for one URL, not two.
    feed.Frame(TcpFrame(test::GetRequest("/page.html", "h")));
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_EQ(g_SpoolFileQuan, 1);
    sniffer.Stop();
    EXPECT_EQ(g_SnifferRunning, 0);
    EXPECT_EQ(env.SpoolFilesLeft(), std::vector<std::string>{"notes.txt"});

    feed.Frame(TcpFrame(test::GetRequest("/run2.wmv", "h")));
    ASSERT_EQ(sniffer.Start(), SnifferStart::Started);
    ASSERT_TRUE(WaitForResults(2));
    // 1 again and not 2: the numbering starts afresh with each run.
    EXPECT_EQ(g_SpoolFileQuan, 1);
    EXPECT_EQ(g_AnalysisResultQuan, 1); // the start emptied the table
    EXPECT_EQ(env.window.added,
              (std::vector<std::string>{"http://h/run1.wmv", "http://h/run2.wmv"}));
    EXPECT_EQ(feed.Opened(), 2);
}

// The refusal comes before anything is set up: the running flag stays 0 and no source is opened.
TEST_F(PacketSnifferTest, StartRefusesWithoutAnAdapter) {
    g_SelectedAdapterName.clear();
    EXPECT_EQ(sniffer.Start(), SnifferStart::NoAdapter);
    EXPECT_EQ(g_SnifferRunning, 0);
    EXPECT_EQ(feed.Opened(), 0);
}

TEST_F(PacketSnifferTest, AnEndedRunAddsNothing) {
    ASSERT_EQ(sniffer.Start(), SnifferStart::Started);
    feed.Frame(TcpFrame(test::GetRequest("/late.wmv", "h")));
    // The reader may have handed the URL over already; the stop comes
    // before the user-interface thread takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sniffer.Stop();
    // The condition is never true, so messages are processed for the full 100 ms and a late URL
    // has its chance to show up. It must be dropped because its run has ended.
    plat::UiQueue::Instance().ProcessUntil([] { return false; }, 100);
    EXPECT_TRUE(env.window.added.empty());
    EXPECT_EQ(g_AnalysisResultQuan, 0);
}

} // namespace
} // namespace kv
