// The setting of the search threads' tests: an installation folder whose
// kv.ini sends every engine to one loopback peer, the engine table loaded,
// this thread as the user-interface thread serving the main window's search
// messages, and a fake Search Engine page that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/message_blocks.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"
#include "testsupport/temp_dir.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_results.h"
#include "tools/net/search_thread.h"

namespace kv::test {

class FakeSearchPage : public SearchPageHooks {
public:
    void ShowSearchResultCount(const std::string& text) override {
        std::lock_guard lock(mu);
        counts.push_back(text);
    }
    void RepaintEngineNode(int32_t engineId) override {
        std::lock_guard lock(mu);
        repaints.push_back(engineId);
    }
    void AppendResultNode(int32_t number) override {
        {
            std::lock_guard lock(mu);
            appended.push_back(number);
        }
        if (onAppend)
            onAppend(number);
    }
    void MakePageReady() override {
        std::lock_guard lock(mu);
        ++ready;
    }

    std::mutex mu;
    std::vector<std::string> counts;
    std::vector<int32_t> repaints;
    std::vector<int32_t> appended;
    int ready = 0;
    std::function<void(int32_t)> onAppend;
};

class SearchThreadEnv : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        VerityInSearch = 0;
        g_InstallDir = dir_.path();
        g_TotalRecvBytes = 0;
        auto& queue = plat::UiQueue::Instance();
        queue.Reopen();
        queue.BindToCurrentThread();
        queue.SetHandler(WM_START_SEARCH, [](uint64_t, int64_t lparam) -> int64_t {
            SearchRequest request;
            if (ReadSearchRequest(lparam, &request))
                StartSearchThread(request.Keyword, request.EngineId);
            return 0;
        });
        queue.SetHandler(WM_ABORT_SEARCH, [](uint64_t wparam, int64_t) -> int64_t {
            AbortSearchThread(static_cast<int32_t>(wparam));
            return 0;
        });
        queue.SetHandler(WM_START_VERIFY, [this](uint64_t, int64_t) -> int64_t {
            ++verifySends_;
            return 0;
        });
        SetSearchPage(&page_);
        TickEngines({});
        ClearSearchResults();
        g_SearchingQuan = 0;
    }
    void TearDown() override {
        EXPECT_TRUE(WaitForEnd()) << "search threads still running";
        SetSearchPage(nullptr);
        plat::UiQueue::Instance().Reopen();
        ResetSettings();
        g_IEProxyHost.clear();
        g_IEProxyPort.clear();
    }

    // kv.ini: every engine's host is 127.0.0.1:port, plus `more` lines.
    void WriteHosts(uint16_t port, const std::string& more = "") {
        std::string ini = "[SearchEngine]\n";
        for (int32_t id : {10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 24})
            ini += std::to_string(id) + "Host=127.0.0.1:" + std::to_string(port) + "\n";
        dir_.Write("kv.ini", ini + more);
        LoadSearchEngines();
    }
    // The page's engine list: these engines, ticked.
    static void TickEngines(const std::vector<int32_t>& ids) {
        std::lock_guard lock(g_SearchResultLock);
        g_SearchEngineNodes.clear();
        for (int32_t id : ids)
            g_SearchEngineNodes.push_back({id, true});
    }
    // Serves the queue until every search thread has ended.
    static bool WaitForEnd(int timeoutMs = 60000) {
        return plat::UiQueue::Instance().ProcessUntil([] { return RunningSearchThreads() == 0; },
                                                      timeoutMs);
    }
    static const TSearchEngineInfo& Row(int32_t id) { return *EngineRowOf(id); }

    TempDir dir_{"kvsearch"};
    FakeSearchPage page_;
    int verifySends_ = 0;
};

// The path and query of an engine's first page for `keyword`.
inline std::string FirstPageTarget(int32_t engineId, const std::string& keyword) {
    const SearchEngineForm& form = *SearchFormOf(engineId);
    return BuildSearchQueryUrl(form, "h:80", keyword, form.First).substr(11);
}

// A page with one link in the form the engine's markers find.
inline std::string LinkTag(int32_t engineId, const std::string& url) {
    switch (engineId) {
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

} // namespace kv::test
