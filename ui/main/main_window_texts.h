// The main window's language list "SurnakelMain".
#pragma once

#include <vector>

#include "i18n/qt/assignment.h"

namespace kv::ui {

// The list as it stands with the current column settings.
std::vector<i18nqt::Assignment> SurnakelMainTexts();
// Registers it (built anew at every apply) under "SurnakelMain".
void RegisterSurnakelMainTexts();

} // namespace kv::ui
