// One step of a window's language list: a control of the window, one of its
// properties, and where the text comes from.  A window's list is data, kept
// beside the window (e.g. ui/dialogs/add_task_win_texts.cpp) and registered
// with RegisterFormAssignments (i18n/qt/form_language.h):
//
//     using namespace kv::i18nqt;
//     std::vector<Assignment> list = {
//         WindowCaption(Key(TextId::BTitle)),
//         Caption("LabelDownReferer", Key(TextId::BLC002)),
//         Hint("DownButFind", Key(TextId::KV31String9) + "..."),
//         Column("SiteListVST", 1, "HTTP " + Key(TextId::KV33String6)),
//         Caption("DownButFind", Empty()),
//     };
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/text_id.h"

namespace kv::i18nqt {

enum class Property {
    Caption,        // a control's caption or text (a tab page's caption is its tab's text)
    WindowCaption,  // the window's own caption (control "")
    Hint,           // tool tip
    HeaderColumn,   // caption of column `index` of a list, tree or table
    ColumnWidth,    // width of column `index`: the text as a number, 100 when it is none,
                    // in pixels of the designed face (platform/qt/designed_widths.h)
    Items,          // text of item `index` of a list of texts (combo box, list, tab bar)
    ItemAdded,      // appends an item to a list of texts
    ItemSetOrAdded, // item `index` when the list has it, else appended as that item
    Nodes,          // text of node `index` of a tree, nodes counted in tree order
    TabCaption,     // caption of a tab page, set on its tab widget
    Font,           // the language's face name and size on one control (not the character set)
    HeaderFont,     // the same on the header of a list or tree
};

// A text-table entry's current text, optionally between fixed literals; no
// entry at all is the literal alone ("" = empty).
struct TextSource {
    std::string prefix;
    std::optional<TextId> key;
    std::string suffix;

    std::string Resolve() const;
};

inline TextSource Key(TextId id) {
    return TextSource{{}, id, {}};
}
// A fixed English text that no language file changes.
inline TextSource Literal(std::string text) {
    return TextSource{std::move(text), std::nullopt, {}};
}
inline TextSource Empty() {
    return TextSource{};
}
inline TextSource operator+(TextSource source, std::string_view literal) {
    source.suffix += literal;
    return source;
}
inline TextSource operator+(std::string_view literal, TextSource source) {
    source.prefix.insert(0, literal);
    return source;
}

struct Assignment {
    std::string control; // objectName of a widget, action or menu under the window; "" the window
    Property property = Property::Caption;
    int index = 0; // column, item or node number, from 0
    TextSource text;
};

inline Assignment Caption(std::string control, TextSource text) {
    return {std::move(control), Property::Caption, 0, std::move(text)};
}
inline Assignment WindowCaption(TextSource text) {
    return {{}, Property::WindowCaption, 0, std::move(text)};
}
inline Assignment Hint(std::string control, TextSource text) {
    return {std::move(control), Property::Hint, 0, std::move(text)};
}
inline Assignment Column(std::string control, int index, TextSource text) {
    return {std::move(control), Property::HeaderColumn, index, std::move(text)};
}
inline Assignment ColumnWidth(std::string control, int index, std::string width) {
    return {std::move(control), Property::ColumnWidth, index, Literal(std::move(width))};
}
inline Assignment Item(std::string control, int index, TextSource text) {
    return {std::move(control), Property::Items, index, std::move(text)};
}
inline Assignment ItemAdded(std::string control, TextSource text) {
    return {std::move(control), Property::ItemAdded, 0, std::move(text)};
}
inline Assignment ItemSetOrAdded(std::string control, int index, TextSource text) {
    return {std::move(control), Property::ItemSetOrAdded, index, std::move(text)};
}
inline Assignment Node(std::string control, int index, TextSource text) {
    return {std::move(control), Property::Nodes, index, std::move(text)};
}
inline Assignment TabCaption(std::string page, TextSource text) {
    return {std::move(page), Property::TabCaption, 0, std::move(text)};
}
inline Assignment FontOf(std::string control) {
    return {std::move(control), Property::Font, 0, Empty()};
}
inline Assignment HeaderFontOf(std::string control) {
    return {std::move(control), Property::HeaderFont, 0, Empty()};
}

// Columns first, first + 1, ... of one list, in order.
std::vector<Assignment> Columns(const std::string& control, int first,
                                const std::vector<TextSource>& texts);
// Nodes or items first, first + 1, ... of one tree or list, in order.
std::vector<Assignment> Nodes(const std::string& control, int first,
                              const std::vector<TextSource>& texts);
std::vector<Assignment> Items(const std::string& control, int first,
                              const std::vector<TextSource>& texts);

// A readable name of the step for audits: "Hint of DownButFind".
std::string Describe(const Assignment& assignment);

} // namespace kv::i18nqt
