#include "install/upgrade/upgrade_paths.h"

#include <exception>

#include "common/paths.h"
#include "core/impersonation.h"
#include "core/log_writer.h"
#include "definition/folders.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr int kLocalAppData = 0x1C;

struct VirtualStoreRoots {
  ustring first, second;  // "...\VirtualStore\Program Files" and "... (x86)", as they exist
};

// The logged-on user's local application data folder (the process's own
// user when no one is impersonated).
ustring UserLocalAppData(SetupContext& ctx) {
  ustring folder;
  AsLoggedOnUser(ctx, [&] { folder = RemoveTrailingBackslash(Trim(SpecialFolder(ctx, kLocalAppData))); });
  return folder;
}

VirtualStoreRoots FindVirtualStoreRoots(SetupContext& ctx) {
  VirtualStoreRoots roots;
  ustring local = UserLocalAppData(ctx);
  if (local.empty()) return roots;
  ustring programFiles = local + u"\\VirtualStore\\Program Files";
  ustring programFilesX86 = local + u"\\VirtualStore\\Program Files (x86)";
  if (FolderExistsU(ctx, programFiles)) {
    roots.first = programFiles;
    if (FolderExistsU(ctx, programFilesX86)) roots.second = programFilesX86;
  } else if (FolderExistsU(ctx, programFilesX86)) {
    roots.first = programFilesX86;
  }
  return roots;
}

// A path relative to `folder` made absolute in it; absolute paths, and
// paths already naming the folder, stay. "\\" at the start stays too.
ustring InFolder(const ustring& path, const ustring& folder) {
  if (folder.empty() || path.find(u':') != ustring::npos || ContainsNoCase(path, folder)) return path;
  if (path.starts_with(u"\\\\")) return path;
  if (path.starts_with(u'\\')) return folder + path;
  return folder + u"\\" + path;
}

// The earlier version's files that Windows redirected into the user's
// VirtualStore (it wrote them into Program Files without the right to) are
// the ones it used: the source is taken from there when it exists.
void RedirectToVirtualStore(SetupContext& ctx, const VirtualStoreRoots& roots, const ustring& earlier,
                            UpgradeItem& item) {
  const ustring name = NameOf(item.Source);
  const ustring folder = FolderOf(item.Source);
  const ustring rest = folder.size() > earlier.size() ? folder.substr(earlier.size()) : u"";
  const ustring product = NameOf(earlier);
  ustring store = roots.first + u"\\" + product;
  if (!FolderExistsU(ctx, store) && !roots.second.empty()) store = roots.second + u"\\" + product;
  const ustring redirected = store + rest + u"\\" + name;
  bool found = item.Wildcard                ? FolderExistsU(ctx, store + rest)
               : item.Recursive             ? FolderExistsU(ctx, redirected)
                                            : FileExistsU(ctx, redirected) && !FolderExistsU(ctx, redirected);
  if (!found) return;
  WriteLogLine(ctx, u" - Upgrade source taken from the VirtualStore: " + redirected);
  item.Source = redirected;
}

}  // namespace

void CompleteUpgradePaths(SetupContext& ctx) {
  SetupState& s = ctx.state;
  const ustring earlier = RemoveTrailingBackslash(s.FoundVersionFolder);
  const ustring installFolder = RemoveTrailingBackslash(s.InstallFolder);
  const bool virtualStoreWindows = s.OsMajor > 5;
  VirtualStoreRoots roots;
  try {
    if (virtualStoreWindows) roots = FindVirtualStoreRoots(ctx);
  } catch (const std::exception&) {
    // Without the roots the sources stay in the program folder.
  }
  const bool useVirtualStore = virtualStoreWindows && !roots.first.empty() && !s.NoVirtualStoreProcess &&
                               !earlier.empty() && !s.ProgramFilesFolder.empty() &&
                               ContainsNoCase(earlier, RemoveTrailingBackslash(s.ProgramFilesFolder));
  for (UpgradeItem& item : s.UpgradeItems) {
    item.Source = InFolder(item.Source, earlier);
    item.Destination = InFolder(item.Destination, installFolder);
    if (useVirtualStore && ContainsNoCase(item.Source, earlier)) RedirectToVirtualStore(ctx, roots, earlier, item);
  }
}

}  // namespace qel
