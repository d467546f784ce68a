/*
 * Counts steps and opens the box at the first step past the delay, sending a percentage only when
 * it changes. Close is final, and the destructor calls it, so an early return of the command takes
 * the box down too.
 */
#include "ui/tasks/command_progress.h"

#include "core/window_services.h"
#include "platform/date_time.h"

namespace kv::ui {

CommandProgress::CommandProgress(size_t steps) : steps_(steps), startMs_(plat::GetTickCount64()) {}

CommandProgress::~CommandProgress() {
    Close();
}

void CommandProgress::Step() {
    ++done_;
    if (closed_)
        return;
    if (!shown_) {
        if (plat::GetTickCount64() - startMs_ <= kCommandProgressAfterMs)
            return;
        GetWindowServices().ShowProgressBox();
        shown_ = true;
    }
    // 3 of 8 steps give 37; no announced steps, or more done than announced, give 100.
    const auto percent =
        static_cast<int32_t>(steps_ > 0 && done_ < steps_ ? done_ * 100 / steps_ : 100);
    if (percent != percent_) {
        percent_ = percent;
        GetWindowServices().SetProgress(percent);
    }
}

bool CommandProgress::Close() {
    const bool wasShown = shown_;
    if (shown_)
        GetWindowServices().CloseProgressBox();
    shown_ = false;
    closed_ = true;
    return wasShown;
}

} // namespace kv::ui
