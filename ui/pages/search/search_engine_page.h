// The Search Engine page's behaviour: starting and stopping a search, the
// engine list with its ticks and colours, the result list with its
// commands (Download, Verify, Verify All, Stop Verify, Stop Verify All,
// Delete, Copy, Select All, Clear All, the double click), and the page's
// side of the search threads (SearchPageHooks).  The shell builds the
// controls; the page binds to them by name.  User-interface thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

#include "tools/net/search_results.h"

class QAbstractItemView;
class QTreeView;

namespace kv::ui {

class MainFrame;
class SearchEngineListModel;
class SearchResultModel;

// The kind chosen in SearchType, kept for the run.
extern int32_t g_SearchTypeIndex;

class SearchEnginePage final : public QObject, public SearchPageHooks {
public:
    explicit SearchEnginePage(MainFrame& window);
    ~SearchEnginePage() override;

    // At the main window's first showing: the engine table loaded, the kind
    // set and the engines of "Files" listed.
    void FirstShow();

    // The handlers.
    void ButtFilesSearchClick();
    void SearchTypeChange();
    void SearchWordsChange();
    void SearchEngineListVSTChecked(int row, bool ticked);
    void SearchEngineListVSTColumnClick(int column);
    void SeleteAll1Click();
    void UnselectAll1Click();
    void SubmitSearchEngine1Click();
    void MM_SearchEngineListClick();
    void SearchResultVSTHeaderClick(int column);
    void SearchResultVSTChange();
    void PMFilesSearchPopup();
    void PMenuDownloadClick();
    void SearchButtVerityClick();
    void SearchButtVerityAllClick();
    void SearchButtStopVerityClick();
    void SearchButtStopVerityAllClick();
    void PMenuDeleteClick();
    void PMenuCopyClick();
    void PMenuSelectAllClick();
    void PMenuClearAllClick();
    void SearchResultVSTDblClick();
    void SearchTabSetChange(int tab);
    void SearchTabSetButtonClick();
    void FilesSearchLogListSelectItem();
    void InitSearchType();

    // SearchPageHooks.
    void ShowSearchResultCount(const std::string& text) override;
    void RepaintEngineNode(int32_t engineId) override;
    void AppendResultNode(int32_t number) override;
    void MakePageReady() override;
    void RepaintResultNode(int32_t number) override;

    SearchResultModel& Results() { return *results_; }
    SearchEngineListModel& Engines() { return *engines_; }

private:
    void Bind();
    std::vector<int32_t> SelectedNumbers() const;
    void QueueForVerify(const std::vector<int32_t>& numbers);
    void HandOver(const std::vector<int32_t>& numbers);
    void SetSearchingLook(bool searching);
    void EnableResultCommands(bool enabled);
    void TickAll(bool ticked);
    void WriteEngineKey(int32_t engineId, bool ticked);
    void ListEngines(char kind);
    bool LogListFocused() const;
    void ShowLogPanelGlyph();

    MainFrame& window_;
    QTreeView* resultList_;
    QTreeView* engineList_;
    SearchResultModel* results_;
    SearchEngineListModel* engines_;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    bool searching_ = false;
};

// The page of the main window, nullptr before InstallSearchEnginePage.
SearchEnginePage* SearchPageOf();
// Binds the page to the window's controls and installs its hooks (once the
// shell has built its menus and tool bars); nullptr removes it.
void InstallSearchEnginePage(MainFrame* window);

} // namespace kv::ui
