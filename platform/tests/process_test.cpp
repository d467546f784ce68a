// Outside programs start from an argument vector, never through a shell.
#include "platform/process.h"

#include <gtest/gtest.h>

namespace kv::plat {
namespace {

// Blanks and tabs split only outside quotes; quotes group characters without ending the argument,
// so x"y z"w gives the single argument xy zw, and a bare pair of quotes gives one empty argument.
TEST(SplitParameters, BlanksSeparateAndQuotesGroup) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  ", {}},
        {"/scan -q", {"/scan", "-q"}},
        {"a  \"b c\"\td", {"a", "b c", "d"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"; rm -rf x", {";", "rm", "-rf", "x"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SplitParameters(text), expected) << text;
}

TEST(StartProcess, AMissingProgramIsReported) {
    std::string error;
    // An empty argument vector has no program to start, so it is refused too.
    EXPECT_FALSE(StartProcess({}, &error));
    EXPECT_FALSE(StartProcess({"/nonexistent/kv-scanner", "x"}, &error));
    EXPECT_FALSE(error.empty());
    // The text with a blank and a semicolon is one argument of the vector.
    EXPECT_TRUE(StartProcess({"/bin/true", "a b; false"}, &error)) << error;
}

} // namespace
} // namespace kv::plat
