/*
 * Checks that Qt's standard buttons take a locale's words while a SystemDialogTexts object lives,
 * and go back to English when it is destroyed.
 */
#include "platform/qt/system_dialog_texts.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace kv::qtp {
namespace {

// Builds a new box on each call, so the text reflects the translation in force at that moment.
QString YesText() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text();
}

TEST(SystemDialogTexts, StandardButtonsSpeakTheSystemsLanguageWhileInstalled) {
    const struct {
        const char* Locale;
        QString Yes;
    } cases[] = {
        {"fr_FR", QStringLiteral("&Oui")},
        {"zh_TW", QStringLiteral("是(&Y)")},
        {"hu_HU", QStringLiteral("&Igen")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Locale);
        {
            const SystemDialogTexts texts{QLocale(c.Locale)};
            ASSERT_TRUE(texts.Loaded());
            EXPECT_EQ(YesText(), c.Yes);
        }
        EXPECT_EQ(YesText(), QStringLiteral("&Yes"));
    }
    // The C locale has no texts to load.
    EXPECT_FALSE(SystemDialogTexts(QLocale(QLocale::C)).Loaded());
}

} // namespace
} // namespace kv::qtp
