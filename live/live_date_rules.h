// URLs built from date rules: a channel whose URL changes every day is
// recorded from its prefix, today's date (moved by a number of days) in one
// of twelve formats, and its suffix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/date_time.h"

namespace kv {

constexpr int kFirstDateRule = 1;
constexpr int kLastDateRule = 12;

// The format of date rule 1..12 ("yyyymmdd", "yyyy-mm-dd", ...); empty for
// any other number.
std::string DateRuleFormat(int rule);
// The date formatted by rule 1..12; nothing for any other number.
std::optional<std::string> FormatDateRule(int rule, plat::TDateTime date);

// The date-rule URL of the entry at `index` (1-based): an index below 1
// empties `text`; an entry whose AutoChangeURL is 0, or whose rule is not
// 1..12, leaves it as it is; otherwise it becomes the prefix, the current
// date plus the entry's offset in days formatted by its rule, and the
// suffix.
void BuildDateRuleUrl(int32_t index, std::string& text);

} // namespace kv
