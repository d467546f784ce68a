/*
 * Decides from a node's key which items the category popup offers, then puts that decision on the
 * real menu actions. CategoryPopupStateFor only computes a map of item names and a caption; the
 * handler that ConnectCategoryPopup attaches to aboutToShow computes it afresh at each opening and
 * applies it. An item missing from the map keeps the state an earlier opening left, so the cases
 * without a node, with a number of 0 or below and with a usable key touch different sets of items.
 */
#include "ui/tasks/category_popup.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>
#include <initializer_list>

#include "i18n/text_table.h"
#include "platform/text.h"
#include "ui/frame/main_frame.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::ui {
namespace {

// The items the table below calls "the rest", and the new-category item.
constexpr const char* kRest[] = {"PMCateInfo", "PMStartRecordLive", "PMStopRecordLive", "PMDeleCate",
                                 "PMRestore",  "PMClearAll",        "PMStopAllOfCategory"};
constexpr const char* kCreate = "PMCreateCate";

// Switches the whole rest off first and then the items in `on` back on, so the two loops cannot
// change places. The result names all eight items, which overwrites whatever an earlier opening
// left.
CategoryPopupState Enabling(std::initializer_list<const char*> on, bool create) {
    CategoryPopupState state;
    for (const char* item : kRest)
        state.enabled[item] = false;
    for (const char* item : on)
        state.enabled[item] = true;
    state.enabled[kCreate] = create;
    return state;
}

bool IsOneOf(const std::string& key, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (key == k)
            return true;
    return false;
}

} // namespace

std::optional<CategoryPopupState> CategoryPopupStateFor(const CategoryNode* node) {
    const std::string stopAll = Text(TextId::A1205);
    if (node == nullptr) {
        // Only four items are named here: PMCateInfo, PMCreateCate and the two record items stay
        // out of the map and so keep their last state.
        CategoryPopupState state;
        for (const char* item : {"PMDeleCate", "PMRestore", "PMClearAll", "PMStopAllOfCategory"})
            state.enabled[item] = false;
        state.stopCaption = stopAll;
        return state;
    }
    if (node->Number <= 0)
        return std::nullopt;
    // The tests below compare in upper case: "queue" becomes QUEUE, only PMStopAllOfCategory comes
    // on, and the caption is the A1205 text followed by the Z004 text in brackets.
    const std::string key = plat::UpperCase(node->Key);
    CategoryPopupState state;
    if (key.empty())
        state = Enabling({"PMCateInfo"}, false);
    else if (key[0] == '!')
        state = Enabling({"PMCateInfo", "PMStartRecordLive", "PMStopRecordLive"}, false);
    else if (IsOneOf(key, {"UNFINISH", "SCHEDULED", "DOWNLOADING", "QUEUE"}))
        state = Enabling({"PMStopAllOfCategory"}, false);
    else if (key == "DOWNLOADED")
        state = Enabling({}, true);
    else if (key == "DELETED")
        state = Enabling({"PMRestore", "PMClearAll"}, false);
    else if (IsOneOf(key, {"LIVESTREAM", "NORMAL", "ERROR", "HISTORY", "TODAY", "YESTERDAY"}))
        state = Enabling({}, false);
    else
        state = Enabling({"PMCateInfo", "PMDeleCate"}, true);
    state.stopCaption = stopAll;
    if (key == "DOWNLOADING")
        state.stopCaption += " (" + Text(TextId::Z003) + ")";
    else if (key == "QUEUE")
        state.stopCaption += " (" + Text(TextId::Z004) + ")";
    else if (key == "SCHEDULED")
        state.stopCaption += " (" + Text(TextId::Z005) + ")";
    return state;
}

// The window is also the context object of the connection, so Qt drops the handler when the window
// is destroyed and the captured reference is not used after that.
void ConnectCategoryPopup(MainFrame& window) {
    QObject::connect(window.Control<QMenu>("PMCategory"), &QMenu::aboutToShow, &window, [&window] {
        auto* tree = window.Control<QTreeView>("DownTaskTreeByFileTypeVST");
        const CategoryNode* node =
            CategoryModel() != nullptr ? CategoryModel()->NodeOf(tree->currentIndex()) : nullptr;
        const std::optional<CategoryPopupState> state = CategoryPopupStateFor(node);
        if (!state)
            return;
        for (const auto& [item, enabled] : state->enabled)
            if (auto* action = window.Control<QAction>(item.c_str()))
                action->setEnabled(enabled);
        window.Control<QAction>("PMStopAllOfCategory")->setText(QString::fromStdString(state->stopCaption));
    });
}

} // namespace kv::ui
