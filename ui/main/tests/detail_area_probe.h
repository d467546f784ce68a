// What the Downloads page's detail area shows, read the way a test asks for
// it: the detail list's items, the pane in front and a base-information value.
#pragma once

#include <QStackedWidget>
#include <QTreeView>
#include <string>
#include <vector>

#include "ui/frame/main_frame.h"

namespace kv::ui {

// The detail list's texts in order, a child's after "  ".
inline std::vector<std::string> DetailListItems(const MainFrame& window) {
    std::vector<std::string> texts;
    auto* model = window.Control<QTreeView>("AllDetailInfoVST")->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex node = model->index(r, 0);
        texts.push_back(node.data().toString().toStdString());
        for (int c = 0; c < model->rowCount(node); ++c)
            texts.push_back("  " + model->index(c, 0, node).data().toString().toStdString());
    }
    return texts;
}

// The object name of the detail pane in front.
inline std::string FrontDetailPane(const MainFrame& window) {
    return window.Control<QStackedWidget>("DetailPanes")
        ->currentWidget()
        ->objectName()
        .toStdString();
}

// The value column of base-information row `row` (0-based).
inline std::string BaseInfoValue(const MainFrame& window, int row) {
    auto* model = window.Control<QTreeView>("TaskBaseInfoVST")->model();
    return model->index(row, 1).data().toString().toStdString();
}

} // namespace kv::ui
