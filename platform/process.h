// Starting outside programs (the virus scanner, helper tools) with an
// argument vector: the program is executed directly, never through a shell,
// so no argument is ever read as a command.
#pragma once

#include <string>
#include <vector>

namespace kv::plat {

// Starts argv[0] (a system path, resolved like every other path) with the
// arguments argv[1..] and does not wait for it; the ended child is reaped in
// the background.  False, with a reason in *error when given, when argv is
// empty or the program cannot be started.
bool StartProcess(const std::vector<std::string>& argv, std::string* error = nullptr);

// Splits a parameter text at blanks; a part in double quotes is one
// argument with its blanks and without the quotes.
std::vector<std::string> SplitParameters(const std::string& text);

} // namespace kv::plat
