/*
 * Maps each list to its layout settings and reads single entries from the fixed-width layout
 * texts. Orders and widths are indexed by display position, headings by the content id that
 * LayoutContentId returns. Malformed entries give -1 or a default width instead of an error.
 */
#include "core/column_layouts.h"

#include <array>

#include "core/settings.h"
#include "i18n/text_table.h"
#include "platform/text.h"

namespace kv {

namespace {

// Indexed by the content ids stored in order texts, so moving an entry changes the headings of
// saved layouts.
constexpr std::array<TextId, kLayoutColumns> kHeadings = {
    TextId::ALC000, TextId::ALC001,         TextId::ALC002, TextId::KV50String1,
    TextId::ALC003, TextId::ZibsLogGrid_13, TextId::ALC004, TextId::ALC005,
    TextId::ALC006, TextId::KV50String2,    TextId::ALC007, TextId::ALC008,
    TextId::ALC009, TextId::ALC010};

constexpr int kWidthWithoutNumber = 100;

} // namespace

// The first three members refer to the settings strings themselves, so writing through the result
// changes the setting.
ColumnLayout ColumnLayoutOf(ColumnListKind kind) {
    switch (kind) {
    case ColumnListKind::Finished:
        return {FinishTaskListColumnsID,   FinishTaskListColumnWidth,   FinishDisplayColumns,
                "FinishTaskListColumnsID", "FinishTaskListColumnWidth", "FinishDisplayColumns"};
    case ColumnListKind::Recordings:
        return {LBListColumnID,   LBListColumnWidth,   LBListDisplayColumns,
                "LBListColumnID", "LBListColumnWidth", "LBListDisplayColumns"};
    case ColumnListKind::Unfinished:
        break;
    }
    return {TaskListColumnsID,   TaskListColumnWidth,   DisplayColumns,
            "TaskListColumnsID", "TaskListColumnWidth", "DisplayColumns"};
}

std::string DefaultColumnVisibility(ColumnListKind kind) {
    // The first character stands for display position 2, so the five zeros hide positions 6 to 10.
    return kind == ColumnListKind::Finished ? "1111000001111" : "1111111111111";
}

int LayoutContentId(const std::string& order, int position) {
    const size_t at = static_cast<size_t>(2 * position);
    // A negative position makes `at` huge, so it is ruled out before `at` is used. In "0001..."
    // position 1 starts at character 2 and reads "01", id 1.
    if (position < 0 || at + 2 > order.size())
        return -1;
    const char a = order[at];
    const char b = order[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    const int id = (a - '0') * 10 + (b - '0');
    return id < kLayoutColumns ? id : -1;
}

int LayoutWidth(const std::string& widths, int position) {
    const size_t at = static_cast<size_t>(3 * position);
    const std::string digits = position >= 0 && at < widths.size() ? widths.substr(at, 3) : "";
    const int width = plat::StrToIntDef(digits, kWidthWithoutNumber);
    // Three characters have room for a minus sign, so a negative number is replaced too.
    return width < 0 ? kWidthWithoutNumber : width;
}

std::optional<TextId> ColumnHeadingId(int id) {
    if (id < 0 || id >= kLayoutColumns)
        return std::nullopt;
    return kHeadings[static_cast<size_t>(id)];
}

std::string ColumnHeading(int id) {
    const std::optional<TextId> text = ColumnHeadingId(id);
    return text ? Text(*text) : std::string();
}

} // namespace kv
