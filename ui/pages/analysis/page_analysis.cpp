#include "ui/pages/analysis/page_analysis.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui::layout {

QWidget* BuildAnalysisPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "AnalysisPanel");
    auto* box = EdgeBox(page);
    auto* state = Named<QWidget>(page, "AnalysisImagePanel");
    auto* stateBox = new QHBoxLayout(state);
    stateBox->setContentsMargins(0, 0, 0, 0);
    stateBox->addWidget(Named<QLabel>(state, "DispSnifferGif"));
    stateBox->addWidget(Named<QLabel>(state, "StopImager"));
    auto* gauge = Named<QProgressBar>(state, "AnalysisBufferUsedGauge");
    gauge->setRange(0, 100);
    gauge->setValue(0);
    stateBox->addWidget(gauge, 1);
    box->addWidget(state);
    QTreeView* results = Tree(page, "AnalysisResultVST", 4);
    results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    box->addWidget(results, 1);
    return page;
}

} // namespace kv::ui::layout
