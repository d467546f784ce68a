// The progress box for a command over many tasks (recycle, restore, start,
// stop, restart, start all, stop all): shown once the command has run past half a second on the
// current clock, its gauge following the command's steps, and closed when
// the command ends.  A short command never shows it.  User-interface thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::ui {

// How long a command runs before the progress box appears.
inline constexpr uint64_t kCommandProgressAfterMs = 500;

class CommandProgress {
public:
    // `steps`: how many Step calls the whole command makes.
    explicit CommandProgress(size_t steps);
    ~CommandProgress();
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    // More steps than the command first knew of.
    void AddSteps(size_t more) { steps_ += more; }
    // One step done: shows the box once the time is up and moves its gauge.
    void Step();
    // Closes the box now (before a message box, say); later steps show
    // nothing.  True when the box was showing.
    bool Close();

private:
    size_t steps_;
    size_t done_ = 0;
    uint64_t startMs_;
    bool shown_ = false;
    bool closed_ = false;
    int32_t percent_ = -1;
};

} // namespace kv::ui
