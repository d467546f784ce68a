/*
 * Loads Qt's own translation for a locale and installs it until destruction, which needs the
 * application object to exist first; without a match nothing is installed or removed.
 */
#include "platform/qt/system_dialog_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kv::qtp {

SystemDialogTexts::SystemDialogTexts(const QLocale& locale) {
    loaded_ = translator_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded_)
        QCoreApplication::installTranslator(&translator_);
}

SystemDialogTexts::~SystemDialogTexts() {
    if (loaded_)
        QCoreApplication::removeTranslator(&translator_);
}

} // namespace kv::qtp
