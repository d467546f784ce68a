// TTipsWin: the tip of the day.  The tips are [KVTips] "Tip0", "Tip1", ... of
// the current language file (Language\<g_LanguageName>.ini in the
// installation folder); Next and Prev step through them, wrapping to tip 0
// after the last, and the number shown last (DispTipsID) is written to
// kv.ini when the window closes.  Its labels are fixed English texts.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kv::ui {

class TTipsWin : public QDialog {
    Q_OBJECT
public:
    explicit TTipsWin(QWidget* parent = nullptr);

    void FormShow();
    void ButtNextClick();
    void ButtPrevClick();
    void Button3Click();
    void CheckShowTipsAtStartupClick();
    void FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows tip `number`; an empty (or missing) tip shows tip 0 instead and
    // the number becomes 0.  False when the language file is missing.
    bool ShowTip(int64_t number);

    QPushButton* prev_;
    QPushButton* next_;
    QPushButton* close_;
    QCheckBox* showAtStartup_;
    QPlainTextEdit* memo_;
};

} // namespace kv::ui
