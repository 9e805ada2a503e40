/*
 * Turns the operating system's version record into the state record's OS fields and a display
 * name, and tests lists of Windows codes such as "7SP1" or "10SP19045" against the computer.
 * IdentifyWindows must run first, because FamilyOf, BaseName and Suffix read only the fields it
 * fills, after an OSDIAG override. A list is expanded by ExpandedCodes, and ParseCode splits each
 * code into a family and an optional service pack or build. CodeMatches compares each code with
 * the computer's family and uses the whole list to bound build ranges. The redirection and restart
 * helpers pass through ctx.os and keep FsRedirectionOff in step.
 */
#include "checks/windows_identity.h"

#include <algorithm>
#include <climits>
#include <span>

namespace qel {

namespace {

// From this build on, a workstation at 10.0 is Windows 11.
constexpr int kWindows11FirstBuild = 22000;
constexpr int kServer2019FirstBuild = 17135;  // Windows Server 2016 ends below it
constexpr int kServer2022FirstBuild = 19551;  // Windows Server 2019 ends at 19550

struct BuildName {
  int build;
  const char16_t* name;
};

// Known builds and their names, in ascending order. They are used for the display name and for
// build-code ranges, where BuildCodeMatches reads the first and last entries as the table's
// bounds.
constexpr BuildName kWindows10Builds[] = {
    {10240, u"RTM"},          {10586, u"Version 1511"}, {14393, u"Version 1607"}, {15063, u"Version 1703"},
    {16299, u"Version 1709"}, {17134, u"Version 1803"}, {17763, u"Version 1809"}, {18362, u"Version 1903"},
    {18363, u"Version 1909"}, {19041, u"Version 2004"}, {19042, u"Version 20H2"}, {19043, u"Version 21H1"},
    {19044, u"Version 21H2"}, {19045, u"Version 22H2"}};
constexpr BuildName kWindows11Builds[] = {{22000, u"RTM"}, {22621, u"22H2"}};
constexpr BuildName kServer2016Builds[] = {{14393, u"RTM"}, {16299, u"Version 1709"}, {17134, u"Version 1803"}};
constexpr BuildName kServer2019Builds[] = {{17763, u"RTM"}};
constexpr BuildName kServer2022Builds[] = {{20348, u"RTM"}};

// The families of the operating-system codes.
enum class Family {
  // None stands for a non-NT system or a version no code names; it matches no code.
  None, W2000, XP, W2003, Vista, S2008, S2008R2, W7, W8, W81, S2012, S2012R2, W10, W11, S2016, S2019, S2022
};

// Product type 1 is a workstation; any other value is treated as a server.
bool IsWorkstation(const SetupState& s) { return s.OsProductType == 1; }

// 5.x is told apart by minor alone. 6.x and 10.0 split into workstation and server, and 6.4 counts
// as Windows 10 or Server 2016. For 10.0 the build decides, so a server at build 17763 is S2019
// and one at 20348 is S2022.
Family FamilyOf(const SetupState& s) {
  if (!s.IsNtPlatform) return Family::None;
  bool ws = IsWorkstation(s);
  if (s.OsMajor == 5) {
    if (s.OsMinor == 0) return Family::W2000;
    if (s.OsMinor == 1) return Family::XP;
    if (s.OsMinor == 2) return Family::W2003;
  }
  if (s.OsMajor == 6) {
    switch (s.OsMinor) {
      case 0: return ws ? Family::Vista : Family::S2008;
      case 1: return ws ? Family::W7 : Family::S2008R2;
      case 2: return ws ? Family::W8 : Family::S2012;
      case 3: return ws ? Family::W81 : Family::S2012R2;
      case 4: return ws ? Family::W10 : Family::S2016;
    }
  }
  if (s.OsMajor == 10 && s.OsMinor == 0) {
    if (ws) return s.OsBuild < kWindows11FirstBuild ? Family::W10 : Family::W11;
    if (s.OsBuild < kServer2019FirstBuild) return Family::S2016;
    return s.OsBuild < kServer2022FirstBuild ? Family::S2019 : Family::S2022;
  }
  return Family::None;
}

// The families whose codes name builds, with their build table and the
// builds of version 10.0 that belong to them.
struct BuildFamily {
  Family family;
  std::span<const BuildName> table;
  int low, high;
};

// low and high are the 10.0 builds belonging to each family; high ends the open range that starts
// at the table's last build.
constexpr BuildFamily kBuildFamilies[] = {
    {Family::W10, kWindows10Builds, 0, kWindows11FirstBuild - 1},
    {Family::W11, kWindows11Builds, kWindows11FirstBuild, INT_MAX},
    {Family::S2016, kServer2016Builds, 0, kServer2019FirstBuild - 1},
    {Family::S2019, kServer2019Builds, kServer2019FirstBuild, kServer2022FirstBuild - 1},
    {Family::S2022, kServer2022Builds, kServer2022FirstBuild, INT_MAX},
};

const BuildFamily* BuildFamilyOf(Family family) {
  for (const BuildFamily& f : kBuildFamilies)
    if (f.family == family) return &f;
  return nullptr;
}

// Code prefixes, longer ones before the shorter ones they begin with.
struct CodePrefix {
  const char16_t* prefix;
  Family family;
};

// The first match wins, so "2008R2" precedes "2008" and "81" precedes "8"; in the other order
// "81SP0" would parse as 8 with rest "1SP0".
constexpr CodePrefix kCodePrefixes[] = {
    {u"2008R2", Family::S2008R2}, {u"2012R2", Family::S2012R2}, {u"2000", Family::W2000}, {u"2003", Family::W2003},
    {u"2008", Family::S2008},     {u"2012", Family::S2012},     {u"2016", Family::S2016}, {u"2019", Family::S2019},
    {u"2022", Family::S2022},     {u"VISTA", Family::Vista},    {u"XP", Family::XP},      {u"81", Family::W81},
    {u"10", Family::W10},         {u"11", Family::W11},         {u"7", Family::W7},       {u"8", Family::W8},
};

// One code of the list: its family and what follows the family name.
struct OsCode {
  Family family = Family::None;
  ustring rest;
  bool hasNumber = false;  // "SP" + number follows
  int number = 0;          // service pack, or build for the build families
};

// Reads digits up to the first other character, capped at INT_MAX; no digits give 0.
int LeadingDigits(const ustring& text) {
  long long n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    n = std::min<long long>(n * 10 + (c - u'0'), INT_MAX);
  }
  return static_cast<int>(n);
}

// A code without a known prefix keeps family None and matches nothing. A code with neither "SP"
// nor XPORIG after the family, such as "7", has no number and matches every service pack or build
// of that family. "10SP19045" gives W10 with number 19045.
OsCode ParseCode(const ustring& code) {
  OsCode parsed;
  for (const CodePrefix& p : kCodePrefixes) {
    ustring prefix = p.prefix;
    if (!code.starts_with(prefix)) continue;
    parsed.family = p.family;
    parsed.rest = code.substr(prefix.size());
    break;
  }
  if (parsed.family == Family::XP && parsed.rest.starts_with(u"ORIG")) {
    // number stays 0, so XPORIG matches service pack 0.
    parsed.hasNumber = true;  // XPORIG: XP without service pack
  } else if (parsed.rest.starts_with(u"SP")) {
    parsed.hasNumber = true;
    parsed.number = LeadingDigits(parsed.rest.substr(2));
  }
  return parsed;
}

// A list naming `named` but not `next` also gets `added`.
struct ServicePackExtension {
  const char16_t *named, *next, *added;
};

// A lone "7SP1" also brings in "7SP2,7SP3", so naming a service pack includes the later ones
// unless the list names the next one itself.
constexpr ServicePackExtension kExtensions[] = {
    {u"7SP1", u"7SP2", u"7SP2,7SP3"},
    {u"2008R2SP1", u"2008R2SP2", u"2008R2SP2,2008R2SP3"},
    {u"8SP0", u"8SP1", u"8SP1,8SP2,8SP3"},
    {u"2012SP0", u"2012SP1", u"2012SP1,2012SP2,2012SP3"},
    {u"81SP0", u"81SP1", u"81SP1,81SP2,81SP3"},
    {u"2012R2SP0", u"2012R2SP1", u"2012R2SP1,2012R2SP2,2012R2SP3"},
};

// The codes of the list, trimmed and upper-cased, with the later service
// packs a service-pack code stands for.
std::vector<ustring> ExpandedCodes(const ustring& list) {
  // Duplicates are kept, and added codes go after the list's own codes.
  std::vector<ustring> codes;
  for (const ustring& item : Split(list, u',')) codes.push_back(ToUpper(Trim(item)));
  auto names = [&](const char16_t* code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  std::vector<ustring> added;
  for (const ServicePackExtension& e : kExtensions)
    if (names(e.named) && !names(e.next))
      for (const ustring& code : Split(e.added, u',')) added.push_back(code);
  codes.insert(codes.end(), added.begin(), added.end());
  return codes;
}

// A build code (10SP19045, 2019SP0, ...) against this computer's build.
// `others` are the numbers of the other codes of the same family.
bool BuildCodeMatches(const BuildFamily& f, int b, const std::vector<int>& others, int build) {
  // Example with the Windows 10 table (first 10240, last 19045). "10SP0" alone matches builds 0 to
  // 10240. In "10SP18363,10SP19045", code 18363 has no other code below it, so lower is the
  // table's 18362; it is not the highest, so upper is 18363. Code 19045 takes lower from the other
  // code, 18363; it is the highest and at least the last build, so upper is 21999, and builds
  // 18364 to 21999 match.
  int first = f.table.front().build, last = f.table.back().build;
  if (b == 0 || b <= first) return build >= f.low && build <= first;
  // The range ends at b and starts above the build code before it in the
  // list, else above the nearest lower build of the table. A first-release
  // code (SP0, or a build up to the first) names that release alone and
  // bounds no range: "10SP0,10SP19045" does not exclude the versions between.
  int lower = INT_MIN;
  for (int other : others)
    if (other > first && other < b) lower = std::max(lower, other);
  if (lower == INT_MIN)
    for (const BuildName& entry : f.table)
      if (entry.build < b) lower = std::max(lower, entry.build);
  // Only the family's highest build code, at or past the table's last build, stays open up to the
  // family's high bound: a lone "2019SP18000" matches builds 17764 to 19550.
  bool highest = std::all_of(others.begin(), others.end(), [&](int other) { return other <= b; });
  int upper = highest && b >= last ? f.high : b;
  return build > lower && build <= upper;
}

// Other codes are skipped by address, so a repeated code still counts as another entry. A family
// without a build table compares the number with ServicePackMajor, so "XPSP2" needs service pack
// major 2 and XPORIG needs 0.
bool CodeMatches(const SetupState& s, Family computer, const OsCode& code, const std::vector<OsCode>& all) {
  if (code.family == Family::None || code.family != computer) return false;
  if (!code.hasNumber) return true;
  const BuildFamily* builds = BuildFamilyOf(code.family);
  if (!builds) return s.ServicePackMajor == code.number;
  std::vector<int> others;
  for (const OsCode& other : all)
    if (&other != &code && other.family == code.family && other.hasNumber) others.push_back(other.number);
  return BuildCodeMatches(*builds, code.number, others, s.OsBuild);
}

const BuildName* FindBuild(std::span<const BuildName> table, int build) {
  for (const BuildName& entry : table)
    if (entry.build == build) return &entry;
  return nullptr;
}

std::span<const BuildName> BuildTableOf(Family family) {
  const BuildFamily* f = BuildFamilyOf(family);
  return f ? f->table : std::span<const BuildName>();
}

// 9x editions are told apart by a letter in the service pack text, and NT 4 covers every minor. At
// 10.0 FamilyOf returns one of the five build families, so the default case is Server 2022. Any
// other version gives an empty name.
ustring BaseName(const SetupState& s) {
  bool ws = IsWorkstation(s);
  int major = s.OsMajor, minor = s.OsMinor;
  if (!s.IsNtPlatform) {
    if (major == 4 && minor == 0) {
      if (s.ServicePackText.find(u" C") != ustring::npos) return u"Windows 95 C";
      if (s.ServicePackText.find(u" B") != ustring::npos) return u"Windows 95 B";
      return u"Windows 95 A";
    }
    if (major == 4 && minor == 10)
      return s.ServicePackText.find(u" A") != ustring::npos ? u"Windows 98 SE" : u"Windows 98";
    if (major == 4 && minor == 90) return u"Windows ME";
    return {};
  }
  if (major == 3 && minor == 51) return u"Windows NT 3.51";
  if (major == 4) return u"Windows NT 4.0";
  if (major == 5 && minor == 0) return u"Windows 2000";
  if (major == 5 && minor == 1) return u"Windows XP";
  if (major == 5 && minor == 2) return u"Windows Server 2003";
  if (major == 6) {
    switch (minor) {
      case 0: return ws ? u"Windows Vista" : u"Windows Server 2008";
      case 1: return ws ? u"Windows 7" : u"Windows Server 2008 R2";
      case 2: return ws ? u"Windows 8" : u"Windows Server 2012";
      case 3: return ws ? u"Windows 8.1" : u"Windows Server 2012 R2";
      case 4: return ws ? u"Windows 10" : u"Windows Server 2016";
    }
  }
  if (major == 10 && minor == 0) {
    switch (FamilyOf(s)) {
      case Family::W10: return u"Windows 10";
      case Family::W11: return u"Windows 11";
      case Family::S2016: return u"Windows Server 2016";
      case Family::S2019: return u"Windows Server 2019";
      default: return u"Windows Server 2022";
    }
  }
  return {};
}

// "Service Pack 6a" is tested before "Service Pack 6", which it contains. Empty text means the
// release without a service pack.
ustring NtFourServicePack(const ustring& text) {
  if (text.empty()) return u" RTM";
  if (ContainsNoCase(text, u"Service Pack 6a")) return u" SP6a";
  for (int n = 6; n >= 1; --n)
    if (ContainsNoCase(text, u"Service Pack " + ToText(n))) return u" SP" + ToText(n);
  return u" Unknown SP Level";
}

// At 10.0 the build is named from the family's table or given as a number: 19045 gives " Version
// 22H2" and 22631 gives " Build 22631". Majors 5 to 9 show the service pack as " SP2" or " SP1.1".
// Without one, 5.x, 6.0 and 6.1 say " RTM" and later versions add nothing.
ustring Suffix(const SetupState& s) {
  if (!s.IsNtPlatform) return {};
  if (s.OsMajor == 4) return NtFourServicePack(Trim(s.ServicePackText));
  if (s.OsMajor == 10 && s.OsMinor == 0) {
    const BuildName* entry = FindBuild(BuildTableOf(FamilyOf(s)), s.OsBuild);
    return entry ? u" " + ustring(entry->name) : u" Build " + ToText(s.OsBuild);
  }
  if (s.OsMajor < 5 || s.OsMajor > 9) return {};
  if (s.ServicePackMajor > 0) {
    ustring sp = u" SP" + ToText(s.ServicePackMajor);
    if (s.ServicePackMinor != 0) sp += u"." + ToText(s.ServicePackMinor);
    return sp;
  }
  if (s.OsMajor == 5 || (s.OsMajor == 6 && s.OsMinor <= 1)) return u" RTM";
  return {};
}

bool IsNumber(const ustring& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// OSDIAG: "major.minor.build.servicepack.producttype.64bit" lets an author
// see how the definition behaves on another Windows.
void ApplyOsDiag(SetupState& s) {
  // "10.0.22621.0.1.1" simulates a 64-bit Windows 11 workstation at build 22621 with no service
  // pack, named "Windows 11 22H2". The 64-bit flag is taken from the last character before the
  // fields are checked, so it applies even when the rest is rejected; the rest needs exactly six
  // all-digit fields. IsNtPlatform and OsSuiteMask are not changed.
  ustring value = Trim(s.OsDiag);
  if (value.empty()) return;
  s.Is64BitOs = value.back() == u'1';
  std::vector<ustring> fields = Split(value, u'.');
  if (fields.size() != 6) return;
  for (ustring& field : fields) {
    field = Trim(field);
    if (!IsNumber(field)) return;
  }
  s.OsMajor = LeadingDigits(fields[0]);
  s.OsMinor = LeadingDigits(fields[1]);
  s.OsBuild = LeadingDigits(fields[2]);
  s.ServicePackMajor = LeadingDigits(fields[3]);
  s.ServicePackMinor = 0;
  s.OsProductType = LeadingDigits(fields[4]);
  s.ServicePackText.clear();
}

}  // namespace

void IdentifyWindows(SetupContext& ctx) {
  SetupState& s = ctx.state;
  OsVersion v = ctx.os.system.GetOsVersion();
  s.OsMajor = v.major;
  s.OsMinor = v.minor;
  s.OsBuild = v.build;
  s.OsPlatformId = v.platformId;
  s.IsNtPlatform = v.platformId == 2;
  // Cut at the first NUL character; without one the whole text is kept.
  s.ServicePackText = v.servicePackText.substr(0, v.servicePackText.find(u'\0'));
  if (!s.IsNtPlatform) {
    // Windows ME reports itself in the build word.
    if (v.major == 4 && v.minor == 10 && static_cast<uint32_t>(v.build) == 0x045A0BB8u) s.OsMinor = 90;
    // On the non-NT platform only the low 16 bits of the build word are kept as the build.
    s.OsBuild = v.build & 0xFFFF;
  }
  // The extended record exists from Windows 2000 on.
  bool extended = v.major >= 5;
  s.ServicePackMajor = extended ? v.servicePackMajor : 0;
  s.ServicePackMinor = extended ? v.servicePackMinor : 0;
  s.OsSuiteMask = extended ? v.suiteMask : 0;
  // Records without the extended part count as a workstation.
  s.OsProductType = extended ? v.productType : 1;
  s.Is64BitOs = ctx.os.system.Is64BitOs();
  // The OSDIAG override is applied before the name, so the name shows the simulated Windows.
  ApplyOsDiag(s);
  s.OsName = WindowsDisplayName(s);
}

ustring WindowsDisplayName(const SetupState& state) {
  ustring name = BaseName(state);
  return name.empty() ? name : name + Suffix(state);
}

// Only major and minor are compared with the newest supported pair, so a newer build of the same
// version is not newer.
bool IsNewerThanSupported(const SetupState& s) {
  return s.OsMajor > SetupState::NewestOsMajor ||
         (s.OsMajor == SetupState::NewestOsMajor && s.OsMinor > SetupState::NewestOsMinor);
}

// ALL64BIT and ALL32BIT answer at once when they fit; when they do not, they parse to family None
// and match nothing. Otherwise a single matching code is enough.
bool WindowsMatchesList(SetupContext& ctx, const ustring& commaSeparatedCodes) {
  const SetupState& s = ctx.state;
  std::vector<OsCode> codes;
  for (const ustring& code : ExpandedCodes(commaSeparatedCodes)) {
    if (code == u"ALL64BIT" && s.Is64BitOs) return true;
    if (code == u"ALL32BIT" && !s.Is64BitOs) return true;
    codes.push_back(ParseCode(code));
  }
  Family computer = FamilyOf(s);
  return std::any_of(codes.begin(), codes.end(),
                     [&](const OsCode& code) { return CodeMatches(s, computer, code, codes); });
}

bool IsExcludedWindows(SetupContext& ctx) {
  // An IA64 architecture in either variable is excluded whatever NoInstallOs says.
  for (const char16_t* name : {u"PROCESSOR_ARCHITECTURE", u"PROCESSOR_ARCHITEW6432"})
    if (EqualsNoCase(ctx.os.system.GetEnvironmentVariable(name), u"IA64")) return true;
  return !Trim(ctx.state.NoInstallOs).empty() && WindowsMatchesList(ctx, ctx.state.NoInstallOs);
}

// FsRedirectionOff changes only on a successful call, so it reflects the last change that took
// effect.
bool DisableFsRedirection(SetupContext& ctx) {
  if (!ctx.os.files.DisableFsRedirection()) return false;
  ctx.state.FsRedirectionOff = true;
  return true;
}

bool RevertFsRedirection(SetupContext& ctx) {
  if (!ctx.os.files.RevertFsRedirection()) return false;
  ctx.state.FsRedirectionOff = false;
  return true;
}

// Disables and reverts once as a probe; if reverting fails, FsRedirectionOff stays true.
bool FileSystemRedirectionWorks(SetupContext& ctx) {
  if (!DisableFsRedirection(ctx)) return false;
  return RevertFsRedirection(ctx);
}

bool RestartWindows(SetupContext& ctx) {
  // On NT the shutdown privilege must be enabled first; if that fails, false is returned without
  // attempting the restart.
  if (ctx.state.IsNtPlatform && !ctx.os.accounts.EnablePrivilege(u"SeShutdownPrivilege")) return false;
  return ctx.os.system.RestartWindows();
}

}  // namespace qel
