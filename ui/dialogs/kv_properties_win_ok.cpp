// The options dialog's OK: every page value into its setting and its key of
// "kv.ini", in the order of the key table, then the changes that take effect
// at once.
#include "ui/dialogs/kv_properties_win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/category_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/language_file.h"
#include "platform/ini_file.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/options_colour_panel.h"
#include "ui/dialogs/options_hooks.h"

namespace kv::dialogs {

namespace {

// Pressing OK walks the option-key table once: ControlValue reads a key's control, StoreOption
// puts the value into its setting and may return the text to write to "kv.ini". Settings change
// even when the file is absent; only the writing is skipped. Steps hooked onto particular keys
// depend on the table's order, because they use what has or has not been assigned by then. Hooks,
// messages and the final accept follow once the loop is done.
bool Is(const OptionKey& key, const char* name) {
    return std::strcmp(key.key, name) == 0;
}

// Calling an empty std::function throws, so a hook that was not installed is skipped here.
void CallHook(const std::function<void()>& hook) {
    if (hook)
        hook();
}

} // namespace

// Fills either the number or the text of the result, according to the key's form. Kilobyte values
// leave as the plain spin number; no scaling happens here.
PageValue TKVPropertiesWin::ControlValue(const OptionKey& key) const {
    PageValue v;
    switch (key.form) {
    case OptionForm::Decimal:
    case OptionForm::KiloBytes:
        v.number = Control<QSpinBox>(key.control)->value();
        break;
    case OptionForm::Flag:
        v.number = Control<QCheckBox>(key.control)->isChecked() ? 1 : 0;
        break;
    case OptionForm::Index:
        v.number = Control<QComboBox>(key.control)->currentIndex();
        break;
    // The three radio buttons are one value, so key.control is not used: first gives 0, second 1,
    // otherwise 2, matching what LoadControl selects.
    case OptionForm::DownloadPlan:
        v.number = Control<QRadioButton>("RButDefaultDown1")->isChecked()   ? 0
                   : Control<QRadioButton>("RButDefaultDown2")->isChecked() ? 1
                                                                            : 2;
        break;
    case OptionForm::Trimmed:
    case OptionForm::AsTyped:
    case OptionForm::Path:
    case OptionForm::Folder:
    case OptionForm::Password:
        // Text keys may sit in a combo box or a line edit. The typed lookup returns null when the
        // named child is no combo, which selects the other branch.
        if (auto* combo = Control<QComboBox>(key.control))
            v.text = combo->currentText().toStdString();
        else
            v.text = Control<QLineEdit>(key.control)->text().toStdString();
        break;
    case OptionForm::Colour:
        v.text = qtp::ColourToText(Control<ColourPanel>(key.control)->Colour());
        break;
    case OptionForm::Hhmmss:
        v.text = Control<QTimeEdit>(key.control)
                     ->time()
                     .toString(QStringLiteral("HHmmss"))
                     .toStdString();
        break;
    case OptionForm::Yyyymmdd:
        v.text = Control<QDateEdit>(key.control)
                     ->date()
                     .toString(QStringLiteral("yyyyMMdd"))
                     .toStdString();
        break;
    }
    return v;
}

void TKVPropertiesWin::ButtOKClick() {
    // A value confirmed with Enter, without leaving its field, is corrected
    // as leaving it would have.
    for (QSpinBox* spin : findChildren<QSpinBox*>())
        ClampSpin(spin->objectName().toLatin1().constData());

    // Disabled while storing so a second press cannot start another pass; enabled again below
    // because the same dialog instance is reused.
    buttOK_->setEnabled(false);
    // Must be read before the loop, which overwrites MaxDownTaskQuan; the comparison near the end
    // needs the old limit.
    PrevMaxDownTaskQuan = MaxDownTaskQuan;
    saveGauge_->show();

    const plat::TIniFile settingsFile(g_InstallDir + "\\kv.ini");
    std::optional<plat::TIniFile> ini;
    if (settingsFile.Exists())
        ini.emplace(settingsFile);
    bool passwordKept = true;

    std::vector<std::pair<const OptionKey*, std::string>>
        pending; // keys of a section assigned first
    // Without an ini file the texts are dropped, but the list is still emptied for the next
    // section.
    auto flush = [&] {
        for (const auto& [key, text] : pending)
            if (ini)
                ini->WriteString(key->section, key->key, text);
        pending.clear();
    };
    const std::span<const OptionKey> keys = OptionKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const OptionKey& key = keys[i];
        if (Is(key, "MaxDownTaskQuan"))
            g_AllocateInSteps = 1;
        std::optional<std::string> text = StoreOption(key, ControlValue(key));
        if (Is(key, "DefaultCategoryTree"))
            AddDefaultCategoryIfUnknown(DefaultDownToPath.Get()); // assigned after this key
        if (Is(key, "DefaultAuthPassword") && !text)
            passwordKept = false;
        if (Is(key, "AnalysisDownloadAtOnce") && GetOptionsHooks().setAnalysisDownloadAtOnce)
            GetOptionsHooks().setAnalysisDownloadAtOnce(AnalysisDownloadAtOnce == 1);
        if (text)
            pending.emplace_back(&key, std::move(*text));
        // Relies on a section's keys standing together in the table. In an assign-first section of
        // three keys, the first two are held and the third writes all three; in other sections
        // each key is written at once.
        const bool sectionGoesOn =
            i + 1 < keys.size() && std::strcmp(keys[i + 1].section, key.section) == 0;
        if (!AssignsSectionFirst(key.section) || !sectionGoesOn)
            flush();
        if (Is(key, "RtspProtocolColor"))
            StoreFont();
    }

    OptionsHooks& hooks = GetOptionsHooks();
    if (hooks.setFloatWinColours)
        hooks.setFloatWinColours(qtp::ColourFromText(FluxChartBack).value_or(0x00FF0000u),
                                 qtp::ColourFromText(FluxChartRate).value_or(0x00FF0000u));
    CallHook(hooks.optionsChanged);
    ini.reset();
    buttOK_->setEnabled(true);
    if (!passwordKept && settingsFile.Exists())
        qtp::Dialogs().boxes.Show(
            "The default password could not be protected, so it was not saved in kv.ini.", "",
            qtp::MsgButtons::Ok, qtp::MsgIcon::Warning);
    CallHook(hooks.importIEProxy);
    // Raising the limit from 3 to 5 with 3 tasks running posts the message; changing it to 2 does
    // not, as no slot is free.
    if (MaxDownTaskQuan != PrevMaxDownTaskQuan && MaxDownTaskQuan > g_RunningTaskQuan)
        GetWindowServices().PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
    saveGauge_->hide();
    GetWindowServices().RepaintCategoryTree();
    accept();
}

// The language font in force takes the page's choice; no key keeps it.
void TKVPropertiesWin::StoreFont() {
    // If the combo showed "Sans" only because no font was named, leaving it there keeps the name
    // empty; another family is stored. The size is stored either way.
    const QString family = Control<QFontComboBox>("fontname")->currentFont().family();
    if (fontShownWithoutName_.isEmpty() || family != fontShownWithoutName_)
        g_LanguageFont = family.toStdString();
    g_LanguageFontSize = Control<QSpinBox>("fontsize")->value();
}

// Compares keys without regard to case and only among folder categories, so "Music" matches
// "MUSIC". A new category takes the download folder in force before this OK.
void TKVPropertiesWin::AddDefaultCategoryIfUnknown(const std::string& previousFolder) {
    const std::string wanted = plat::UpperCase(DefaultCategoryTree.Get());
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVFileCategory& c = g_FileCategory.At(n);
        if (c.Kind == CATEGORY_KIND_FOLDER && plat::UpperCase(c.Key) == wanted)
            return;
    }
    KVFileCategory category;
    category.Name = category.Key = DefaultCategoryTree.Get();
    category.Kind = CATEGORY_KIND_FOLDER;
    category.Folder = previousFolder;
    // Zero means nothing was appended, so no tree node is made for it.
    if (g_FileCategory.Append(category) == 0)
        return;
    if (GetOptionsHooks().addDownloadedCategoryNode)
        GetOptionsHooks().addDownloadedCategoryNode(category.Key, category.Name);
}

} // namespace kv::dialogs
