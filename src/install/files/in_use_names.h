#pragma once
// The names Setup and the helper program after the restart share for files
// that were in use: the folders the new files wait in, the list of files to
// register, the helper itself and the two ways it is started at the next
// logon (logon tasks, else a RunOnce value).
#include "common/text.h"

namespace qel {

// <base folder>\QEL Setup Installer Platform\InUseProcessing\<number>
inline constexpr char16_t kInUsePlatformFolderName[] = u"QEL Setup Installer Platform";
inline constexpr char16_t kInUseProcessingFolderName[] = u"InUseProcessing";
// Lines: the base folder, the compact program name, then one per file to
// register: its target path, "<64BIT>" when 64-bit, "<NOREG>" or "<YESREG>".
inline constexpr char16_t kRegistrationListName[] = u"QELregisf.dat";
inline constexpr char16_t kInUseHelperName[] = u"QELExtraProc.exe";
// A staged file is "qelprocren" + n + ".dat".
inline constexpr char16_t kStagedFilePrefix[] = u"qelprocren";
inline constexpr char16_t kStagedFileExtension[] = u".dat";

inline constexpr char16_t kRunOnceKey[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE";

// The logon task in the administrator's context (1) or SYSTEM's (2), in the
// Task Scheduler's root folder.
inline ustring InUseHelperTaskName(const ustring& compactName, int context) {
  return u"QEL Setup Installer Helper for " + compactName + u"-" + ToText(context);
}

// The HKEY_CURRENT_USER RunOnce value that starts the helper where there
// are no logon tasks.
inline ustring InUseHelperRunOnceValue(const ustring& compactName) { return u"QELRegMod" + compactName; }

}  // namespace qel
