/*
 * Plays the dialog services from queues that a test fills. A box, file, folder or colour request
 * is recorded first and then takes the front answer of its own queue; an empty queue fails the
 * test but still returns a declining answer, so the code under test can go on. Clipboard and shell
 * requests are recorded and need no queued answer. The nested classes keep no state beyond a
 * reference to their owner, whose queues and call list they use, so they must not outlive it.
 */
#include "platform/qt/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace kv::qtp {
namespace {

DialogCall TextCall(DialogKind kind, const std::string& text) {
    DialogCall call;
    call.kind = kind;
    call.text = text;
    return call;
}

} // namespace

class ScriptedDialogServices::Boxes : public MessageBoxes {
public:
    explicit Boxes(ScriptedDialogServices& owner) : owner_(owner) {}
    MsgResult Show(const std::string& text, const std::string& caption, MsgButtons buttons,
                   MsgIcon icon) override {
        DialogCall call;
        call.kind = DialogKind::MessageBox;
        call.text = text;
        call.caption = caption;
        call.buttons = buttons;
        call.icon = icon;
        // Recorded before the answer runs, so a function answer already finds this box at the end
        // of Calls().
        owner_.calls_.push_back(call);
        if (owner_.box_answers_.empty()) {
            ADD_FAILURE() << "unexpected message box: \"" << text << "\"";
            // An Ok box gets Cancel as well, the same as closing it without a button.
            return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
        }
        // Taken off the queue before it runs, because the answer may lead to another box, which
        // must get the next answer and not this one again.
        auto answer = std::move(owner_.box_answers_.front());
        owner_.box_answers_.pop_front();
        // The local copy is passed, not the entry in calls_, since a nested box may make that
        // vector grow and move its entries.
        return answer(call);
    }

private:
    ScriptedDialogServices& owner_;
};

class ScriptedDialogServices::Files : public FileDialogs {
public:
    explicit Files(ScriptedDialogServices& owner) : owner_(owner) {}
    std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                        const std::string& filter) override {
        // Each kind of dialog has its own queue, so an answer meant for saving cannot reach an
        // open dialog; the order between kinds shows only in Calls().
        return owner_.TakePath(owner_.open_answers_,
                               Call(DialogKind::OpenFile, caption, folder, "", filter));
    }
    std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder,
                                        const std::string& name,
                                        const std::string& filter) override {
        return owner_.TakePath(owner_.save_answers_,
                               Call(DialogKind::SaveFile, caption, folder, name, filter));
    }
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string& folder) override {
        return owner_.TakePath(owner_.folder_answers_,
                               Call(DialogKind::ChooseFolder, caption, folder, "", ""));
    }
    std::optional<uint32_t> ChooseColour(uint32_t bgr_colour) override {
        DialogCall call;
        call.kind = DialogKind::ChooseColour;
        // This is the colour the caller offered; the one the test chose is only returned, not
        // recorded.
        call.colour = bgr_colour;
        owner_.calls_.push_back(call);
        if (owner_.colour_answers_.empty()) {
            ADD_FAILURE() << "unexpected colour dialog";
            return std::nullopt;
        }
        auto answer = owner_.colour_answers_.front();
        owner_.colour_answers_.pop_front();
        return answer;
    }

private:
    static DialogCall Call(DialogKind kind, const std::string& caption, const std::string& folder,
                           const std::string& name, const std::string& filter) {
        DialogCall call;
        call.kind = kind;
        call.caption = caption;
        call.folder = folder;
        call.name = name;
        call.filter = filter;
        return call;
    }
    ScriptedDialogServices& owner_;
};

class ScriptedDialogServices::HeldClipboard : public Clipboard {
public:
    explicit HeldClipboard(ScriptedDialogServices& owner) : owner_(owner) {}
    std::string GetText() override {
        // The record holds the text handed out, so a later SetText does not change what this read
        // is seen to have returned.
        owner_.calls_.push_back(TextCall(DialogKind::GetClipboard, owner_.clipboard_text_));
        return owner_.clipboard_text_;
    }
    void SetText(const std::string& text) override {
        owner_.calls_.push_back(TextCall(DialogKind::SetClipboard, text));
        owner_.clipboard_text_ = text;
    }

private:
    ScriptedDialogServices& owner_;
};

// Nothing is opened and no address is filtered here; a test learns from the recorded calls what
// was asked for.
class ScriptedDialogServices::Shell : public ShellOpener {
public:
    explicit Shell(ScriptedDialogServices& owner) : owner_(owner) {}
    bool OpenFile(const std::string& path) override {
        return Record(DialogKind::OpenShellFile, path);
    }
    bool OpenFolder(const std::string& path) override {
        return Record(DialogKind::OpenShellFolder, path);
    }
    bool OpenWebAddress(const std::string& url) override {
        return Record(DialogKind::OpenWebAddress, url);
    }

private:
    bool Record(DialogKind kind, const std::string& text) {
        owner_.calls_.push_back(TextCall(kind, text));
        return true;
    }
    ScriptedDialogServices& owner_;
};

// The helpers are declared before services_, so they exist when its references are bound to them.
// They only store the reference to this object, which is still being built.
ScriptedDialogServices::ScriptedDialogServices()
    : boxes_(std::make_unique<Boxes>(*this)), files_(std::make_unique<Files>(*this)),
      clipboard_(std::make_unique<HeldClipboard>(*this)),
      shell_(std::make_unique<Shell>(*this)), services_{*boxes_, *files_, *clipboard_, *shell_} {}

// One failure covers all the queues: two unused box answers and one unused path report 3. For
// ScopedScriptedDialogs the previous services are already back by now.
ScriptedDialogServices::~ScriptedDialogServices() {
    size_t unused = box_answers_.size() + open_answers_.size() + save_answers_.size() +
                    folder_answers_.size() + colour_answers_.size();
    if (unused > 0)
        ADD_FAILURE() << unused << " scripted dialog answer(s) never asked for";
}

void ScriptedDialogServices::AnswerBox(MsgResult result) {
    // A fixed result is wrapped as a function so that both kinds of answer share one queue and
    // keep their order.
    box_answers_.push_back([result](const DialogCall&) { return result; });
}

// The function must not be empty, as calling an empty std::function throws.
void ScriptedDialogServices::AnswerBox(std::function<MsgResult(const DialogCall&)> answer) {
    box_answers_.push_back(std::move(answer));
}

// A queued nullopt plays a dialog the user cancelled; it uses up an answer and does not fail the
// test.
void ScriptedDialogServices::AnswerOpenFile(std::optional<std::string> path) {
    open_answers_.push_back(std::move(path));
}

void ScriptedDialogServices::AnswerSaveFile(std::optional<std::string> path) {
    save_answers_.push_back(std::move(path));
}

void ScriptedDialogServices::AnswerFolder(std::optional<std::string> path) {
    folder_answers_.push_back(std::move(path));
}

void ScriptedDialogServices::AnswerColour(std::optional<uint32_t> colour) {
    colour_answers_.push_back(colour);
}

std::optional<std::string>
ScriptedDialogServices::TakePath(std::deque<std::optional<std::string>>& answers,
                                 const DialogCall& call) {
    // Recorded even when no answer is waiting, so the unexpected dialog still appears in Calls().
    calls_.push_back(call);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected file or folder dialog \"" << call.caption << "\"";
        return std::nullopt;
    }
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

// The result holds copies, so later calls or ClearCalls() leave it as it is.
std::vector<DialogCall> ScriptedDialogServices::CallsOf(DialogKind kind) const {
    std::vector<DialogCall> result;
    for (const DialogCall& call : calls_) {
        if (call.kind == kind)
            result.push_back(call);
    }
    return result;
}

std::vector<std::string> ScriptedDialogServices::BoxTexts() const {
    std::vector<std::string> texts;
    // The vector returned by CallsOf is a temporary that the range-for keeps alive until the loop
    // ends.
    for (const DialogCall& call : CallsOf(DialogKind::MessageBox))
        texts.push_back(call.text);
    return texts;
}

} // namespace kv::qtp
