// The search panel's search, run on the user-interface thread a slice at a
// time: each slice reads a bounded number of entries under g_TaskLock, lists
// the hits in FindBroadcastVST and returns to the event loop, so that Stop,
// the rest of the window and its repaints are served while it runs.  Stop
// clears g_LBSearchRunning; the next slice then ends the search without
// examining another entry.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStandardItemModel>
#include <QTimer>

#include <cstdint>

#include "core/live_broadcast_tree.h"

namespace kv::ui {

class MainFrame;

class LiveBroadcastSearchRun final : public QObject {
public:
    // Begins the search (Stop enabled, Start and Clear disabled, the result
    // list emptied) and runs its first slice at once.
    LiveBroadcastSearchRun(MainFrame& window, QStandardItemModel& results,
                           const BroadcastSearchFields& fields, QObject* parent);
    // A search given up before its end (a new one takes its place, or the
    // page goes) clears g_LBSearchRunning.
    ~LiveBroadcastSearchRun() override;

private:
    void Slice();
    void ShowHit(int32_t index);
    void Finish();

    MainFrame& window_;
    QPointer<QStandardItemModel> results_;
    BroadcastSearch search_;
    QTimer timer_;
    bool running_ = true;
};

} // namespace kv::ui
