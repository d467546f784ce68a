// kv-fake-stream: the in-repo fake streaming servers from the command line,
// on 127.0.0.1, for trying clients by hand.
//
//   kv-fake-stream real FILE [--seconds S] [--lf] [--auth RN5|Basic]
//                           [--server-line TEXT] [--live]
//
// Serves the RealMedia FILE over RTSP on a free port as a RealServer does,
// prints the URL, and after S seconds (default 600) prints every request it
// received.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "testsupport/fake_real_server.h"

namespace {

int Usage() {
    std::cerr << "usage: kv-fake-stream real FILE [--seconds S] [--lf] [--auth RN5|Basic] "
                 "[--server-line TEXT] [--live]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "real")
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
