/*
 * Registers or unregisters a self-registering file in one of two ways: in process, by running its
 * DllRegisterServer or DllUnregisterServer export under a timeout, or by running a regsvr32.exe
 * hidden and waiting for it. RegisterFile and UnregisterFile read the file's bitness from its
 * header. PlanRegistration then picks the route by comparing that bitness with this program's, and
 * the path goes to the matching worker. Each route fills a RegistrationOutcome with its own
 * details and with ok.
 */
#include "install/files/self_registration.h"

#include "install/files/executable_type.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

// Reported as the Windows error of a missing file (ERROR_FILE_NOT_FOUND).
constexpr uint32_t kFileNotFound = 2;

RegistrationOutcome InProcess(SetupContext& ctx, const ustring& path, const char* entry) {
  RegistrationOutcome outcome;
  outcome.route = RegistrationRoute::InProcess;
  // A missing file is reported without any load attempt, and ok stays false.
  if (!FileExistsU(ctx, path)) {
    outcome.call = {LibraryCallStatus::NotLoaded, 0, kFileNotFound};
    return outcome;
  }
  outcome.call = ctx.os.system.RunLibraryExport(path, entry, kSelfRegistrationTimeout);
  // Only a run that completed counts; the export's own return value stays in call and is not
  // judged here.
  outcome.ok = outcome.call.status == LibraryCallStatus::Ran;
  return outcome;
}

RegistrationOutcome WithRegSvr32(SetupContext& ctx, const ustring& folder, const ustring& path, bool unregister) {
  RegistrationOutcome outcome;
  outcome.route = RegistrationRoute::RegSvr32;
  const ustring program = RemoveTrailingBackslash(folder) + u"\\regsvr32.exe";
  // Without that regsvr32.exe the outcome stays not ok, with an empty command line and a default
  // run.
  if (!FileExistsU(ctx, program)) return outcome;
  RunRequest request;
  request.program = Quoted(program);
  request.arguments = ustring(unregister ? u"/u /s " : u"/s ") + Quoted(path);
  request.wait = true;
  request.showState = kShowHidden;
  request.method = kStartDirect;
  outcome.commandLine = request.program + u" " + request.arguments;
  outcome.run = RunProgram(ctx, request);
  // Starting is not enough: a nonzero exit code leaves ok false.
  outcome.ok = outcome.run.started && outcome.run.exitCode == 0;
  return outcome;
}

RegistrationOutcome Planned(SetupContext& ctx, const ustring& path, bool itemIs64Bit, bool unregister) {
  // The file's header decides the bitness where it can be read; the item's bitness is only the
  // fallback.
  RegistrationPlan plan = PlanRegistration(ctx.state, IsSixtyFourBitFile(ctx, path, itemIs64Bit), kProgramIs64Bit);
  if (plan.route == RegistrationRoute::RegSvr32) return WithRegSvr32(ctx, plan.regsvr32Folder, path, unregister);
  // Same bitness: the file is loaded into this program.
  return unregister ? SelfUnregister(ctx, path) : SelfRegister(ctx, path);
}

}  // namespace

RegistrationOutcome SelfRegister(SetupContext& ctx, const ustring& path) {
  return InProcess(ctx, path, "DllRegisterServer");
}

RegistrationOutcome SelfUnregister(SetupContext& ctx, const ustring& path) {
  return InProcess(ctx, path, "DllUnregisterServer");
}

RegistrationOutcome RegSvr32Register(SetupContext& ctx, const ustring& folder, const ustring& path) {
  return WithRegSvr32(ctx, folder, path, false);
}

RegistrationOutcome RegSvr32Unregister(SetupContext& ctx, const ustring& folder, const ustring& path) {
  return WithRegSvr32(ctx, folder, path, true);
}

RegistrationPlan PlanRegistration(const SetupState& state, bool fileIs64Bit, bool programIs64Bit) {
  // A 64-bit program with a 64-bit file, or a 32-bit program with a 32-bit one, loads it directly;
  // only a mismatch needs regsvr32.
  if (fileIs64Bit == programIs64Bit) return {RegistrationRoute::InProcess, {}};
  // A 32-bit file from a 64-bit program goes to the 32-bit regsvr32 in SysWOW64.
  if (!fileIs64Bit) return {RegistrationRoute::RegSvr32, state.SysWow64Folder};
  // A 32-bit program and a 64-bit file: while redirection is on, the system
  // folder would lead this program to the 32-bit regsvr32.
  if (state.Is64BitOs && !state.FsRedirectionOff)
    return {RegistrationRoute::RegSvr32, RemoveTrailingBackslash(state.WindowsFolder) + u"\\Sysnative"};
  // With redirection off, the system folder is reached as it is.
  return {RegistrationRoute::RegSvr32, state.SystemFolder};
}

bool IsSixtyFourBitFile(SetupContext& ctx, const ustring& path, bool itemIs64Bit) {
  ustring machine = GetExeMachineType(ctx, path);
  if (machine == u"AMD64" || machine == u"IA64") return true;
  if (machine == u"x86") return false;
  // Any other machine type, an empty one included, falls back to the item's bitness.
  return itemIs64Bit;
}

RegistrationOutcome RegisterFile(SetupContext& ctx, const ustring& path, bool itemIs64Bit) {
  return Planned(ctx, path, itemIs64Bit, false);
}

RegistrationOutcome UnregisterFile(SetupContext& ctx, const ustring& path, bool itemIs64Bit) {
  return Planned(ctx, path, itemIs64Bit, true);
}

}  // namespace qel
