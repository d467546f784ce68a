// Qt's own texts (the standard buttons of message boxes, the file and colour
// dialogs) in the system's language, as the system's own dialogs show
// theirs whatever language the program's windows are in.  English where Qt
// has no translation for the language or none is installed.
#pragma once

#include <QLocale>
#include <QTranslator>

namespace kv::qtp {

// Installed for the application while the object lives.
class SystemDialogTexts {
public:
    explicit SystemDialogTexts(const QLocale& locale = QLocale::system());
    ~SystemDialogTexts();
    SystemDialogTexts(const SystemDialogTexts&) = delete;
    SystemDialogTexts& operator=(const SystemDialogTexts&) = delete;

    // Whether a translation for the locale was found.
    bool Loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

} // namespace kv::qtp
