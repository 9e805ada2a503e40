/*
 * Finds the installed Access folder and its bitness, and queues registry statement lines for
 * Access trusted locations and Office first-run values. Existing keys are read to pick free
 * Location numbers and to skip keys that already exist. Each line carries the view marker of the
 * view it targets. FindAccessFolder reads in the 32-bit view and returns to the install's view at
 * its end.
 */
#include "install/registry/office_extras.h"

#include "core/impersonation.h"
#include "core/log_writer.h"
#include "core/registry_view.h"
#include "install/files/executable_type.h"
#include "install/registry/registry_statements.h"

namespace qel {

namespace {

// Access versions whose install root can be looked up.
constexpr int kAccessVersions[] = {8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20};

// Any bitness other than 64 maps to the 32-bit view.
RegistryView BitnessView(int bitness) { return bitness == 64 ? RegistryView::Bits64 : RegistryView::Bits32; }

int RegisteredAccessVersion(SetupContext& ctx) {
  std::optional<RegistryValue> current =
      ctx.os.registry.QueryValue(RootKey::ClassesRoot, u"Access.Application\\CurVer", u"", RegistryView::Bits32);
  if (!current) return 0;
  for (int n : kAccessVersions)
    if (EqualsNoCase(Trim(current->text), u"ACCESS.APPLICATION." + ToText(int64_t(n)))) return n;
  return 0;
}

// The InstallRoot path of Access version n in `view`; nullopt when absent.
std::optional<ustring> AccessInstallRoot(SetupContext& ctx, int n, RegistryView view) {
  std::optional<RegistryValue> path = ctx.os.registry.QueryValue(
      RootKey::LocalMachine, u"SOFTWARE\\Microsoft\\Office\\" + ToText(int64_t(n)) + u".0\\Access\\InstallRoot",
      u"Path", view);
  if (!path) return std::nullopt;
  return path->text;
}

// A folder is taken only as the registry writes it, with its trailing "\".
ustring FolderOfInstallRoot(const ustring& path) {
  // A path without the trailing backslash yields no folder.
  if (path.empty() || path.back() != u'\\') return {};
  return path.substr(0, path.size() - 1);
}

ustring AccessBitnessOf(const ustring& machine) {
  if (machine == u"x86") return u"32";
  if (machine == u"AMD64" || machine == u"IA64") return u"64";
  // Any other machine type leaves the bitness empty.
  return u"";
}

struct TrustRoot {
  RootKey root;
  ustring name;
  RegistryView view;
};

bool KeyExistsUnder(SetupContext& ctx, const TrustRoot& r, const ustring& key) {
  bool exists = false;
  auto look = [&] { exists = ctx.os.registry.KeyExists(r.root, key, r.view); };
  // The install writes HKEY_CURRENT_USER as the logged-on user: count his keys.
  if (r.root == RootKey::CurrentUser)
    AsLoggedOnUser(ctx, look);
  else
    look();
  return exists;
}

void AddTrustedLocationsUnder(SetupContext& ctx, const TrustRoot& r, const ustring& version,
                              const std::vector<ustring>& folders) {
  SetupState& s = ctx.state;
  const ustring subkey = u"SOFTWARE\\Microsoft\\Office\\" + version + u"\\Access\\Security\\Trusted Locations";
  const ustring marker = ViewMarker(r.view);
  const ustring k = r.name + u"\\" + subkey;
  // The counter carries across folders within one root: if Location0 and Location1 exist, the
  // first folder gets Location2 and the second searches from Location3.
  int counter = 0;
  bool networkAllowed = false;
  for (const ustring& folder : folders) {
    while (KeyExistsUnder(ctx, r, subkey + u"\\Location" + ToText(int64_t(counter)))) ++counter;
    const ustring l = k + u"\\Location" + ToText(int64_t(counter));
    s.RegistryLines.push_back(u"CREATEKEY:" + marker + l);
    // A UNC folder adds AllowNetworkLocations once per root.
    if (folder.starts_with(u"\\\\") && !networkAllowed) {
      networkAllowed = true;
      s.RegistryLines.push_back(u"SETKEYVALUE:" + marker + k + u"<VALUE>AllowNetworkLocations<TO>1<TYPE>DWORD");
    }
    // The trailing backslash is put back on the path; the description joins name and version with
    // no separator.
    s.RegistryLines.push_back(u"SETKEYVALUE:" + marker + l + u"<VALUE>Path<TO>" + folder + u"\\");
    s.RegistryLines.push_back(u"SETKEYVALUE:" + marker + l + u"<VALUE>Description<TO>" + s.ProgramName +
                              s.ProgramVersion);
    s.RegistryLines.push_back(u"SETKEYVALUE:" + marker + l + u"<VALUE>AllowSubfolders<TO>1<TYPE>DWORD");
    // The next folder never takes the number just given out.
    ++counter;
  }
}

}  // namespace

void FindAccessFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  UseRegistryView32(s);
  s.AccessFolder.clear();
  s.AccessBitness.clear();
  if (int n = RegisteredAccessVersion(ctx)) {
    std::optional<ustring> root = AccessInstallRoot(ctx, n, RegistryView::Bits32);
    // The 64-bit view is tried only on a 64-bit system, and only when the 32-bit view has no root.
    if (!root && s.Is64BitOs) root = AccessInstallRoot(ctx, n, RegistryView::Bits64);
    if (root) s.AccessFolder = FolderOfInstallRoot(*root);
  }
  if (!s.AccessFolder.empty()) {
    const ustring program = s.AccessFolder + u"\\MSACCESS.EXE";
    // A folder without MSACCESS.EXE is dropped; otherwise the bitness comes from the program's
    // machine type.
    if (ctx.os.files.FileExists(program))
      s.AccessBitness = AccessBitnessOf(GetExeMachineType(ctx, program));
    else
      s.AccessFolder.clear();
  }
  UseInstallRegistryView(s);
}

void AddAccessTrustedLocations(SetupContext& ctx, const ustring& version) {
  const SetupState& s = ctx.state;
  std::vector<ustring> folders{RemoveTrailingBackslash(s.InstallFolder)};
  // The install folder always gets a location; AccessTl adds one more when it is not blank.
  if (!Trim(s.AccessTl).empty()) folders.push_back(RemoveTrailingBackslash(Trim(s.AccessTl)));
  std::vector<TrustRoot> roots{{RootKey::CurrentUser, u"HKEY_CURRENT_USER", BitnessView(s.RegistryBitness)}};
  // Only when InstallScope is 1 do both machine views get the locations too.
  if (s.InstallScope == 1) {
    roots.push_back({RootKey::LocalMachine, u"HKEY_LOCAL_MACHINE", RegistryView::Bits32});
    roots.push_back({RootKey::LocalMachine, u"HKEY_LOCAL_MACHINE", RegistryView::Bits64});
  }
  for (const TrustRoot& r : roots) AddTrustedLocationsUnder(ctx, r, version, folders);
}

void AddOfficeFirstRunValues(SetupContext& ctx, const ustring& version) {
  SetupState& s = ctx.state;
  WriteLogEmptyLine(ctx);
  WriteLogLine(ctx, u" - Added Office First Run info for version " + version +
                        u" to be installed during Registry operations later.");
  WriteLogEmptyLine(ctx);
  // The version and a comma are added to OfficeFirstRunAdded, the list that
  // AddEarlierOfficeFirstRunValues splits.
  s.OfficeFirstRunAdded += version + u",";
  const TrustRoot user{RootKey::CurrentUser, u"HKEY_CURRENT_USER", BitnessView(s.RegistryBitness)};
  const ustring marker = ViewMarker(user.view);
  const ustring subkey = u"SOFTWARE\\Microsoft\\Office\\" + version;
  const ustring o = user.name + u"\\" + subkey;
  for (const char16_t* key : {u"\\Common\\General", u"\\FirstRun", u"\\Common\\PTWatson"})
    if (!KeyExistsUnder(ctx, user, subkey + key)) s.RegistryLines.push_back(u"CREATEKEY:" + marker + o + key);
  struct FirstRunValue {
    const char16_t *key, *name, *data;
  };
  constexpr FirstRunValue kValues[] = {{u"\\Common\\General", u"ShownFirstRunOptin", u"1"},
                                       {u"\\Common", u"qmenable", u"0"},
                                       {u"\\Common\\PTWatson", u"PTWOptIn", u"0"},
                                       {u"\\FirstRun", u"disablemovie", u"1"}};
  // Every value has <IF><NOTEXIST>, so values the user already has are kept.
  for (const FirstRunValue& v : kValues)
    s.RegistryLines.push_back(u"SETKEYVALUE:" + marker + o + v.key + u"<VALUE>" + v.name + u"<TO>" + v.data +
                              u"<TYPE>DWORD<IF><NOTEXIST>");
}

void AddEarlierOfficeFirstRunValues(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  // Both settings must be on for the earlier installation's versions to be repeated.
  if (!s.AccessOfficeFirstRun || !s.AccessOfficeFirstRunOnUpg) return;
  const ustring earlier = s.FoundAccessOfficeFirstRunAdded;
  for (const ustring& version : Split(earlier, u','))
    if (!Trim(version).empty()) AddOfficeFirstRunValues(ctx, Trim(version));
}

}  // namespace qel
