/*
 * Finds a name's number by reading the last bracket pair of the stem, and puts a name together
 * again with another number.
 */
#include "core/numbered_name.h"

#include "platform/paths.h"

namespace kv {

std::string NumberedName::WithNumber(int32_t number) const {
    return Stem + "[" + std::to_string(number) + "]" + Extension;
}

NumberedName SplitNumberedName(const std::string& path) {
    NumberedName name;
    name.Extension = plat::ExtractFileExt(path);
    name.Stem = path.substr(0, path.size() - name.Extension.size());
    const std::string& stem = name.Stem;
    if (stem.size() < 3 || stem.back() != ']')
        return name;
    const size_t open = stem.rfind('[');
    // For "a[3]" this is 4 - 1 - 2 = 1; nine digits at most keep the value within int32_t.
    const size_t digits = open == std::string::npos ? 0 : stem.size() - open - 2;
    if (digits < 1 || digits > 9)
        return name;
    int32_t number = 0;
    for (size_t i = open + 1; i + 1 < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9')
            return name;
        number = number * 10 + (stem[i] - '0');
    }
    // "a[0].zip" counts as unnumbered and keeps "[0]" in its stem.
    if (number < 1)
        return name;
    name.Number = number;
    name.Stem = stem.substr(0, open);
    return name;
}

} // namespace kv
