// Drags inside the broadcast tree: the tree's own drags are taken over
// nodes that are not copies; a drop files the selected nodes before, on or
// after the node under the mouse.  A drop with Ctrl held (a copy) does
// nothing.
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include "live/broadcast_page_commands.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"

namespace kv::ui {

namespace {

bool FromTree(const QDropEvent& event, const LiveBroadcastTreeModel* model) {
    const auto* mime = qobject_cast<const BroadcastNodesMime*>(event.mimeData());
    return mime != nullptr && mime->Source() == model;
}

// Where a drop at `pos` over the row `item` files the dragged nodes: in
// front of the row within a margin of its top edge, after it within the
// margin of its bottom edge, else on it (the margin is the row's height
// / 5.5, from 2 to 12 pixels, as the view marks the drop).
BroadcastDropMode DropModeAt(const QRect& item, const QPoint& pos) {
    const int margin = std::clamp(static_cast<int>(std::lround(item.height() / 5.5)), 2, 12);
    if (pos.y() - item.top() < margin)
        return BroadcastDropMode::Before;
    if (item.bottom() - pos.y() < margin)
        return BroadcastDropMode::After;
    return BroadcastDropMode::OnNode;
}

} // namespace

void LiveBroadcastPage::BindDrops() {
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setDefaultDropAction(Qt::MoveAction);
    tree_->setDropIndicatorShown(true);
    dropViewport_ = tree_->viewport();
    tree_->viewport()->installEventFilter(this);
}

bool LiveBroadcastPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != dropViewport_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto& move = static_cast<QDragMoveEvent&>(*event);
        if (LiveBroadcaseVSTDragOver(move))
            return false; // the view shows where the nodes would go
        move.ignore();
        return true;
    }
    case QEvent::Drop: {
        auto& drop = static_cast<QDropEvent&>(*event);
        LiveBroadcaseVSTDragDrop(drop);
        // The view ends its drag state and hides the drop mark.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(tree_->viewport(), &leave);
        return true;
    }
    default:
        return false;
    }
}

const BroadcastNode* LiveBroadcastPage::DropTarget(const QDropEvent& event) const {
    return model_->NodeAt(tree_->indexAt(event.position().toPoint()));
}

bool LiveBroadcastPage::LiveBroadcaseVSTDragOver(QDragMoveEvent& event) {
    if (!FromTree(event, model_))
        return false;
    // Entering the tree is always taken; the rows decide on the moves.
    return event.type() == QEvent::DragEnter || AcceptsBroadcastDrop(DropTarget(event));
}

void LiveBroadcastPage::LiveBroadcaseVSTDragDrop(QDropEvent& event) {
    const BroadcastNode* target = DropTarget(event);
    if (!FromTree(event, model_) || !AcceptsBroadcastDrop(target) ||
        (event.modifiers() & Qt::ControlModifier) != 0) {
        event.ignore();
        return;
    }
    // A copy action, so that the view removes no rows after the drag.
    event.setDropAction(Qt::CopyAction);
    event.accept();
    const QRect row = tree_->visualRect(model_->IndexOf(target));
    const BroadcastDropMode mode = DropModeAt(row, event.position().toPoint());
    if (!DropBroadcastNodes(model_->Tree(), SelectedNodes(), target, mode))
        return;
    model_->Rebuilt();
    LiveBroadcaseVSTChange();
}

} // namespace kv::ui
