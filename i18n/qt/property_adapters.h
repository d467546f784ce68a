// Writing one property of one control: what a caption, hint, column, item
// or node is for each kind of Qt control.
//
// Captions keep "&" as the accelerator mark on buttons, menus, menu items,
// group boxes and tabs, and on labels that have a buddy; other labels show
// the text without its accelerator marks ("&&" shows as "&").
#pragma once

#include <QFont>
#include <QObject>
#include <QWidget>

#include <string>

#include "i18n/qt/assignment.h"

namespace kv::i18nqt {

// The control of `form` whose objectName is `name` (the form itself for "");
// widgets, actions and menus are searched, other windows held by the form
// (dialogs, main windows) are not.  nullptr when there is none.
QObject* FindControl(QWidget* form, const std::string& name);

// Carries out one assignment on its control (found with FindControl):
// the text from the text table, fonts from the loaded language's face name
// and size.  False, with the reason in *why, when the control has no such
// property or no such column, item or node.
bool ApplyAssignment(QObject* control, const Assignment& assignment, std::string* why);

// The language's face name (empty keeps the face) and size in points (0 the
// platform's default size) on `font`.
QFont LanguageFont(QFont font, const std::string& face, int size);

// "&File" -> "File", "Save && exit" -> "Save & exit".
std::string StripAccelerators(const std::string& text);

// Whether the control shows a text a language would set (buttons, labels,
// group boxes, actions, menus, tab pages, lists with headers).
bool ShowsText(const QObject* control);

} // namespace kv::i18nqt
