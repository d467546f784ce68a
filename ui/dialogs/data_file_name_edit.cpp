/*
 * Pairs a line edit with a browse button and holds the rules that turn a typed name into a full
 * data file path. Browse writes its result through SetText, so callers read typed and browsed
 * names alike through Text. The free functions complete names, store the chosen one in kv.ini and
 * show refusals.
 */
#include "ui/dialogs/data_file_name_edit.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QStyle>
#include <QToolButton>

#include "core/task_table.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"

namespace kv::ui {

DataFileNameEdit::DataFileNameEdit(const char* name, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), browse_(new QToolButton(this)) {
    edit_->setObjectName(QString::fromLatin1(name));
    // The button's name derives from the edit's: "DataFileName" gives "DataFileNameBrowse".
    browse_->setObjectName(QString::fromLatin1(name) + QStringLiteral("Browse"));
    browse_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_, 1);
    layout->addWidget(browse_);
    connect(browse_, &QToolButton::clicked, this, &DataFileNameEdit::Browse);
}

std::string DataFileNameEdit::Text() const {
    return edit_->text().toStdString();
}

void DataFileNameEdit::SetText(const std::string& text) {
    edit_->setText(QString::fromStdString(text));
}

void DataFileNameEdit::SetActive(bool active) {
    edit_->setEnabled(active);
    browse_->setEnabled(active);
    // Starts from a default palette, so activating the edit again drops the button-face colour.
    QPalette palette;
    if (!active)
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit_->setPalette(palette);
}

void DataFileNameEdit::Browse() {
    const std::string current = Text();
    // The box opens in the folder of the current name, or in the installation folder when the edit
    // is empty.
    const std::string folder = current.empty() ? g_InstallDir : plat::ExtractFileDir(current);
    std::optional<std::string> chosen = qtp::Dialogs().files.OpenFile("", folder, kDataFileFilter);
    if (!chosen)
        return;
    // A chosen "old" becomes "old.kvt", while "old.dat" keeps its extension.
    if (plat::ExtractFileExt(*chosen).empty())
        *chosen += ".kvt";
    SetText(*chosen);
}

std::string InInstallFolder(const std::string& name) {
    if (!plat::ExtractFilePath(name).empty())
        return name;
    return g_InstallDir + "\\" + name;
}

// "a.KVT" comes back unchanged, but "a.txt" becomes "a.txt.kvt": a different extension is kept,
// not replaced.
std::string WithDataFileExtension(const std::string& name) {
    if (plat::LowerCase(plat::ExtractFileExt(name)) == ".kvt")
        return name;
    return name + ".kvt";
}

void WriteDataFileSetting(const std::string& name) {
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    ini.WriteString("General", "DataFilename", name);
}

void ShowDataFileRefusal(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Warning);
}

} // namespace kv::ui
