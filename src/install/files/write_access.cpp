/*
 * Tests whether Setup can write into a folder by really creating a probe folder, a probe file or
 * both inside it, then removing them again. When the folder does not exist, its outermost missing
 * level is created first so the probe has somewhere to run, and that level is removed at the end.
 * Removal failures count against the result, but they never stop the cleanup.
 */
#include "install/files/write_access.h"

#include "install/files/deletion.h"
#include "install/files/file_errors.h"
#include "install/files/file_table.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

// The names are fixed, so leftovers from a probe that was cut short are found and removed by the
// next probe.
constexpr char16_t kProbeFolderName[] = u"1928283Test";
constexpr char16_t kProbeFileName[] = u"kdjkfjpop76.dat";

ustring Inside(const ustring& folder, const ustring& name) {
  return folder.ends_with(u'\\') ? folder + name : folder + u"\\" + name;
}

// Only FileError is swallowed; any other exception still propagates to the caller.
template <typename Step>
void IgnoringErrors(Step step) {
  try {
    step();
  } catch (const FileError&) {
  }
}

bool WriteProbeFile(SetupContext& ctx, const ustring& path) {
  int slot = FreeFileU(ctx.state);
  // A slot of 0 is taken to mean no file slot is free.
  if (slot == 0) return false;
  try {
    OpenForOutput(ctx, path, slot, 0, true);
    PrintU(ctx, slot, u"H", -1, true);
  } catch (const FileError&) {
    CloseU(ctx, slot);
    return false;
  }
  bool closed = CloseU(ctx, slot);
  // Success needs both the close and the removal; a probe file left behind counts as a failure.
  return UniRemoveFile(ctx, path) && closed;
}

bool Probe(SetupContext& ctx, const ustring& folder, bool folderTest, bool fileTest) {
  ustring probeFolder = Inside(folder, kProbeFolderName), probeFile = Inside(folder, kProbeFileName);
  // Leftovers of an earlier probe that was cut short.
  IgnoringErrors([&] { UniRemoveFile(ctx, probeFile); });
  IgnoringErrors([&] { UniRemoveEmptyFolder(ctx, probeFolder); });
  bool ok = true;
  try {
    // If creating the folder throws, the file test is skipped and the probe fails.
    if (folderTest) UniCreateFolder(ctx, probeFolder);
    if (fileTest) ok = WriteProbeFile(ctx, probeFile);
  } catch (const FileError&) {
    ok = false;
  }
  if (folderTest) IgnoringErrors([&] { UniRemoveEmptyFolder(ctx, probeFolder); });
  return ok;
}

}  // namespace

bool TestWriteAccess(SetupContext& ctx, const ustring& path, int mode) {
  if (path.empty()) return false;
  // A path of fewer than four characters, such as "C:\" (three), is treated as a drive root and
  // gets only the folder test.
  if (mode == kProbeFolderAndFile && path.size() < 4) mode = kProbeFolder;
  ustring folder = path, created;
  if (!FolderExistsU(ctx, folder)) {
    // The probe's own folder is removed again below, so it is not recorded
    // among the folders Setup made.
    FolderPathOutcome made = CreateFolderPath(ctx, folder, false, 0, true);
    // Levels made before a failure are removed again; with nothing created there is no folder to
    // probe.
    if (!made.ok || made.created.empty()) {
      for (const ustring& level : made.created) IgnoringErrors([&] { UniRemoveEmptyFolder(ctx, level); });
      return false;
    }
    // The probe runs inside the outermost created level, and only that level is removed
    // afterwards.
    folder = created = made.created.front();
  }
  bool folderTest = mode == kProbeFolder || mode == kProbeFolderAndFile;
  // kProbeAccount and kProbeFile do only the file test; kProbeFolder does only the folder test.
  bool fileTest = mode == kProbeAccount || mode == kProbeFile || mode == kProbeFolderAndFile;
  bool ok = Probe(ctx, folder, folderTest, fileTest);
  // A failed removal of the created level turns a successful probe into false.
  if (!created.empty()) IgnoringErrors([&] { ok = UniRemoveEmptyFolder(ctx, created) && ok; });
  return ok;
}

}  // namespace qel
