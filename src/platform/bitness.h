#pragma once
// The file-system view of a 32-bit program on 64-bit Windows, in one place.
//
// Setup installs a product without INSTALLAS64BIT as a 32-bit program would:
// while file-system redirection is on (the default of every thread), a path
// under the system folder reaches the 32-bit system folder. The i686 build
// gets this from Windows itself (WOW64; the switch is the real
// Wow64DisableWow64FsRedirection / Wow64RevertWow64FsRedirection). The
// x86-64 build is not redirected by Windows, so its file system passes every
// path through RedirectedPath below while the switch is on.
//
// The mapping is Windows' documented one (File System Redirector):
//   %windir%\System32\...            -> %windir%\SysWOW64\...
//   %windir%\lastgood\System32\...   -> %windir%\lastgood\SysWOW64\...
//   %windir%\regedit.exe             -> %windir%\SysWOW64\regedit.exe
//   %windir%\Sysnative\...           -> %windir%\System32\... (the way to the
//                                       64-bit folder while redirection is on)
// except these subfolders of System32, which are never redirected:
//   catroot, catroot2, driverstore, drivers\etc, logfiles, spool.
// While redirection is off, every path is used as it is.
#include "common/text.h"

namespace qel {

// `windowsFolder` without trailing backslash (C:\Windows). Returns `path`
// unchanged when redirection does not apply to it.
inline ustring RedirectedPath(const ustring& path, const ustring& windowsFolder) {
  if (windowsFolder.empty()) return path;
  // Long paths keep their prefix; Windows redirects them the same way.
  static const ustring kLongPrefix = u"\\\\?\\";
  if (path.starts_with(kLongPrefix)) return kLongPrefix + RedirectedPath(path.substr(kLongPrefix.size()), windowsFolder);
  // "folder" or "folder\..." of `path`, case-insensitively: the rest after it.
  auto below = [&](const ustring& folder, ustring& rest) {
    if (path.size() < folder.size() || !EqualsNoCase(path.substr(0, folder.size()), folder)) return false;
    if (path.size() > folder.size() && path[folder.size()] != u'\\') return false;
    rest = path.substr(folder.size());
    return true;
  };
  ustring rest;
  if (below(windowsFolder + u"\\Sysnative", rest)) return windowsFolder + u"\\System32" + rest;
  if (below(windowsFolder + u"\\regedit.exe", rest) && rest.empty()) return windowsFolder + u"\\SysWOW64\\regedit.exe";
  if (below(windowsFolder + u"\\lastgood\\System32", rest)) return windowsFolder + u"\\lastgood\\SysWOW64" + rest;
  if (!below(windowsFolder + u"\\System32", rest)) return path;
  static const char16_t* const kExempt[] = {u"\\catroot",  u"\\catroot2", u"\\driverstore",
                                            u"\\drivers\\etc", u"\\logfiles", u"\\spool"};
  for (const char16_t* exempt : kExempt) {
    ustring folder = exempt;
    if (rest.size() >= folder.size() && EqualsNoCase(rest.substr(0, folder.size()), folder) &&
        (rest.size() == folder.size() || rest[folder.size()] == u'\\'))
      return path;
  }
  return windowsFolder + u"\\SysWOW64" + rest;
}

// Folder queries give what a 32-bit program sees. On 64-bit Windows such a
// program is answered with the (x86) Program Files folders, both by the shell
// and by its environment; the system folder stays System32 (the redirector
// above does the rest). The i686 build gets this from WOW64; the x86-64 build
// asks Windows for the folder or variable named here instead.
//   CSIDL_PROGRAM_FILES 0x26         -> CSIDL_PROGRAM_FILESX86 0x2A
//   CSIDL_PROGRAM_FILES_COMMON 0x2B  -> CSIDL_PROGRAM_FILES_COMMONX86 0x2C
//   %ProgramFiles%                   -> %ProgramFiles(x86)%
//   %CommonProgramFiles%             -> %CommonProgramFiles(x86)%
// The CSIDL flag bits (0xFF00, such as CSIDL_FLAG_CREATE) are kept.
inline int Csidl32BitView(int csidl) {
  int flags = csidl & 0xFF00;
  switch (csidl & 0xFF) {
    case 0x26: return flags | 0x2A;
    case 0x2B: return flags | 0x2C;
    default: return csidl;
  }
}

inline ustring EnvironmentName32BitView(const ustring& name) {
  if (EqualsNoCase(name, u"ProgramFiles")) return u"ProgramFiles(x86)";
  if (EqualsNoCase(name, u"CommonProgramFiles")) return u"CommonProgramFiles(x86)";
  return name;
}

}  // namespace qel
