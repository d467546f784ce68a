// The messages other programs of the same user may send the running program
// over its local socket (platform/local_ipc.h), and their delivery to the
// main window's queue.
//
// Taken: WM_COPYDATA, WM_ADD_URL and WM_SET_ADD_TASK_TEXTS, each with a
// two-text block of exactly 1000 bytes; WM_ACTIVATE_INSTANCE, the dialog
// openers WM_SHOW_TIPS, WM_SHOW_LB_GROUP, WM_SHOW_LB_PROPERTIES and
// WM_SHOW_ABOUT, and WM_TEST_PLUGIN, each without data.  Nothing else: no
// stop, connection or shut-down request comes from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_ipc.h"

namespace kv {

inline constexpr size_t kTwoTextBlockSize = 1000;
inline constexpr size_t kTwoTextFieldSize = 500;
// A text and its ending zero fill at most a field.
inline constexpr size_t kTwoTextMaxLength = kTwoTextFieldSize - 1;

std::vector<plat::IpcRule> OutsideMessageRules();

// Hands an accepted message to the user-interface thread and returns at
// once: a message without data is posted; a block message reaches its
// handler there with lParam pointing to a MessageParamBlock whose data is
// the block, as a local sender's block would.
void DeliverOutsideMessage(plat::IpcMessage message);

// Whether a text fits its field with the zero that ends it.
inline bool FitsTwoTextField(std::string_view text) {
    return text.size() <= kTwoTextMaxLength;
}

// The 1000-byte block of two texts: each in its 500-byte field, zero-filled.
// A text that does not fit fills its field without a zero, which the reader
// refuses: senders check FitsTwoTextField first.
std::string PackTwoTexts(std::string_view first, std::string_view second);

struct TwoTexts {
    std::string first;
    std::string second;
};
enum class TwoTextsRead {
    Read,
    Missing, // no block, or one shorter than 1000 bytes
    TooLong, // a field without a zero: its text was longer than the field and may be cut
};
// Reads each text to its first zero.  TooLong leaves in `out` what the
// fields hold, for the refusal to show.
TwoTextsRead ReadTwoTexts(std::string_view block, TwoTexts* out);
// The same from a handler's lParam (a MessageParamBlock).
TwoTextsRead ReadTwoTextRequest(int64_t lparam, TwoTexts* out);

} // namespace kv
