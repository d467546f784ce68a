// The language lists of the add-task dialog, the multiple-URL input and the
// URL series: which control shows which text of the text table.
#pragma once

#include <vector>

#include "i18n/qt/assignment.h"

namespace kv::dialogs {

std::vector<i18nqt::Assignment> AddDownTaskWinTexts();
std::vector<i18nqt::Assignment> AddMultiURLsWinTexts();
std::vector<i18nqt::Assignment> AddPatchTasksWinTexts();

} // namespace kv::dialogs
