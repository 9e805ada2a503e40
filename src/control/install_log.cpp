/*
 * Creates the install log, writes its header, and at the end closes, keeps, deletes or copies it.
 * CreateLog picks a writable folder and sets LogFilePath and LogOpen; WriteLogHeader then writes
 * sections that take their figures from SetupState (MeasureHardware fills the hardware ones just
 * before), and FlushLog writes the buffered lines out. At the end CloseLog, FinishLog or
 * DiscardLog settle the file; the last two keep a copy of its bytes when a "/LOG=" path was asked
 * for, which CopyLogToRequestedPath writes out with the exit code. The last log path is recorded
 * in the registry only when the authoring tool's key is present.
 */
#include "control/install_log.h"

#include "checks/hardware.h"
#include "companions/companions.h"
#include "core/switches.h"
#include "core/refusal.h"
#include "core/registry_view.h"
#include "core/text_codec.h"

namespace qel {

namespace {

// Written under the local machine root in the 32-bit view, and only when AuthoringToolKeyPresent
// is set.
constexpr char16_t kAuthoringKey[] = u"SOFTWARE\\QEL SETUP";
// Read-only marks a log left in the install folder; normal is set first so that a later delete or
// move is not blocked by it.
constexpr uint32_t kReadOnly = 0x1, kNormal = 0x80;

void SetLastLogPath(SetupContext& ctx, const ustring& path) {
  if (!ctx.state.AuthoringToolKeyPresent) return;
  ctx.os.registry.SetValue(RootKey::LocalMachine, kAuthoringKey, u"LastInstallLogPath", RegistryValue::String(path),
                           RegistryView::Bits32);
}

// Only when both the found and the defined type are "Patch"; a found "Patch" with another defined
// type is logged as an upgrade.
bool IsPatchInstall(const SetupState& s) { return s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch"; }

ustring YesNo(bool b) { return b ? u"Yes" : u"No"; }

ustring OsVersionLine(const SetupState& s) {
  ustring numbers = ToText(s.OsMajor) + u"." + ToText(s.OsMinor) + u"." + ToText(s.OsBuild);
  ustring sp = Trim(s.ServicePackText);
  // With no OS name and an empty service pack, the line ends in a space ("OS Version: 6.1.7601 ").
  if (s.OsName.empty()) return u"OS Version: " + numbers + u" " + sp;
  // For name "Windows 7", 6.1.7601 and "Service Pack 1": "OS Version: Windows 7 (6.1.7601 Service
  // Pack 1)".
  if (!sp.empty()) return u"OS Version: " + s.OsName + u" (" + numbers + u" " + sp + u")";
  return u"OS Version: " + s.OsName + u" (" + numbers + u")";
}

ustring DepPolicyText(int policy) {
  switch (policy) {
    case 0: return u"Always Off";
    case 1: return u"Always On";
    case 2: return u"OS Components Only (opt-in)";
    case 3: return u"On (opt-out)";
    // Any value outside 0 to 3 is logged as unknown.
    default: return u"Unknown";
  }
}

ustring InstallModeText(int16_t mode) {
  switch (mode) {
    case kModeAdminForUserUserProfile: return u"Admin install by non-admin; non-admin profile used";
    case kModeAdminForUserAdminProfile: return u"Admin install by non-admin; admin/provided profile used";
    case kModeAdminForUserAllUsersLinks: return u"Admin install by non-admin; shortcuts for all users";
    case kModeAdmin: return u"Admin/Normal install";
    case kModeNonAdmin: return u"NON-ADMIN INSTALL";
    case kModeNonAdminTreated: return u"NON-ADMIN INSTALL (admin treated as non-admin)";
    // Any mode not among the listed ones falls here.
    default: return u"Install not allowed (if you see this, there's a bug!)";
  }
}

// "True/1234" or "False/0" for a file of the DLL block.
ustring PresenceText(SetupContext& ctx, const ustring& path) {
  // The whole file is read just to get its size; a missing or unreadable file gives "False/0".
  auto bytes = ctx.os.files.ReadFile(path);
  return bytes ? u"True/" + ToText(static_cast<long long>(bytes->size())) : u"False/0";
}

void WriteRunKind(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  // The update-module line has no empty line after it, unlike the notes below.
  if (HasSwitch(s, u"/IU"))
    WriteLogPlain(ctx, HasSwitch(s, u"/IBS") ? u"Started by the QEL Setup Internet Update Module (with bootstrapper)"
                                             : u"Started by the QEL Setup Internet Update Module");
  auto withGap = [&](const ustring& text) {
    WriteLogPlain(ctx, text);
    WriteLogEmptyLine(ctx);
  };
  if (HasSwitch(s, u"/PS")) withGap(u"Run via the patch setup stub");
  if (s.RunningFromTempFolder) withGap(u"Running via EXE distribution");
  for (const ustring& note : s.StartupNotes) withGap(note);
  // The bootstrapper note is left out of a diagnostic run.
  if (HasSwitch(s, u"/BS") && !IsDiagnosticRun(s)) withGap(u"Using the main setup bootstrapper");
  if (s.Quiet == QuietMode::Passive) withGap(u"PASSIVE/SEMI-SILENT INSTALL!");
  if (s.Quiet == QuietMode::Silent) withGap(u"VERY SILENT INSTALL!");
}

void WritePreliminaryInfo(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  WriteLogPlain(ctx, u"**PRELIMINARY INFO**");
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, s.UninstallerFileName.empty() ? u"Uninstall Support: DISABLED" : u"Uninstall Support: ENABLED");
  WriteLogPlain(ctx, u"Installation Type: " + s.DefinedInstallType);
  // Three cases: a found version to upgrade, a found version to patch, or an application install
  // that found nothing to upgrade.
  if (s.InstallType == u"Patch" && !s.DefinedInstallType.empty() && s.DefinedInstallType != u"Patch") {
    WriteLogPlain(ctx, u"Upgrade Version FOUND: " + s.FoundVersionText);
    WriteLogPlain(ctx, u"Upgrade Version location: " + s.FoundVersionFolder);
  } else if (IsPatchInstall(s)) {
    WriteLogPlain(ctx, u"Patch Version FOUND: " + s.FoundVersionText);
    WriteLogPlain(ctx, u"Patch Version location: " + s.FoundVersionFolder);
  } else if (s.InstallType == u"Application" && s.DefinedInstallType != u"Application") {
    WriteLogPlain(ctx, u"NO VERSIONS FOUND FOR UPGRADING");
  }
  // The wizard flags win in the order 4, 5, 6; with none set GuiType is logged.
  ustring gui = s.Wizard4Style ? u"WIZARD4" : s.Wizard5Style ? u"WIZARD5" : s.Wizard6Style ? u"WIZARD6" : s.GuiType;
  WriteLogPlain(ctx, u"GUI Type: " + gui);
  if (!s.WizardLeftImage.empty()) WriteLogPlain(ctx, u"Wizard Left Image: " + s.WizardLeftImage);
  if (!s.WizardSmallImage.empty()) WriteLogPlain(ctx, u"Wizard Small Image: " + s.WizardSmallImage);
  WriteLogPlain(ctx, u"UI Language: " + s.LanguageName);
  WriteLogPlain(ctx, u"Installation Source: " + s.SetupFolderTrimmed);
  WriteLogPlain(ctx, u"Installation Destination: " + s.InstallFolder);
  WriteLogEmptyLine(ctx);
}

void WriteWindowsInfo(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  WriteLogPlain(ctx, u"**WINDOWS INFO**");
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, OsVersionLine(s));
  WriteLogPlain(ctx, u"Running Under 64-Bit Windows: " + YesNo(s.Is64BitOs));
  if (ContainsNoCase(s.NoInstallOs, u"ALL32BIT")) WriteLogPlain(ctx, u"THIS IS A 64-BIT OS ONLY INSTALL!");
  WriteLogPlain(ctx, u"DEP Policy: " + DepPolicyText(s.DepPolicy));
  WriteLogPlain(ctx, u"Windows folder detected: " + s.WindowsFolder);
  if (s.Is64BitOs) {
    WriteLogPlain(ctx, u"System folder detected (64-bit): " + s.SystemFolder);
    WriteLogPlain(ctx, u"System folder detected (32-bit): " + s.SysWow64Folder);
  } else {
    WriteLogPlain(ctx, u"System folder detected: " + s.SystemFolder);
  }
  WriteLogPlain(ctx, u"Program Files folder detected: " + s.ProgramFilesFolder);
  WriteLogEmptyLine(ctx);
}

void WriteUserInfo(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  WriteLogPlain(ctx, u"**USER INFO**");
  WriteLogEmptyLine(ctx);
  // A bypassed admin check says nothing of the account; off the NT platform admin is assumed.
  if (s.BypassAdminCheck) {
    WriteLogPlain(ctx, u"Running under account: Unknown (Admin & User Checks Disabled)");
  } else if (s.IsNtPlatform) {
    ustring role = s.IsAdmin ? u" (Admin)" : s.AdminTreatedAsNonAdmin ? u" (Admin, but treating as Non-Admin)"
                                                                      : u" (Non-Admin)";
    WriteLogPlain(ctx, u"Running under account: " + s.ProcessUserAccount + role);
    ustring who = s.LoggedOnUser.empty() ? ustring(u"Unknown") : s.LoggedOnUser;
    // Only 0 and 1 are known states; any other value logs NetUserInfoResult instead.
    ustring privilege = s.LoggedOnUserPrivilege == 0   ? u" (Non-Admin)"
                        : s.LoggedOnUserPrivilege == 1 ? u" (Admin)"
                                                       : u" (Admin status unknown, N-U-G-I ret: " +
                                                             ToText(s.NetUserInfoResult) + u" )";
    WriteLogPlain(ctx, u"Install started by: " + who + privilege);
    WriteLogPlain(ctx, s.ImpersonateUser ? u"Impersonation Mode: Enabled" : u"Impersonation Mode: Disabled");
  } else {
    WriteLogPlain(ctx, u"Running under account: N/A (Admin assumed)");
  }
  WriteLogPlain(ctx, u"Installation Mode: " + InstallModeText(s.UsedInstallMode));
  WriteLogEmptyLine(ctx);
}

void WriteHardwareInfo(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  // Only the drive letter is measured: "C:\Apps" gives "C", an empty folder "?"; a diagnostic run
  // measures BaseFolder.
  const ustring& folder = IsDiagnosticRun(s) ? s.BaseFolder : s.InstallFolder;
  ustring drive = folder.empty() ? ustring(u"?") : folder.substr(0, 1);
  // Must come before the lines below, which read the figures it fills.
  MeasureHardware(ctx, drive);
  WriteLogPlain(ctx, u"**HARDWARE INFO**");
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, u"Video resolution: " + ToText(s.ScreenWidth) + u"x" + ToText(s.ScreenHeight));
  WriteLogPlain(ctx, s.ColorBits > 0 ? u"Video bit depth: " + ToText(s.ColorBits) : u"Video bit depth: Unknown");
  // A count of zero or less is logged as unknown speed too.
  if (s.CpuCount <= 0) {
    WriteLogPlain(ctx, u"CPU # of processors/cores: Unknown");
    WriteLogPlain(ctx, u"CPU speed: Unknown");
  } else {
    WriteLogPlain(ctx, u"CPU # of processors/cores: " + ToText(s.CpuCount));
    if (s.CpuCount == 1) {
      WriteLogPlain(ctx, u"CPU speed: " + s.CpuSpeedFirstText);
    } else {
      WriteLogPlain(ctx, u"CPU speed (first processor/core): " + s.CpuSpeedFirstText);
      WriteLogPlain(ctx, u"CPU speed (all combined): " + s.CpuSpeedAllText);
    }
  }
  WriteLogPlain(ctx, u"Disk space total (" + drive + u"): " + s.DiskTotalText);
  WriteLogPlain(ctx, u"Disk space free (" + drive + u"): " + s.DiskFreeText);
  WriteLogPlain(ctx, u"Physical memory total: " + s.MemoryTotalText);
  WriteLogPlain(ctx, u"Physical memory free: " + s.MemoryFreeText);
  WriteLogEmptyLine(ctx);
}

void WritePrerequisiteResults(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (!s.HasCustomPrerequisites) return;
  WriteLogPlain(ctx, u"**CUSTOM PREREQUISITE CHECK RESULTS**");
  // Each text is cleared once written, so a second header in the same run does not log it again.
  for (ustring& text : s.PrerequisiteResultTexts) {
    if (text.empty()) continue;
    WriteLogEmptyLine(ctx);
    WriteLogPlain(ctx, text);
    text.clear();
  }
  WriteLogEmptyLine(ctx);
}

void WriteHeaderEnd(SetupContext& ctx, int mode) {
  const SetupState& s = ctx.state;
  // The short header used for stop logs ends after the prerequisite results.
  if (mode != kInstallHeader) return;
  if (!IsDiagnosticRun(s)) {
    WriteLogPlain(ctx, u"**PROGRAM INSTALLATION**");
    WriteLogEmptyLine(ctx);
    WriteLogLine(ctx, u" - BEGIN Program Installation");
    WriteLogEmptyLine(ctx);
    return;
  }
  // A diagnostic run ends its log here with the DLL presence block.
  WriteLogPlain(ctx, u"*DLL INFORMATION*");
  WriteLogPlain(ctx, u"GIF89.DLL in System Folder: " + PresenceText(ctx, s.SystemFolder + u"\\GIF89.DLL"));
  WriteLogPlain(ctx, u"psapi.dll in System Folder: " + PresenceText(ctx, s.SystemFolder + u"\\psapi.dll"));
  WriteLogPlain(ctx, u"psapi.dll in Source Folder: " + PresenceText(ctx, s.SetupFolderTrimmed + u"\\psapi.dll"));
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, u"END DIAGNOSTIC MODE LOG FILE");
}

void DeleteQuietly(SetupContext& ctx, const ustring& path) {
  // Clearing the attributes first lets a read-only log be deleted.
  ctx.os.files.SetAttributes(path, kNormal);
  ctx.os.files.DeleteFile(path);
}

// The log's text, for the "/LOG=" copy made at the end, before the log
// itself is deleted.
void KeepLogForCopy(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Kept only when a "/LOG=" path was asked for and a log file exists; the bytes are held because
  // the file is deleted next.
  if (s.RequestedLogPath.empty() || s.LogFilePath.empty()) return;
  if (std::optional<Bytes> log = ctx.os.files.ReadFile(s.LogFilePath)) s.LogKeptForCopy = std::move(*log);
}

}  // namespace

ustring KeptLogName(const SetupState& s) {
  return IsPatchInstall(s) ? u"QELLastInstallLog-Patch.txt" : u"QELLastInstallLog.txt";
}

bool CreateLog(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.LogFileName = u"Install Log-" + s.CompactProgramName + u".txt";
  s.LogCodePage = s.DefaultTextCodePage;
  // Old logs of this program go from all three folders before a new one is made.
  for (const ustring& folder : {s.TempFolder, s.SetupFolderTrimmed, s.LocalAppDataFolder})
    if (!folder.empty()) DeleteQuietly(ctx, folder + u"\\" + s.LogFileName);

  std::vector<ustring> order{s.SetupFolderTrimmed, s.TempFolder, s.LocalAppDataFolder};
  // When the setup folder lies inside the temp folder the search starts at index 1, so the temp
  // folder is tried first.
  bool setupInTemp = !s.TempFolder.empty() && ContainsNoCase(s.SetupFolderTrimmed, s.TempFolder);
  for (size_t i = setupInTemp ? 1 : 0; i < order.size(); ++i) {
    if (order[i].empty()) continue;
    ustring path = order[i] + u"\\" + s.LogFileName;
    // Writing the byte order mark both creates the file and proves the folder writable; a failure
    // moves on to the next folder.
    if (!ctx.os.files.WriteFile(path, ByteOrderMark(s.LogCodePage))) continue;
    s.LogFilePath = path;
    s.LogOpen = true;
    s.LogBuffer.clear();
    SetLastLogPath(ctx, path);
    UseInstallRegistryView(s);
    return true;
  }
  // When no folder takes the log Setup is refused with exit code 6 and no detail text.
  Refusal refusal =
      MakeRefusal(u"Setup Error: The Installation Log file cannot be created.  The program cannot be installed.",
                  u"The Installation Log file cannot be created.", 6);
  refusal.detail.clear();
  Refuse(std::move(refusal));
}

void WriteLogHeader(SetupContext& ctx, int mode) {
  const SetupState& s = ctx.state;
  WriteLogPlain(ctx, u"INSTALLATION LOG FILE FOR " + s.ProgramName + s.ProgramVersion);
  if (IsDiagnosticRun(s) && mode == kInstallHeader) WriteLogPlain(ctx, u"***DIAGNOSTIC MODE***");
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, u"Date and time log file started: " + ctx.os.system.FormatNow());
  WriteLogPlain(ctx, u"Runtime support library: static C++ runtime (GCC " + FromAscii(__VERSION__) + u")");
  WriteLogEmptyLine(ctx);
  WriteRunKind(ctx);
  WritePreliminaryInfo(ctx);
  WriteWindowsInfo(ctx);
  WriteUserInfo(ctx);
  WriteHardwareInfo(ctx);
  WritePrerequisiteResults(ctx);
  WriteHeaderEnd(ctx, mode);
  // The header lines are buffered until this flush.
  FlushLog(ctx);
}

void CloseLog(SetupContext& ctx) {
  SetupState& s = ctx.state;
  FlushLog(ctx);
  s.LogOpen = false;
  // Only a log that lies in the install folder under its own name is made read-only.
  if (!s.LogFilePath.empty() && EqualsNoCase(s.LogFilePath, s.InstallFolder + u"\\" + s.LogFileName))
    ctx.os.files.SetAttributes(s.LogFilePath, kReadOnly);
  DeleteStagedCompanions(ctx);
}

void FinishLog(SetupContext& ctx) {
  SetupState& s = ctx.state;
  FlushLog(ctx);
  ctx.os.files.SetAttributes(s.LogFilePath, kNormal);
  // A kept log replaces any earlier kept log in the install folder; if the move fails the log
  // stays where it was and the registry value is unchanged.
  if (s.KeepLogFile) {
    ustring kept = s.InstallFolder + u"\\" + KeptLogName(s);
    DeleteQuietly(ctx, kept);
    if (!ctx.os.files.MoveFile(s.LogFilePath, kept)) return;
    s.LogFilePath = kept;
    SetLastLogPath(ctx, kept);
    return;
  }
  // With "/SHOWLOG" the file is left in place for the end-of-run viewer.
  if (HasSwitch(s, u"/SHOWLOG")) return;
  KeepLogForCopy(ctx);
  ctx.os.files.DeleteFile(s.LogFilePath);
  s.LogFilePath.clear();
  SetLastLogPath(ctx, u"");
}

void CopyLogToRequestedPath(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.RequestedLogPath.empty()) return;
  FlushLog(ctx);
  std::optional<Bytes> log = s.LogFilePath.empty() ? std::nullopt : ctx.os.files.ReadFile(s.LogFilePath);
  if (!log && !s.LogKeptForCopy.empty()) log = s.LogKeptForCopy;
  // A log from the file or the held bytes keeps the log's code page; a new one uses a writable
  // form of the default code page.
  int codePage = log ? s.LogCodePage : WritableTextCodePage(s.DefaultTextCodePage);
  if (!log) {
    // No install log was made (Setup ended before installing): the copy
    // still says what happened.
    log = ByteOrderMark(codePage);
    // The title line carries MessageText, which the stop functions set before ending.
    Bytes title = EncodeText(ctx.os.system, u"INSTALLATION LOG FILE FOR " + s.ProgramName + s.ProgramVersion + u"\r\n" +
                                                ctx.os.system.FormatNow() + u" - " + Trim(s.MessageText) + u"\r\n",
                             codePage);
    log->insert(log->end(), title.begin(), title.end());
  }
  // Every copy ends with the exit code line, whichever source it came from.
  Bytes end = EncodeText(ctx.os.system, u"Setup ended with exit code " + ToText(s.ExitCode) + u"\r\n", codePage);
  log->insert(log->end(), end.begin(), end.end());
  ctx.os.files.WriteFile(s.RequestedLogPath, *log);
}

void DiscardLog(SetupContext& ctx) {
  SetupState& s = ctx.state;
  FlushLog(ctx);
  KeepLogForCopy(ctx);
  // Unlike FinishLog, "/SHOWLOG" does not keep the file here, and the log is marked closed.
  s.LogOpen = false;
  DeleteQuietly(ctx, s.LogFilePath);
  s.LogFilePath.clear();
  SetLastLogPath(ctx, u"");
}

void WriteStopLog(SetupContext& ctx, const ustring& text) {
  // CreateLog refuses Setup when no folder takes the log, so its result needs no check.
  CreateLog(ctx);
  WriteLogHeader(ctx, kShortHeader);
  WriteLogLine(ctx, text);
  CloseLog(ctx);
}

}  // namespace qel
