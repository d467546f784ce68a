// For the window tests: what of a window's layout a user would see broken.
//
//     EXPECT_EQ(kv::qtp::LayoutFaults(&dialog), std::vector<std::string>{});
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kv::qtp {

// The visible controls of `window` (its layout settled first) that reach
// beyond the window, and the check boxes, radio buttons and labels too small
// for their text, one line each: "<objectName> <what>".  Controls inside a
// scroll area's viewport are left out: scrolling shows them.
//
// Lists and trees (`window` itself too, when it is one) are audited as they
// stand: a column narrower than its caption needs, and each cell in view
// whose text is cut short.  A top-level window whose frame cannot show its
// caption whole is a fault of its own.
std::vector<std::string> LayoutFaults(QWidget* window);

} // namespace kv::qtp
