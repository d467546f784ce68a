// The Live Broadcast page's behaviour: the broadcast tree over its model,
// selection driving the recordings list, the search panel, and the
// commands on broadcasts (start, stop, add, edit, delete, favourites, go
// to a channel's node, columns, players, import, export, Clear All) and on
// recordings (resume, stop, delete, properties, the double click).  The
// shell builds the controls; the page binds to them by name.
// User-interface thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

#include "core/live_broadcast_tree.h"

class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QTreeView;

namespace kv::ui {

class MainFrame;
class LiveBroadcastTreeModel;
class LiveBroadcastSearchRun;

class LiveBroadcastPage final : public QObject {
public:
    explicit LiveBroadcastPage(MainFrame& window);
    ~LiveBroadcastPage() override;

    // At the main window's first showing: the tree filled, its columns
    // shown by DispLBColumns.
    void FirstShow();
    LiveBroadcastTreeModel& Model() { return *model_; }
    QTreeView* TreeView() const { return tree_; }

    // The tree filled again (after imports, deletes and the dialogs' OK),
    // the first root expanded, the LiveStream branch of the category tree
    // rebuilt.
    void RefillTree();
    void Repaint();
    // The first node of the entry becomes the only selected one.
    void ShowBroadcastNode(int32_t index);

    // The handlers.
    void LiveBroadcaseVSTChange();
    void LiveBroadcaseVSTDblClick();
    void TButtStartRecordClick();
    void TButtStopRecordClick();
    void TButAddLiveGroupClick();
    void TButAddLiveClick();
    void TButLiveUpdateClick();
    void TButDeleteLiveClick();
    void PMAddtoFavoriteBroadcastsClick();
    void PMenuGotoLiveBroadcastNodeClick();
    void PMLB_TestClick();
    void PMLB_ClearAllLBClick();
    void DownButExportLBDataClick();
    void DownButImportLBDataClick();
    void DownButGetRadioDataClick();
    void PlayIn(bool realPlayer);
    // The players' items name their programs when the tree's menu opens.
    void CaptionPlayers();
    void ButtStartSearchLBClick();
    void ButtStopSearchLBClick();
    void ButtClearClick();
    void FindBroadcastVSTDblClick();
    void DownButFindBroadcastClick();
    void LBRecordsResumeClick();
    void LBRecordsStopClick();
    void TButtDeleteRecordedFileClick();
    void TButtUpdateRecordedFileMemoClick();
    void LBRecordsVSTDblClick();
    // The category tree's "Start record" and "Stop record" (one toggle),
    // the task list's "Add to Live Broadcast Manager".
    void PMStartRecordLiveClick();
    void PMAddtoLiveBroadcastmanagerClick();
    // live_broadcast_page_details.cpp
    void LBRecordsVSTChange();
    void LBTabSetChange(int tab);
    void ToggleBroadcastList();
    void ToggleRecordedFilesMemo();
    // live_broadcast_page_drop.cpp: drags inside the tree move nodes.
    bool LiveBroadcaseVSTDragOver(QDragMoveEvent& event);
    void LiveBroadcaseVSTDragDrop(QDropEvent& event);

    std::vector<const BroadcastNode*> SelectedNodes() const;
    void SelectOnly(const BroadcastNode* node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Bind();
    void BindDrops();
    const BroadcastNode* DropTarget(const QDropEvent& event) const;
    std::vector<int32_t> SelectedIndexes() const;
    std::vector<int32_t> SelectedRecordings() const;
    int32_t SelectedBroadcastIndex() const;
    void FillRecordings(int32_t index);
    // live_broadcast_page_search.cpp
    void BindSearch();
    void BindDetails();
    void ShowDetailPane(int32_t view);
    void SetTabs(const std::vector<std::string>& tabs);
    void ClearDetails();
    void FillBaseInfo(int32_t task);

    MainFrame& window_;
    QTreeView* tree_;
    // The tree's viewport whose drags the page filters, compared by address
    // only: it is still sending events while the tree is being destroyed.
    const QObject* dropViewport_ = nullptr;
    QTreeView* found_;
    LiveBroadcastTreeModel* model_;
    LiveBroadcastSearchRun* search_ = nullptr; // the last search, a child of the page
    bool settingTabs_ = false;
};

// The page of the main window, nullptr before InstallLiveBroadcastPage.
LiveBroadcastPage* LiveBroadcastPageOf();
// Binds the page to the window's controls and fills the dialogs' page link;
// nullptr removes it.
void InstallLiveBroadcastPage(MainFrame* window);

} // namespace kv::ui
