/*
 * Checks how large the next allocation step of a partial download is and how the file on disk is
 * created or extended to it. The first test calls the size calculation on bare task records. The
 * others go through a fixture that puts one task into the global table and hands its number to
 * CreateLocalFile. Results are read back from the real file system and the connection log, and
 * settings changed for a case are put back so later tests see the usual values.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/partial_file.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

TEST(PartialFile, NextAllocationStepCutsTheRestIntoEqualSteps) {
    // The unit is a process-wide setting. The checks below are EXPECT and not ASSERT, so a failing
    // case still reaches the line that restores it.
    const int64_t savedUnit = MinCreateFileSizeUnit;
    MinCreateFileSizeUnit = 50; // 52,428,800 bytes
    struct Case {
        const char* name;
        int32_t protocol;
        uint32_t size;
        uint32_t created;
        std::string zipEntry;
        int64_t from, to;
        int32_t packetSize, packetCount, headerLength;
        uint32_t step;
    };
    // The rest is divided by the number of units it touches: 120000000 bytes touch three units of
    // 52428800, giving 40000000, and 52428801 touch two, giving 26214400 after the integer
    // division. MMS sizes come from packets, not from Size: packets 1 to 20000 of 1000 bytes plus
    // the 5000 byte header make 20005000. The zip range includes both ends, so 100 to 30000099 is
    // 30000000 bytes. RealMedia gets 0 although 1000 bytes are outstanding.
    const Case cases[] = {
        {"rest below a unit", URL_PROTO_HTTP, 30000000, 0, "", 0, 0, 0, 0, 0, 30000000},
        {"rest of one unit", URL_PROTO_FTP, 52428800, 0, "", 0, 0, 0, 0, 0, 52428800},
        {"one byte more: half", URL_PROTO_HTTP, 52428801, 0, "", 0, 0, 0, 0, 0, 26214400},
        {"three steps", URL_PROTO_HTTP, 120000000, 0, "", 0, 0, 0, 0, 0, 40000000},
        {"after one step", URL_PROTO_HTTP, 120000000, 40000000, "", 0, 0, 0, 0, 0, 40000000},
        {"zip entry: its byte range", URL_PROTO_HTTP, 900000000, 0, "a.txt", 100, 30000099, 0, 0, 0,
         30000000},
        {"MMS: whole packets and the header", URL_PROTO_MMS, 0, 4631, "", 0, 0, 1000, 120000, 5000,
         40005000},
        {"MMS packet range", URL_PROTO_MMST, 0, 0, "", 1, 20000, 1000, 0, 5000, 20005000},
        {"nothing left", URL_PROTO_HTTP, 1000, 1000, "", 0, 0, 0, 0, 0, 0},
        {"RealMedia", URL_PROTO_RTSP, 1000, 0, "", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DownTaskInfo task;
        task.ProtocolType = c.protocol;
        task.Size = c.size;
        task.CreatedFileSize = c.created;
        task.DownloadFrom = c.from;
        task.DownloadTo = c.to;
        task.EditStream().MmsPacketSize = c.packetSize;
        task.EditStream().MmsPacketCount = c.packetCount;
        task.EditStream().MmsHeaderLength = c.headerLength;
        EXPECT_EQ(GetNextAllocationSize(task, c.zipEntry), c.step) << c.name;
    }
    MinCreateFileSizeUnit = savedUnit;
}

class PartialFileCreation : public ::testing::Test {
protected:
    void SetUp() override {
        g_DownTaskInfo.Clear();
        taskNo = g_DownTaskInfo.AppendNew();
        DownTaskInfo& t = g_DownTaskInfo.At(taskNo);
        t.DownToPath = dir.path() + "/dl/";
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        // Zero keeps the free space check active; the low space test depends on it and switches it
        // off only for one call.
        Canceldiskspacemonitor = 0;
    }
    void TearDown() override {
        g_DownTaskInfo.Clear();
        // Drive letters are mapped globally, so the mapping of x made by the low space test must
        // not outlive its temporary folder.
        plat::ResetDriveMappings();
    }
    DownTaskInfo& task() { return g_DownTaskInfo.At(taskNo); }

    test::TempDir dir;
    int32_t taskNo = 0;
};

TEST_F(PartialFileCreation, FullSizeAndAppendSizes) {
    const std::string path = dir.path() + "/dl/sub/file.bin.@@@";
    std::atomic<uint8_t> allocating{1};
    // A blank path and a size of 0 are both refused, and the refusal must come before anything is
    // created on disk.
    EXPECT_FALSE(CreateLocalFile(taskNo, 1, false, "  ", 100));
    EXPECT_FALSE(CreateLocalFile(taskNo, 1, false, path, 0));
    EXPECT_FALSE(plat::FileExists(path));

    EXPECT_TRUE(CreateLocalFile(taskNo, 1, false, path, 4096, &allocating));
    EXPECT_EQ(plat::FileSizeOf(path), 4096); // the folders were made
    EXPECT_EQ(allocating, 0);
    ASSERT_TRUE(CreateLocalFile(taskNo, 1, false, path, 10)); // truncates
    EXPECT_EQ(plat::FileSizeOf(path), 10);

    // Append: the header length is added; through the task's stream when it
    // is open, which stays usable.
    task().EditStream().MmsHeaderLength = 500;
    // Matches the 10 bytes left by the truncating call above, so the append starts from a
    // consistent record. With the header of 500, a requested 3000 becomes a file of 3500 bytes.
    task().CreatedFileSize = 10;
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, true, path, 3000));
    EXPECT_EQ(plat::FileSizeOf(path), 3500);
    task().FileStream = std::make_shared<plat::TFileStream>(path, plat::FileMode::OpenReadWrite);
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, true, path, 6000));
    EXPECT_EQ(plat::FileSizeOf(path), 6500);
    // Offset 6499 is the last byte of the 6500 byte file, so the write shows that the stream still
    // works after the file grew through it.
    EXPECT_TRUE(task().FileStream->WriteAt(6499, "z", 1));
    // An append never shortens the file.
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, true, path, 100));
    EXPECT_EQ(plat::FileSizeOf(path), 6500);
    task().FileStream.reset();

    const std::string fresh = dir.path() + "/dl/new.bin.@@@";
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, true, fresh, 700)); // created by the append
    // 700 requested plus the header length of 500, which is added even when the append has to
    // create the file.
    EXPECT_EQ(plat::FileSizeOf(fresh), 1200);
}

// Runs on a tmpfs of 1 MiB so that 5000000 bytes cannot fit whatever the host's disk holds.
// Mounting needs privileges, hence the skip when it is refused.
TEST_F(PartialFileCreation, LowSpaceIsLoggedAndNothingIsCreated) {
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    plat::SetDriveFolder('x', dir.path());
    task().DownToPath = "x:\\dl\\";
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    // The log text contains the exact number of free bytes, so it is measured on the same mount
    // before the call. The blocks available to ordinary users are counted, not the reserved ones.
    const int64_t free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);

    EXPECT_FALSE(CreateLocalFile(taskNo, 1, false, "x:\\dl\\big.bin.@@@", 5000000));
    EXPECT_FALSE(plat::FileExists(dir.path() + "/dl/big.bin.@@@"));
    const std::string line = LogLineAt(taskNo, 1, 1);
    EXPECT_EQ(line.substr(0, 1), "4");
    // The text before the bar is not compared, apart from the leading type character checked
    // above.
    EXPECT_EQ(line.substr(line.find('|') + 1), "need disk space:5000000, now only " +
                                                   std::to_string(free) +
                                                   " space, create local file error, download cancel");

    // An append needs only what it adds, and the monitor can be switched off.
    task().CreatedFileSize = 4800000;
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, true, "x:\\dl\\big.bin.@@@", 5000000));
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, true, "x:\\dl\\big.bin.@@@", 4800000));
    Canceldiskspacemonitor = 1;
    EXPECT_TRUE(CreateLocalFile(taskNo, 1, false, "x:\\dl\\other.bin.@@@", 5000000));
    Canceldiskspacemonitor = 0;
    // Still the single line of the refused call: the three successful ones add none.
    EXPECT_EQ(CurrentLogLines(taskNo, 1).size(), 1u);
    // Unmounted before the fixture's temporary folder is destroyed, since a mount point in use
    // cannot be removed.
    umount(dir.path().c_str());
}

} // namespace
} // namespace kv
