// kv-stream-analysis-bench FILE...: the stream-tools page's full analysis of
// each ASF or RealMedia file (told apart by its first bytes) with the packet
// count at its maximum, into a sink that only counts lines.  Prints per file
// the seconds, the packet lines, all lines, and the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/stream_analysis_file.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kv-stream-analysis-bench FILE...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        uint8_t first[4] = {0, 0, 0, 0};
        kv::tools::AnalysisFile(path).ReadAt(0, first, sizeof first);
        const bool rm = std::memcmp(first, ".RMF", 4) == 0;
        kv::tools::AnalysisRun run;
        run.Settings.DispPacketQuan = kv::tools::kDispPacketQuanMax;
        run.Settings.CheckReadIndex = true;
        int64_t lines = 0, packets = 0;
        std::string last;
        run.Line = [&](const std::string& line) {
            ++lines;
            if (line.find(rm ? " Pos = " : ", PckLen = ") != std::string::npos)
                ++packets;
            last = line;
        };
        const auto start = std::chrono::steady_clock::now();
        if (rm) {
            kv::tools::OpenRealMediaFile(path, {});
            kv::tools::RunRtspAnalysis(path, run);
        } else {
            kv::tools::RunMmsAnalysis(path, run);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%s\t%s\tseconds %.3f\tpackets %lld\tlines %lld\tpeak memory %.1f MB\t%s\n",
                    path.c_str(), rm ? "RealMedia" : "ASF", seconds,
                    static_cast<long long>(packets), static_cast<long long>(lines),
                    static_cast<double>(usage.ru_maxrss) / 1024.0, last.c_str());
        if (last != "analysis mms file OK" && last != "analysis RTSP file OK" &&
            last.rfind("analysis RTSP file error", 0) != 0)
            ++failed;
        kv::tools::ResetRealMediaFiles();
        kv::tools::ResetStreamToolsTables();
    }
    return failed == 0 ? 0 : 1;
}
