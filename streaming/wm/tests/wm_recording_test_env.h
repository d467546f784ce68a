// The base of the tests that record from the in-repo fake servers through
// connection threads and the real Windows-Media sessions: the engine set
// up for them (BeginMmsEngine), a task of each recorder's kind, and at the
// end of a test every connection thread ended and the engine restored.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/task_table.h"
#include "streaming/wm/stream_socket.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/temp_dir.h"

namespace kv::test {

enum class WmRecorder { Mms, Mmsh, WmRtsp };

class WmRecordingTest : public ::testing::Test {
protected:
    explicit WmRecordingTest(const char* dirName) : dir_(dirName) {}

    void SetUp() override { previous_ = BeginMmsEngine(sessions_, dir_); }

    void TearDown() override {
        EXPECT_TRUE(RunToEnd());
        SetWmRtspServerPortForTests(0);
        EndMmsEngine(previous_);
    }

    // A task recording `name` from a fake server on `port` over
    // `connections` connections (MMS only; the others have one).  A
    // Windows-Media RTSP task connects to that port, not to its URL's.
    int32_t AddRecordingTask(WmRecorder recorder, uint16_t port, const std::string& name,
                             int32_t connections = 1) {
        DownTaskInfo t;
        const std::string at = "127.0.0.1:" + std::to_string(port) + "/" + name;
        switch (recorder) {
        case WmRecorder::Mms:
            t.Url = "mms://" + at;
            t.ProtocolType = URL_PROTO_MMST;
            break;
        case WmRecorder::Mmsh:
            t.Url = "http://" + at;
            t.ProtocolType = URL_PROTO_HTTP;
            t.MmsHttpStream = 1;
            t.FileName = name;
            t.LocalFile = dir_.path() + "/" + name;
            break;
        case WmRecorder::WmRtsp:
            SetWmRtspServerPortForTests(port);
            t.Url = "mms://127.0.0.1:1/" + name;
            t.ProtocolType = URL_PROTO_MMST;
            t.MmsRTSPStream = 1;
            break;
        }
        t.ZibsQuan = connections;
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        t.Category = "DOWNLOAD";
        t.DownToPath = dir_.path() + "/";
        return g_DownTaskInfo.Append(std::move(t));
    }

    TempDir dir_;
    PostingWindowServices windows_;
    WmSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
};

} // namespace kv::test
