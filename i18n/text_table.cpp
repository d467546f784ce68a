/*
 * Holds the current texts as one unchanging vector indexed by TextId, behind a shared pointer that
 * a mutex guards. Reading by name goes through FindTextId to an id and then to the vector.
 * Replacing and resetting both build a complete new vector first and then swap it in.
 */
#include "i18n/text_table.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace kv {

namespace {

using TextSet = std::vector<std::string>;

std::shared_ptr<const TextSet> StartupTexts() {
    auto texts = std::make_shared<TextSet>();
    texts->reserve(kTextEntryCount);
    for (const TextEntry& e : TextEntries())
        texts->emplace_back(e.StartupText);
    return texts;
}

// The current texts.  A replacement swaps the whole set; readers copy the
// pointer under the lock and read their text from the set they hold.
struct TextStore {
    std::mutex Lock;
    std::shared_ptr<const TextSet> Texts = StartupTexts();
};

TextStore& Store() {
    // Built on the first call, and once even when several threads arrive together.
    static TextStore store;
    return store;
}

std::shared_ptr<const TextSet> CurrentTexts() {
    TextStore& store = Store();
    std::lock_guard guard(store.Lock);
    return store.Texts;
}

void SetTexts(std::shared_ptr<const TextSet> texts) {
    TextStore& store = Store();
    std::lock_guard guard(store.Lock);
    store.Texts.swap(texts);
    // the old set is released outside the lock, when `texts` goes
}

} // namespace

std::optional<TextId> FindTextId(std::string_view section, std::string_view key) {
    // Maps by key alone, so the section is compared after the lookup. The views point at the
    // table's own characters and copy no text.
    static const std::unordered_map<std::string_view, TextId> byKey = [] {
        std::unordered_map<std::string_view, TextId> map;
        const auto entries = TextEntries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            map.emplace(entries[i].Key, static_cast<TextId>(i));
        return map;
    }();
    const auto it = byKey.find(key);
    if (it == byKey.end() || TextEntryOf(it->second).Section != section)
        return std::nullopt;
    return it->second;
}

std::string Text(TextId id) {
    // The temporary pointer keeps the set alive until the string is copied, even if a replacement
    // comes in between.
    return (*CurrentTexts())[static_cast<std::size_t>(id)];
}

std::string Text(std::string_view section, std::string_view key) {
    const auto id = FindTextId(section, key);
    return id ? Text(*id) : std::string();
}

void ReplaceAllTexts(std::vector<std::string> texts) {
    // Text indexes without a bounds check, so a set of another size must not be swapped in.
    if (texts.size() != kTextEntryCount)
        throw std::invalid_argument("ReplaceAllTexts: wrong number of texts");
    SetTexts(std::make_shared<const TextSet>(std::move(texts)));
}

void ResetTextTable() {
    SetTexts(StartupTexts());
}

} // namespace kv
