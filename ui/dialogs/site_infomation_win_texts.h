// The language list of a dialog (its form's assignments, in order).
#pragma once

#include <vector>

#include "i18n/qt/assignment.h"

namespace kv::dialogs {

std::vector<i18nqt::Assignment> SiteInfomationWinTexts();

} // namespace kv::dialogs
