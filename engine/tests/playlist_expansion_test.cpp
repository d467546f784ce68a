#include "engine/playlist_expansion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/recording_window_services.h"

namespace kv {
namespace {

class PlaylistExpansionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the two settings below, which the reset would otherwise overwrite.
        ResetAll();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kv_playlist_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        DefaultDownToPath = dir_ + "/";
        CreatelocalfolderrefertoURL = 0;
    }
    void TearDown() override {
        ResetAll();
        std::filesystem::remove_all(dir_);
    }
    static void ResetAll() {
        ResetTaskTable();
        ResetSettings();
        ResetLiveBroadcastTable();
    }

    // A finished playlist task fetched from `url` whose file holds `content`.
    int32_t PlaylistTask(const std::string& url, const std::string& content,
                         const std::string& key = "") {
        // A failed check here is only recorded and the helper goes on, because gtest's ASSERT
        // macros cannot be used in a function that returns a value. The new task is the last in
        // the table, so g_TaskQuan is its number.
        EXPECT_TRUE(AddDownTask(url, key, "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
        const int32_t task = g_TaskQuan;
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.FinishRate = 100;
        // The folder of the local file need not exist yet, and the write would fail without it.
        plat::ForceDirectories(plat::ExtractFilePath(t.LocalFile));
        EXPECT_TRUE(plat::WriteFileBytes(t.LocalFile, content)) << t.LocalFile;
        return task;
    }
    // URLs of the tasks after `task`, in table order.
    static std::vector<std::string> UrlsAfter(int32_t task) {
        // Task numbers run up to and including g_TaskQuan, and new tasks are appended, so what
        // follows a playlist task is what its expansion added, as long as no other task was
        // created in between.
        std::vector<std::string> urls;
        for (int32_t i = task + 1; i <= g_TaskQuan; ++i)
            urls.push_back(g_DownTaskInfo.At(i).Url);
        return urls;
    }

    test::RecordingWindowServices win_;
    std::string dir_;
};

using Urls = std::vector<std::string>;

TEST_F(PlaylistExpansionTest, M3uChildrenSkipCommentsAndStandReversedInTheQueue) {
    RButDefaultDown = 1;
    const int32_t task = PlaylistTask("http://h/list.m3u",
                                      "#EXTM3U\r\n#EXTINF:10,One\r\nhttp://h/1.mp3\r\n"
                                      "songs/relative.mp3\r\nrtsp://h/x.rm\r\nFTP://f/2.mp3\r\n");
    // Creating the playlist task may have queued it; emptied here, the queue afterwards shows just
    // the children. They stand as task + 2, task + 1, while the table keeps the order of the file.
    g_TaskQueue.Clear();
    win_.AddTopLevelTaskRow(TaskListKind::Downloads, task);
    // Of the four links two are taken: the relative path and the rtsp link are passed over in an
    // M3U file, while the scheme FTP is accepted in upper case and kept as written.
    EXPECT_EQ(ExpandPlaylistTask(task, "http://h/list.m3u", 1), 2);
    EXPECT_EQ(UrlsAfter(task), (Urls{"http://h/1.mp3", "FTP://f/2.mp3"}));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.SubTaskType, SUBTASK_CHILDREN);
    // For an expanded playlist Size holds the number of children, here 2, and no longer a byte
    // count.
    EXPECT_EQ(t.Size, 2u);
    EXPECT_EQ(g_DownTaskInfo.At(task + 1).ParentTaskID, task);
    EXPECT_EQ(g_TaskQueue.Items(), (Urls{std::to_string(task + 2), std::to_string(task + 1)}));
    // One call for the parent row, not one per child.
    EXPECT_EQ(win_.CallsStartingWith("ExpandTaskRow").size(), 1u);
}

TEST_F(PlaylistExpansionTest, ARepeatedUrlEndsTheFile) {
    const int32_t task =
        PlaylistTask("http://h/radio.pls", "[playlist]\nFile1=http://h/a.mp3\nTitle1=x\n"
                                           "File2=HTTP://H/A.MP3\nFile3=http://h/b.mp3\n");
    // The second entry equals the first except for case, which counts as a repeat. Reading stops
    // there, so b.mp3 on the third entry is not reached and the count stays 1.
    EXPECT_EQ(ExpandPlaylistTask(task, "http://h/radio.pls", 1), 1);
    EXPECT_EQ(UrlsAfter(task), (Urls{"http://h/a.mp3"}));
}

TEST_F(PlaylistExpansionTest, RealMediaMetafilesPreferRtspWhenAsked) {
    const std::string ram = "rtsp://h/a/clip.rm\npnm://H/a/CLIP.rm\npnm://h/other.rm\n"
                            "  see http://h/page.htm\n";
    for (uint8_t only : {0, 1}) {
        // Both rounds use the same URLs, so the second starts from an empty table.
        ResetTaskTable();
        const int32_t task = PlaylistTask("http://h/clip.ram", ram);
        g_DownTaskInfo.At(task).OnlyDownloadRtspLinks = only;
        ExpandPlaylistTask(task, "http://h/clip.ram", 1);
        Urls expected = {"rtsp://h/a/clip.rm", "pnm://H/a/CLIP.rm", "pnm://h/other.rm",
                         "http://h/page.htm"};
        // The second link names the same host and path as the rtsp link before it, apart from
        // case, and is dropped when rtsp is preferred. The third has no rtsp counterpart and
        // stays. Unlike a repeated URL, the dropped link does not end the file.
        if (only == 1)
            expected.erase(expected.begin() + 1);
        EXPECT_EQ(UrlsAfter(task), expected) << "only rtsp " << int(only);
    }
}

TEST_F(PlaylistExpansionTest, SmiTakesPnmLinksOnlyWhenRtspIsPreferred) {
    for (uint8_t only : {0, 1}) {
        ResetTaskTable();
        const int32_t task =
            PlaylistTask("http://h/show.smi", "<audio src=\"pnm://h/live.ra\" region=\"r\"/>\n");
        g_DownTaskInfo.At(task).OnlyDownloadRtspLinks = only;
        ExpandPlaylistTask(task, "http://h/show.smi", 1);
        // The single pnm link has no rtsp alternative here, yet it is taken only with the option
        // set, the reverse of what the option does to pnm links in a .ram file.
        EXPECT_EQ(UrlsAfter(task), only == 1 ? Urls{"pnm://h/live.ra"} : Urls{});
    }
}

TEST_F(PlaylistExpansionTest, SmilAndRealPixLinksAreMadeAbsolute) {
    const int32_t smil = PlaylistTask("http://h/media/show.smil",
                                      "<smil><body>\n<video src='clips/v.rm'/>\n"
                                      "<img src=\"rtsp://h/pic.rp\"/>\n</body></smil>\n");
    ExpandPlaylistTask(smil, "http://h/media/show.smil", 1);
    EXPECT_EQ(UrlsAfter(smil), (Urls{"http://h/media/clips/v.rm", "rtsp://h/pic.rp"}));

    const int32_t rp =
        PlaylistTask("http://h/pix/show.rp", "<image handle=\"1\" name=\"a.jpg\"/>\n");
    ExpandPlaylistTask(rp, "http://h/pix/show.rp", 1);
    EXPECT_EQ(UrlsAfter(rp), (Urls{"http://h/pix/a.jpg"}));
}

TEST_F(PlaylistExpansionTest, WindowsMediaMetafileLines) {
    // The bare mms line ends in a blank that is missing from the expected URL: blanks inside the
    // line are kept, the trailing one is cut off.
    const int32_t task = PlaylistTask(
        "http://h/live.asx", "<ASX version=\"3.0\">\n<Entry><Ref href=\"mms://h/a.wmv\"/>\n"
                             "mms://h/with blanks.wmv \n<title>x</title>\n</ASX>\n");
    ExpandPlaylistTask(task, "http://h/live.asx", 1);
    // a REF line gives the text between its first two double quotes, a bare
    // mms line the whole line, blanks included
    EXPECT_EQ(UrlsAfter(task), (Urls{"mms://h/a.wmv", "mms://h/with blanks.wmv"}));
}

TEST_F(PlaylistExpansionTest, MediaFilesAreNotReadAsLists) {
    // The explicit length is needed because the bytes contain zeros, at which construction from a
    // plain C string would stop.
    const std::string asfGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"
                              "\nhttp://h/x.wmv\n",
                              31);
    struct Case {
        const char* url;
        std::string content;
        int32_t children;
    };
    // The extension alone does not decide: the .wmv and .mp3 names occur once with a media
    // signature at the start and once with plain text, and only the text gives a child. A .txt
    // file gives none even with a valid link. The table is not reset between cases, so each list
    // holds a URL of its own.
    const std::vector<Case> cases = {
        {"http://h/a.wmv", asfGuid, 0},
        {"http://h/b.wmv", "http://h/x1.wmv\n", 1},
        {"http://h/c.rm", ".RMF\nrtsp://h/x2.rm\n", 0},
        {"http://h/d.ra", "rtsp://h/x3.ra\n", 1},
        {"http://h/e.mp3", "http://h/x4.mp3\n", 1},
        {"http://h/f.mp3", "ID3\x03http://h/x5.mp3\n", 0},
        {"http://h/g.txt", "http://h/x6.mp3\n", 0}, // not a playlist extension
    };
    for (const auto& c : cases) {
        const int32_t task = PlaylistTask(c.url, c.content);
        EXPECT_EQ(ExpandPlaylistTask(task, c.url, 1), c.children) << c.url;
    }
    const int32_t off = PlaylistTask("http://h/off.m3u", "http://h/x7.mp3\n");
    // Turned off for this one task, the option stops the expansion although the list itself is
    // valid.
    g_DownTaskInfo.At(off).AutoDownloadUrls = 0;
    EXPECT_EQ(ExpandPlaylistTask(off, "http://h/off.m3u", 1), 0);
    const int32_t missing = PlaylistTask("http://h/gone.m3u", "http://h/x8.mp3\n");
    // The task still names its local file, but the file is gone; the expansion must return 0
    // instead of failing.
    std::filesystem::remove(g_DownTaskInfo.At(missing).LocalFile);
    EXPECT_EQ(ExpandPlaylistTask(missing, "http://h/gone.m3u", 1), 0);
}

TEST_F(PlaylistExpansionTest, UrlsWithControlCharactersAreLoggedNotAdded) {
    const int32_t task = PlaylistTask("http://h/x.m3u", "http://h/a\tb.mp3\nhttp://h/ok.mp3\n");
    // The tab makes the first URL unusable, but reading goes on to the next line, and the user is
    // shown no refusal.
    EXPECT_EQ(ExpandPlaylistTask(task, "http://h/x.m3u", 1), 1);
    EXPECT_EQ(UrlsAfter(task), (Urls{"http://h/ok.mp3"}));
    EXPECT_TRUE(win_.CallsStartingWith("ReportRefusal").empty());
}

TEST_F(PlaylistExpansionTest, RecordedChannelBecomesAGroupOfItsStreams) {
    TLiveBroadcaseInfo entry;
    // The key "!40" given to the playlist task below is "!" plus this ID; it ties the downloaded
    // file to the broadcast entry.
    entry.Kind = LB_KIND_CHANNEL;
    entry.ID = 40;
    entry.ParentID = LB_ID_LIVE_BROADCAST;
    entry.Name = "radio";
    entry.Location = "http://h/radio.smil";
    entry.SaveFolder = dir_ + "/";
    entry.RecordQuan = 1;
    entry.RecordQuan2 = 1;
    const int32_t e = g_LiveBroadcastInfo.Append(entry);
    g_LBChannelQuan = 1;

    const int32_t task = PlaylistTask("http://h/radio.smil",
                                      "<audio src='low.rm'/>\n<ref src=\"rtsp://h/hi.rm\"/>\n"
                                      "<ref src=\"rtsp://h/mid.rm\"/>\n",
                                      "!40");
    g_LBTaskQueue.Clear();
    ExpandPlaylistTask(task, "http://h/radio.smil", 1);

    const TLiveBroadcaseInfo& group = g_LiveBroadcastInfo.At(e);
    EXPECT_EQ(group.Kind, LB_KIND_GROUP);
    // The request to record moves from the entry, now a group, to the first of its new channels.
    EXPECT_EQ(group.RecordQuan, 0);
    // Asserted, since the entries e + 1 and e + 2 read below must exist.
    ASSERT_EQ(g_LiveBroadcastQuan, e + 2);
    const TLiveBroadcaseInfo& first = g_LiveBroadcastInfo.At(e + 1);
    EXPECT_EQ(first.Location, "rtsp://h/hi.rm");
    EXPECT_EQ(first.ParentID, 40);
    EXPECT_EQ(first.RecordQuan, 1);
    EXPECT_EQ(g_LiveBroadcastInfo.At(e + 2).Location, "rtsp://h/mid.rm");
    EXPECT_EQ(g_LBChannelQuan, 2); // one channel became a group, two were added

    // the audio link is a child recording task with the playlist's key, then
    // the recording of the first new channel
    ASSERT_EQ(UrlsAfter(task), (Urls{"http://h/low.rm", "rtsp://h/hi.rm"}));
    EXPECT_EQ(g_DownTaskInfo.At(task + 1).Category, "!40");
    EXPECT_EQ(g_DownTaskInfo.At(task + 1).ParentTaskID, task);
    EXPECT_EQ(g_DownTaskInfo.At(task + 2).Category, "!" + std::to_string(first.ID));
    // The recording of the new channel stands on its own in the table, while low.rm hangs below
    // the playlist task. The second channel, mid.rm, is added without a recording.
    EXPECT_EQ(g_DownTaskInfo.At(task + 2).ParentTaskID, 0);
    EXPECT_EQ(win_.CallsStartingWith("AddBroadcastNode").size(), 2u);
}

TEST(PlaylistHelpers, SameHostAndPathIgnoresCaseSchemeAndPort) {
    // An explicit port on one side, a different scheme and different case do not matter. The two
    // pairs after it differ in the path and in the host, and either is enough to tell them apart.
    EXPECT_TRUE(SameHostAndPath("rtsp://H:554/a/Clip.rm", "pnm://h/a/clip.RM"));
    EXPECT_FALSE(SameHostAndPath("rtsp://h/a/clip.rm", "pnm://h/b/clip.rm"));
    EXPECT_FALSE(SameHostAndPath("rtsp://h/a", "pnm://g/a"));
}

} // namespace
} // namespace kv
