#pragma once
// Replacing a file's content in one step: the new content is written beside
// it first and renamed over it, so that a reader (an uninstaller, a later
// installation) never meets half a file, and a failure leaves the old one.
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace qel {

// Writes `bytes` as `path` (which exists) through `path` + ".new"; the file
// keeps `attributes` afterwards. False when it could not be written; the old
// content is then still there.
bool ReplaceWholeFile(FileSystem& files, const ustring& path, const std::vector<uint8_t>& bytes, uint32_t attributes);

}  // namespace qel
