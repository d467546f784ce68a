// The options dialog's showing: the page tree, loading every control from
// its setting, the dependent controls, the leave-clamps, the start page and
// the colour, folder and program pickers.
#include "ui/dialogs/kv_properties_win.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <functional>

#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/dialog_placement.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/options_colour_panel.h"

namespace kv::dialogs {

namespace {

// Each time the program shows the dialog, showEvent places it and FormShow rebuilds the page tree,
// loads the controls from the settings, updates dependent controls and picks the starting page. A
// tree row's position is also its index in the page stack, so these texts, OptionPage and the
// stack must keep one order. One table ties controls to the check box that governs them; another
// holds corrections applied when a spin box is left and again on OK. Controls are looked up by
// object name, so a name in either table must match a child widget of the expected type.
const TextId kPageTexts[] = {
    TextId::QTC001,       TextId::QTC003,        TextId::QTC005,       TextId::QLC917,
    TextId::QTC006,       TextId::QLC906,        TextId::ABC012,       TextId::A1LC300,
    TextId::KV30String5,  TextId::KV1171String1, TextId::KV31String40, TextId::QTC008,
    TextId::KV21String10, TextId::KV33String1,
};

// How a driver's state reaches its dependants.
enum class DependantRule {
    Enabled,       // enabled or disabled (a picker's background follows)
    Editable,      // read-only with the button-face background when off
    EditableWhite, // the same, with a white background when on
};

// The driver is looked up as a QCheckBox, so a radio button or a list cannot be one; those cases
// are written out in SyncDependentControls. Dependants may be of mixed widget types within a row.
struct Dependency {
    const char* driver;
    std::vector<const char*> dependants;
    DependantRule rule;
    bool whileUnchecked = false; // on while the driver is NOT checked
};

// Built on the first call and shared afterwards, so loading and signal connection work from the
// same rows.
const std::vector<Dependency>& Dependencies() {
    static const std::vector<Dependency> table = {
        {"CheckEnableScheStart",
         {"ScheludeWeek1", "ScheludeWeek2", "ScheludeWeek3", "ScheludeWeek4", "ScheludeWeek5",
          "ScheludeWeek6", "ScheludeWeek7", "SchedulerStartTimer"},
         DependantRule::Enabled},
        {"CheckEnableScheStop", {"SchedulerStopTimer"}, DependantRule::Enabled},
        {"LimitRetryQuan", {"MaxReConnQuan"}, DependantRule::Editable},
        {"MonitorIE", {"UseFuncKey"}, DependantRule::Enabled},
        {"DownloadFTPEntireFolder",
         {"CreateLocalFolderMode", "DeleteSubFolderAndFile"},
         DependantRule::Enabled},
        {"UseIEProxy",
         {"HttpUseIEProxy", "FtpUseIEProxy", "MMSUseIEProxy", "RtspUseIEProxy"},
         DependantRule::Enabled},
        {"VerityInSearch", {"VerityThrdQuan"}, DependantRule::Editable},
        {"CBoxAllType", {"AnalysisFileType"}, DependantRule::Editable, true},
        {"Defaultauthentication",
         {"DefaultAuthName", "DefaultAuthPassword"},
         DependantRule::Editable},
        {"LiveBroadcastProminence", {"LiveBroadcastTimeInterval"}, DependantRule::EditableWhite},
        {"Ripmp3streamtomultifiles", {"MaxRipFileSize"}, DependantRule::EditableWhite},
    };
    return table;
}

// The correction is a plain function pointer, so a lambda placed here must not capture anything.
struct LeaveClamp {
    const char* spin;
    int (*correct)(int);
};

// A correction need not be the nearest bound. MaxDownTaskQuan turns -3 into 1 and 12 into 8 but
// leaves 0 alone, DefaultZibsQuan turns 0 into 1, and a negative MMSServerPort becomes 1755.
const LeaveClamp kLeaveClamps[] = {
    {"BlockSize", [](int v) { return v <= 0 ? 1 : v; }},
    {"MinDataBlock", [](int v) { return v < 200 ? 200 : v; }},
    {"RecieveBufSize", [](int v) { return v < 500 ? 500 : v; }},
    {"ConnectTimeout", [](int v) { return v < 10 ? 10 : v; }},
    {"GetDataTimeOut", [](int v) { return v < 20 ? 20 : v; }},
    {"RetryWaitTime", [](int v) { return v < 1 ? 1 : v; }},
    {"MaxReConnQuan", [](int v) { return v < 0    ? 1
                                         : v > 99 ? 99
                                                  : v; }},
    {"MaxDownTaskQuan", [](int v) { return v < 0    ? 1
                                           : v >= 9 ? 8
                                                    : v; }},
    {"MaxFluxValue", [](int v) { return v < 1 ? 1 : v; }},
    {"VerityThrdQuan", [](int v) { return v < 0 ? 1 : v; }},
    {"MMSServerPort", [](int v) { return v < 0 ? 1755 : v; }},
    {"RTSPServerPort", [](int v) { return v < 0 ? 554 : v; }},
    {"LiveBroadcastTimeInterval", [](int v) { return v < 0 ? 1 : v; }},
    {"DefaultZibsQuan", [](int v) { return v <= 0   ? 1
                                           : v >= 9 ? 8
                                                    : v; }},
    {"SimuVerifyProxyConnections", [](int v) { return v <= 0   ? 1
                                                      : v >= 6 ? 5
                                                               : v; }},
    {"NeedReVerifyAfterhours", [](int v) { return v < 0     ? 0
                                                  : v > 100 ? 100
                                                            : v; }},
    {"MaxRipFileSize", [](int v) { return v < 500 ? 500 : v; }},
};

// Read from the application palette at each call, so a later palette change is picked up at the
// next sync.
QColor WindowColour() {
    return QApplication::palette().color(QPalette::Base);
}

QColor ButtonFaceColour() {
    return QApplication::palette().color(QPalette::Button);
}

// Works on a copy of the widget's palette and replaces only the Base role, so its other colours
// stay as they were.
void SetBackground(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, colour);
    w->setPalette(palette);
}

// The two classes share no read-only setter, hence the casts. A widget of another type passes
// through unchanged.
void SetReadOnly(QWidget* w, bool readOnly) {
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setReadOnly(readOnly);
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        spin->setReadOnly(readOnly);
}

void ApplyDependant(QWidget* w, bool on, DependantRule rule) {
    switch (rule) {
    case DependantRule::Enabled:
        w->setEnabled(on);
        // QTimeEdit and QDateEdit both derive from QDateTimeEdit, so the schedule pickers get the
        // background change while check boxes under the same rule do not.
        if (qobject_cast<QDateTimeEdit*>(w) != nullptr)
            SetBackground(w, on ? WindowColour() : ButtonFaceColour());
        break;
    case DependantRule::Editable:
    case DependantRule::EditableWhite:
        // Read-only rather than disabled: the text can still be selected and copied, and the
        // background shows that it is off.
        SetReadOnly(w, !on);
        SetBackground(w, !on                                    ? ButtonFaceColour()
                         : rule == DependantRule::EditableWhite ? QColor(Qt::white)
                                                                : WindowColour());
        break;
    }
}

// "hhmmss" as a time, "yyyymmdd" as a date; nullopt when it does not read.
std::optional<plat::TDateTime> StoredTime(const std::string& text) {
    // "083000" becomes "08:30:00". The size tests matter because substr throws when its start lies
    // beyond the end, as it would for a one-character text.
    const std::string joined = text.substr(0, 2) + ":" +
                               (text.size() > 2 ? text.substr(2, 2) : "") + ":" +
                               (text.size() > 4 ? text.substr(4, 2) : "");
    plat::TDateTime value;
    if (!plat::TryParseDateTime(joined, "hh:nn:ss", value))
        return std::nullopt;
    return value;
}

std::optional<plat::TDateTime> StoredDate(const std::string& text) {
    // "20240315" becomes "2024-03-15". The same size guards keep a short text from throwing, and
    // the parser then decides whether the result is a date.
    const std::string joined = text.substr(0, 4) + "-" +
                               (text.size() > 4 ? text.substr(4, 2) : "") + "-" +
                               (text.size() > 6 ? text.substr(6, 2) : "");
    plat::TDateTime value;
    if (!plat::TryParseDateTime(joined, "yyyy-mm-dd", value))
        return std::nullopt;
    return value;
}

// Keeps hours, minutes and seconds only; the date part is dropped, so the current moment can serve
// as a fallback time.
QTime ToQTime(plat::TDateTime value) {
    const plat::DateTimeParts p = plat::DecodeDateTime(value);
    return QTime(p.hour, p.minute, p.second);
}

QDate ToQDate(plat::TDateTime value) {
    const plat::DateTimeParts p = plat::DecodeDateTime(value);
    return QDate(p.year, p.month, p.day);
}

// A stored colour name as a colour; blue when the name is not known.
uint32_t StoredColour(const std::string& name) {
    // The fallback has blue in the third byte and red in the lowest, and is the same one OK passes
    // on for the flux chart colours.
    return qtp::ColourFromText(name).value_or(0x00FF0000u);
}

} // namespace

void TKVPropertiesWin::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading then would throw away edits not yet confirmed, so only a show made by
    // the program loads the form.
    if (!event->spontaneous()) {
        if (const QScreen* shown = screen())
            qtp::PlaceCentred(*this, shown->availableGeometry(), shown->availableGeometry(),
                              parentWidget());
        FormShow();
    }
    QDialog::showEvent(event);
}

// Accepting and rejecting both end here. Clearing the request keeps a program-path opening from
// steering the next plain one.
void TKVPropertiesWin::done(int result) {
    StartPageRequest = 0;
    QDialog::done(result);
}

void TKVPropertiesWin::FormShow() {
    i18nqt::ApplyLanguageToForm("KVPropertiesWin");
    {
        // Signals are held back while the tree is emptied and refilled, so no handler sees a
        // half-built list. The blocker ends with this scope, before a row is selected.
        const QSignalBlocker block(optionTree_);
        optionTree_->clear();
        for (TextId id : kPageTexts)
            optionTree_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(Text(id))}));
    }
    optionTree_->setCurrentItem(optionTree_->topLevelItem(0));
    // Called directly so the title and page suit the first row whether or not selecting it sent a
    // signal.
    OptionTreeChange();
    saveGauge_->hide();
    LoadControls();
    // Must follow LoadControls, since it reads the check boxes just set. Toggle signals alone
    // would not do: a box whose loaded state equals its old one sends none.
    SyncDependentControls();
    ChooseStartPage();
    FillSiteManagerTree();
}

void TKVPropertiesWin::OptionTreeChange() {
    QTreeWidgetItem* item = optionTree_->currentItem();
    // There is no current item while the tree is empty, and so nothing to show.
    if (item == nullptr)
        return;
    optionTitle_->setText(QStringLiteral("    ") + item->text(0).trimmed());
    pages_->setCurrentIndex(optionTree_->indexOfTopLevelItem(item));
}

// The font name and size are not taken from the key table, so they are loaded separately after it.
void TKVPropertiesWin::LoadControls() {
    for (const OptionKey& key : OptionKeys())
        LoadControl(key);
    auto* fontName = Control<QFontComboBox>("fontname");
    if (!g_LanguageFont.empty())
        fontName->setCurrentFont(QFont(QString::fromStdString(g_LanguageFont)));
    // With no language font the combo still shows one; unless the user
    // picks another, the language keeps naming none.
    fontShownWithoutName_ = g_LanguageFont.empty() ? fontName->currentFont().family() : QString();
    Control<QSpinBox>("fontsize")->setValue(g_LanguageFontSize);
}

// The counterpart of ControlValue: a form handled here must be read back there in the same way, or
// OK would change a setting nobody touched.
void TKVPropertiesWin::LoadControl(const OptionKey& key) {
    const PageValue shown = ShownValue(key);
    switch (key.form) {
    case OptionForm::Decimal:
    case OptionForm::KiloBytes:
        Control<QSpinBox>(key.control)->setValue(shown.number);
        break;
    case OptionForm::Flag:
        Control<QCheckBox>(key.control)->setChecked(shown.number != 0);
        break;
    case OptionForm::Index: {
        auto* list = Control<QComboBox>(key.control);
        // A number outside the list shows entry 1: a stored 7 in a list of three selects the
        // second entry, and OK then stores 1. The test also avoids index -1, which would leave the
        // list with no selection.
        list->setCurrentIndex(shown.number >= 0 && shown.number < list->count() ? shown.number : 1);
        break;
    }
    case OptionForm::DownloadPlan: {
        // Any number other than 0 or 1 selects the third button, which reads back as 2.
        const char* radio = shown.number == 0   ? "RButDefaultDown1"
                            : shown.number == 1 ? "RButDefaultDown2"
                                                : "RButDefaultDown3";
        Control<QRadioButton>(radio)->setChecked(true);
        break;
    }
    case OptionForm::Trimmed:
    case OptionForm::AsTyped:
    case OptionForm::Path:
    case OptionForm::Folder:
    case OptionForm::Password:
        if (auto* combo = Control<QComboBox>(key.control))
            combo->setEditText(QString::fromStdString(shown.text));
        else
            Control<QLineEdit>(key.control)->setText(QString::fromStdString(shown.text));
        break;
    case OptionForm::Colour:
        Control<ColourPanel>(key.control)->SetColour(StoredColour(shown.text));
        break;
    case OptionForm::Hhmmss:
        // Text that does not parse shows the current time, and OK then stores that time.
        Control<QTimeEdit>(key.control)
            ->setTime(ToQTime(StoredTime(shown.text).value_or(plat::Now())));
        break;
    case OptionForm::Yyyymmdd:
        Control<QDateEdit>(key.control)
            ->setDate(ToQDate(StoredDate(shown.text).value_or(plat::Now())));
        break;
    }
}

// Recomputes every dependant from the present state of its driver, so it can be run at any moment
// and repeated without harm. It changes only how controls look and respond, not their values.
void TKVPropertiesWin::SyncDependentControls() {
    for (const Dependency& d : Dependencies()) {
        // The inequality flips the state for inverted rows. With CBoxAllType checked, true != true
        // is false, so AnalysisFileType becomes read-only; with an ordinary driver checked, true
        // != false is true.
        const bool on = Control<QCheckBox>(d.driver)->isChecked() != d.whileUnchecked;
        for (const char* name : d.dependants)
            ApplyDependant(Control<QWidget>(name), on, d.rule);
    }
    // Only the first entry of the agent list leaves the agent text open for typing.
    ApplyDependant(Control<QWidget>("UserDefineAgent"),
                   Control<QComboBox>("AgentList")->currentIndex() == 0, DependantRule::Editable);
    // The date and time pickers belong to the third download plan alone, so they follow that one
    // radio button.
    const bool scheduled = Control<QRadioButton>("RButDefaultDown3")->isChecked();
    for (const char* name : {"DefaultPlanDownDate", "DefaultPlanDownTime"})
        ApplyDependant(Control<QWidget>(name), scheduled, DependantRule::Enabled);
    const bool lbProxy = Control<QCheckBox>("LBUseProxyServer")->isChecked();
    for (const char* name : {"LBProxyServer", "LBProxyPort"})
        ApplyDependant(Control<QWidget>(name), lbProxy, DependantRule::Editable);
}

// Each signal runs the full sync rather than updating one row. The controls must already exist,
// and a second call would add duplicate connections.
void TKVPropertiesWin::ConnectDependentControls() {
    auto sync = [this] { SyncDependentControls(); };
    for (const Dependency& d : Dependencies())
        connect(Control<QCheckBox>(d.driver), &QCheckBox::toggled, this, sync);
    for (const char* check : {"LBUseProxyServer", "LBUseMultiProxyServer"})
        connect(Control<QCheckBox>(check), &QCheckBox::toggled, this, sync);
    // Switching plans toggles two buttons, so the sync runs twice; the last run sees the final
    // state.
    for (const char* radio : {"RButDefaultDown1", "RButDefaultDown2", "RButDefaultDown3"})
        connect(Control<QRadioButton>(radio), &QRadioButton::toggled, this, sync);
    connect(Control<QComboBox>("AgentList"), &QComboBox::currentIndexChanged, this, sync);
}

// Corrections wait for editingFinished because a value still being typed may be too small: the "2"
// on the way to 250 in MinDataBlock would otherwise jump to 200 at once.
void TKVPropertiesWin::ConnectLeaveClamps() {
    for (const LeaveClamp& c : kLeaveClamps) {
        // The lambda keeps this pointer for the life of the connection, which holds because it
        // points to a string literal in a static table.
        const char* name = c.spin;
        connect(Control<QSpinBox>(name), &QSpinBox::editingFinished, this,
                [this, name] { ClampSpin(name); });
    }
}

// A name with no row in the table is left as it is, which lets OK pass every spin box through
// here. A ConnectTimeout of 5 becomes 10, while 30 stays 30.
void TKVPropertiesWin::ClampSpin(const char* name) {
    for (const LeaveClamp& c : kLeaveClamps) {
        if (std::strcmp(c.spin, name) != 0)
            continue;
        auto* spin = Control<QSpinBox>(name);
        spin->setValue(c.correct(spin->value()));
    }
}

// The main window's view suggests a page, but a program-path request overrides it: with the proxy
// view open and request 22, Program Locations is shown with the focus in Mmsplayerprogram.
void TKVPropertiesWin::ChooseStartPage() {
    OptionPage page = OptionPage::General;
    switch (g_CurrentView.load()) {
    case kViewProxy:
        page = OptionPage::ProxyServer;
        break;
    case kViewAnalysis:
        page = OptionPage::Analysis;
        break;
    case kViewSearchEngine:
        page = OptionPage::SearchEngine;
        break;
    default:
        break;
    }
    const char* focus = nullptr;
    switch (StartPageRequest) {
    case 20:
    case 25:
        focus = "ScanProgram";
        break;
    case 21:
        focus = "Viewerprogram";
        break;
    case 22:
        focus = "Mmsplayerprogram";
        break;
    case 23:
        focus = "Realplayerprogram";
        break;
    case 24:
        focus = "Pictureviewerprogram";
        break;
    default:
        break;
    }
    if (focus != nullptr)
        page = OptionPage::ProgramLocations;
    // The enum value is used as the row number; ProgramLocations is 9, the tenth row.
    optionTree_->setCurrentItem(optionTree_->topLevelItem(static_cast<int>(page)));
    if (focus != nullptr)
        Control<QWidget>(focus)->setFocus();
}

// No choice leaves the panel as it was. The setting itself changes only when OK reads the panel.
void TKVPropertiesWin::PickColour(ColourPanel* panel) {
    const std::optional<uint32_t> chosen = qtp::Dialogs().files.ChooseColour(panel->Colour());
    if (chosen)
        panel->SetColour(*chosen);
}

void TKVPropertiesWin::SelectDownloadFolder() {
    auto* edit = Control<QLineEdit>("DefaultDownToPath");
    const std::string typed = edit->text().toStdString();
    // A blank field starts the chooser from the stored setting instead; otherwise the text typed
    // so far is used, even if not yet saved.
    const std::string start = plat::Trim(typed).empty() ? DefaultDownToPath.Get() : typed;
    std::optional<std::string> folder =
        qtp::Dialogs().files.ChooseFolder("Select Directory", start);
    if (!folder)
        return;
    // "D:\Files" becomes "D:\Files\", while a path already ending in either slash is kept.
    // Emptiness is tested first because back() is undefined on an empty string.
    if (folder->empty() || (folder->back() != '\\' && folder->back() != '/'))
        *folder += "\\";
    edit->setText(QString::fromStdString(*folder));
}

// Opens in the folder of the path now in the field and replaces the whole text with the chosen
// file; without a choice the field keeps its text.
void TKVPropertiesWin::BrowseProgram(QLineEdit* edit) {
    const std::string current = plat::Trim(edit->text().toStdString());
    const std::optional<std::string> file =
        qtp::Dialogs().files.OpenFile("", plat::ExtractFilePath(current), "");
    if (file)
        edit->setText(QString::fromStdString(*file));
}

} // namespace kv::dialogs
