#pragma once
// The earlier version's uninstall definition files as an upgrade reads them:
// its own, and those its uninstaller runs in turn (a patch's, named by a
// RUNPROGRAMS line), with what their uninstallers will do besides removing
// the listed files: put the originals of their backups back.
#include <optional>
#include <set>
#include <vector>

#include "core/setup_context.h"

namespace qel {

// The version of the uninstaller that carries out a file (KEEP: lines need 8.2).
struct UninstallerVersion {
  int major = 0, minor = 0;
  ustring Text() const;
  bool AtLeast(int wantedMajor, int wantedMinor) const;
};

struct EarlierUninstallFile {
  ustring path;
  std::vector<ustring> lines;
  int codePage = 0;  // the encoding it was read in, and is written back in
  // The larger of the version in its "*(Created with QEL Setup " line and
  // the file version of its CORRESPONDING_UNINSTALLER_FULLPATH: program.
  UninstallerVersion uninstaller;
};

// Reads `path`; nullopt when it cannot be read.
std::optional<EarlierUninstallFile> ReadEarlierUninstallFile(SetupContext& ctx, const ustring& path);

// The file a RUNPROGRAMS line of an uninstall definition file hands to its
// uninstaller ("QELun" ... ".dat" after the ".exe"); empty when the line names none.
ustring ChainedUninstallFile(const ustring& line);

// The files the RUNPROGRAMS section of `file` hands to their uninstallers.
std::vector<ustring> ChainedUninstallFiles(const EarlierUninstallFile& file);

// The uninstall definition files the earlier version's uninstall carries
// out: its own (first) and, each once, every file a RUNPROGRAMS line of one
// of them hands to an uninstaller. Paths that could not be read go to
// `unread`, in the order they were met.
std::vector<EarlierUninstallFile> ReadAffectedUninstallFiles(SetupContext& ctx, std::vector<ustring>& unread);

// An installation's numbered backup folder of `kind` ("OverwriteFileBackups"
// or "SystemFileBackups"); empty when it made none.
ustring BackupFolderOf(const ustring& installedPath, const char16_t* kind, int number);

// Upper-cased, normalised paths of the files whose originals the file's
// backup folders (OVFOLDERNUM:, SFBFOLDERNUM:) hold: its uninstaller puts
// those originals back over whatever is there then.
std::set<ustring> BackedUpFiles(SetupContext& ctx, const EarlierUninstallFile& file);

// The key used for comparing paths: normalised and upper-cased.
ustring PathKey(const ustring& path);

}  // namespace qel
