#pragma once
// Questions about paths: existence, attributes, size; and the path splitter.
#include <cstdint>
#include <optional>

#include "core/setup_context.h"

namespace qel {

constexpr uint32_t kAttributeReadOnly = 0x1, kAttributeHidden = 0x2, kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10, kAttributeNormal = 0x80, kAttributeReparsePoint = 0x400;

// Size in bytes; -1 when it cannot be had.
int64_t FileLenU(SetupContext& ctx, const ustring& path);
// An existing file or folder, or a path whose query is refused (access
// denied, sharing or lock violation: something is there).
bool FileExistsU(SetupContext& ctx, const ustring& path);
// A folder, or a path whose query is refused as above.
bool FolderExistsU(SetupContext& ctx, const ustring& path);
// Attribute bits, 0 when they are exactly "normal". Throws FileError.
uint32_t GetAttr(SetupContext& ctx, const ustring& path);
// 0 sets "normal".
bool SetAttrU(SetupContext& ctx, const ustring& path, uint32_t attributes);

// "folder|name": the text before the last separator (without trailing
// separators) and the text after it. A path ending in the separator gives
// "path|" without it.
ustring SplitPath(const ustring& path, const ustring& separator = u"\\");

// The attributes of a path (always with the long-path prefix), or nullopt
// with the Windows error.
std::optional<uint32_t> QueryAttributes(SetupContext& ctx, const ustring& path, uint32_t& windowsError);

}  // namespace qel
