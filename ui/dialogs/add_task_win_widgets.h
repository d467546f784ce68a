// Small pieces the task dialogs build their controls from.
#pragma once

#include <QBoxLayout>
#include <QPushButton>
#include <QString>

#include <string>
#include <utility>

namespace kv::dialogs {

// The widget with its system name as objectName.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A new label, button or check box with its caption and system name.
template <class T> T* Make(const char* name, const char* text) {
    return Named(new T(QString::fromLatin1(text)), name);
}

// A right-aligned row of an accepting and a closing button, added to
// `layout`; returns the two buttons.
std::pair<QPushButton*, QPushButton*> AddButtonRow(QBoxLayout* layout, const char* acceptName,
                                                   const char* acceptText, const char* closeName,
                                                   const char* closeText);

// A plain message box with OK (the dialog stays open behind it).
void ShowPlainMessage(const std::string& text);

} // namespace kv::dialogs
