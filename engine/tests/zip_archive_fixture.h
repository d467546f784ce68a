// Archives made by the system's own zip tool in a test folder, and single
// members of them cut out as the byte range a member download fetches.
#pragma once

#include <string>
#include <vector>

#include "engine/zip_entry.h"

namespace kv::test {

// Runs `zip` (quietly) in `folder`: "zip -q [-P password] archive files...";
// with `streamed` the archive is written to standard output, so that its
// members carry data descriptors and no sizes in their local headers.
bool MakeZip(const std::string& folder, const std::string& archive,
             const std::vector<std::string>& files, const std::string& password, bool streamed);

// The bytes of `archive`'s member `name`: from its local header to the next
// member's local header or the directory.
std::string MemberRange(const std::string& archivePath, const std::string& name);

} // namespace kv::test
