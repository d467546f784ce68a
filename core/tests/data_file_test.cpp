/*
 * Saves the global tables to data files and loads them back, checking the bytes and the resulting
 * tables, from an empty file to several megabytes. It also feeds the loader older versions and
 * damaged images, built by FileBuilder or by changing bytes of a good file. Entries marked deleted
 * are not written, so later ones move up and a number pointing at them is adjusted. As a load
 * replaces tables that the whole process shares, the fixture resets them around each test.
 */
#include "core/data_file.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "core/category_table.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Two lower-case hex digits a byte, so that files can be compared with a golden text and a
// mismatch can be read.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string ReadBytes(const std::string& path) {
    return test::ReadFileText(path);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ResetAllTables() {
    ResetTaskTable();
    ResetProxyTable();
    ResetCategoryTable();
    ResetSiteTables();
    ResetLiveBroadcastTable();
    ResetSettings();
    ResetTextTable();
}

// The tables as the reader sets them up before reading: no entries but the
// built-in categories and live broadcasts.
void SetBuiltInsOnly() {
    ResetAllTables();
    SetBuiltInCategories();
    SetBuiltInLiveBroadcasts();
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_CONFIG_DIR", dir_.path().c_str(), 1);
        SetBuiltInsOnly();
    }
    void TearDown() override {
        ResetAllTables();
        unsetenv("KV_CONFIG_DIR");
    }
    std::string File(const std::string& name = "test.kvt") const { return dir_.File(name); }

    test::TempDir dir_{"kvdatafile"};
};

// --- frame -----------------------------------------------------------------

std::string EmptyFileGolden() {
    // The header takes 14 big-endian words, 56 bytes: the mark, its own length (0x38 = 56), the
    // version (11), then the offsets of the six sections with a zero word between them. An empty
    // section is 36 bytes, so the offsets run 56, 92 (0x5c), 128 (0x80), 164, 200 and 236 (0xec).
    std::string hex = "2e4b5646"
                      "00000038"
                      "0000000b"
                      "00000038"
                      "00000000"
                      "0000005c"
                      "00000000"
                      "00000080"
                      "00000000"
                      "000000a4"
                      "00000000"
                      "000000c8"
                      "00000000"
                      "000000ec";
    // Each section is its tag, the length of its header (0x24 = 36), the length of the whole
    // section, also 36 while it has no records, a record count of 0 and 20 zero bytes, written as
    // 40 digits.
    for (const char* tag : {"2e4b5654", "2e505859", "2e435447", "2e465354", "2e415349", "2e4c4249"})
        hex += std::string(tag) + "00000024" + "00000024" + "00000000" + std::string(40, '0');
    return hex;
}

TEST_F(DataFileTest, EmptySaveMatchesGoldenBytes) {
    ASSERT_TRUE(SaveDataFile(File(), false));
    const std::string bytes = ReadBytes(File());
    EXPECT_EQ(bytes.size(), 272u);
    EXPECT_EQ(Hex(bytes), EmptyFileGolden());
}

TEST_F(DataFileTest, SkippedEntriesNeverReachTheFile) {
    // Appends a task that would be saved as it stands, so the one change made to it is what keeps
    // it out.
    auto task = [](auto change) {
        DownTaskInfo t;
        t.Url = "http://host/a.zip";
        t.TaskDate = "2026-01-02 03:04:05";
        change(t);
        g_DownTaskInfo.Append(std::move(t));
    };
    task([](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_DELETED; });
    task([](DownTaskInfo& t) { t.CheckTask = 1; });
    task([](DownTaskInfo& t) { t.NoSaveFlag = 1; });
    KVProxyInfo deleted;
    deleted.Name = "p";
    deleted.State = PROXY_STATE_DELETED;
    g_ProxyInfo.Append(deleted);
    // The name alone keeps this proxy out: its state is left at the default.
    KVProxyInfo browser;
    browser.Name = "kvIEbrowserPROXY";
    g_ProxyInfo.Append(browser);
    KVFileCategory removed;
    removed.Key = "31";
    removed.Kind = CATEGORY_KIND_FOLDER;
    removed.Removed = 1;
    g_FileCategory.Append(removed);
    KVSiteInfo site3, site4;
    site3.State = 3;
    site4.State = 4;
    g_FtpSiteInfo.Append(site3);
    g_FtpSiteInfo.Append(site4);
    TSiteManagerInfo blank, removedSite;
    // A host of blanks counts as no host, while the second site has a host and is left out for its
    // ID.
    blank.Host = "  \t";
    removedSite.Host = "host";
    removedSite.ID = SITE_MANAGER_ID_REMOVED;
    g_SiteManagerInfo.Append(blank);
    g_SiteManagerInfo.Append(removedSite);
    TLiveBroadcaseInfo gone;
    gone.ID = 11;
    gone.State = LB_STATE_DELETED;
    g_LiveBroadcastInfo.Append(gone);

    ASSERT_TRUE(SaveDataFile(File(), false));
    // The skipped entries are not counted either: the image matches the one of empty tables,
    // record counts included.
    EXPECT_EQ(Hex(ReadBytes(File())), EmptyFileGolden());
}

// The file that was current before a save becomes the ".bak", one step back only. After the third
// save it holds the second image, and no ".new~" file is left behind.
TEST_F(DataFileTest, SecondSaveKeepsFirstAsBackup) {
    ASSERT_TRUE(SaveDataFile(File(), false));
    const std::string first = ReadBytes(File());
    KVProxyInfo p;
    p.Name = "proxy1";
    g_ProxyInfo.Append(p);
    ASSERT_TRUE(SaveDataFile(File(), false));
    EXPECT_EQ(ReadBytes(File() + ".bak"), first);
    EXPECT_NE(ReadBytes(File()), first);
    g_ProxyInfo.Clear();
    ASSERT_TRUE(SaveDataFile(File(), false));
    EXPECT_NE(ReadBytes(File() + ".bak"), first); // the ".bak" follows the previous save
    struct stat st {};
    EXPECT_NE(::stat((File() + ".new~").c_str(), &st), 0);
}

TEST_F(DataFileTest, CreateEmptyDataFileWritesHeaderAndEmptySections) {
    g_DownTaskInfo.AppendNew();
    ASSERT_TRUE(CreateEmptyDataFile(File()));
    // The file has no category record although the table keeps one afterwards: the Downloaded
    // category made for the new file is not written.
    EXPECT_EQ(Hex(ReadBytes(File())), EmptyFileGolden());
    EXPECT_EQ(g_TaskQuan, 0);
    ASSERT_EQ(g_FileCategoryQuan, 1);
    EXPECT_EQ(g_FileCategory.At(1).Key, "Downloaded");
    EXPECT_EQ(g_FileCategory.At(1).Folder, "c:\\kestrovane\\");
    EXPECT_EQ(g_FileCategory.At(1).Name, "downloaded");
    EXPECT_EQ(g_LiveBroadcastQuan, 0);
}

TEST_F(DataFileTest, IsTaskDataFileLooksOnlyAtTheMagic) {
    // The mark is compared without regard to case and must be complete: ".KV" is one byte short. A
    // missing file and a directory give false as well.
    const struct {
        std::string content;
        bool expected;
    } cases[] = {
        {".KVF", true},  {".kvf and nothing else", true}, {".KV", false}, {"", false},
        {"KVF.", false},
    };
    for (const auto& c : cases) {
        WriteBytes(File("probe"), c.content);
        EXPECT_EQ(IsTaskDataFile(File("probe")), c.expected) << c.content;
    }
    EXPECT_FALSE(IsTaskDataFile(File("missing")));
    EXPECT_FALSE(IsTaskDataFile(dir_.path()));
}

// The data file is one of the program's own files: a copy under another
// case is found, as the load and the save find it.
TEST_F(DataFileTest, DataFileExistsInAnotherCase) {
    WriteBytes(File("Tasks.KVT"), ".KVF");
    EXPECT_TRUE(DataFileExists(File("Tasks.KVT")));
    EXPECT_TRUE(DataFileExists(File("tasks.kvt")));
    EXPECT_TRUE(IsTaskDataFile(File("tasks.kvt")));
    EXPECT_FALSE(DataFileExists(File("other.kvt")));
    EXPECT_FALSE(DataFileExists(dir_.path()));
}

// --- fixture of every record kind ----------------------------------------

// Values already in the reader's normal form, so that a load and a second
// save give the same bytes.  Passwords are empty here; their protected form
// changes with every save.
void FillFixtureTables() {
    SetBuiltInsOnly();
    DownTaskInfo gone; // deleted for good: not written, so positions shift
    gone.Url = "http://gone/";
    gone.TaskStatus = TASK_STATUS_DELETED;
    g_DownTaskInfo.Append(gone);

    // Number 2 in the table and, with the deleted task before it not written, number 1 after a
    // load.
    DownTaskInfo parent;
    parent.Url = "http://host.example/dir/big.zip";
    parent.ProtocolType = URL_PROTO_HTTP;
    parent.DownToPath = "c:\\down\\";
    parent.FileName = "big.zip";
    parent.LocalFile = "c:\\down\\big.zip";
    parent.Memo = "memo";
    parent.Category = "31";
    parent.OldCategory = "NORMAL";
    parent.Referer = "http://host.example/";
    parent.Authentication = 1;
    parent.AuthName = "user";
    parent.Size = 1000;
    parent.CreatedFileSize = 1000;
    parent.CanResume = 1;
    parent.CreateUrlFolder = 1;
    parent.TaskDate = "2026-12-21 10:00:00";
    parent.ListOrder = 7;
    parent.ZibsQuan = 2;
    parent.ZibDownLogs.resize(2);
    // Blocks list what is still to be fetched: 0-299 and 700-999 leave 600 of 1000 bytes, so the
    // loader works out 400 received and 40 percent.
    parent.RangeCount = 2;
    parent.ZibDownRanges.resize(2);
    parent.ZibDownRanges[0].Start = 0;
    parent.ZibDownRanges[0].End = 299;
    parent.ZibDownRanges[0].SegmentNo = 1;
    parent.ZibDownRanges[1].Start = 700;
    parent.ZibDownRanges[1].End = 999;
    parent.ZibDownRanges[1].SegmentNo = 2;
    parent.UseProxyServer = 1;
    // The dropped proxy stands in the middle, so that leaving it out moves proxy2 from the third
    // place to the second.
    parent.TaskProxies = {{"proxy1", 1}, {"dropped", TASK_PROXY_DROPPED}, {"proxy2", 0}};
    parent.TaskProxyCount = 3;
    parent.SubTaskID = 0;
    g_DownTaskInfo.Append(parent);

    DownTaskInfo child;
    child.Url = "rtsp://media.example/live.rm";
    child.RedirectUrl = "rtsp://media2.example/live.rm";
    child.ProtocolType = URL_PROTO_RTSP;
    child.DownToPath = "c:\\rec\\";
    child.FileName = "live.rm";
    child.LocalFile = "c:\\rec\\live.rm";
    child.Category = "!11";
    child.OldCategory = "DOWNLOADED";
    // A recording's progress goes by time: 15000 of 60000 is the 25 percent expected after the
    // load.
    child.Duration = 60000;
    child.RecvDuration = 15000;
    child.CanResume = 1;
    // Points at the parent by its table number, 2 here, and must come back as 1 when the deleted
    // task ahead of both is gone.
    child.ParentTaskID = 2;
    child.SubTaskID = 3;
    child.EditStream().MmsPacketCount = 0x123456;
    child.RecvPackets = 99;
    child.TaskDate = "2026-12-21 11:00:00";
    child.SaveDataToMultiFiles = 1;
    child.EveryFileSize = 50;
    child.DownloadPart = 1;
    child.DownloadFrom = 10;
    child.DownloadTo = 500;
    child.EditStream().MmsPacketSize = 1400;
    child.EditStream().MmsHeaderLength = 5000;
    child.ZipEntryName = "inner.txt";
    child.EditStream().SpareFlag1 = 2;
    child.SpareFlag2 = 1;
    child.SpareText1 = "s1";
    child.SpareText2 = "s2";
    child.EditStream().StreamCount = 2;
    child.EditStream().RtspStreams.resize(2);
    // Each field gets its own range of values and each stream its own last digit, so a field read
    // from a neighbour's place would make the second saved file differ.
    for (int i = 0; i < 2; ++i) {
        RtspStreamInfo& s = child.EditStream().RtspStreams[static_cast<size_t>(i)];
        s.StartTime = 100 + i;
        s.EndTime = 200 + i;
        s.Duration = 300 + i;
        s.ReceivePacketCount = 400 + i;
        s.ReceiveDuration = 500 + i;
        s.IndexInterval = 600 + i;
        s.SubscribeRule = 7 + i;
        s.MaxBitRate = 800 + i;
        s.AvgBitRate = 900 + i;
        s.MaxPacketSize = 1000 + i;
        s.AvgPacketSize = 1100 + i;
        s.Preroll = 1200 + i;
    }
    child.LiveStream = 1;
    child.AutoDownloadUrls = 1;
    child.MmsHttpStream = 1;
    child.RtspHttpStream = 1;
    child.SpareFlag4 = 2;
    child.MmsRTSPStream = 0;
    child.UseMultiProxyServer = 1;
    child.SpareFlag3 = 1;
    child.EditStream().StreamChangeCount = 4;
    child.EditStream().LocalFilesCount = 3;
    child.EditStream().RtspLocalFiles = {
        {0, 1, 0, 5000, 10}, {1, 2, 5000, 9000, 20}, {0, 3, 9000, 15000, 30}};
    child.ContinueState = 2;
    child.EditStream().CalculateSizeStreamID = 1;
    g_DownTaskInfo.Append(child);

    KVProxyInfo proxy;
    proxy.Name = "proxy1";
    proxy.Type = PROXY_TYPE_SOCKS5;
    proxy.Server = "127.0.0.1";
    proxy.Port = 1080;
    proxy.Authorization = 1;
    proxy.User = "pu";
    proxy.Reserved1 = 3;
    proxy.Reserved2 = 4;
    proxy.FtpDefault = 1;
    proxy.UsedInMultiProxy = 1;
    proxy.State = PROXY_STATE_VERIFIED;
    proxy.LastVerifyTime = "2026/12/21 09:00:00";
    proxy.VerifyResult = VERIFY_RESULT_OK;
    g_ProxyInfo.Append(proxy);

    KVFileCategory top;
    top.Name = "Music";
    top.ExtraText = "x";
    top.ParentID = CATEGORY_ID_DOWNLOADED;
    top.ID = 31;
    top.Key = "31";
    top.ExtraValue = 5;
    top.Folder = "c:\\music\\";
    top.Memo = "songs";
    top.Kind = CATEGORY_KIND_FOLDER;
    g_FileCategory.Append(top);
    KVFileCategory site = top;
    site.Name = "ftp.example";
    site.ParentID = 31;
    site.ID = 32;
    site.Key = "@ftp.example:21";
    g_FileCategory.Append(site);

    KVSiteInfo ftp;
    ftp.Text1 = "first";
    ftp.Host = "ftp.example";
    ftp.Port = 21;
    ftp.Number = 9;
    ftp.Text2 = "second";
    ftp.Text3 = "third";
    ftp.Text4 = "fourth";
    g_FtpSiteInfo.Append(ftp);

    TSiteManagerInfo entry;
    entry.Host = "host.example";
    entry.Memo = "limits";
    entry.Http = {1, "hu", "", 1, 4, 0};
    entry.Ftp = {0, "fu", "", 1, 2, 0};
    entry.Stream = {1, "su", "", 0, 255, 0};
    entry.HttpProxy = "proxy1";
    entry.FtpProxy = "f";
    entry.MmsProxy = "m";
    entry.RtspProxy = "r";
    g_SiteManagerInfo.Append(entry);

    // Ten built-in entries come first, so for the group and the channel below the ID and the table
    // position are the same, 11 and 12.
    TLiveBroadcaseInfo group;
    group.Kind = LB_KIND_GROUP;
    group.ParentID = 1;
    group.ID = 11;
    group.Name = "Radio";
    group.SaveFolder = "c:\\radio\\";
    g_LiveBroadcastInfo.Append(group);
    TLiveBroadcaseInfo channel;
    channel.Kind = LB_KIND_CHANNEL;
    channel.ParentID = 11;
    channel.ID = 12;
    channel.Name = "News";
    channel.Location = "mms://radio.example/news";
    channel.Memo = "hourly";
    channel.Favorite = 1;
    channel.StartTime = "08:00:00";
    channel.EndTime = "09:00:00";
    channel.ScheduleDate = "2026-12-24";
    channel.ScheduleKind = SCHEDULE_KIND_WEEKLY;
    // The week starts with Monday: places 1, 3 and 5 are set, which the loader words as "Monday
    // Wednesday Friday".
    channel.WeekDays = {1, 0, 1, 0, 1, 0, 0};
    TLBScheduleInfo s1;
    s1.BroadcastID = 12;
    s1.Name = "morning";
    s1.Enabled = 1;
    s1.Kind = SCHEDULE_KIND_ONCE;
    s1.StartTime = "070000";
    s1.EndTime = "080000";
    s1.Date = "20261224";
    s1.EnableScheStop = 1;
    s1.StopAfterSize = 1;
    s1.StopRecordSize = 2048;
    s1.StopAfterLength = 1;
    s1.StopRecordLength = 3600;
    s1.State = LB_SCHEDULE_ACTIVE;
    s1.WeekDays = {0, 0, 0, 0, 0, 1, 1};
    // A deleted schedule between two live ones: it is not written, so the channel comes back with
    // two schedules and the evening one in second place.
    TLBScheduleInfo deletedSchedule = s1;
    deletedSchedule.Name = "deleted";
    deletedSchedule.State = LB_SCHEDULE_DELETED;
    TLBScheduleInfo s2 = s1;
    s2.Name = "evening";
    s2.Enabled = 0;
    channel.Schedules = {s1, deletedSchedule, s2};
    channel.ScheduleQuan = 3;
    channel.EnableScheStart = 1;
    channel.EnableScheStop = 1;
    channel.StopAfterLength = 1;
    channel.StopRecordLength = 1800;
    channel.StopAfterSize = 1;
    channel.StopRecordSize = 1 << 20;
    channel.OverwriteRule = 1;
    channel.LocalFileName = "news.wma";
    channel.NewFileRule = 0;
    channel.ShowInCategory = 1;
    channel.RecordQuan = 5;
    channel.SaveFolder = "c:\\radio\\news\\";
    channel.SaveLocalFile = "news.wma";
    channel.RecordQuan2 = 6;
    channel.Spare1 = "a";
    channel.Spare2 = "b";
    channel.Spare3 = "c";
    channel.Spare4 = "d";
    channel.MultiUrls = {{1, 1, 0, "mms://alt1.example/news", 1, 1},
                         {2, 2, 1, "mms://alt2.example/news", 0, 0}};
    channel.MultiUrlQuan = 2;
    channel.MmsHttpStream = 1;
    channel.MmsRTSPStream = 2;
    channel.AutoChangeURL = 1;
    channel.UrlRulePrefix = "mms://radio.example/";
    channel.UrlRuleSuffix = ".wma";
    channel.UrlRuleDate = 3;
    // A negative offset, to see that the sign survives the file.
    channel.UrlRuleDateOffset = -1;
    g_LiveBroadcastInfo.Append(channel);
}

TEST_F(DataFileTest, EveryRecordKindSurvivesSaveLoadSave) {
    FillFixtureTables();
    // The tables for the second file come from the first one, so a field that the writer and the
    // reader treat differently shows up as different bytes.
    ASSERT_TRUE(SaveDataFile(File("a.kvt"), false));
    ASSERT_TRUE(LoadDataFile(File("a.kvt")));
    ASSERT_TRUE(SaveDataFile(File("b.kvt"), false));
    const std::string first = ReadBytes(File("a.kvt"));
    EXPECT_GT(first.size(), 272u);
    EXPECT_EQ(Hex(ReadBytes(File("b.kvt"))), Hex(first));

    // What the reader derived.
    ASSERT_EQ(g_TaskQuan, 2);
    const DownTaskInfo& parent = g_DownTaskInfo.At(1);
    EXPECT_EQ(parent.RecvTotalBytes, 400u);
    EXPECT_EQ(parent.FinishRate, 40);
    EXPECT_EQ(parent.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(parent.ZibDownRanges[1].Length, 300);
    ASSERT_EQ(parent.TaskProxyCount, 2);
    EXPECT_EQ(parent.TaskProxies[1].Name, "proxy2");
    const DownTaskInfo& child = g_DownTaskInfo.At(2);
    EXPECT_EQ(child.ParentTaskID, 1); // still its parent after the deleted task went
    EXPECT_EQ(child.ProtocolType, URL_PROTO_RTSP);
    EXPECT_EQ(child.RedirectProtocol, URL_PROTO_RTSP);
    EXPECT_EQ(child.FinishRate, 25);
    EXPECT_EQ(child.Stream().ActiveLocalFilesCount, 2);
    EXPECT_EQ(child.Stream().RtspStreams[1].Preroll, 1201);
    EXPECT_EQ(g_TaskTotalQuan, 1); // the recording does not count
    EXPECT_EQ(g_DefaultFtpProxy, "proxy1");
    // The loader puts the 14 built-in categories first, and the two from the file follow as 15 and
    // 16.
    EXPECT_EQ(g_FileCategoryQuan, 16);
    EXPECT_EQ(g_FileCategory.At(16).Key, "@ftp.example:21");
    EXPECT_EQ(g_LiveBroadcastQuan, 12);
    EXPECT_EQ(g_LBChannelQuan, 1);
    const TLiveBroadcaseInfo& channel = g_LiveBroadcastInfo.At(12);
    ASSERT_EQ(channel.ScheduleQuan, 2);
    EXPECT_EQ(channel.Schedules[0].Text, "Record Once On 20261224 From 070000 To 080000");
    EXPECT_EQ(channel.ScheduleText, "Repeating Monday Wednesday Friday From 08:00:00 To 09:00:00");
    EXPECT_EQ(channel.MultiUrls[1].Url, "mms://alt2.example/news");
    EXPECT_EQ(g_ScheduledLBList.Items(), std::vector<std::string>{"12"});
}

// The loaded HTTP task carries no stream data; the recording keeps its own.
TEST_F(DataFileTest, OnlyTasksWithStreamDataKeepItAfterALoad) {
    FillFixtureTables();
    // An HTTP address with MmsHttpStream set: the protocol alone would not call for stream data,
    // so this task shows that the header length is kept for it as well.
    DownTaskInfo mmsOverHttp;
    mmsOverHttp.Url = "http://media.example/live.asf";
    mmsOverHttp.MmsHttpStream = 1;
    mmsOverHttp.EditStream().MmsHeaderLength = 5000;
    g_DownTaskInfo.Append(mmsOverHttp);
    ASSERT_TRUE(SaveDataFile(File("a.kvt"), false));
    ASSERT_TRUE(LoadDataFile(File("a.kvt")));
    ASSERT_EQ(g_TaskQuan, 3);
    EXPECT_EQ(g_DownTaskInfo.At(1).ExistingStream(), nullptr);
    ASSERT_NE(g_DownTaskInfo.At(2).ExistingStream(), nullptr);
    EXPECT_EQ(g_DownTaskInfo.At(2).Stream().RtspLocalFiles.size(), 3u);
    ASSERT_NE(g_DownTaskInfo.At(3).ExistingStream(), nullptr);
    EXPECT_EQ(g_DownTaskInfo.At(3).Stream().MmsHeaderLength, 5000);
}

// An entry's own schedule, the one the scheduler fires, lists the entry at
// load as an enabled listed schedule does; a channel with neither is left out.
TEST_F(DataFileTest, EntriesWithTheirOwnScheduleAreListedForTheScheduler) {
    const struct {
        uint8_t kind;
        uint8_t listedEnabled; // 2: no listed schedule
        bool listed;
    } cases[] = {
        {SCHEDULE_KIND_ONCE, 2, true},  {SCHEDULE_KIND_WEEKLY, 0, true},
        {SCHEDULE_KIND_NONE, 1, true},  {SCHEDULE_KIND_NONE, 0, false},
        {SCHEDULE_KIND_NONE, 2, false},
    };
    std::vector<std::string> expected;
    int32_t id = 11;
    for (const auto& c : cases) {
        TLiveBroadcaseInfo channel;
        channel.Kind = LB_KIND_CHANNEL;
        channel.ParentID = 1;
        channel.ID = id++;
        channel.Name = "ch" + std::to_string(channel.ID);
        channel.Location = "mms://radio.example/" + channel.Name;
        channel.StartTime = "20:00:00";
        channel.EndTime = "21:00:00";
        channel.ScheduleKind = c.kind;
        if (c.listedEnabled != 2) {
            TLBScheduleInfo s;
            s.BroadcastID = channel.ID;
            s.Enabled = c.listedEnabled;
            s.State = LB_SCHEDULE_ACTIVE;
            channel.Schedules = {s};
            channel.ScheduleQuan = 1;
        }
        // Append returns the table number, which is what the scheduler list stores. After ten
        // built-in entries the five channels are 11 to 15, and 11, 12 and 13 are expected.
        const int32_t n = g_LiveBroadcastInfo.Append(channel);
        if (c.listed)
            expected.push_back(std::to_string(n));
    }
    ASSERT_TRUE(SaveDataFile(File(), false));
    // Clears the tables and the scheduler list, so the entries checked below can only come from
    // the load.
    SetBuiltInsOnly();
    ASSERT_TRUE(LoadDataFile(File()));
    EXPECT_EQ(g_ScheduledLBList.Items(), expected);
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Going through uint8_t keeps a byte of 0x80 or more from being widened with its sign and
    // filling the upper bits.
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

void PutBigEndian32(std::string& bytes, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The same file with its sections laid out in `order` (the header points at
// each where it now lies).
std::string WithSectionsInOrder(const std::string& image, const std::vector<int>& order) {
    constexpr size_t kHeader = 56;
    std::string out = image.substr(0, kHeader);
    for (int s : order) {
        // Section s has its offset at byte 12 + 8 * s of the header, so section 2 is at 28, and
        // its own length 8 bytes into the section. The new offset is the output's size before the
        // section is added; reading goes through image, whose offsets stay as they were.
        const size_t field = 12 + 8 * static_cast<size_t>(s);
        const size_t at = BigEndian32(image, field);
        PutBigEndian32(out, field, static_cast<uint32_t>(out.size()));
        out += image.substr(at, BigEndian32(image, at + 8));
    }
    return out;
}

// A file of several megabytes, saved through a buffer smaller than the file
// and loaded by a reader that hands back its pages as it goes, is the same
// file whatever order its sections lie in.
TEST_F(DataFileTest, LargeFileLoadsWhateverOrderItsSectionsLieIn) {
    FillFixtureTables();
    // With the two saved fixture tasks this makes 12002. Addresses of over 200 characters bring
    // the file past the 3 MiB checked below, and a memo on every third task varies the record
    // lengths.
    for (int i = 0; i < 12000; ++i) {
        DownTaskInfo t;
        t.Url = "http://large.example/" + std::string(200, 'u') + std::to_string(i);
        t.Category = "DOWNLOADED";
        t.Memo = i % 3 == 0 ? "memo " + std::to_string(i) : "";
        g_DownTaskInfo.Append(std::move(t));
    }
    ASSERT_TRUE(SaveDataFile(File("a.kvt"), false));
    const std::string saved = ReadBytes(File("a.kvt"));
    ASSERT_GT(saved.size(), 3u << 20);
    // The save wrote it in pieces, going back for the lengths and offsets.
    std::string image;
    // The image built in memory must equal the file written in pieces, which shows that the
    // lengths and offsets filled in later reached the right places.
    ASSERT_TRUE(BuildDataFileImage(&image, false));
    EXPECT_TRUE(image == saved);
    const struct {
        const char* name;
        std::vector<int> order;
    } cases[] = {
        {"as written", {0, 1, 2, 3, 4, 5}},
        {"tasks last", {1, 2, 3, 4, 5, 0}},
        {"tasks between", {2, 0, 5, 1, 4, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each layout is loaded and saved again. The save lays the sections out in its own order,
        // so the result equals the first file whatever order was loaded.
        WriteBytes(File("b.kvt"), WithSectionsInOrder(saved, c.order));
        SetBuiltInsOnly();
        ASSERT_TRUE(LoadDataFile(File("b.kvt")));
        EXPECT_EQ(g_TaskQuan, 12002);
        EXPECT_EQ(g_DownTaskInfo.At(12002).Url,
                  "http://large.example/" + std::string(200, 'u') + "11999");
        ASSERT_TRUE(SaveDataFile(File("c.kvt"), false));
        EXPECT_TRUE(ReadBytes(File("c.kvt")) == saved);
    }
}

TEST_F(DataFileTest, PasswordsAreStoredProtectedAndReadBack) {
    FillFixtureTables();
    // Before the save the tasks are numbers 2 and 3; after the load, without the deleted first
    // one, the same passwords are looked for at 1 and 2.
    g_DownTaskInfo.At(2).AuthPassword = "task-secret";
    g_DownTaskInfo.At(3).ZipPassword = "zip-secret";
    g_ProxyInfo.At(1).Password = "proxy-secret";
    g_SiteManagerInfo.At(1).Ftp.Password = "ftp-secret";
    ASSERT_TRUE(SaveDataFile(File(), false));
    const std::string bytes = ReadBytes(File());
    for (const char* secret : {"task-secret", "zip-secret", "proxy-secret", "ftp-secret"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    // The search for the plain texts would also pass if nothing had been stored; this prefix,
    // which marks a protected password, shows that something was.
    EXPECT_NE(bytes.find("kvp1:"), std::string::npos);

    ASSERT_TRUE(LoadDataFile(File()));
    EXPECT_EQ(g_DownTaskInfo.At(1).AuthPassword, "task-secret");
    EXPECT_EQ(g_DownTaskInfo.At(2).ZipPassword, "zip-secret");
    EXPECT_EQ(g_ProxyInfo.At(1).Password, "proxy-secret");
    EXPECT_EQ(g_SiteManagerInfo.At(1).Ftp.Password, "ftp-secret");
    EXPECT_EQ(g_SiteManagerInfo.At(1).Http.Password, "");
}

// --- files written by hand -------------------------------------------------

// Builds a data file of any version from section record lists.
struct FileBuilder {
    uint32_t version = DATA_FILE_VERSION;
    // One list of finished records for each section, in the order of the file. The tests below
    // fill 0 (tasks), 1 (proxies), 2 (categories), 3 (FTP sites) and 5 (live broadcasts).
    std::vector<std::string> sections[kDataSectionCount];
    std::string Build() const {
        ByteWriter out;
        out.Bytes(".KVF");
        out.U32(56);
        out.U32(version);
        // Fills the header up to 56 bytes after the 12 written so far; the loop then patches the
        // six offsets into this space.
        out.Zeros(44);
        uint32_t offset = 56;
        for (int s = 0; s < kDataSectionCount; ++s) {
            out.PatchU32(s == 0 ? 12 : 12 + 8 * static_cast<size_t>(s), offset);
            std::string body;
            for (const std::string& r : sections[s])
                body += r;
            // Files with this tag load, so the loader goes by the offsets and not by the tag.
            out.Bytes(".XXX");
            out.U32(36);
            out.U32(static_cast<uint32_t>(36 + body.size()));
            out.U32(static_cast<uint32_t>(sections[s].size()));
            out.Zeros(20);
            out.Bytes(body);
            offset += static_cast<uint32_t>(36 + body.size());
        }
        return out.Data();
    }
};

// A record: its fields after a correct length.
std::string Record(const std::function<void(ByteWriter&)>& fields) {
    ByteWriter w;
    // A place for the length, which is known only after the fields are written and counts these
    // four bytes too.
    w.U32(0);
    fields(w);
    w.PatchU32(0, static_cast<uint32_t>(w.Size()));
    return w.Data();
}

// A version-7 task record.
std::string TaskRecordV7(const std::string& fullPath, const std::string& category,
                         const std::string& oldCategory) {
    // The fields must follow one another just as the loader takes them for version 7, since
    // nothing in a record names a field: one too many or too few shifts the rest.
    return Record([&](ByteWriter& w) {
        w.Str2("http://host/f.zip");
        w.Str2(""); // redirect URL (version 5 on)
        // Folder and name are one text in this version, and the loader splits it after the last
        // separator: "c:\down\sub\f.zip" gives "c:\down\sub\" and "f.zip", while a bare "f.zip"
        // gives an empty folder.
        w.Str2(fullPath);
        w.Str2("memo");
        w.Str2(category);
        w.Str2(oldCategory);
        w.Str2(""); // referer
        w.U8(0);
        w.Str2("");
        // Without the prefix of a protected password the text is taken as it stands.
        w.Str2("plain-old-password");
        w.U32(0xFFFFFFFF); // size unknown
        w.U32(0);          // created
        w.U32(0);          // received
        w.U16(0);
        w.U32(0);
        w.U8(0);
        w.U24(0);
        w.U32(0);
        w.U8(55); // percentage
        w.Bytes("2020-01-01 00:00:00");
        w.U32(1);
        w.U8(1); // connections
        w.U8(1); // blocks
        w.U32(0);
        w.U32(99);
        w.U32(0); // segment of the block (version 2 on)
        w.U8(0);
        w.U32(0);
        w.U8(0);
        w.U32(0);
        w.U32(0);
        w.U32(0);
        w.U32(0);
        w.Str2("");
        w.Str2("");
        w.U8(0); // streams
        w.U8(0);
        w.U8(0);
        w.U8(0);
        w.U8(7); // RtspHttpStream: not 1 -> 0
        w.U8(0);
        w.U8(5); // MmsRTSPStream above 2 -> 0
        w.U8(0);
        w.U16(0); // task proxies
        w.U16(0);
        w.Zeros(16);
        w.U16(0); // segment files
    });
}

TEST_F(DataFileTest, VersionSevenFileLoadsAfterTheUpgradeQuestion) {
    FileBuilder b;
    b.version = 7;
    b.sections[0] = {TaskRecordV7("c:\\down\\sub\\f.zip", "!3", ""),
                     TaskRecordV7("f.zip", "DELETED", "")};
    // Live broadcast IDs of this version move up by ten on loading: 3 becomes 13 and parent 1
    // becomes 11. The category "!3" of the first task must become "!13" along with them, or the
    // recording would lose its channel.
    b.sections[5] = {Record([](ByteWriter& w) {
        w.U8(LB_KIND_CHANNEL);
        w.U32(1); // parent 1 -> 11
        w.U32(3); // id 3 -> 13
        w.Str2("old");
        w.Str2("mms://old/");
        w.Str2("");
        w.U32(0); // schedules
        w.U8(0);
        w.Str2("10:00:00");
        w.U8(0);
        w.U8(0);
        w.U32(0);
        w.U8(0);
        w.U32(0);
        w.U8(0);
        w.Str2("");
        w.U8(0);
        w.U8(1); // state
        w.U8(0);
        w.U32(0);
        w.Str2(""); // save folder -> DefaultDownToPath
        w.Str2("");
        w.U32(0xFFFFFFFF); // negative total -> 0
        for (int i = 0; i < 4; ++i)
            w.Str2("");
        w.U32(0);
        w.U8(0);
        w.U8(0);
        w.U8(0); // date rule (version 6 on)
        w.Str2("");
        w.Str2("");
        w.U8(0);
        w.U32(0);
    })};
    WriteBytes(File(), b.Build());

    {
        // These services answer no and are gone before the next ones are made; a refused upgrade
        // makes the load fail after one question.
        test::RecordingWindowServices services;
        services.ScriptAnswers({false});
        EXPECT_FALSE(LoadDataFile(File()));
        EXPECT_EQ(services.CallsStartingWith("AskYesNo Your data file version is lower").size(),
                  1u);
    }
    test::RecordingWindowServices services;
    services.ScriptAnswers({true});
    ASSERT_TRUE(LoadDataFile(File()));
    ASSERT_EQ(g_TaskQuan, 2);
    const DownTaskInfo& t = g_DownTaskInfo.At(1);
    EXPECT_EQ(t.Category, "!13");
    EXPECT_EQ(t.DownToPath, "c:\\down\\sub\\");
    EXPECT_EQ(t.FileName, "f.zip");
    EXPECT_EQ(t.LocalFile, "");
    EXPECT_EQ(t.RedirectProtocol, URL_PROTO_UNKNOWN);
    EXPECT_EQ(t.Size, 0u);
    EXPECT_EQ(t.AuthPassword, "plain-old-password");
    // A recording that cannot resume (no resume byte before version 8).
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.RtspHttpStream, 0);
    EXPECT_EQ(t.MmsRTSPStream, 0);
    const DownTaskInfo& bin = g_DownTaskInfo.At(2);
    EXPECT_EQ(bin.DownToPath, "");
    EXPECT_EQ(bin.FileName, "f.zip");
    EXPECT_EQ(bin.OldCategory, "DOWNLOADED");
    EXPECT_EQ(bin.FinishRate, 55);
    EXPECT_EQ(g_RecycledTaskQuan, 1);
    const TLiveBroadcaseInfo& lb = g_LiveBroadcastInfo.At(11);
    EXPECT_EQ(lb.ID, 13);
    EXPECT_EQ(lb.ParentID, 11);
    EXPECT_EQ(lb.State, LB_STATE_IDLE);
    EXPECT_EQ(lb.SaveFolder, DefaultDownToPath);
    EXPECT_EQ(lb.RecordQuan2, 0);
    EXPECT_EQ(g_LBChannelQuan, 1);
}

TEST_F(DataFileTest, OlderProxyAndCategoryRecords) {
    // The layout depends on the version: the time and result of the last check are stored from
    // version 5 on. Both proxies carry the HTTP default flag, and the one loaded last gives the
    // default name.
    const auto proxy = [](const std::string& name, uint32_t version) {
        return Record([&](ByteWriter& w) {
            w.Str2(name);
            w.U8(PROXY_TYPE_HTTP);
            w.Str2("127.0.0.1");
            w.U16(3128);
            w.U8(0);
            w.Str2("");
            w.Str2("");
            w.U8(0);
            w.U8(0);
            w.U8(1); // HTTP default
            w.U8(0);
            w.U8(0);
            w.U8(0);
            w.U8(0);
            w.U8(PROXY_STATE_FAILED);
            if (version >= 5) {
                w.Str2("");
                w.U8(0);
            }
        });
    };
    const auto category = [](const std::string& key, const std::string& folder) {
        return Record([&](ByteWriter& w) {
            w.Str2("name");
            w.Str2("");
            w.U16(30);
            w.U16(40);
            w.Str2(key);
            w.U16(0);
            w.Str2(folder);
            w.Str2("");
        });
    };
    test::RecordingWindowServices services;
    // The stored parent and ID, 30 and 40, are kept for version 7; for versions 1 and 4 the loader
    // gives 1 and 16 instead. The category with key "31" comes back with Removed at -1 for version
    // 1 alone, the one with an empty key for each of the three.
    const struct {
        uint32_t version;
        int32_t removed;
        int32_t parent, id;
    } cases[] = {{1, -1, 1, 16}, {4, 0, 1, 16}, {7, 0, 30, 40}};
    for (const auto& c : cases) {
        FileBuilder b;
        b.version = c.version;
        b.sections[1] = {proxy("first", c.version), proxy("second", c.version)};
        b.sections[2] = {category("31", ""), category("", "c:\\x\\")};
        WriteBytes(File(), b.Build());
        // Each load of an older version asks its question, so each round needs an answer of its
        // own.
        services.ScriptAnswers({true});
        ASSERT_TRUE(LoadDataFile(File())) << c.version;
        EXPECT_EQ(g_DefaultHttpProxy, "second");
        EXPECT_EQ(g_ProxyInfo.At(1).LastVerifyTime, "");
        EXPECT_EQ(g_ProxyInfo.At(1).State, PROXY_STATE_FAILED);
        ASSERT_EQ(g_FileCategoryQuan, 16);
        const KVFileCategory& first = g_FileCategory.At(15);
        EXPECT_EQ(first.Removed, c.removed) << c.version;
        EXPECT_EQ(first.ParentID, c.parent);
        EXPECT_EQ(first.ID, c.id);
        EXPECT_EQ(first.Folder, "c:\\kestrovane\\");
        EXPECT_EQ(g_FileCategory.At(16).Removed, -1); // empty key
    }
}

TEST_F(DataFileTest, BrowserProxyKeepsTheDefaultName) {
    // With a browser proxy host known, the flag of the loaded proxy does not replace the default
    // HTTP name. MmsUseIEProxy is 0, so MMS does not go by the browser's proxy and its default
    // does come from the flagged record.
    g_IEProxyHost = "10.0.0.1";
    g_DefaultHttpProxy = "kept";
    KVProxyInfo p;
    p.Name = "flagged";
    p.HttpDefault = 1;
    p.MmsDefault = 1;
    g_ProxyInfo.Append(p);
    MmsUseIEProxy = 0;
    ASSERT_TRUE(SaveDataFile(File(), false));
    g_IEProxyHost = "10.0.0.1";
    ASSERT_TRUE(LoadDataFile(File()));
    EXPECT_EQ(g_DefaultHttpProxy, "kept");
    EXPECT_EQ(g_DefaultMmsProxy, "flagged");
}

TEST_F(DataFileTest, VersionsAndMagicThatAreRefused) {
    ASSERT_TRUE(SaveDataFile(File(), false));
    const std::string good = ReadBytes(File());
    test::RecordingWindowServices services;

    std::string v12 = good;
    // The version is the big-endian word at bytes 8 to 11, so byte 11 is its low byte: 12 is one
    // above the 11 the program writes.
    v12[11] = 12;
    WriteBytes(File(), v12);
    EXPECT_FALSE(LoadDataFile(File()));
    EXPECT_EQ(services.CallsStartingWith("ShowMessage").back(),
              "ShowMessage This data file version is higher, can not be used in KV 5.5");

    std::string onlyLowByte = good;
    // Sets the high byte, which makes the word 0x0100000B. The file loads without a question
    // because only the low byte, still 11, is looked at.
    onlyLowByte[8] = 1;
    WriteBytes(File(), onlyLowByte);
    services.Clear();
    EXPECT_TRUE(LoadDataFile(File()));
    EXPECT_TRUE(services.CallsStartingWith("AskYesNo").empty());

    std::string lower = good;
    lower.replace(0, 4, ".kvf");
    WriteBytes(File(), lower);
    EXPECT_TRUE(LoadDataFile(File()));

    std::string wrong = good;
    wrong[1] = 'X';
    WriteBytes(File(), wrong);
    services.Clear();
    EXPECT_FALSE(LoadDataFile(File()));
    EXPECT_EQ(services.Calls(),
              std::vector<std::string>{"ShowMessage This file is not kestrovane data file"});

    services.Clear();
    // A file that cannot be opened fails without a message, unlike one that was read and refused.
    EXPECT_FALSE(LoadDataFile(File("missing.kvt")));
    WriteBytes(File("ro.kvt"), good);
    // The load opens the data file for writing as well, so a read-only one fails like a missing
    // one.
    chmod(File("ro.kvt").c_str(), 0400);
    if (geteuid() != 0) { // root opens read-only files for writing anyway
        EXPECT_FALSE(LoadDataFile(File("ro.kvt")));
    }
    EXPECT_TRUE(services.Calls().empty());
}

// An HTTP download of 1000 bytes with two blocks left: 0-299 and 700-999.
DownTaskInfo TaskWithTwoBlocksLeft() {
    DownTaskInfo t;
    t.Url = "http://h/f";
    t.ProtocolType = URL_PROTO_HTTP;
    t.Size = 1000;
    t.CreatedFileSize = 1000;
    t.RangeCount = 2;
    t.ZibDownRanges.resize(2);
    t.ZibDownRanges[0].End = 299;
    t.ZibDownRanges[1].Start = 700;
    t.ZibDownRanges[1].End = 999;
    return t;
}

TEST_F(DataFileTest, ReceivedCountAndPercentage) {
    // Received is the size less what the blocks still hold: 1000 - 600 = 400. With only 500 bytes
    // of the file created the received count stays 400, but the percentage goes by the created
    // size, (500 - 600) / 1000 = -10 percent, which in an unsigned byte is 246. For an unknown
    // size 600 is taken from 0xFFFFFFFF and the percentage is 0.
    const struct {
        const char* name;
        std::function<void(DownTaskInfo&)> change;
        uint32_t received;
        int percent;
    } cases[] = {
        {"two blocks left", [](DownTaskInfo&) {}, 400, 40},
        {"finished", [](DownTaskInfo& t) { t.FinishRate = 100; }, 1000, 100},
        {"file not yet created", [](DownTaskInfo& t) { t.CreatedFileSize = 500; }, 400, -10 & 0xFF},
        {"unknown size", [](DownTaskInfo& t) { t.Size = 0xFFFFFFFF; }, 0xFFFFFFFF - 600, 0},
        {"part of the file",
         [](DownTaskInfo& t) {
             // The part from 100 to 1099 is 1000 bytes long, as many as the whole file, so the
             // result stays 400 and 40.
             t.DownloadFrom = 100;
             t.DownloadTo = 1099;
         },
         400, 40},
        {"empty block",
         [](DownTaskInfo& t) {
             // An end one below the start is a block of 299 - 300 + 1 = 0 bytes; the other block's
             // 300 remain open and 700 are received.
             t.ZibDownRanges[0].Start = 300;
             t.ZibDownRanges[0].End = 299;
         },
         700, 70},
        {"mms packets",
         [](DownTaskInfo& t) {
             // For MMS a block counts packets: 0 to 299 is 300 packets of 10 bytes, and with the
             // 50-byte header 3050 of 100000 bytes are open. 96950 is 96.95 percent, cut down to
             // 96.
             t.ProtocolType = URL_PROTO_MMS;
             t.Size = 100000;
             t.CreatedFileSize = 100000;
             t.EditStream().MmsPacketSize = 10;
             t.EditStream().MmsHeaderLength = 50;
             t.RangeCount = 1; // 300 packets and the header left
         },
         100000 - 3050, 96},
        // Bytes a running HTTP connection counted may still be in its buffer.
        {"http block being fetched", [](DownTaskInfo& t) { t.ZibDownRanges[1].DoneAmount = 100; },
         400, 40},
        // A running FTP connection's count is in the partial file already.
        {"ftp block being fetched",
         [](DownTaskInfo& t) {
             t.ProtocolType = URL_PROTO_FTP;
             // The first 100 of the 300 bytes of the second block are there, so 500 remain open.
             t.ZibDownRanges[1].DoneAmount = 100;
         },
         500, 50},
        {"ftp block fetched whole",
         [](DownTaskInfo& t) {
             t.ProtocolType = URL_PROTO_FTP;
             t.ZibDownRanges[1].DoneAmount = 300;
         },
         700, 70},
        {"children",
         [](DownTaskInfo& t) {
             // With this type the figures come from RecvTotalBytes and Size as they stand, 1 of 4
             // or 25 percent, and the two blocks do not count.
             t.SubTaskType = SUBTASK_CHILDREN;
             t.Size = 4;
             t.RecvTotalBytes = 1;
         },
         1, 25},
    };
    for (const auto& c : cases) {
        DownTaskInfo t = TaskWithTwoBlocksLeft();
        c.change(t);
        EXPECT_EQ(TaskReceivedCount(t), c.received) << c.name;
        EXPECT_EQ(TaskFinishPercentage(t), c.percent) << c.name;
    }
}

// A save while an FTP block is fetched keeps what its connection wrote: the
// block is saved from there on.
TEST_F(DataFileTest, RunningFtpBlockIsSavedFromWhatItsConnectionWrote) {
    // The second block starts at 700 and 100 bytes of it are written, so it is saved from 800; the
    // end stays at 999 and the untouched first block at 0.
    DownTaskInfo t = TaskWithTwoBlocksLeft();
    t.Url = "ftp://h/f";
    t.ProtocolType = URL_PROTO_FTP;
    t.ZibsQuan = 2;
    t.ZibDownRanges[1].DoneAmount = 100;
    g_DownTaskInfo.Append(std::move(t));
    ASSERT_TRUE(SaveDataFile(File(), false));
    ResetAllTables();
    ASSERT_TRUE(LoadDataFile(File()));
    ASSERT_EQ(g_DownTaskInfo.Count(), 1);
    const auto& blocks = g_DownTaskInfo.At(1).ZibDownRanges;
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].Start, 0u);
    EXPECT_EQ(blocks[1].Start, 800u);
    EXPECT_EQ(blocks[1].End, 999u);
}

// --- damaged files ---------------------------------------------------------

TEST_F(DataFileTest, EveryTruncationFailsCleanly) {
    FillFixtureTables();
    ASSERT_TRUE(SaveDataFile(File(), false));
    const std::string good = ReadBytes(File());
    // Tries each length from nothing to one byte short, so the cut falls in the header, between
    // sections and inside records. The answer is scripted afresh in case a cut file leads to a
    // question, and the assertion stops at the first length that loads.
    for (size_t length = 0; length < good.size(); ++length) {
        test::RecordingWindowServices services;
        services.ScriptAnswers({true});
        ASSERT_FALSE(LoadDataFileImage(good.substr(0, length))) << length;
    }
    EXPECT_TRUE(LoadDataFileImage(good));
}

TEST_F(DataFileTest, DamagedSectionsAndRecordsFail) {
    const auto proxyRecord = [](size_t nameLength) {
        return Record([&](ByteWriter& w) {
            w.Str2(std::string(nameLength, 'n'));
            w.U8(PROXY_TYPE_HTTP);
            w.Str2("server");
            w.U16(8080);
            w.U8(0);
            w.Str2("");
            w.Str2("");
            w.Zeros(8);
            w.Str2("");
            w.U8(0);
        });
    };
    // The task section is empty, so the proxy section starts at 56 + 36 = 92 and its only record
    // at 128. Bytes 20 to 23 hold that section's offset, and within the section the length is at 8
    // and the count at 12.
    FileBuilder b;
    b.sections[1] = {proxyRecord(10)};
    const std::string good = b.Build();
    ASSERT_TRUE(LoadDataFileImage(good));
    const size_t proxySection = 56 + 36;
    const size_t record = proxySection + 36;

    const auto put32 = [](std::string bytes, size_t at, uint32_t v) {
        ByteWriter w;
        w.Bytes(bytes);
        w.PatchU32(at, v);
        return w.Data();
    };
    // A record counts its own 4 length bytes, so 3 cannot be right, and with 10 the record ends
    // inside the ten-letter name.
    const struct {
        const char* name;
        std::string image;
    } cases[] = {
        {"section past the end", put32(good, proxySection + 8, 100000)},
        {"section offset past the end", put32(good, 20, 100000)},
        {"negative section offset", put32(good, 20, 0xFFFFFFF0)},
        {"record past its section", put32(good, record, 200)},
        {"record longer than the maximum", put32(good, record, DATA_RECORD_MAX + 1)},
        {"record shorter than its length field", put32(good, record, 3)},
        {"string past its record", put32(good, record, 10)},
        {"huge record count", put32(good, proxySection + 12, 0x7FFFFFFF)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(LoadDataFileImage(c.image)) << c.name;

    FileBuilder big;
    // Here the lengths agree with one another, but the name alone fills DATA_RECORD_MAX, so the
    // record is over the limit and is refused.
    big.sections[1] = {proxyRecord(DATA_RECORD_MAX)};
    EXPECT_FALSE(LoadDataFileImage(big.Build()));

    // Sections before the damaged one are already replaced.
    FileBuilder damagedSites = b;
    // One record of 8 bytes, its length and four zero bytes, too short for the fields of an FTP
    // site. The count and the section length are right, so the load gets as far as this record.
    damagedSites.sections[3] = {std::string("\0\0\0\x08\0\0\0\0", 8)};
    g_FtpSiteInfo.AppendNew();
    g_SiteManagerInfo.AppendNew();
    EXPECT_FALSE(LoadDataFileImage(damagedSites.Build()));
    EXPECT_EQ(g_SiteManagerQuan, 1); // later tables keep their old content
    EXPECT_EQ(g_ProxyQuan, 1);
    EXPECT_EQ(g_FtpSiteQuan, 0); // the damaged section's table is left empty

    // More records counted than present: the others keep their defaults.
    EXPECT_TRUE(LoadDataFileImage(put32(good, proxySection + 12, 3)));
    ASSERT_EQ(g_ProxyQuan, 3);
    EXPECT_EQ(g_ProxyInfo.At(1).Name, std::string(10, 'n'));
    EXPECT_EQ(g_ProxyInfo.At(3).Name, "");
}

TEST_F(DataFileTest, RecordTooLargeForTheFileFailsTheSave) {
    ASSERT_TRUE(SaveDataFile(File(), false));
    const std::string before = ReadBytes(File());
    DownTaskInfo t;
    t.Url = "http://h/" + std::string(DATA_RECORD_MAX, 'a');
    g_DownTaskInfo.Append(t);
    EXPECT_FALSE(SaveDataFile(File(), false));
    EXPECT_EQ(ReadBytes(File()), before);
}

// A rename is weighed as the record would be written with the new names.
TEST_F(DataFileTest, NamesFitAsTheRenamedRecordWould) {
    DownTaskInfo t;
    t.Url = "http://h/a.bin";
    t.DownToPath = "/dl/";
    t.FileName = "a.bin";
    t.LocalFile = "/dl/a.bin";
    t.ZibsQuan = 4;
    // Leaves 300 bytes for the rest of the record. A name of length n adds n to FileName and n to
    // LocalFile, so the limit is crossed by a length of 150 at the latest.
    t.Memo = std::string(DATA_RECORD_MAX - 300, 'm');
    int fitting = 0;
    for (size_t length = 0; length <= 300; ++length) {
        for (bool number : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (number ? " with a number" : ""));
            DownTaskInfo renamed = t;
            renamed.FileName = std::string(length, 'n');
            renamed.LocalFile = "/dl/" + renamed.FileName;
            const bool fits = TaskRecordFits(renamed, number);
            // TaskNamesFit takes the unchanged task and the new names, TaskRecordFits the task
            // already renamed; both must agree at each length, with and without the number.
            EXPECT_EQ(TaskNamesFit(t, renamed.FileName, renamed.LocalFile, number), fits);
            fitting += fits ? 1 : 0;
        }
    }
    // Both sides of the limit were weighed.
    EXPECT_GT(fitting, 0);
    EXPECT_LT(fitting, 2 * 301);
}

// --- saving under pressure -------------------------------------------------

// Answers the progress box; on one chosen gauge update it changes the task
// table and asks for a save, as another caller would while a save runs.
class SaveDuringSave : public test::RecordingWindowServices {
public:
    explicit SaveDuringSave(std::string path) : path_(std::move(path)) {}
    void SetProgress(int32_t percent) override {
        RecordingWindowServices::SetProgress(percent);
        // Only the third update acts. The save it starts reports no progress, and the counter has
        // moved on, so the hook does not start a second one.
        if (++updates_ != 3)
            return;
        DownTaskInfo t;
        t.Url = "http://late/";
        g_DownTaskInfo.Append(t);
        // Called from inside the running save, on the same thread, so it would hang here if it
        // waited for that save to end.
        nestedResult_ = SaveDataFile(path_, false);
        nestedReturned_ = true;
    }
    bool nestedResult_ = false;
    bool nestedReturned_ = false;

private:
    std::string path_;
    int updates_ = 0;
};

TEST_F(DataFileTest, SaveRequestedDuringASaveIsNotLost) {
    SaveDuringSave services(File());
    ASSERT_TRUE(SaveDataFile(File(), true));
    EXPECT_TRUE(services.nestedReturned_);
    EXPECT_TRUE(services.nestedResult_);
    EXPECT_EQ(g_SavingDataFile, 0);
    // The late task was appended while the outer save was under way; finding it in the file shows
    // that the request made then was carried out and not just answered with true.
    ASSERT_TRUE(LoadDataFile(File()));
    ASSERT_EQ(g_TaskQuan, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://late/");
    EXPECT_EQ(services.CallsStartingWith("ShowProgressBox").size(), 1u);
}

TEST_F(DataFileTest, SavesFromSeveralThreadsWhileTablesGrow) {
    std::atomic<bool> stop{false};
    // Appends to two tables while the savers read them, so a save meets tables whose length
    // changes under it.
    std::thread grower([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            KVProxyInfo p;
            p.Name = "p" + std::to_string(i);
            g_ProxyInfo.Append(p);
            DownTaskInfo t;
            t.Url = "http://h/" + std::to_string(i);
            g_DownTaskInfo.Append(t);
        }
    });
    std::vector<std::thread> savers;
    for (int s = 0; s < 3; ++s)
        savers.emplace_back([&] {
            // Sixty saves from three threads go to one path, so they compete for the same data
            // file and ".bak", and each must still report success.
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(SaveDataFile(File(), false));
        });
    for (auto& t : savers)
        t.join();
    stop = true;
    grower.join();
    // Saved once more after the threads have ended, so the file that is loaded holds the tables in
    // their last state.
    ASSERT_TRUE(SaveDataFile(File(), false));
    ASSERT_TRUE(LoadDataFile(File()));
    EXPECT_EQ(g_ProxyQuan, 300);
    EXPECT_EQ(g_TaskQuan, 300);
}

// A small tmpfs that the save fills up.  Needs the right to mount.
class FullDiskTest : public DataFileTest {
protected:
    void SetUp() override {
        // The base set-up runs first, as a skip leaves this function at once and the base TearDown
        // follows in either case.
        DataFileTest::SetUp();
        mountPoint_ = dir_.File("small");
        ::mkdir(mountPoint_.c_str(), 0700);
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted_ = true;
    }
    void TearDown() override {
        // The mount goes before the base class clears up, and only if it was made: TearDown also
        // runs after a skip. The temporary directory cannot be removed while something is mounted
        // in it.
        if (mounted_)
            ::umount(mountPoint_.c_str());
        DataFileTest::TearDown();
    }
    std::string mountPoint_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, FailedSaveLeavesDataFileAndBackup) {
    const std::string path = mountPoint_ + "/data.kvt";
    ASSERT_TRUE(SaveDataFile(path, false));
    KVProxyInfo p;
    p.Name = "one";
    g_ProxyInfo.Append(p);
    // The second save is there to make a ".bak", so that both files can be checked after the
    // failure.
    ASSERT_TRUE(SaveDataFile(path, false));
    const std::string data = ReadBytes(path);
    const std::string bak = ReadBytes(path + ".bak");
    // 40 memos of 3000 characters are 120000 bytes, more than the 65536 the file system holds.
    for (int i = 0; i < 40; ++i) {
        DownTaskInfo t;
        t.Url = "http://h/" + std::to_string(i);
        t.Memo = std::string(3000, 'm');
        g_DownTaskInfo.Append(t);
    }
    EXPECT_FALSE(SaveDataFile(path, false));
    EXPECT_EQ(ReadBytes(path), data);
    EXPECT_EQ(ReadBytes(path + ".bak"), bak);
    struct stat st {};
    // The partly written file is gone, which also gives its space back on the full disk.
    EXPECT_NE(::stat((path + ".new~").c_str(), &st), 0);
    // The flag that marks a running save is lowered on failure too.
    EXPECT_EQ(g_SavingDataFile, 0);
}

} // namespace
} // namespace kv
