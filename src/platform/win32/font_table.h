#pragma once
// The system font table (the font calls of SystemInfo).
#include "platform/win32/windows_api.h"

#include <optional>

#include "platform/platform.h"

namespace qel::win32 {

std::optional<ustring> DescribeLoadedFont(const ustring& path);
int AddFontFile(const ustring& path);
bool RemoveFontFile(const ustring& path);
void BroadcastFontChange();

}  // namespace qel::win32
