// kv-fake-stream: the tests' fake streaming servers from the command line,
// on 127.0.0.1, for trying clients by hand.
//
//   kv-fake-stream mms --file a.asf [--port N] [--live] [--auth basic|ntlm]
//       [--login user:password] [--split] [--merged] [--late-switch]
//       [--ping-after N] [--stall-after N] [--close-after N] [--stream-change]
//       [--ffmpeg-end]
//     serves one ASF file over MMS until interrupted, then prints the client
//     messages it took, one line each.
//
//   kv-fake-stream mmsh|wmrtsp --file a.asf [--port N] [--live] [--split N]
//       [--close-at-end]
//     serves one ASF file over MMS over HTTP or Windows-Media RTSP until
//     interrupted, then prints the requests it took.
//
//   kv-fake-stream real FILE [--seconds S] [--lf] [--auth RN5|Basic]
//       [--server-line TEXT] [--live]
//     serves the RealMedia FILE over RTSP as a RealServer does, prints the URL,
//     and after S seconds (default 600) prints every request it received.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "testsupport/fake_mms_server.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/fake_wmrtsp_server.h"
#include "testsupport/temp_dir.h"

namespace {

volatile std::sig_atomic_t g_Stop = 0;

void OnSignal(int) {
    g_Stop = 1;
}

// Returns once SIGINT or SIGTERM arrives; what was printed so far is out.
void WaitForInterrupt() {
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (g_Stop == 0)
        ::usleep(100 * 1000);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kv-fake-stream mms --file A.asf [--port N] [--live] [--auth basic|ntlm]\n"
                 "       [--login USER:PASSWORD] [--split] [--merged] [--late-switch]\n"
                 "       [--ping-after N] [--stall-after N] [--close-after N] "
                 "[--stream-change] [--ffmpeg-end]\n"
                 "   or: kv-fake-stream mmsh|wmrtsp --file A.asf [--port N] [--live] [--split N]\n"
                 "       [--close-at-end]\n"
                 "   or: kv-fake-stream real FILE [--seconds S] [--lf] [--auth RN5|Basic]\n"
                 "       [--server-line TEXT] [--live]\n");
    return 2;
}

// argv[0] is "mms"; options from argv[1] on.
int MmsMain(int argc, char** argv) {
    kv::test::FakeMmsOptions options;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](int& out) {
            const char* v = value();
            if (v == nullptr)
                return false;
            out = std::atoi(v);
            return true;
        };
        int n = 0;
        if (arg == "--file") {
            const char* v = value();
            if (v == nullptr)
                return Usage();
            file = v;
        } else if (arg == "--port" && number(n)) {
            options.Port = static_cast<uint16_t>(n);
        } else if (arg == "--live") {
            options.Live = true;
        } else if (arg == "--auth") {
            const char* v = value();
            if (v == nullptr)
                return Usage();
            const std::string kind = v;
            options.Auth = kind == "basic"  ? kv::test::FakeMmsAuth::Basic
                           : kind == "ntlm" ? kv::test::FakeMmsAuth::Ntlm
                                            : kv::test::FakeMmsAuth::None;
        } else if (arg == "--login") {
            const char* v = value();
            if (v == nullptr)
                return Usage();
            options.BasicLogin = v;
        } else if (arg == "--split") {
            options.SplitWrites = true;
        } else if (arg == "--merged") {
            options.MergedWrites = true;
        } else if (arg == "--late-switch") {
            options.LateStreamSwitch = true;
        } else if (arg == "--ping-after" && number(n)) {
            options.PingAfterPackets = n;
        } else if (arg == "--stall-after" && number(n)) {
            options.StallAfterPackets = n;
        } else if (arg == "--close-after" && number(n)) {
            options.CloseAfterPackets = n;
        } else if (arg == "--stream-change") {
            options.StreamChangeAtEnd = true;
        } else if (arg == "--ffmpeg-end") {
            options.EndForFfmpeg = true;
        } else {
            return Usage();
        }
    }
    if (file.empty())
        return Usage();
    options.Asf = kv::test::ReadFileText(file);
    try {
        kv::test::FakeMmsServer server(options);
        std::printf("serving %s on mms://127.0.0.1:%u/ (%zu packets of %u bytes)\n", file.c_str(),
                    server.port(), server.File().Packets.size(), server.File().PacketSize);
        WaitForInterrupt();
        for (const auto& m : server.Messages())
            std::printf("connection %d: command %02X sequence %u %s\n", m.Connection, m.Command,
                        m.Sequence, m.Text.c_str());
        std::printf("%d data packets sent\n", server.PacketsSent());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kv-fake-stream: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Serves until interrupted, then prints what the server took.
template <class Server> int ServeUntilInterrupted(Server& server, const char* scheme) {
    std::printf("serving on %s://127.0.0.1:%u/x.asf (%zu packets of %u bytes)\n", scheme,
                server.port(), server.File().Packets.size(), server.File().PacketSize);
    WaitForInterrupt();
    for (const auto& r : server.Requests())
        std::printf("connection %d:\n%s", r.Connection, r.Text.c_str());
    std::printf("%d data packets sent\n", server.PacketsSent());
    return 0;
}

// argv[0] is "mmsh" or "wmrtsp"; options from argv[1] on.
int AsfHttpOrRtspMain(int argc, char** argv) {
    const bool rtsp = std::string(argv[0]) == "wmrtsp";
    std::string file;
    uint16_t port = 0;
    bool live = false, closeAtEnd = false;
    size_t split = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--file" && hasValue)
            file = argv[++i];
        else if (arg == "--port" && hasValue)
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--split" && hasValue)
            split = static_cast<size_t>(std::atoi(argv[++i]));
        else if (arg == "--live")
            live = true;
        else if (arg == "--close-at-end")
            closeAtEnd = true;
        else
            return Usage();
    }
    if (file.empty())
        return Usage();
    try {
        if (rtsp) {
            kv::test::FakeWmRtspOptions options;
            options.Asf = kv::test::ReadFileText(file);
            options.Port = port;
            options.Live = live;
            options.SplitWrites = split;
            if (closeAtEnd)
                options.End = kv::test::FakeRtspEnd::Close;
            kv::test::FakeWmRtspServer server(options);
            return ServeUntilInterrupted(server, "rtsp");
        }
        kv::test::FakeMmshOptions options;
        options.Asf = kv::test::ReadFileText(file);
        options.Port = port;
        options.Live = live;
        options.SplitWrites = split;
        kv::test::FakeMmshServer server(options);
        return ServeUntilInterrupted(server, "mmsh");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kv-fake-stream: %s\n", e.what());
        return 1;
    }
}

// argv[1] is "real", argv[2] the file; options from argv[3] on.
int RealMain(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    kv::test::FakeRealServerOptions options;
    options.CloseAfterEnd = true;
    int seconds = 600;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            seconds = std::atoi(argv[++i]);
        else if (arg == "--auth" && hasValue)
            options.AuthKind = argv[++i];
        else if (arg == "--server-line" && hasValue)
            options.ServerLine = argv[++i];
        else if (arg == "--lf")
            options.LfDescription = true;
        else if (arg == "--live")
            options.Live = true;
        else
            return Usage();
    }
    kv::test::FakeRealServer server(argv[2], options);
    if (!server.ok()) {
        std::cerr << "kv-fake-stream: not a readable RealMedia file: " << argv[2] << '\n';
        return 1;
    }
    std::cout << server.Url() << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (const std::string& request : server.requests())
        std::cout << request;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "mms")
        return MmsMain(argc - 1, argv + 1);
    if (argc >= 2 && (std::string(argv[1]) == "mmsh" || std::string(argv[1]) == "wmrtsp"))
        return AsfHttpOrRtspMain(argc - 1, argv + 1);
    if (argc >= 2 && std::string(argv[1]) == "real")
        return RealMain(argc, argv);
    return Usage();
}
