/*
 * Turns shorthand into lists of assignments, produces the final text of a source and words an
 * assignment for reports. Columns, Nodes and Items hand their property to Numbered, which does the
 * counting. A list holds text ids and literals, and the table is read in Resolve, so a list kept
 * across a change of language gives the new texts.
 */
#include "i18n/qt/assignment.h"

#include "i18n/text_table.h"

namespace kv::i18nqt {
namespace {

// The position in `texts` decides the index: first = 2 with three texts gives 2, 3 and 4. An empty
// `texts` gives an empty list.
std::vector<Assignment> Numbered(Property property, const std::string& control, int first,
                                 const std::vector<TextSource>& texts) {
    std::vector<Assignment> list;
    for (const TextSource& text : texts)
        list.push_back({control, property, first++, text});
    return list;
}

const char* PropertyName(Property property) {
    switch (property) {
    case Property::Caption:
        return "Caption";
    case Property::WindowCaption:
        return "Window caption";
    case Property::Hint:
        return "Hint";
    case Property::HeaderColumn:
        return "Column";
    case Property::ColumnWidth:
        return "Column width";
    case Property::Items:
        return "Item";
    case Property::ItemAdded:
        return "Added item";
    case Property::ItemSetOrAdded:
        return "Item (set or added)";
    case Property::Nodes:
        return "Node";
    case Property::TabCaption:
        return "Tab caption";
    case Property::Font:
        return "Font";
    case Property::HeaderFont:
        return "Header font";
    }
    // Reached just for a value outside the enumeration, since each enumerator returns above.
    return "Property";
}

// ItemAdded is left out although it concerns items: it appends, so its index has no meaning.
bool HasIndex(Property property) {
    return property == Property::HeaderColumn || property == Property::ColumnWidth ||
           property == Property::Items || property == Property::ItemSetOrAdded ||
           property == Property::Nodes;
}

} // namespace

std::string TextSource::Resolve() const {
    // Without a key the two literals are joined, so Literal("a") + "b" gives "ab" and Empty()
    // gives "".
    return key ? prefix + Text(*key) + suffix : prefix + suffix;
}

std::vector<Assignment> Columns(const std::string& control, int first,
                                const std::vector<TextSource>& texts) {
    return Numbered(Property::HeaderColumn, control, first, texts);
}

std::vector<Assignment> Nodes(const std::string& control, int first,
                              const std::vector<TextSource>& texts) {
    return Numbered(Property::Nodes, control, first, texts);
}

std::vector<Assignment> Items(const std::string& control, int first,
                              const std::vector<TextSource>& texts) {
    return Numbered(Property::Items, control, first, texts);
}

std::string Describe(const Assignment& assignment) {
    std::string text = PropertyName(assignment.property);
    if (HasIndex(assignment.property))
        text += " " + std::to_string(assignment.index);
    // An empty control stands for the window: "Column 1 of SiteListVST", but "Window caption of
    // the window".
    text += " of " + (assignment.control.empty() ? std::string("the window") : assignment.control);
    return text;
}

} // namespace kv::i18nqt
