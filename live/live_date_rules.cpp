/*
 * Turns a rule number and a day offset into a dated URL: the rule picks a format from a table, the
 * shifted date is written in it, and an unknown rule passes up as an empty format and then as no
 * value, so the caller's text stays as it was.
 */
#include "live/live_date_rules.h"

#include <array>

#include "core/live_broadcast_records.h"
#include "core/task_table.h"

namespace kv {

namespace {

// Rules 10 and 12 differ only in letter case, so both give a two-digit
// year with underscores.
constexpr std::array<const char*, kLastDateRule> kDateRuleFormats = {
    "yyyymmdd", "yyyy-mm-dd", "mmddyyyy",   "mm-dd-yyyy", "yymmdd",   "yy-mm-dd",
    "mmddyy",   "mm-dd-yy",   "YYYY_MM_DD", "mm_dd_yy",   "YY_MM_DD", "MM_DD_YY"};

} // namespace

std::string DateRuleFormat(int rule) {
    if (rule < kFirstDateRule || rule > kLastDateRule)
        return {};
    return kDateRuleFormats[static_cast<size_t>(rule - 1)];
}

std::optional<std::string> FormatDateRule(int rule, plat::TDateTime date) {
    const std::string format = DateRuleFormat(rule);
    if (format.empty())
        return std::nullopt;
    return plat::FormatDateTime(format, date);
}

void BuildDateRuleUrl(int32_t index, std::string& text) {
    if (index < 1) {
        text.clear();
        return;
    }
    std::string prefix, suffix;
    int rule = 0;
    int32_t offset = 0;
    {
        // The fields are copied out under the lock because e points into the shared table; the
        // formatting below works on the copies after the lock is free.
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
        if (e == nullptr || e->AutoChangeURL == 0)
            return;
        prefix = e->UrlRulePrefix;
        suffix = e->UrlRuleSuffix;
        rule = e->UrlRuleDate;
        offset = e->UrlRuleDateOffset;
    }
    const std::optional<std::string> date = FormatDateRule(rule, plat::Now() + offset);
    if (date)
        text = prefix + *date + suffix;
}

} // namespace kv
