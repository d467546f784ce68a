// The web search over large result pages, headless, against nginx: engine
// 10's pages of 1,000 and 10,000 passing links (microseconds per link, peak
// memory), and ten engines of 10,000 links each searched at once against one
// after another.  Prints the figures and whether each target holds.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/process_memory.h"
#include "core/message_blocks.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/temp_dir.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_results.h"
#include "tools/net/search_thread.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;
using bench::PeakKiB;

// Each id needs a form, because WritePage dereferences what SearchFormOf returns, and the ids must
// differ for the 100,000 different URLs expected below.
const std::vector<int32_t> kTenEngines{10, 11, 12, 13, 14, 15, 16, 20, 21, 17};

// The anchor's shape depends on the engine. Engines 11 and 21 leave the URL bare, so the space
// before CLASS ends it, while the default form puts it in quotes. The result counts checked in Run
// depend on the search accepting these tags.
std::string LinkTag(int32_t engine, const std::string& url) {
    switch (engine) {
    case 11:
    case 21:
        return "<a HREF=" + url + " CLASS=LF>x</a>\n";
    case 12:
        return "<a href=" + url + "\">x</a>\n";
    case 24:
        return "<a HREF=\"" + url + "\">x</a>\n";
    default:
        return "<a href=\"" + url + "\">x</a>\n";
    }
}

// nginx's file for a query: the path, then the "c" and "m" arguments, then
// the counters (see kLocation).
std::string PageFileOf(const std::string& target) {
    const size_t q = target.find('?');
    std::map<std::string, std::string> args;
    std::string query = target.substr(q + 1);
    // Both ends of the query need care: the last pair has no '&', so end falls back to the size,
    // and at then passes it and stops the loop. For "c=a&m=b" (7 characters) the pairs start at 0
    // and 4, and at ends as 8.
    for (size_t at = 0; at <= query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        // A piece without '=' is skipped, and a repeated name keeps its last value.
        if (eq != std::string::npos)
            args[pair.substr(0, eq)] = pair.substr(eq + 1);
        at = end + 1;
    }
    // An argument the query lacks reads as an empty string, just as nginx leaves its $arg_
    // variable empty. "/s?c=a&page=2" becomes "pages/s-a-2.html" on both sides.
    std::string name =
        "pages" + target.substr(0, q) + "-" + args["c"] + args["m"] + args["hits"] + "-";
    // The order must be the same as in kLocation, or nginx looks for a different file name.
    for (const char* counter : {"page", "pn", "f", "o", "start"})
        name += args[counter];
    return name + ".html";
}
// The dashes and the dot also end the variable names before them. A query for which WritePage made
// no file gets a 404.
constexpr const char* kLocation =
    "location / { default_type text/html; "
    "try_files /pages$uri-$arg_c$arg_m$arg_hits-$arg_page$arg_pn$arg_f$arg_o$arg_start.html =404; "
    "}";

void WritePage(const std::string& root, int32_t engine, int32_t links) {
    const SearchEngineForm& form = *SearchFormOf(engine);
    const std::string target = BuildSearchQueryUrl(form, "h:80", "word", form.First).substr(11);
    const std::filesystem::path file = std::filesystem::path(root) / PageFileOf(target);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "<html><body>\n";
    // The engine's number in the host and the link's number in the file name make every URL
    // different, within a page and across engines.
    for (int32_t i = 0; i < links; ++i)
        out << LinkTag(engine, "http://e" + std::to_string(engine) + ".example/d/word" +
                                   std::to_string(i) + ".zip");
    out << "</body></html>\n";
}

// A count of zero ends the wait at once, so each search must already be counted when
// SendStartSearch returns. The 1 ms poll is part of the measured time.
void WaitForSearches() {
    while (RunningSearchThreads() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One search of the engines given, all started at once; its seconds.
double CpuSeconds() {
    // RUSAGE_SELF sums user and system time over all threads of this process, so the search
    // threads count and nginx, a process of its own, does not.
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The old results are cleared before the clock starts, not after the search, so the caller can
// still read the counts and the table when this returns. The WM_START_SEARCH handler set in Run
// must be in place first.
double Search(const std::vector<int32_t>& engines) {
    ClearSearchResults();
    g_SearchingQuan = 0;
    const auto start = Clock::now();
    for (int32_t engine : engines)
        SendStartSearch("word", engine);
    WaitForSearches();
    return Seconds(Clock::now() - start);
}

int Run() {
    if (!test::NginxPeer::Available()) {
        std::printf("nginx is not installed\n");
        return 1;
    }
    test::TempDir install("kvsearchbench");
    test::TempDir root("kvsearchpages");
    // The reset comes first so that the assignments after it stand.
    ResetSettings();
    VerityInSearch = 0;
    g_InstallDir = install.path();
    // Turns each message from SendStartSearch into a search thread. A request that can't be read
    // starts none.
    plat::UiQueue::Instance().SetHandler(WM_START_SEARCH, [](uint64_t, int64_t lparam) {
        SearchRequest request;
        if (ReadSearchRequest(lparam, &request))
            StartSearchThread(request.Keyword, request.EngineId);
        return int64_t{0};
    });
    bool ok = true;

    // Engine 10 alone: 1,000 and 10,000 links.
    double perLink[2] = {};
    const int32_t sizes[2] = {1000, 10000};
    // Each size gets its own folder and its own nginx. The port changes with it, so kv.ini is
    // written and the engines are loaded again before the search.
    for (int i = 0; i < 2; ++i) {
        test::TempDir pages("kvsearchpage10");
        WritePage(pages.path(), 10, sizes[i]);
        test::NginxPeer::Options options;
        options.root = pages.path();
        options.extra_server = kLocation;
        test::NginxPeer nginx(options);
        install.Write("kv.ini",
                      "[SearchEngine]\n10Host=127.0.0.1:" + std::to_string(nginx.port()) + "\n");
        LoadSearchEngines();
        const double seconds = Search({10});
        // A search that lost links would look fast, so the count has to be right as well.
        if (g_SearchResultQuan.load() != sizes[i]) {
            std::printf("engine 10: %d results of %d\n", g_SearchResultQuan.load(), sizes[i]);
            ok = false;
        }
        // 0.05 s for 1,000 links is 50 us per link, exactly the limit.
        perLink[i] = seconds * 1e6 / sizes[i];
        std::printf("engine 10, %d links: %.2f us per link, peak memory %ld KiB\n", sizes[i],
                    perLink[i], PeakKiB());
    }
    const bool fast = perLink[0] <= 50 && perLink[1] <= 50;
    // Compares whole times without dividing: 20 us per link at 1,000 and 24 us at 10,000 give 240
    // <= 240, which still passes as 12 times.
    const bool scales = perLink[1] * 10 <= perLink[0] * 12;
    std::printf("target <= 50 us per link: %s; 10,000 links take %.1f times 1,000 (<= 12): %s\n",
                fast ? "met" : "MISSED", perLink[1] * 10 / perLink[0],
                perLink[1] * 10 / perLink[0] <= 12 ? "met" : "MISSED");
    ok = ok && fast && scales;

    // Ten engines, 10,000 links each, from one nginx.
    for (int32_t engine : kTenEngines)
        WritePage(root.path(), engine, 10000);
    test::NginxPeer::Options options;
    options.root = root.path();
    options.extra_server = kLocation;
    test::NginxPeer nginx(options);
    std::string ini = "[SearchEngine]\n";
    for (int32_t engine : kTenEngines)
        ini += std::to_string(engine) + "Host=127.0.0.1:" + std::to_string(nginx.port()) + "\n";
    install.Write("kv.ini", ini);
    LoadSearchEngines();
    double oneByOne = 0;
    const double cpuBefore = CpuSeconds();
    for (int32_t engine : kTenEngines) {
        oneByOne += Search({engine});
        // A short count is only printed here. The verdict rests on the run of all ten together.
        if (g_SearchResultQuan.load() != 10000)
            std::printf("engine %d alone: %d results of 10000\n", engine,
                        g_SearchResultQuan.load());
    }
    const double cpuOneByOne = CpuSeconds() - cpuBefore;
    const double together = Search(kTenEngines);
    // Taking off both the starting value and the serial share leaves the processor time used since
    // the serial runs ended.
    std::printf("processor time: one after another %.3f s, at once %.3f s\n", cpuOneByOne,
                CpuSeconds() - cpuBefore - cpuOneByOne);
    for (int32_t engine : kTenEngines) {
        if (EngineRowOf(engine)->FoundCount.load() != 10000)
            std::printf("engine %d among ten: %d results of 10000\n", engine,
                        EngineRowOf(engine)->FoundCount.load());
    }
    // The set drops duplicates, so its size shows whether a link was stored twice in place of
    // another. The result table counts from 1.
    std::unordered_set<std::string> urls;
    for (int32_t n = 1; n <= g_SearchResultQuan.load(); ++n)
        urls.insert(g_SearchResults.At(n).Url);
    const bool all = g_SearchResultQuan.load() == 100000 && urls.size() == 100000;
    std::printf("ten engines: %d results, %zu different URLs: %s\n", g_SearchResultQuan.load(),
                urls.size(), all ? "met" : "MISSED");
    std::printf("ten engines at once %.3f s, one after another %.3f s: %.2f times (<= 0.5): "
                "%s; peak memory %ld KiB\n",
                together, oneByOne, together / oneByOne,
                together <= 0.5 * oneByOne ? "met" : "MISSED", PeakKiB());
    // Running at once must take at most half the serial time: 0.30 s against 0.70 s is 0.43 and
    // passes.
    ok = ok && all && together <= 0.5 * oneByOne;
    return ok ? 0 : 1;
}

} // namespace
} // namespace kv

int main() {
    return kv::Run();
}
