/*
 * Creates and removes folders through ctx.os.files with long-path prefixes, turning OS failures
 * into FileError in the Folder error group. CreateFolderPath and CreateRecordedFolderPath share
 * CreateLevels, which asks MissingFolderLevels for the absent levels and creates them outermost
 * first, stopping at the first failure. The recorded variant journals each level in the state's
 * journal before making it and marks that entry abandoned when the creation fails.
 */
#include "install/files/folders.h"

#include "install/files/file_errors.h"
#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr size_t kMaximumLevels = 75;

}  // namespace

// Failure throws, so true is the only value returned.
bool UniCreateFolder(SetupContext& ctx, const ustring& path) {
  if (!ctx.os.files.CreateFolder(AddLongPathPrefix(ctx.state, path, true, kLongPathFolders)))
    ThrowWindowsError(ctx.os.system.LastError(), u"MkDir (overloaded) function", u"UniCreateFolder error ",
                      ErrorGroups::Folder);
  return true;
}

std::vector<ustring> MissingFolderLevels(SetupContext& ctx, const ustring& path) {
  ustring full = RemoveTrailingBackslash(RemoveLongPathPrefix(path));
  // Every folder on the way: the text before each backslash, then the whole path.
  std::vector<ustring> levels;
  // Example: "C:\a\b\" is trimmed to "C:\a\b" and gives "C:", "C:\a", "C:\a\b". A backslash at
  // index 0 or right after another backslash adds no level.
  for (size_t slash = full.find(u'\\'); slash != ustring::npos; slash = full.find(u'\\', slash + 1))
    if (slash > 0 && full[slash - 1] != u'\\') levels.push_back(full.substr(0, slash));
  levels.push_back(full);
  // An empty list means either nothing is missing or too many levels; CreateLevels tells them
  // apart with FolderExistsU.
  if (levels.size() > kMaximumLevels) return {};
  size_t first = 0;  // first level to create
  // Searched from the deepest level up: everything above the deepest existing level is taken as
  // present, and with none existing, all levels are returned.
  for (size_t i = levels.size(); i-- > 0;) {
    if (FolderExistsU(ctx, levels[i])) {
      first = i + 1;
      break;
    }
  }
  return {levels.begin() + ptrdiff_t(first), levels.end()};
}

namespace {

FolderPathOutcome CreateLevels(SetupContext& ctx, const ustring& path, bool setAttributes, uint32_t attributes,
                               bool firstMissingOnly, InstallJournal* journal) {
  FolderPathOutcome outcome;
  if (RemoveTrailingBackslash(RemoveLongPathPrefix(path)).empty()) return outcome;
  std::vector<ustring> missing = MissingFolderLevels(ctx, path);
  // An empty list for an existing folder means nothing to create and falls through to ok = true.
  if (missing.empty() && !FolderExistsU(ctx, path)) return outcome;  // too deep
  if (firstMissingOnly && missing.size() > 1) missing.resize(1);
  for (const ustring& level : missing) {
    // Journaled before it is made: a run that dies right after still takes it back.
    std::optional<size_t> record;
    if (journal) record = journal->Record({ChangeKind::CreatedFolder, level});
    try {
      UniCreateFolder(ctx, level);
    } catch (const FileError&) {
      // Only the failed level is marked abandoned; levels already made stay journaled and listed
      // in `created`.
      if (record) journal->RecordAbandoned(*record);
      return outcome;
    }
    outcome.created.push_back(level);
    // A folder whose attributes could not be set stays created and listed, but the outcome is not
    // ok.
    if (setAttributes && !SetAttrU(ctx, level, attributes)) return outcome;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace

FolderPathOutcome CreateFolderPath(SetupContext& ctx, const ustring& path, bool setAttributes, uint32_t attributes,
                                   bool firstMissingOnly) {
  return CreateLevels(ctx, path, setAttributes, attributes, firstMissingOnly, nullptr);
}

FolderPathOutcome CreateRecordedFolderPath(SetupContext& ctx, const ustring& path, bool setAttributes,
                                           uint32_t attributes) {
  return CreateLevels(ctx, path, setAttributes, attributes, false, &ctx.state.Journal);
}

bool UniRemoveEmptyFolder(SetupContext& ctx, const ustring& path) {
  if (!ctx.os.files.RemoveFolder(AddLongPathPrefix(ctx.state, path, false, kLongPathFiles)))
    ThrowWindowsError(ctx.os.system.LastError(), u"RmDir (overloaded) function", u"UniRemoveEmptyFolder error ",
                      ErrorGroups::Folder);
  return true;
}

}  // namespace qel
