// The web search's threads as the main window's thread lists hold them:
// WM_START_SEARCH starts a TFilesSearchThread for an engine of the search
// table, WM_ABORT_SEARCH aborts it, WM_START_VERIFY starts a
// TFilesVerityThread when fewer than VerityThrdQuan run.  The other helper
// threads stay with the stand-ins until their rooms fill them in.
#pragma once

#include "ui/main/thread_starters.h"

namespace kv::ui {

class SearchThreadFactory : public HelperThreadFactory {
public:
    std::shared_ptr<SearchThread> StartSearch(const std::string& keyword, int32_t engineId,
                                              int32_t threadNo) override;
    std::shared_ptr<HelperThread> StartVerify(int32_t number) override;
};

// Installs the factory and the engine table's rows for the run (start-up).
void InstallSearchThreads();

} // namespace kv::ui
