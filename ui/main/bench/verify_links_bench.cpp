// kv-verify-links-bench (built by bench/CMakeLists.txt, run by
// bench/verify-links): the link verification and the result list of the
// Search Engine page in the whole main window, offscreen.
//
// 1,000 files of different sizes on nginx are shown as found links and
// verified with Verify All on the page (two threads); the same URLs are
// then asked for by curl -s -I --http1.0 --parallel --parallel-max 2.
// Then 10,000 found links are shown on the page as the search threads add
// them.  Prints ms per link of each against the targets (the verification
// at most 10 times curl with every link ok at its size, the list at most
// 0.5 ms per link); exits 1 when one is missed.
#include <QApplication>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/temp_dir.h"
#include "tools/net/search_results.h"
#include "tools/net/verify_thread.h"
#include "ui/main/bench/bench_installation.h"
#include "ui/main/main_window.h"
#include "ui/main/search_threads.h"
#include "ui/pages/search/search_engine_page.h"
#include "ui/pages/search/search_page_models.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;
constexpr int kShown = 10000;
constexpr double kMostTimesCurl = 10;
constexpr double kMostMsPerShownLink = 0.5;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int32_t Append(const std::string& url) {
    kv::TFilesSearchResult result;
    result.Url = url;
    result.FileName = url.substr(url.rfind('/') + 1);
    result.Host = "127.0.0.1";
    result.EngineId = 10;
    const int32_t number = kv::AppendSearchResult(std::move(result));
    kv::ui::SearchPageOf()->AppendResultNode(number);
    return number;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    kv::test::BenchInstallation installation{"kvverify"};
    kv::test::TempDir root{"kvverifyfiles"};
    kv::ui::InstallSearchThreads();
    auto window = std::make_unique<kv::ui::TSurnakelmain>();
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();

    std::vector<std::string> urls;
    {
        kv::test::NginxPeer::Options options;
        for (int i = 1; i <= kFiles; ++i)
            root.Write("f" + std::to_string(i) + ".zip", std::string(static_cast<size_t>(i), 'z'));
        options.root = root.path();
        kv::test::NginxPeer nginx(options);
        std::vector<int32_t> numbers;
        for (int i = 1; i <= kFiles; ++i) {
            urls.push_back(nginx.Url("/f" + std::to_string(i) + ".zip"));
            numbers.push_back(Append(urls.back()));
        }
        QApplication::processEvents();
        const auto start = Clock::now();
        kv::ui::SearchPageOf()->SearchButtVerityAllClick();
        kv::plat::UiQueue::Instance().ProcessUntil([] { return kv::RunningVerifyThreads() == 0; },
                                                   600000);
        const double verifyMs = MsSince(start);
        int ok = 0;
        for (int i = 0; i < kFiles; ++i) {
            const kv::TFilesSearchResult& r =
                kv::g_SearchResults.At(numbers[static_cast<size_t>(i)]);
            ok += r.State == kv::RESULT_STATE_OK && r.Size == i + 1 ? 1 : 0;
        }
        std::string command = "curl -s -I --http1.0 --parallel --parallel-max 2";
        for (const std::string& url : urls)
            command += " -o /dev/null " + url;
        const auto curlStart = Clock::now();
        const int curlStatus = std::system((command + " > /dev/null").c_str());
        const double curlMs = MsSince(curlStart);
        const bool met = ok == kFiles && curlStatus == 0 && verifyMs <= kMostTimesCurl * curlMs;
        std::printf(
            "verify %d links: %.0f ms (%.3f ms per link), %d ok at their size; curl %.0f ms "
            "(%.3f ms per link, status %d); %.1f times curl, target <= %.0f: %s\n",
            kFiles, verifyMs, verifyMs / kFiles, ok, curlMs, curlMs / kFiles, curlStatus,
            verifyMs / curlMs, kMostTimesCurl, met ? "met" : "MISSED");
        if (!met)
            return 1;
    }

    kv::ClearSearchResults();
    kv::ui::SearchPageOf()->Results().Clear();
    const auto start = Clock::now();
    for (int i = 1; i <= kShown; ++i)
        Append("http://127.0.0.1:9/shown/" + std::to_string(i) + ".zip");
    QApplication::processEvents();
    window->repaint();
    const double shownMs = MsSince(start);
    const bool met = shownMs / kShown <= kMostMsPerShownLink;
    std::printf("show %d links: %.0f ms (%.4f ms per link), target <= %.1f: %s\n", kShown, shownMs,
                shownMs / kShown, kMostMsPerShownLink, met ? "met" : "MISSED");
    window.reset();
    return met ? 0 : 1;
}
