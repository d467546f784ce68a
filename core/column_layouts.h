// The column layouts of the main window's lists.  Each of the three lists
// keeps three settings of [General]: its order (14 two-digit content ids in
// display order), its widths (14 three-digit widths in pixels of the
// designed face, in display order) and its visibility ("1" or "0" for the
// display positions 2 to 14; the first column always shows).
#pragma once

#include <optional>
#include <string>

#include "i18n/text_id.h"

namespace kv {

inline constexpr int kLayoutColumns = 14;

// The list a layout belongs to: the task list in an unfinished-type
// category, the task list in a finished-type category, the recordings list.
enum class ColumnListKind : int { Unfinished = 0, Finished = 1, Recordings = 2 };

struct ColumnLayout {
    std::string& Order;
    std::string& Widths;
    std::string& Visibility;
    const char* OrderKey;
    const char* WidthKey;
    const char* VisibilityKey;
};
ColumnLayout ColumnLayoutOf(ColumnListKind kind);

inline constexpr const char* kDefaultColumnOrder = "0001020304050607080910111213";
inline constexpr const char* kDefaultColumnWidths = "060150060060080060055060060060050100150180";
// The finished list hides Resume, Speed, Time Elapsed, Time Left and Retries.
std::string DefaultColumnVisibility(ColumnListKind kind);

// The content id (0 .. 13) at 0-based display position `position` of an
// order text; -1 when the two characters there are no such id.
int LayoutContentId(const std::string& order, int position);
// The designed width at `position` of a width text; 100 when the three
// characters there are not a number.
int LayoutWidth(const std::string& widths, int position);

// The text of the heading of content id 0 .. 13 in the lists (id 0, the
// status pictures, has an empty one); none for any other id.
std::optional<TextId> ColumnHeadingId(int id);
// Its text; empty for any other id.
std::string ColumnHeading(int id);

} // namespace kv
