// Dialog services for tests (in kv_qt_test_main): every call is recorded,
// and each answer comes from the test's queue for that kind of dialog.  A
// call with no answer queued fails the test and answers Cancel (No for a
// Yes/No box) or nothing; answers left unused when the object goes fail it
// too.  The clipboard is a plain text held here; the shell opener records
// and answers true.
//
//     kv::qtp::ScopedScriptedDialogs dialogs;
//     dialogs.AnswerBox(kv::qtp::MsgResult::Yes);
//     ... the code under test asks ...
//     EXPECT_EQ(dialogs.Calls().at(0).text, "Delete the task?");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/dialog_services.h"

namespace kv::qtp {

enum class DialogKind {
    MessageBox,
    OpenFile,
    SaveFile,
    ChooseFolder,
    ChooseColour,
    GetClipboard,
    SetClipboard,
    OpenShellFile,
    OpenShellFolder,
    OpenWebAddress,
};

struct DialogCall {
    DialogKind kind = DialogKind::MessageBox;
    std::string text;    // box text, clipboard text, opened path or address
    std::string caption; // box or dialog caption
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    std::string folder;
    std::string name;
    std::string filter;
    uint32_t colour = 0;
};

class ScriptedDialogServices {
public:
    ScriptedDialogServices();
    virtual ~ScriptedDialogServices();
    ScriptedDialogServices(const ScriptedDialogServices&) = delete;
    ScriptedDialogServices& operator=(const ScriptedDialogServices&) = delete;

    DialogServices& Services() { return services_; }

    // Queued answers, used in order.  A function answer runs while the box
    // "is shown", so a test can look at the windows at that moment.
    void AnswerBox(MsgResult result);
    void AnswerBox(std::function<MsgResult(const DialogCall&)> answer);
    void AnswerOpenFile(std::optional<std::string> path);
    void AnswerSaveFile(std::optional<std::string> path);
    void AnswerFolder(std::optional<std::string> path);
    void AnswerColour(std::optional<uint32_t> colour);

    void SetClipboardText(std::string text) { clipboard_text_ = std::move(text); }
    const std::string& ClipboardText() const { return clipboard_text_; }

    const std::vector<DialogCall>& Calls() const { return calls_; }
    // The recorded calls of one kind, in order.
    std::vector<DialogCall> CallsOf(DialogKind kind) const;
    // The texts of every message box shown, in order.
    std::vector<std::string> BoxTexts() const;
    void ClearCalls() { calls_.clear(); }

private:
    class Boxes;
    class Files;
    class HeldClipboard;
    class Shell;
    friend class Boxes;
    friend class Files;
    friend class HeldClipboard;
    friend class Shell;

    std::optional<std::string> TakePath(std::deque<std::optional<std::string>>& answers,
                                        const DialogCall& call);

    std::vector<DialogCall> calls_;
    std::deque<std::function<MsgResult(const DialogCall&)>> box_answers_;
    std::deque<std::optional<std::string>> open_answers_;
    std::deque<std::optional<std::string>> save_answers_;
    std::deque<std::optional<std::string>> folder_answers_;
    std::deque<std::optional<uint32_t>> colour_answers_;
    std::string clipboard_text_;

    std::unique_ptr<Boxes> boxes_;
    std::unique_ptr<Files> files_;
    std::unique_ptr<HeldClipboard> clipboard_;
    std::unique_ptr<Shell> shell_;
    DialogServices services_;
};

// Installs itself as the dialog services for its lifetime and puts the
// previous set back when it goes.
class ScopedScriptedDialogs : public ScriptedDialogServices {
public:
    ScopedScriptedDialogs() : previous_(SetDialogServices(&Services())) {}
    ~ScopedScriptedDialogs() override { SetDialogServices(previous_); }

private:
    DialogServices* previous_;
};

} // namespace kv::qtp
