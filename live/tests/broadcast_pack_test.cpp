/*
 * Checks the export of the broadcast table to a binary pack and its import back. Small builders
 * assemble the expected bytes by hand, so the format is tested independently of the code that
 * writes it. Export goes from table to tree to bytes, numbering entries in tree order; import
 * turns those numbers into new IDs under a new group. The tests share the global table, which the
 * fixture resets, and a fixed clock that supplies the default group name. Failure tests compare
 * the table or the target file before and after, since a failed run must leave both as they were.
 */
#include "live/broadcast_pack.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <thread>

#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Numbers in the pack are big-endian, so 4 is written as 00 00 00 04 whatever the machine's own
// byte order.
std::string Be32(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}
// A text is a two-byte big-endian length followed by its bytes, which limits it to 65535 bytes.
std::string Text(const std::string& s) {
    return std::string{static_cast<char>(s.size() >> 8), static_cast<char>(s.size())} + s;
}
// The four zero bytes are the lengths of two empty header texts, at bytes 50 and 52. That puts the
// record count at byte 54 and the first record at byte 58; the offsets in the error messages below
// follow from this.
std::string Header(uint32_t count) {
    return "LBDA" + std::string(46, '\0') + std::string(4, '\0') + Be32(count);
}
// One kind byte, two four-byte numbers and five text lengths make 19 bytes, the least a record can
// take, even with all its texts empty.
std::string Record(uint8_t kind, uint32_t number, uint32_t parent, const std::string& parentName,
                   const std::string& name, const std::string& bitRate, const std::string& url,
                   const std::string& memo) {
    return std::string(1, static_cast<char>(kind)) + Be32(number) + Be32(parent) +
           Text(parentName) + Text(name) + Text(bitRate) + Text(url) + Text(memo);
}

// Sets or clears the immutable flag of a folder; false when the file system
// or the user's rights do not allow it.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The current flags are read first so that only the immutable bit changes and the folder's
    // other flags are kept.
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

// Window services that note whether the table's lock was free whenever the
// progress box was touched.
class LockProbe : public WindowServices {
public:
    // Installs itself for its own lifetime and puts the earlier services back at the end, so a
    // probe must not outlive the test that made it.
    LockProbe() : previous_(SetWindowServices(this)) {}
    ~LockProbe() override { SetWindowServices(previous_); }
    void ShowProgressBox() override { Probe(); }
    void SetProgress(int32_t percent) override {
        Probe();
        percents.push_back(percent);
    }
    void CloseProgressBox() override { Probe(); }

    std::vector<int32_t> percents;
    bool lockedDuringCall = false;

private:
    void Probe() {
        // The attempt runs on another thread because a lock that its owner may enter again would
        // let the calling thread in and hide that it is held. Joining at once means the flag is
        // set before the callback returns.
        std::thread([this] {
            if (g_TaskLock.TryEnter())
                g_TaskLock.Leave();
            else
                lockedDuringCall = true;
        }).join();
    }
    WindowServices* previous_;
};

class BroadcastPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLiveBroadcastTable();
        SetBuiltInLiveBroadcasts();
        DefaultDownToPath = "c:\\down\\";
    }
    void TearDown() override { ResetLiveBroadcastTable(); }

    // Writes the given ID straight into the table, so a test can set up lost parents or IDs near
    // the top of the range. The channel count is raised here because the bare append does not go
    // through the code that keeps it. Returns the table index, not the ID.
    static int32_t Add(int32_t id, int32_t parent, uint8_t kind, const std::string& name,
                       const std::string& url = "", const std::string& memo = "") {
        TLiveBroadcaseInfo e;
        e.ID = id;
        e.ParentID = parent;
        e.Kind = kind;
        e.Name = name;
        e.Location = url;
        e.Memo = memo;
        if (kind == LB_KIND_CHANNEL)
            ++g_LBChannelQuan;
        return g_LiveBroadcastInfo.Append(e);
    }
    // A group, a channel in it, a favourite in it and a channel directly
    // under Live Broadcast.
    static void AddGoldenEntries() {
        Add(11, 1, LB_KIND_GROUP, "News", "", "daily");
        const int32_t c = Add(12, 11, LB_KIND_CHANNEL, "BBC", "mms://h/bbc", "uk");
        g_LiveBroadcastInfo.At(c).BitRate = "128k";
        const int32_t f = Add(13, 11, LB_KIND_CHANNEL, "Fav", "http://h/fav");
        g_LiveBroadcastInfo.At(f).Favorite = 1;
        Add(14, 1, LB_KIND_CHANNEL, "Top", "rtsp://h/top");
    }
    // Export numbers 1 to 4 replace the IDs 11 to 14, and parent 0 means directly under Live
    // Broadcast. Fav is written once although the tree also holds its favourites copy, and its
    // favourite mark has no place in the record.
    static std::string GoldenPack() {
        return Header(4) + Record(0, 1, 0, "Live Broadcast", "News", "", "", "daily") +
               Record(1, 2, 1, "News", "BBC", "128k", "mms://h/bbc", "uk") +
               Record(1, 3, 1, "News", "Fav", "", "http://h/fav", "") +
               Record(1, 4, 0, "Live Broadcast", "Top", "", "rtsp://h/top", "");
    }
    static std::string Export(std::string* error = nullptr) {
        BroadcastTree tree;
        FillBroadcastTree(tree);
        ByteWriter out;
        EXPECT_TRUE(BuildBroadcastPack(tree, out, error));
        return out.Data();
    }
    // Kind, parent's ID, name, URL, memo and bit rate of every entry from
    // `first` on, IDs made relative to `base`.
    static std::vector<std::string> Entries(int32_t first, int32_t base) {
        std::vector<std::string> rows;
        for (int32_t i = first; i <= g_LiveBroadcastInfo.Count(); ++i) {
            const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(i);
            rows.push_back(std::to_string(e.Kind) + " " + std::to_string(e.ID - base) + "<" +
                           std::to_string(e.ParentID - base) + " " + e.Name + " " + e.Location +
                           " " + e.Memo + " " + e.BitRate + " " + e.SaveFolder);
        }
        return rows;
    }

    // The clock is declared before the object that installs it, so it is destroyed after it and
    // stays valid while in use.
    plat::ManualClock clock_{plat::EncodeDateTime({2026, 3, 7, 20, 15, 0, 0})};
    plat::ScopedClock scoped_{clock_};
};

TEST_F(BroadcastPackTest, BuiltInsAloneExportAnEmptyPack) {
    LockProbe probe;
    const std::string pack = Export();
    EXPECT_EQ(pack.size(), kEmptyPackSize);
    EXPECT_EQ(pack, Header(0));
    EXPECT_EQ(g_LBExportWritten, 0);
    EXPECT_FALSE(probe.lockedDuringCall);
}

TEST_F(BroadcastPackTest, GoldenPackByteForByte) {
    AddGoldenEntries();
    LockProbe probe;
    EXPECT_EQ(Export(), GoldenPack());
    EXPECT_EQ(g_LBExportWritten, 4);
    EXPECT_FALSE(probe.lockedDuringCall);
    EXPECT_FALSE(probe.percents.empty());
    // A second export numbers the entries afresh.
    EXPECT_EQ(Export(), GoldenPack());
}

TEST_F(BroadcastPackTest, UnnamedGroupIsNeitherWrittenNorCountedAndLostParentsGoToTheTop) {
    AddGoldenEntries();
    Add(15, 1, LB_KIND_GROUP, "");
    // This channel has a name and a location but lies below the unnamed group, so it is left out
    // along with it.
    Add(16, 15, LB_KIND_CHANNEL, "hidden", "mms://h/hidden");
    const int32_t deleted = Add(17, 1, LB_KIND_CHANNEL, "gone");
    g_LiveBroadcastInfo.At(deleted).State = LB_STATE_DELETED;
    EXPECT_EQ(Export(), GoldenPack());

    // A parent that is not found: the record goes directly under the import
    // group, not under the group written last.
    BroadcastTree tree;
    FillBroadcastTree(tree);
    // The entry is added after the tree was filled and then hung below News by hand, because its
    // parent ID 99 belongs to no entry. It takes export number 4 with parent 0 and an empty parent
    // name, which moves Top to 5.
    const int32_t lost = Add(18, 99, LB_KIND_CHANNEL, "lost");
    BroadcastNode* news = tree.Roots()[1]->Children[0].get();
    tree.AddNode(news, lost, false);
    ByteWriter out;
    ASSERT_TRUE(BuildBroadcastPack(tree, out));
    EXPECT_EQ(out.Data(), Header(5) + Record(0, 1, 0, "Live Broadcast", "News", "", "", "daily") +
                              Record(1, 2, 1, "News", "BBC", "128k", "mms://h/bbc", "uk") +
                              Record(1, 3, 1, "News", "Fav", "", "http://h/fav", "") +
                              Record(1, 4, 0, "", "lost", "", "", "") +
                              Record(1, 5, 0, "Live Broadcast", "Top", "", "rtsp://h/top", ""));
}

TEST_F(BroadcastPackTest, ExportedPackComesBackUnderANewGroupEachImport) {
    AddGoldenEntries();
    Add(15, 11, LB_KIND_GROUP, "Inner");
    Add(16, 15, LB_KIND_CHANNEL, "Deep", "mms://h/deep");
    const std::string pack = Export();
    const auto before = Entries(11, 0);
    const int32_t channels = g_LBChannelQuan;
    const int32_t first = g_LiveBroadcastInfo.Count() + 1;

    const BroadcastPackImport a = ImportBroadcastPackBytes(pack, "Mine");
    ASSERT_TRUE(a.Imported) << a.Error;
    // The highest ID in use is 16, so the new group takes 17 and record n becomes ID 17 + n.
    EXPECT_EQ(a.GroupID, 17);
    EXPECT_EQ(a.GroupIndex, first);
    EXPECT_EQ(g_LBChannelQuan, channels + 4);
    // Counts the six records of the pack; the group made to hold them is not among them.
    EXPECT_EQ(g_ImportLBQuan, 6);
    // Export numbers follow the tree: News 1, BBC 2, Fav 3, Inner 4, Deep 5, Top 6.
    EXPECT_EQ(Entries(first, a.GroupID),
              (std::vector<std::string>{"0 0<-16 Mine    ",
                                        "0 1<0 News  daily  c:\\down\\LiveBroadcast\\",
                                        "1 2<1 BBC mms://h/bbc uk 128k c:\\down\\LiveBroadcast\\",
                                        "1 3<1 Fav http://h/fav   c:\\down\\LiveBroadcast\\",
                                        "0 4<1 Inner    c:\\down\\LiveBroadcast\\",
                                        "1 5<4 Deep mms://h/deep   c:\\down\\LiveBroadcast\\",
                                        "1 6<0 Top rtsp://h/top   c:\\down\\LiveBroadcast\\"}));

    const BroadcastPackImport b = ImportBroadcastPackBytes(pack, "");
    ASSERT_TRUE(b.Imported) << b.Error;
    // The first import used seven IDs, one for its group and six for its records, so the second
    // group gets 24.
    EXPECT_EQ(b.GroupID, a.GroupID + 7);
    EXPECT_EQ(g_LiveBroadcastInfo.At(b.GroupIndex).Name, "import(2026-03-07 20:15:00)");
    EXPECT_EQ(Entries(11, 0).front(), before.front());

    BroadcastTree tree;
    FillBroadcastTree(tree);
    const BroadcastNode* group = FindBroadcastNodeByID(tree, a.GroupID);
    ASSERT_NE(group, nullptr);
    // News and Top, the two records whose parent number is 0.
    ASSERT_EQ(group->Children.size(), 2u);
    EXPECT_EQ(group->Children[0]->Children.size(), 3u); // BBC, Fav, Inner
    EXPECT_EQ(tree.NodeCount(), 2 + 6 + 2 * 7 + 1);     // roots, own, imports, Fav's copy
}

TEST_F(BroadcastPackTest, DamagedPacksChangeNothingAndNameTheirFault) {
    // Leaves one free ID below the 32-bit limit: the import group could take 2147483647, but two
    // records after it would need up to 2147483649. The other cases are refused for their bytes,
    // with messages of their own.
    Add(2147483646, 1, LB_KIND_GROUP, "high");
    // This record is 21 bytes long, so a second one starts at byte 58 + 21 = 79. Its first 11
    // bytes end after the empty parent name, which puts the next text length at byte 69.
    const std::string one = Record(1, 1, 0, "", "a", "", "u", "");
    const std::string twoRecords = Header(2) + one + Record(1, 2, 1, "", "b", "", "", "");
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Literals holding zero bytes are built with an explicit length, since they would otherwise
    // stop at the first zero. Two offsets, traced: the export number follows the kind byte at 58 +
    // 1 = 59, and the parent number follows that at 63.
    const Case cases[] = {
        {"57 bytes", Header(0).substr(0, 57), "byte 54: the record count passes the end"},
        {"short header", "LBDA" + std::string(20, '\0'), "byte 24: the file ends inside its"},
        {"header past end", "LBDA" + std::string(46, '\0') + std::string("\x00\x10", 2) + "abc",
         "byte 50: the first header text (16 bytes) passes the end"},
        {"second header past end",
         "LBDA" + std::string(46, '\0') + std::string("\x00\x01x\x01\x00", 5),
         "byte 53: the second header text (256 bytes)"},
        {"huge count", Header(0x7FFFFFFF) + "\x01\x02", "byte 54: the record count 2147483647"},
        {"string past end",
         Header(1) + one.substr(0, 11) + std::string("\x00\x64", 2) + "0123456789",
         "byte 69: a text of record 1 (100 bytes) passes the end"},
        {"record past end", Header(2) + one + std::string(17, '\1'),
         "byte 79: record 2 passes the end"},
        {"repeated number", Header(2) + one + one, "repeats the export number 1"},
        {"number 0", Header(1) + Record(1, 0, 0, "", "a", "", "", ""),
         "byte 59: record 1 has the export number 0, not 1 to 1"},
        {"number past count", Header(1) + Record(1, 2, 0, "", "a", "", "", ""),
         "export number 2, not 1 to 1"},
        {"later parent",
         Header(2) + Record(1, 1, 2, "", "a", "", "", "") + Record(0, 2, 0, "", "b", "", "", ""),
         "byte 63: record 1 names the parent 2, which is no earlier record"},
        {"own parent", Header(1) + Record(0, 1, 1, "", "a", "", "", ""), "names the parent 1"},
        {"kind", Header(1) + Record(2, 1, 0, "", "a", "", "", ""), "has the kind 2"},
        {"IDs past the top", twoRecords, "the IDs 2147483647 to 2147483649 pass 2147483647"},
    };
    for (const Case& c : cases) {
        // Taken again for each case, so a pack that changed the table is reported under its own
        // name and not under a later one.
        const int32_t count = g_LiveBroadcastQuan;
        const int32_t channels = g_LBChannelQuan;
        const auto entries = Entries(1, 0);
        const BroadcastPackImport r = ImportBroadcastPackBytes(c.bytes, "g");
        EXPECT_FALSE(r.Imported) << c.what;
        EXPECT_NE(r.Error.find(c.message), std::string::npos) << c.what << ": " << r.Error;
        EXPECT_EQ(g_LiveBroadcastQuan, count) << c.what;
        EXPECT_EQ(g_LBChannelQuan, channels) << c.what;
        EXPECT_EQ(Entries(1, 0), entries) << c.what;
        EXPECT_EQ(g_ImportLBQuan, 0) << c.what;
    }
    // Bytes after the last record are ignored.
    g_LiveBroadcastInfo.At(11).State = LB_STATE_DELETED;
    // The same two records are now accepted: the entry with the high ID is marked deleted and no
    // longer pushes the new IDs past the limit.
    EXPECT_TRUE(ImportBroadcastPackBytes(twoRecords + "trailing", "g").Imported);
}

TEST_F(BroadcastPackTest, FilesThatCannotBeWrittenOrReadChangeNothing) {
    AddGoldenEntries();
    test::TempDir dir("kvpack");
    BroadcastTree tree;
    FillBroadcastTree(tree);
    const std::string target = dir.File("out.kvl");
    dir.Write("out.kvl", "old bytes");

    // A text too long for the pack fails the export, naming the entry.
    const int32_t big = Add(15, 1, LB_KIND_CHANNEL, "Big", std::string(65536, 'u'));
    tree.AddNode(tree.Roots()[1].get(), big, false);
    std::string error;
    EXPECT_FALSE(ExportBroadcastPack(target, tree, &error));
    EXPECT_NE(error.find("\"Big\""), std::string::npos) << error;
    EXPECT_EQ(test::ReadFileText(target), "old bytes");

    FillBroadcastTree(tree);
    // 65535 is the longest text that fits, so the same entry can now be written.
    g_LiveBroadcastInfo.At(big).Location = std::string(65535, 'u');
    EXPECT_TRUE(ExportBroadcastPack(target, tree));
    std::string written;
    ASSERT_TRUE(plat::ReadFileBytes(target, written));
    // Big adds the 19 fixed bytes of a record, 14 for the parent name "Live Broadcast", 3 for its
    // own name and 65535 for its location.
    EXPECT_EQ(written.size(), GoldenPack().size() + 19 + 14 + 3 + 65535);

    EXPECT_FALSE(ExportBroadcastPack(dir.File("missing/out.kvl"), tree));
    const std::string locked = dir.path() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    ASSERT_TRUE(plat::WriteFileBytes(locked + "/out.kvl", "kept"));
    chmod(locked.c_str(), 0555);
    // Root writes into read-only folders anyway; the immutable flag stops it.
    const bool unwritable = geteuid() != 0 || SetImmutable(locked, true);
    if (unwritable) {
        EXPECT_FALSE(ExportBroadcastPack(locked + "/out.kvl", tree));
        EXPECT_EQ(test::ReadFileText(locked + "/out.kvl"), "kept");
    }
    // The flag has to go before the mode is restored, because an immutable folder refuses chmod
    // and the removal of its files.
    if (geteuid() == 0)
        SetImmutable(locked, false);
    chmod(locked.c_str(), 0755);

    const int32_t count = g_LiveBroadcastQuan;
    EXPECT_FALSE(ImportBroadcastPack(dir.File("none.kvl"), "g").Imported);
    dir.Write("text.kvl", "not a pack at all, just some words");
    EXPECT_FALSE(ImportBroadcastPack(dir.File("text.kvl"), "g").Imported);
    EXPECT_EQ(g_LiveBroadcastQuan, count);
    // Reads back the file written above, which shows that a text of the full 65535 bytes survives
    // the import too.
    EXPECT_TRUE(ImportBroadcastPack(target, "g").Imported);
}

} // namespace
} // namespace kv
