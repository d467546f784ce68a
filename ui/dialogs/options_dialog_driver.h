// The options dialog driven by a program without windows of its own (the
// benchmark in bench/): it makes the application object, on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise, and presses OK as a user
// would.  No Qt type shows in this interface.
#pragma once

#include <memory>

namespace kv::dialogs {

class OptionsDialogDriver {
public:
    OptionsDialogDriver(int& argc, char** argv);
    ~OptionsDialogDriver();
    OptionsDialogDriver(const OptionsDialogDriver&) = delete;
    OptionsDialogDriver& operator=(const OptionsDialogDriver&) = delete;

    // Shows the dialog (loading its pages from the settings) and presses OK.
    void ShowAndPressOk();
    // Presses OK again without showing the dialog anew.
    void PressOk();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace kv::dialogs
