#pragma once
// Conversions between the engine's std::u16string and the Windows API's
// wchar_t strings (both UTF-16 on Windows, so no transcoding is needed).
#include <windows.h>

#include <string>

#include "common/text.h"

namespace qel::win32 {

inline const wchar_t* W(const ustring& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline ustring U(const wchar_t* s) { return s ? ustring(reinterpret_cast<const char16_t*>(s)) : ustring(); }
inline ustring U(const wchar_t* s, size_t n) { return ustring(reinterpret_cast<const char16_t*>(s), n); }
inline ustring U(const std::wstring& s) { return U(s.c_str(), s.size()); }

}  // namespace qel::win32
