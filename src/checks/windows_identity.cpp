#include "checks/windows_identity.h"

#include "control/command_line.h"

namespace qel {

namespace {

ustring BasicWindowsName(const SetupState& s) {
  if (s.OsMajor == 10) return s.OsBuild >= 22000 ? u"Windows 11" : u"Windows 10";
  if (s.OsMajor == 6 && s.OsMinor == 3) return u"Windows 8.1";
  if (s.OsMajor == 6 && s.OsMinor == 2) return u"Windows 8";
  if (s.OsMajor == 6 && s.OsMinor == 1) return u"Windows 7";
  if (s.OsMajor == 6 && s.OsMinor == 0) return u"Windows Vista";
  if (s.OsMajor == 5 && s.OsMinor >= 1) return u"Windows XP";
  if (s.OsMajor == 5) return u"Windows 2000";
  return u"Windows " + ToText(s.OsMajor) + u"." + ToText(s.OsMinor);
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
  s.ServicePackMajor = v.servicePackMajor;
  s.ServicePackMinor = v.servicePackMinor;
  s.ServicePackText = v.servicePackText;
  s.OsSuiteMask = v.suiteMask;
  s.OsProductType = v.productType;
  s.Is64BitOs = ctx.os.system.Is64BitOs();
  s.OsName = BasicWindowsName(s);
}

bool IsNewerThanSupported(const SetupState& s) {
  return s.OsMajor > SetupState::NewestOsMajor ||
         (s.OsMajor == SetupState::NewestOsMajor && s.OsMinor > SetupState::NewestOsMinor);
}

bool IsExcludedWindows(SetupContext& ctx) {
  for (const char16_t* name : {u"PROCESSOR_ARCHITECTURE", u"PROCESSOR_ARCHITEW6432"})
    if (EqualsNoCase(ctx.os.system.GetEnvironmentVariable(name), u"IA64")) return true;
  // The operating-system codes of NOINSTALLOS: are matched by the
  // requirements check, which is not part of this build yet.
  return false;
}

bool FileSystemRedirectionWorks(SetupContext& ctx) { return true; }

void CheckHardwareRequirements(SetupContext& ctx) {}

}  // namespace qel
