// The live-broadcast dialogs reached through the main window's openers,
// typed into as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "core/live_broadcast_table.h"
#include "core/task_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/date_time.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::test {
namespace {

// Each test here registers a callback with WhenModalShows, then calls an opener whose modal dialog
// the callback fills in and closes by its object names. The order matters: the opener returns once
// the dialog is closed, so a callback set afterwards would come too late. The fixture stands in
// for the page with its own broadcast tree, category tree and selection, linked in through hooks.
// The results are read from g_LiveBroadcastInfo, from the node handed back through the link and
// from the category tree's captions.
void TypeInto(QWidget* form, const char* edit, const char* text) {
    auto* line = form->findChild<QLineEdit*>(QString::fromLatin1(edit));
    ASSERT_NE(line, nullptr) << edit;
    line->clear();
    QTest::keyClicks(line, QString::fromLatin1(text));
}

// A missing button ends this helper, not the test that called it; the failure names the button.
// QPushButton::click() does nothing on a disabled button.
void ClickOn(QWidget* form, const char* button) {
    auto* b = form->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

class LiveBroadcastOpenersTest : public MainWindowTest {
protected:
    LiveBroadcastOpenersTest() {
        ui::SetOpeners(nullptr); // the real openers
        TLiveBroadcaseInfo group;
        group.Kind = LB_KIND_GROUP;
        // ParentID holds an entry's ID, not its table index: 1 is the Live Broadcast node's.
        group.ParentID = 1;
        group.Name = "Radio";
        group_ = AppendBroadcastEntry(group);
        TLiveBroadcaseInfo channel;
        channel.Kind = LB_KIND_CHANNEL;
        // 11 is the ID the group above receives; the "!11" keys further down rest on the same
        // number, so an entry appended before the group would break both.
        channel.ParentID = 11;
        channel.Name = "News";
        channel.Location = "mms://radio.example/news";
        channel_ = AppendBroadcastEntry(channel);
        // The tree is filled from the table, so both entries have to be in it first.
        FillBroadcastTree(tree_);
        BroadcastPageLink link;
        link.Tree = &tree_;
        // The lambda reads selected_ when it is called, so a test can change the selection after
        // the link is set.
        link.Selected = [this] { return selected_; };
        link.SelectOnly = [this](const BroadcastNode* node) { selectedAfter_ = node; };
        SetBroadcastCategoryTree([this] { return &categories_; });
        SetBroadcastPageLink(link);
    }
    // The hooks capture this and point at tree_ and categories_, so they are cleared before those
    // members are destroyed.
    ~LiveBroadcastOpenersTest() override {
        SetBroadcastPageLink({});
        SetBroadcastCategoryTree({});
        ui::SetOpeners(&openers);
    }

    BroadcastTree tree_;
    CategoryTree categories_;
    const BroadcastNode* selected_ = nullptr;
    const BroadcastNode* selectedAfter_ = nullptr;
    int32_t group_ = 0;
    int32_t channel_ = 0;
};

TEST_F(LiveBroadcastOpenersTest, NewChannelsLandUnderLiveBroadcastOrBesideTheSelectedChannel) {
    // parentId is compared with the entry's ParentID, parentNode with the table index of the
    // parent's node. With a channel selected the new one becomes its sibling: ID 11, index group_.
    const struct {
        const BroadcastNode* selected;
        const char* url;
        int32_t parentId;
        int32_t parentNode;
    } cases[] = {
        {nullptr, "mms://radio.example/a", 1, 1},
        {FindBroadcastNode(tree_, channel_), "mms://radio.example/b", 11, group_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        selected_ = c.selected;
        const int32_t channels = g_LBChannelQuan;
        WhenModalShows("LiveBroadcaseInfowin", [&c](QWidget* dialog) {
            TypeInto(dialog, "LiveBroadcaseName", "Typed");
            TypeInto(dialog, "LiveBroadcaseLocation", c.url);
            ClickOn(dialog, "ButtOK");
        });
        ui::Openers().ShowNewBroadcastDialog("", "");
        // Entries are numbered from 1 and appended at the end, so the count is also the new
        // entry's index.
        const int32_t index = g_LiveBroadcastInfo.Count();
        const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(index);
        EXPECT_EQ(e.Name, "Typed");
        EXPECT_EQ(e.Location, c.url);
        EXPECT_EQ(e.ParentID, c.parentId);
        EXPECT_EQ(g_LBChannelQuan, channels + 1);
        ASSERT_NE(selectedAfter_, nullptr);
        // A node left over from the previous case would fail here, since each new entry has a
        // higher index.
        EXPECT_EQ(selectedAfter_->Index, index);
        EXPECT_EQ(selectedAfter_->Parent->Index, c.parentNode);
    }
}

TEST_F(LiveBroadcastOpenersTest, ADroppedUrlIsProposedAndTheCategoryTreesEditRenames) {
    WhenModalShows("LiveBroadcaseInfowin", [](QWidget* dialog) {
        auto* location = dialog->findChild<QLineEdit*>(QStringLiteral("LiveBroadcaseLocation"));
        EXPECT_EQ(location->text().toStdString(), "mms://dropped.example/live");
        ClickOn(dialog, "ButtClose");
    });
    ui::Openers().ShowNewBroadcastDialog("dropped.example", "mms://dropped.example/live");

    // The group is known by its table index to the opener and by "!" plus its ID to the category
    // tree; the rename has to reach this node through that key.
    CategoryNode* node = categories_.AddNode(nullptr, 0, "!11", "Radio", 0);
    WhenModalShows("LiveBroadcaseGroupWin", [](QWidget* dialog) {
        TypeInto(dialog, "LiveBroadcaseGroup", "Stations");
        ClickOn(dialog, "ButtOK");
    });
    ui::Openers().EditBroadcastGroup(group_);
    EXPECT_EQ(node->Caption, "Stations");
    EXPECT_EQ(g_LiveBroadcastInfo.At(group_).Name, "Stations");
}

// The node of a group listed in the main window's category tree.
const CategoryNode* NodeOfKey(const CategoryTree& tree, const std::string& key) {
    // Depth-first search with an explicit stack; a tree without the key yields null.
    std::vector<const CategoryNode*> work;
    for (const auto& root : tree.Roots())
        work.push_back(root.get());
    while (!work.empty()) {
        const CategoryNode* node = work.back();
        work.pop_back();
        if (node->Key == key)
            return node;
        for (const auto& child : node->Children)
            work.push_back(child.get());
    }
    return nullptr;
}

TEST_F(LiveBroadcastOpenersTest, TheMainWindowsCategoryTreeTakesTheNewName) {
    // Set before the window is built, because the group's node is looked up right after
    // construction.
    g_LiveBroadcastInfo.At(group_).ShowInCategory = 1;
    ui::TSurnakelmain window;
    ui::CategoryTreeModel* model = ui::CategoryModel();
    ASSERT_NE(model, nullptr);
    // The group is listed under the tree's LiveStream node.
    const CategoryNode* node = NodeOfKey(model->Tree(), "!11");
    ASSERT_NE(node, nullptr);
    WhenModalShows("LiveBroadcaseGroupWin", [](QWidget* dialog) {
        TypeInto(dialog, "LiveBroadcaseGroup", "Renamed");
        ClickOn(dialog, "ButtOK");
    });
    ui::Openers().EditBroadcastGroup(group_);
    // Looked up again, so the check does not depend on the old node surviving the rename.
    EXPECT_EQ(NodeOfKey(model->Tree(), "!11")->Caption, "Renamed");
}

TEST_F(LiveBroadcastOpenersTest, TheSmallDialogsOpenModal) {
    for (const auto& [name, open] :
         std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"UpdateLBRecordedFilesMemo", [] { ui::Openers().ShowRecordedFileProperties(0); }},
             {"LBColumnsVisibleWiin", [] { ui::Openers().ShowBroadcastColumns(); }},
             {"ImportLiveBroadcastinfomationWin", [] { ui::Openers().ShowImportBroadcastPack(); }},
             {"LiveBroadcaseGroupWin", [] { ui::Openers().ShowNewBroadcastGroup(); }},
         }) {
        SCOPED_TRACE(name);
        bool shown = false;
        // The flag is captured by reference and read straight after open(), which proves the
        // dialog appeared and was closed within the call.
        WhenModalShows(name, [&shown](QWidget* dialog) {
            shown = true;
            ClickOn(dialog, "ButtCancel");
        });
        open();
        EXPECT_TRUE(shown);
    }
}

} // namespace
} // namespace kv::test
