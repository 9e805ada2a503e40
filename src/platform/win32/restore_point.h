#pragma once
// System Restore points around an installation (srclient.dll).
#include <cstdint>
#include <optional>

#include "common/text.h"

namespace qel::win32 {

std::optional<int64_t> BeginRestorePoint(const ustring& description);
bool EndRestorePoint(int64_t sequence);
bool RemoveRestorePoint(int64_t sequence);

}  // namespace qel::win32
