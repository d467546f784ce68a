// Applying the loaded language to a window by its form name.
//
// Each window's list of assignments is registered under its form name, from
// the window's own source file (the call must be in a file the program
// links, so a registration standing alone in a static library's file is not
// enough: call it from the window's constructor, or keep the list in the
// window's source file):
//
//     RegisterFormAssignments("AddDownTaskWin", AddTaskWinTexts());
//
// ApplyLanguageToForm(name), on the user-interface thread, finds the live
// window registered under the name (i18n/qt/form_registry.h) and
//   1. sets its font: the character set from g_LanguageCharset when that is
//      an integer text, else 1 (kept in the window's "kvCharset" property,
//      read with FormCharset); the face g_LanguageFont (empty keeps the
//      face); the size g_LanguageFontSize points (0 the platform's default);
//   2. carries out its assignments in order; the first that fails (a control
//      that does not exist, a property or a column it does not have) ends the
//      list silently, and what was already set stays.
// A name without a registered list or without a live window changes nothing.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "i18n/qt/assignment.h"

namespace kv::i18nqt {

// Replaces the list of the name; returns true, so a source file may write
// `const bool registered = RegisterFormAssignments(...);`.
bool RegisterFormAssignments(const std::string& name, std::vector<Assignment> list);
// A list built anew at every apply (for lists that depend on settings, such
// as columns chosen by id).
bool RegisterFormAssignments(const std::string& name,
                             std::function<std::vector<Assignment>()> build);
bool HasFormAssignments(const std::string& name);

void ApplyLanguageToForm(const std::string& name);

// The character set the language rule gave the window (1 before any apply).
int FormCharset(const QWidget* form);

// ApplyLanguageToForm, reporting what happened (tests).
struct FormAudit {
    bool applied = false;                  // the name has a list and a live window
    std::optional<size_t> failed;          // position of the assignment that ended the list
    std::string failure;                   // "Hint of DownButFind: has no hint"
    std::vector<std::string> not_assigned; // controls showing a text that no assignment names
};
FormAudit AuditForm(const std::string& name);

} // namespace kv::i18nqt
