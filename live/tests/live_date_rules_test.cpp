/*
 * Checks the address that BuildDateRuleUrl writes for a broadcast entry: prefix, formatted date,
 * suffix. A manual clock supplies the time, so the expected dates are fixed. The tests vary the
 * rule number, offset and switch of one channel entry, which is reached by its table index.
 */
#include "live/live_date_rules.h"

#include <gtest/gtest.h>

#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"

namespace kv {
namespace {

class LiveDateRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLiveBroadcastTable();
        SetBuiltInLiveBroadcasts();
        TLiveBroadcaseInfo e;
        e.ID = 11;
        e.ParentID = 1;
        e.Kind = LB_KIND_CHANNEL;
        e.AutoChangeURL = 1;
        e.UrlRulePrefix = "mms://h/show_";
        e.UrlRuleSuffix = ".asf";
        index_ = g_LiveBroadcastInfo.Append(e);
    }
    void TearDown() override { ResetLiveBroadcastTable(); }

    TLiveBroadcaseInfo& Entry() { return g_LiveBroadcastInfo.At(index_); }

    int32_t index_ = 0;
    // clock_ has to stand before scoped_: members are built in this order and destroyed in
    // reverse, so the clock outlives the object that was given it.
    plat::ManualClock clock_{plat::EncodeDateTime({2026, 3, 7, 20, 15, 0, 0})};
    plat::ScopedClock scoped_{clock_};
};

TEST_F(LiveDateRulesTest, TwelveRulesOnOneDate) {
    const char* expected[] = {"20260307",   "2026-03-07", "03072026", "03-07-2026",
                              "260307",     "26-03-07",   "030726",   "03-07-26",
                              "2026_03_07", "03_07_26",   "26_03_07", "03_07_26"};
    // Rule numbers start at 1 and the array at 0, hence rule - 1; rules 10 and 12 share one text.
    for (int rule = 1; rule <= 12; ++rule) {
        Entry().UrlRuleDate = static_cast<uint8_t>(rule);
        std::string text = "old";
        BuildDateRuleUrl(index_, text);
        EXPECT_EQ(text, std::string("mms://h/show_") + expected[rule - 1] + ".asf") << rule;
    }
}

TEST_F(LiveDateRulesTest, NegativeOffsetCrossesIntoThePreviousYear) {
    // Half an hour into 1 January 2026, an offset of -1 lands on 31 December 2025, which rule 3
    // writes as 12312025.
    clock_.SetNow(plat::EncodeDateTime({2026, 1, 1, 0, 30, 0, 0}));
    Entry().UrlRuleDate = 3;
    Entry().UrlRuleDateOffset = -1;
    std::string text;
    BuildDateRuleUrl(index_, text);
    EXPECT_EQ(text, "mms://h/show_12312025.asf");
}

TEST_F(LiveDateRulesTest, TextLeftOrEmptiedOutsideTheRules) {
    struct Case {
        int32_t index;
        uint8_t autoChange;
        uint8_t rule;
        const char* expected;
    };
    const Case cases[] = {
        {0, 1, 1, ""},                          // no entry: emptied
        {-3, 1, 1, ""},      {1, 1, 1, "keep"}, // a built-in group: no rule switched on
        {11, 0, 1, "keep"},  {11, 1, 0, "keep"},
        {11, 1, 13, "keep"}, {500, 1, 1, "keep"}, // past the table
    };
    for (const Case& c : cases) {
        Entry().AutoChangeURL = c.autoChange;
        Entry().UrlRuleDate = c.rule;
        // 11 stands for the fixture's entry, whose index is known only at run time; the other
        // numbers are used as they are.
        const int32_t index = c.index == 11 ? index_ : c.index;
        std::string text = "keep";
        BuildDateRuleUrl(index, text);
        EXPECT_EQ(text, c.expected) << c.index << " " << int(c.rule);
    }
}

} // namespace
} // namespace kv
