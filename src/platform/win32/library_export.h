#pragma once
// Running an export of a self-registering DLL inside Setup
// (SystemInfo::RunLibraryExport).
#include "platform/win32/windows_api.h"

#include <string>

#include "platform/platform.h"

namespace qel::win32 {

LibraryCallResult RunLibraryExport(const ustring& path, const std::string& entry, uint32_t milliseconds);

}  // namespace qel::win32
