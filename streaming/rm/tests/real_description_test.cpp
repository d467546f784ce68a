// Session descriptions read into the task record, and the links of SMIL
// presentations.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include "core/codecs.h"
#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "streaming/rm/real_description.h"
#include "streaming/rm/real_recording_stages.h"
#include "streaming/rm/real_session_state.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Every line gets the end, the last one included, so a description made here never stops in the
// middle of a line.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& l : lines)
        text += l + end;
    return text;
}

// The bytes travel as base64 between double quotes, so binary data with zeros or line ends cannot
// break the line structure of the description.
std::string Opaque(const std::string& bytes) {
    return "a=OpaqueData:buffer;\"" + Base64Encode(bytes) + "\"";
}

// A multi-rate set: the rule-to-substream table, then the substreams.
std::string MultiRate(const std::vector<uint16_t>& rules, const std::vector<std::string>& subs) {
    // With rules {0, 0, 1} and two substreams the bytes are: MLTI, 0003, 0000 0000 0001, 0002,
    // then each substream behind its length. The rule values are zero-based substream numbers and
    // are not checked here, which lets a case name a substream that is not there.
    std::string b = "MLTI";
    // High byte first; anything above 16 bits is cut off.
    const auto be16 = [&](uint32_t v) {
        b.push_back(static_cast<char>(v >> 8));
        b.push_back(static_cast<char>(v));
    };
    be16(static_cast<uint32_t>(rules.size()));
    for (uint16_t r : rules)
        be16(r);
    be16(static_cast<uint32_t>(subs.size()));
    for (const std::string& s : subs) {
        // The length field is four bytes wide. Its upper half is written as zero, so a substream
        // must stay below 65536 bytes for the length to be true.
        be16(0);
        be16(static_cast<uint32_t>(s.size()));
        b += s;
    }
    return b;
}

// What one reading leaves behind: the filled task, the result and the logged texts, held by value
// so a test can check them after the reader's context is gone.
struct Described {
    DownTaskInfo task;
    RealDescriptionResult result;
    std::vector<std::string> log;
};

// Each call starts from a fresh task, so nothing carries over between readings. The name has no
// extension, which lets a test see one being added.
Described Read(const std::string& sdp, uint8_t version = 9, uint8_t live = 0) {
    Described d;
    d.task.LiveStream = live;
    d.task.FileName = "x";
    d.task.DownToPath = "/d/";
    RealDescriptionContext context;
    context.ServerVersion = version;
    // The callback holds a reference to the local record, so it may be used during this call but
    // not kept beyond it.
    context.Log = [&d](int32_t, const std::string& text) { d.log.push_back(text); };
    d.result = ReadRealDescription(d.task, sdp, context);
    return d;
}

std::string AudioData(uint8_t interval) {
    std::string data(50, '\x01');
    // Offset 41 is where the reader finds the index interval. Data must therefore hold at least 42
    // bytes, and the short case below, with 41, ends one byte too early.
    data[41] = static_cast<char>(interval);
    return data;
}

// Attributes ahead of the first control line describe the whole presentation; those after a
// control line go to the record with that stream number, until the next control line.
TEST(RealDescription, StreamAttributesAreReadByTheirPositions) {
    const Described d = Read(Lines({
        "v=0",
        "a=StreamCount:integer;2",
        "a=Title:buffer;\"" + Base64Encode("The title") + "\"",
        "a=control:streamid=0",
        "a=length:npt=12.5",
        "a=rtpmap:101 x-pn-realvideo/1000",
        "a=MaxBitRate:integer;50000",
        "a=AvgBitRate:integer; 40000",
        "a=MaxPacketSize:integer;900",
        "a=AvgPacketSize:integer;700",
        "a=ActualPreroll:integer;1500",
        "a=StreamName:string;\"Video Stream\"",
        "a=mimetype:string;\"video/x-pn-realvideo\"",
        "a=RMFF 1.0 Flags:buffer;\"" + Base64Encode(std::string("\0\x05", 2)) + "\"",
        "a=control:streamid=1",
        "a=rtpmap:102 x-pn-realaudio/1000",
        "a=length:npt=13",
        Opaque(AudioData(7)),
        "a=control:streamid=5",
        "a=AvgBitRate:integer;x", // past the records: ignored
    }));
    ASSERT_EQ(d.result, RealDescriptionResult::Read);
    const DownTaskInfo& t = d.task;
    // The announced count fixes the number of records. Stream 5 adds none, and its unreadable bit
    // rate does no harm, though the same kind of value within a real record fails the reading.
    ASSERT_EQ(t.Stream().RtspStreams.size(), 2u);
    EXPECT_EQ(t.Stream().RmTitle, "The title");
    // 13 seconds from the second stream, in milliseconds. It is both the longer and the later of
    // the two lengths, so this check does not tell which of the two decides.
    EXPECT_EQ(t.Duration, 13000u);
    EXPECT_EQ(t.Stream().FirstStreamKeyFrames, 1);
    const RtspStreamInfo& v = t.Stream().RtspStreams[0];
    EXPECT_EQ(v.MaxBitRate, 50000);
    // The value has a space before its digits, which the reader must accept.
    EXPECT_EQ(v.AvgBitRate, 40000);
    EXPECT_EQ(v.MaxPacketSize, 900);
    EXPECT_EQ(v.AvgPacketSize, 700);
    EXPECT_EQ(v.Preroll, 1500);
    EXPECT_EQ(v.Duration, 12500);
    EXPECT_EQ(v.StreamName, "Video Stream");
    EXPECT_EQ(v.MimeType, "video/x-pn-realvideo");
    EXPECT_EQ(v.SubscribeRule, 3);
    EXPECT_EQ(t.Stream().RtspStreams[1].IndexInterval, 7);
    // Data without the MLTI mark is taken whole as the type-specific data.
    EXPECT_EQ(t.Stream().RtspStreams[1].TypeSpecificData, AudioData(7));
}

// A later block's connection reads its description while the first
// connection's requests and data step use the task's records and marks.
TEST(RealDescription, ALaterBlocksDescriptionChangesNothingOfTheTask) {
    const Described first = Read(Lines({"a=StreamCount:integer;1", "a=control:streamid=0",
                                        "a=rtpmap:101 x-pn-realvideo/1000",
                                        "a=AvgBitRate:integer;40000", "a=length:npt=12.5"}));
    ASSERT_EQ(first.result, RealDescriptionResult::Read);
    // A copy that can be changed, already filled by the first connection; the checks below compare
    // it with what that first reading left.
    DownTaskInfo task = first.task;
    RealDescriptionContext context;
    context.StartMode = START_MODE_BLOCK;
    // Each attribute contradicts what the task holds, and the audio interval of 0 would end an
    // ordinary reading in NetError. The result Read therefore shows that this data is not judged
    // either.
    const std::string later =
        Lines({"a=LiveStream:integer;1", "a=StreamCount:integer;2", "a=control:streamid=0",
               "a=rtpmap:101 x-pn-realaudio/1000", "a=AvgBitRate:integer;1", "a=length:npt=99",
               Opaque(AudioData(0))});
    EXPECT_EQ(ReadRealDescription(task, later, context), RealDescriptionResult::Read);
    EXPECT_EQ(task.LiveStream, 0);
    // A live description would otherwise have added an extension to the name.
    EXPECT_EQ(task.FileName, "x");
    EXPECT_EQ(task.Stream().FirstStreamKeyFrames, 1);
    EXPECT_EQ(task.Duration, 12500u);
    ASSERT_EQ(task.Stream().RtspStreams.size(), 1u);
    EXPECT_EQ(task.Stream().RtspStreams[0].AvgBitRate, 40000);
    EXPECT_TRUE(task.Stream().RtspStreams[0].TypeSpecificData.empty());
}

TEST(RealDescription, CasesOfCountsLengthsAndOpaqueData) {
    const std::string big(2049, 'z');
    struct Case {
        // The name also selects the extra checks after the loop's result check, so renaming a row
        // without changing its branch there silently drops them.
        const char* name;
        std::vector<std::string> lines;
        // The live mark the task has before the reading. It decides whether a length of 0 is an
        // error or an open end.
        uint8_t live;
        RealDescriptionResult result;
    };
    // An unreadable stream count falls back to 2, while an unreadable number inside a stream
    // fails. Data that is too long is dropped without failing, unlike data that is broken. In the
    // table case the last rule asks for substream 9 where there is one.
    const std::vector<Case> cases = {
        {"unreadable count", {"a=StreamCount:integer;many"}, 0, RealDescriptionResult::Read},
        {"length 0",
         {"a=StreamCount:integer;1", "a=length:npt=0"},
         0,
         RealDescriptionResult::NetError},
        {"live length 0",
         {"a=StreamCount:integer;1", "a=length:npt=0"},
         1,
         RealDescriptionResult::Read},
        {"2049 bytes",
         {"a=StreamCount:integer;1", "a=control:streamid=0", Opaque(big)},
         0,
         RealDescriptionResult::Read},
        {"bad base64",
         {"a=StreamCount:integer;1", "a=control:streamid=0", "a=OpaqueData:buffer;\"QUJD=Q==\""},
         0,
         RealDescriptionResult::NetError},
        {"audio interval 0",
         {"a=StreamCount:integer;1", "a=control:streamid=0", "a=rtpmap:101 x-pn-realaudio",
          Opaque(AudioData(0))},
         0,
         RealDescriptionResult::NetError},
        {"short audio data",
         {"a=StreamCount:integer;1", "a=control:streamid=0", "a=rtpmap:101 x-pn-realaudio",
          Opaque(std::string(41, 'a'))},
         0,
         RealDescriptionResult::NetError},
        {"table past its data",
         {"a=StreamCount:integer;1", "a=control:streamid=0", Opaque(MultiRate({0, 0, 9}, {"one"}))},
         0,
         RealDescriptionResult::NetError},
        {"bad integer",
         {"a=StreamCount:integer;1", "a=control:streamid=0", "a=MaxBitRate:integer;fast"},
         0,
         RealDescriptionResult::NetError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Described d = Read(Lines(c.lines), 9, c.live);
        EXPECT_EQ(d.result, c.result);
        // Made a string so that the comparisons below look at the text and not at pointers.
        const std::string name = c.name;
        if (name == "unreadable count") {
            EXPECT_EQ(d.task.Stream().StreamCount, 2);
            EXPECT_EQ(d.task.Stream().RtspStreams.size(), 2u);
        } else if (name == "length 0") {
            // Stops here when nothing was logged, since the next line reads the first entry.
            ASSERT_EQ(d.log.size(), 1u);
            EXPECT_EQ(d.log[0], "Error Occured, cancel download");
        } else if (name == "live length 0") {
            EXPECT_EQ(d.task.Size, 0u);
            EXPECT_EQ(d.task.Duration, 0u);
        } else if (name == "2049 bytes") {
            EXPECT_TRUE(d.task.Stream().RtspStreams[0].OpaqueData.empty());
            EXPECT_TRUE(d.task.Stream().RtspStreams[0].TypeSpecificData.empty());
        } else if (name == "audio interval 0") {
            // The reading fails, yet the record is left with 14 and not the 0 that was sent.
            EXPECT_EQ(d.task.Stream().RtspStreams[0].IndexInterval, 14);
        }
    }
}

// The last of the rules 0, 0, 1 picks substream 1, counted from zero. The first substream differs
// in its interval, 3 against 9, so a wrong choice shows.
TEST(RealDescription, AMultiRateSetGivesTheSubstreamOfTheLastRule) {
    const std::string second = AudioData(9);
    const Described d =
        Read(Lines({"a=StreamCount:integer;1", "a=control:streamid=0", "a=rtpmap:1 x-pn-realaudio",
                    Opaque(MultiRate({0, 0, 1}, {AudioData(3), second}))}));
    ASSERT_EQ(d.result, RealDescriptionResult::Read);
    EXPECT_EQ(d.task.Stream().RtspStreams[0].TypeSpecificData, second);
    EXPECT_EQ(d.task.Stream().RtspStreams[0].TypeSpecificLength,
              static_cast<int32_t>(second.size()));
    EXPECT_EQ(d.task.Stream().RtspStreams[0].IndexInterval, 9);
}

TEST(RealDescription, LineEndsFollowTheServerVersion) {
    // The quoted name comes last to show what is cut from a value's end. With a CR left on it, the
    // closing quote is no longer the last character and stays in the name.
    const std::vector<std::string> lines = {"a=StreamCount:integer;1", "a=control:streamid=0",
                                            "a=StreamName:string;\"Audio\""};
    EXPECT_EQ(Read(Lines(lines), 9).task.Stream().RtspStreams[0].StreamName, "Audio");
    EXPECT_EQ(Read(Lines(lines, "\n"), 8).task.Stream().RtspStreams[0].StreamName, "Audio");
    // A version 8 server's CR stays at the end of each value.
    EXPECT_EQ(Read(Lines(lines), 8).task.Stream().RtspStreams[0].StreamName, "Audio\"");
    // A live stream of a version 9 server also ends lines at a bare LF.
    const Described live = Read("a=LiveStream:integer;1\r\na=StreamCount:integer;1\n", 9, 0);
    EXPECT_EQ(live.task.LiveStream, 1);
    EXPECT_EQ(live.task.Stream().StreamCount, 1);
    // The live mark comes from the description, as the task began with 0; the name gains its
    // extension and the local path is built again from folder and name.
    EXPECT_EQ(live.task.FileName, "x.rm");
    EXPECT_EQ(live.task.LocalFile, "/d/x.rm");
}

TEST(SmilLinks, LinksNamingClipsAreMadeAbsolute) {
    // The four links cover a relative name, single quotes, quotes behind a backslash with an
    // upper-case extension, and a pnm address. The picture must not be taken for a clip.
    const std::string text = "<par>\n"
                             "<audio src=\"clip.rm\"/>\n"
                             "<img src='logo.gif'/>\n"
                             "<video src=\\\"rtsp://o/v.RM\\\"/>\n"
                             "<audio src=\"pnm://p/a.ra\"/>\n";
    // The relative name replaces the last part of the base address, b.smil. Absolute links pass
    // unchanged, and the order of the text is kept.
    EXPECT_EQ(SmilClipLinks(text, "rtsp://h/a/b.smil", false),
              (std::vector<std::string>{"rtsp://h/a/clip.rm", "rtsp://o/v.RM", "pnm://p/a.ra"}));
    // With the flag set, the pnm link is left out.
    EXPECT_EQ(SmilClipLinks(text, "rtsp://h/a/b.smil", true),
              (std::vector<std::string>{"rtsp://h/a/clip.rm", "rtsp://o/v.RM"}));
}

TEST(SmilLinks, EachAddedLinkBecomesAChildTask) {
    test::RecordingWindowServices windows;
    // The table is global, so it is emptied before and after, and the scan below meets this test's
    // tasks alone.
    g_DownTaskInfo.Clear();
    DownTaskInfo smil;
    smil.Url = "rtsp://h/a/b.smil";
    smil.Category = "DOWNLOAD";
    const int32_t parent = g_DownTaskInfo.Append(std::move(smil));
    EXPECT_EQ(
        AddSmilLinks(parent, "<a src=\"one.rm\"/>\n<b src=\"two.ra\"/>\n<c src=\"x.gif\"/>\n"), 2);
    EXPECT_EQ(g_DownTaskInfo.At(parent).SubTaskType, SUBTASK_CHILDREN);
    std::vector<std::string> children;
    // Task numbers start at 1. The call returns a count and not the new numbers, so the children
    // are found through their parent.
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
        if (g_DownTaskInfo.At(n).ParentTaskID == parent)
            children.push_back(g_DownTaskInfo.At(n).Url);
    EXPECT_EQ(children, (std::vector<std::string>{"rtsp://h/a/one.rm", "rtsp://h/a/two.ra"}));
    g_DownTaskInfo.Clear();
}

TEST(RecordingSpace, TooLittleRoomIsLoggedWithItsFullWidthComma) {
    test::TempDir dir;
    const std::string mnt = dir.File("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    // A real file system of 1 MB gives a known shortage of room. Mounting needs privileges, so the
    // test is skipped without them.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // Declared after the temporary folder and so destroyed before it: the mount is gone by the
    // time the folder's own cleanup runs, even when an assertion leaves the test early.
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{mnt};
    plat::SetDriveFolder('q', mnt);
    DownTaskInfo task;
    task.DownToPath = "Q:\\records\\";
    RtspStreamInfo stream;
    // 80000 bits a second over 200 seconds is 16000000 bits, or 2000000 bytes. The second, empty
    // stream adds nothing.
    stream.AvgBitRate = 80000;
    stream.Duration = 200000; // 2 MB
    task.EditStream().RtspStreams = {stream, RtspStreamInfo()};
    const uint32_t estimate = EstimateRecordingSize(task);
    EXPECT_EQ(estimate, 2000000u);
    EXPECT_EQ(task.Stream().CalculateSizeStreamID, 1);
    std::vector<std::string> log;
    const auto sink = [&log](int32_t, const std::string& text) { log.push_back(text); };
    // The check asks for a fifth more than the estimate: 2000000 becomes the 2400000 in the
    // message, more than the mount can hold.
    EXPECT_FALSE(RoomForRecording(task, estimate, sink));
    ASSERT_EQ(log.size(), 1u);
    // Searching at position 0 alone makes this a test of the beginning. The free amount that
    // follows varies, so it is left out of both comparisons.
    EXPECT_EQ(log[0].rfind("need disk space:2400000, now only ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(" space, create local file error, download cancel"),
              std::string::npos);
    // Even with a fifth added, 120000 bytes fit into the same mount.
    EXPECT_TRUE(RoomForRecording(task, 100000, sink));
    plat::SetDriveFolder('q', "");
}

} // namespace
} // namespace kv
