#include "install/files/folders.h"

#include "install/files/file_errors.h"
#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr size_t kMaximumLevels = 75;

}  // namespace

bool UniCreateFolder(SetupContext& ctx, const ustring& path) {
  if (!ctx.os.files.CreateFolder(AddLongPathPrefix(ctx.state, path, true, kLongPathFolders)))
    ThrowWindowsError(ctx.os.system.LastError(), u"MkDir (overloaded) function", u"UniCreateFolder error ",
                      ErrorGroups::Folder);
  return true;
}

FolderPathOutcome CreateFolderPath(SetupContext& ctx, const ustring& path, bool setAttributes, uint32_t attributes,
                                   bool firstMissingOnly) {
  FolderPathOutcome outcome;
  ustring full = RemoveTrailingBackslash(RemoveLongPathPrefix(path));
  // Every folder on the way: the text before each backslash, then the whole path.
  std::vector<ustring> levels;
  for (size_t slash = full.find(u'\\'); slash != ustring::npos; slash = full.find(u'\\', slash + 1))
    if (slash > 0 && full[slash - 1] != u'\\') levels.push_back(full.substr(0, slash));
  levels.push_back(full);
  if (levels.size() > kMaximumLevels) return outcome;

  size_t first = 0;  // first level to create
  for (size_t i = levels.size(); i-- > 0;) {
    if (FolderExistsU(ctx, levels[i])) {
      first = i + 1;
      break;
    }
  }
  size_t last = firstMissingOnly ? std::min(first + 1, levels.size()) : levels.size();
  try {
    for (size_t i = first; i < last; ++i) {
      UniCreateFolder(ctx, levels[i]);
      outcome.created.push_back(levels[i]);
      if (setAttributes && !SetAttrU(ctx, levels[i], attributes)) return outcome;
    }
  } catch (const FileError&) {
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

bool UniRemoveEmptyFolder(SetupContext& ctx, const ustring& path) {
  if (!ctx.os.files.RemoveFolder(AddLongPathPrefix(ctx.state, path, false, kLongPathFiles)))
    ThrowWindowsError(ctx.os.system.LastError(), u"RmDir (overloaded) function", u"UniRemoveEmptyFolder error ",
                      ErrorGroups::Folder);
  return true;
}

}  // namespace qel
