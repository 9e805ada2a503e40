#pragma once
// What Setup leaves for the product's uninstaller: the uninstall definition
// file (QELun.dat, or QELun<n>.dat when other products share the program
// folder) listing everything to undo, and the product's entry in Windows'
// list of installed programs, whose uninstall command runs the uninstaller
// with that file. Later installations find the product again through both.
#include <vector>

#include "core/setup_context.h"

namespace qel {

inline constexpr int kMaxUninstallFileNumber = 999;

// Windows' list of installed programs, under HKLM (all users) or HKCU.
inline constexpr char16_t kInstalledProgramsKey[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL";

// The installed-programs entry's value holding the SHA-256 of the uninstall
// definition file, in hexadecimal: the uninstaller carries out only the
// file Setup wrote.
inline constexpr char16_t kUninstallFileHashValue[] = u"QELunSHA256";

// The SHA-256 of a file's bytes in lower-case hexadecimal; empty when
// Windows cannot hash.
ustring UninstallFileHash(SetupContext& ctx, const std::vector<uint8_t>& bytes);

// Chooses the first free name of QELun.dat, QELun1.dat ... QELun999.dat in
// the program folder (UninstallFilePath, UninstallFileNumber). False when
// every name is taken: another product's file is never written over.
bool GetUninstallFilePath(SetupContext& ctx);

// The installed-programs entry's key: NAME + display version.
ustring UninstallEntryKey(const SetupState& state);

// The command that removes the product: both paths quoted.
ustring UninstallCommand(const SetupState& state);

// Writes the installed-programs entry (under HKLM for all users, HKCU for
// the current user, in the install's registry view), with the checksum of
// the uninstall data file written before it. Each value is journaled first
// with what it replaces.
void PutUninstallInfo(SetupContext& ctx);

// The uninstall definition file's lines, in order.
std::vector<ustring> UninstallFileLines(SetupContext& ctx);

// Journals the line that removes the installed-programs entry (the entry
// comes after this file), then writes UninstallFilePath in the definition's
// encoding, beside itself first and renamed over, hidden and read-only, and
// keeps its checksum for the entry (UninstallFileHash). A failure is
// reported and the installation goes on.
void WriteUninstallInfoFile(SetupContext& ctx);

// True (and logged) when the author keeps `path` at uninstall.
bool IsKeptFile(SetupContext& ctx, const ustring& path);

// Logs the files the author keeps at uninstall.
void WarnOfKeptFiles(SetupContext& ctx);

}  // namespace qel
