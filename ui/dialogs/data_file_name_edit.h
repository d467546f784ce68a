// The file-name edit of the two data-file dialogs: a line edit with a browse
// button that offers the scriptable file-open box for task data files, and
// the rules both dialogs use to complete a typed name.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <string>

class QToolButton;

namespace kv::ui {

inline constexpr const char* kDataFileFilter = "Kestrovane Data File (*.kvt)|*.kvt";

class DataFileNameEdit : public QWidget {
    Q_OBJECT
public:
    // `name` is the objectName of the edit itself (the language lists and
    // tests find the line edit by it).
    DataFileNameEdit(const char* name, QWidget* parent);

    QLineEdit* Edit() const { return edit_; }
    std::string Text() const;
    void SetText(const std::string& text);
    // Enabled in the window colour, or disabled in the button-face colour.
    void SetActive(bool active);

private:
    void Browse();

    QLineEdit* edit_;
    QToolButton* browse_;
};

// A name without a folder part placed in the installation folder.
std::string InInstallFolder(const std::string& name);
// ".kvt" appended unless the extension already is ".kvt" in any case.
std::string WithDataFileExtension(const std::string& name);
// Points [General] DataFilename of kv.ini (created when missing) at `name`.
void WriteDataFileSetting(const std::string& name);
// A refusal of the data-file dialogs, in a message box with an OK button.
void ShowDataFileRefusal(const std::string& text);

} // namespace kv::ui
