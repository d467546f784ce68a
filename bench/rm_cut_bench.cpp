// kv-rm-cut-bench SOURCE CUT FROM_MS TO_MS: the stream-tools page's cut of a
// RealMedia file, headless, with the packet count at its maximum and the
// walk held to the range, into a sink that only counts lines.  Prints the
// seconds, the packets walked and the packets and bytes copied.
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kv-rm-cut-bench SOURCE CUT FROM_MS TO_MS\n");
        return 2;
    }
    const std::string source = argv[1];
    kv::tools::AnalysisRun run;
    run.Settings.DispPacketQuan = INT_MAX;
    run.Settings.AnalysisFromToCheck = true;
    run.Settings.CutStartTime = std::stoll(argv[3]);
    run.Settings.CutEndTime = std::stoll(argv[4]);
    run.Settings.CutToFileName = argv[2];
    long long lines = 0, packets = 0;
    std::string last;
    run.Line = [&](const std::string& line) {
        ++lines;
        if (line.find(" Pos = ") != std::string::npos)
            ++packets;
        last = line;
    };
    const auto start = std::chrono::steady_clock::now();
    kv::tools::OpenRealMediaFile(source, {});
    const auto result = kv::tools::RunRtspAnalysis(source, run);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result || !result->CutWritten) {
        std::fprintf(stderr, "kv-rm-cut-bench: no cut written; last line: %s\n", last.c_str());
        return 1;
    }
    std::printf("seconds %.3f\tpackets walked %lld\tpackets copied %lld\tbytes copied %lld\t%s\n",
                seconds, packets, static_cast<long long>(result->CutPackets),
                static_cast<long long>(result->CutBytes), last.c_str());
    return 0;
}
