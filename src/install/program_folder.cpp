/*
 * Checks the program folder: it refuses folders that must never hold a product, and it gives a
 * per-machine folder made by Setup the permissions of Program Files. Every comparison uses the
 * canonical form (trimmed, normalized, no trailing backslash, upper case), so case and a trailing
 * backslash do not matter. The Program Files roots are the state's folder plus three environment
 * variables, and empty ones never match.
 */
#include "install/program_folder.h"

#include <vector>

#include "common/paths.h"

namespace qel {

namespace {

ustring Canonical(const ustring& path) { return ToUpper(RemoveTrailingBackslash(NormalizePath(Trim(path)))); }

// Program Files of both views, as this Windows names them.
std::vector<ustring> ProgramFilesRoots(SetupContext& ctx) {
  std::vector<ustring> roots{ctx.state.ProgramFilesFolder};
  for (const char16_t* name : {u"ProgramFiles", u"ProgramW6432", u"ProgramFiles(x86)"})
    roots.push_back(ctx.os.system.GetEnvironmentVariable(name));
  return roots;
}

bool IsUnder(const ustring& path, const ustring& root) {
  ustring r = Canonical(root);
  // A path matches at a backslash boundary only: "C:\PROGRAM FILES2" is not under "C:\PROGRAM
  // FILES". An empty root never matches.
  return !r.empty() && (path == r || path.starts_with(r + u"\\"));
}

// "C:", "\\server\share" and their long-path forms.
bool IsRoot(const ustring& canonical) {
  ustring_view rest(canonical);
  // Traces: "C:" gives true; "\\SERVER\SHARE" leaves "SERVER\SHARE" with one backslash, which
  // gives true; "\\SERVER\SHARE\APP" gives false; "\\?\C:" leaves "C:", which gives true.
  if (rest.starts_with(u"\\\\?\\UNC\\")) rest.remove_prefix(8);
  else if (rest.starts_with(u"\\\\?\\")) rest.remove_prefix(4);
  else if (rest.starts_with(u"\\\\")) rest.remove_prefix(2);
  else return rest.size() == 2 && rest[1] == u':';
  if (rest.size() == 2 && rest[1] == u':') return true;
  size_t slash = rest.find(u'\\');
  return slash == ustring_view::npos || rest.find(u'\\', slash + 1) == ustring_view::npos;
}

bool IsPerMachine(const SetupState& s) {
  // Every mode except the two non-admin ones counts as per-machine.
  return s.UsedInstallMode != kModeNonAdmin && s.UsedInstallMode != kModeNonAdminTreated;
}

}  // namespace

std::optional<ustring> ForbiddenProgramFolderReason(SetupContext& ctx, const ustring& folder) {
  const SetupState& s = ctx.state;
  ustring path = Canonical(folder);
  if (IsRoot(path)) return u"it is the root of a drive";
  // Only equality is checked: subfolders of Windows or of Program Files pass.
  for (const ustring* system : {&s.WindowsFolder, &s.SystemFolder, &s.SysWow64Folder})
    if (!system->empty() && path == Canonical(*system))
      return system == &s.WindowsFolder ? u"it is the Windows folder" : u"it is a system folder of Windows";
  for (const ustring& root : ProgramFilesRoots(ctx))
    if (!root.empty() && path == Canonical(root)) return u"it is the Program Files folder itself";
  return std::nullopt;
}

std::optional<ustring> SecureProgramFolder(SetupContext& ctx, bool& failed) {
  SetupState& s = ctx.state;
  failed = false;
  // Nothing is done for per-user installs or for folders that Setup did not create; `failed` stays
  // false.
  if (!IsPerMachine(s) || !s.InstallFolderCreatedBySetup) return std::nullopt;
  // The outermost folder made with it carries the permissions down to it.
  ustring outermost = s.ProgramParentFoldersCreated.empty() ? s.InstallFolder : s.ProgramParentFoldersCreated.front();
  ustring path = Canonical(outermost);
  for (const ustring& root : ProgramFilesRoots(ctx))
    if (IsUnder(path, root)) return std::nullopt;
  if (ctx.os.files.SetProgramFolderPermissions(outermost)) return outermost;
  failed = true;
  return std::nullopt;
}

}  // namespace qel
