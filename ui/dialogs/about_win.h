// TKVAboutWin: the About box: the title page with the developers' link, the
// system information memo (data file, its version, the language's font) and
// the version history.  Keeps the texts of its form.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace kv::ui {

inline constexpr const char* kProgramVersion = "5.5";

class TKVAboutWin : public QDialog {
    Q_OBJECT
public:
    explicit TKVAboutWin(QWidget* parent = nullptr);

    void FormShow();
    void DevelopTermLableClick();
    // The developers' page: [General] DevelopTermAddress of kv.ini.
    static std::string DevelopTermAddress();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabWidget* pages_;
    QWidget* titlePage_;
    QLabel* link_;
    QPlainTextEdit* info_;
    QLineEdit* version_;
};

} // namespace kv::ui
