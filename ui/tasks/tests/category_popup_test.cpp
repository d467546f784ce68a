// What the category popup offers for each kind of category.
#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/text_table.h"
#include "ui/tasks/category_popup.h"

namespace kv::ui {
namespace {

TEST(CategoryPopup, TheItemsFollowTheSelectedCategory) {
    // The stop captions are compared as literal text, so the text table is reset before any state
    // is built.
    ResetTextTable();
    struct Case {
        std::string key;
        std::vector<std::string> enabled;
        std::string stopCaption;
    };
    // Only "downloading" and "QUEUE" name themselves in the stop caption; "UNFINISH" enables the
    // same item but keeps the plain one.
    const std::vector<Case> cases = {
        {"ERROR", {}, "Stop All"},
        {"My Music", {"PMCateInfo", "PMDeleCate", "PMCreateCate"}, "Stop All"},
        {"downloading", {"PMStopAllOfCategory"}, "Stop All (Downloading)"},
        {"QUEUE", {"PMStopAllOfCategory"}, "Stop All (Queue)"},
        {"UNFINISH", {"PMStopAllOfCategory"}, "Stop All"},
        {"Downloaded", {"PMCreateCate"}, "Stop All"},
        {"DELETED", {"PMClearAll", "PMRestore"}, "Stop All"},
        {"!3", {"PMCateInfo", "PMStartRecordLive", "PMStopRecordLive"}, "Stop All"},
        {"LIVESTREAM", {}, "Stop All"},
    };
    for (const Case& c : cases) {
        CategoryNode node;
        node.Number = 2;
        node.Key = c.key;
        const auto state = CategoryPopupStateFor(&node);
        // Ends the test here on an empty state, since the lines below dereference it.
        ASSERT_TRUE(state) << c.key;
        std::vector<std::string> enabled;
        for (const auto& [item, on] : state->enabled)
            if (on)
                enabled.push_back(item);
        std::vector<std::string> expected = c.enabled;
        // The enabled items are gathered in the order the state yields them and not sorted, so the
        // test also expects that order to be alphabetical.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(enabled, expected) << c.key;
        // Disabled items are listed too: "ERROR" has eight entries, none of them on.
        EXPECT_EQ(state->enabled.size(), 8u) << c.key;
        EXPECT_EQ(state->stopCaption, c.stopCaption) << c.key;
    }
    // A node left at its defaults gives no state at all, while a null node gives one with four
    // items, the stop item among them but off.
    CategoryNode root;
    EXPECT_FALSE(CategoryPopupStateFor(&root));
    const auto none = CategoryPopupStateFor(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->enabled.size(), 4u);
    EXPECT_FALSE(none->enabled.at("PMStopAllOfCategory"));
}

} // namespace
} // namespace kv::ui
