#include "core/setting_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace kv {
namespace {

// A reader on another thread gets the old or the new text, whole, while the
// text is assigned again and again (ThreadSanitizer checks the locking).
TEST(SettingTextTest, ReadersSeeWholeTextsWhileItIsAssigned) {
    const std::string shortText = "agent";
    const std::string longText(200, 'x');
    SettingText setting;
    setting = shortText;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = setting;
            if (seen != shortText && seen != longText)
                ++torn;
            if (setting.empty())
                ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i)
        setting = (i % 2 == 0) ? longText : shortText;
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(setting == shortText);
}

} // namespace
} // namespace kv
