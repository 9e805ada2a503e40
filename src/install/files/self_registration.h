#pragma once
// Registering and unregistering self-registering DLL and OCX files (their
// DllRegisterServer / DllUnregisterServer). A file of Setup's own bitness is
// loaded into Setup and its entry point run on a thread of its own, given
// ten seconds; a file of the other bitness cannot be loaded here and goes to
// the regsvr32.exe of its bitness instead, which Setup waits for.
#include <cstdint>

#include "core/setup_context.h"
#include "install/run_program.h"

namespace qel {

inline constexpr uint32_t kSelfRegistrationTimeout = 10000;  // ms
inline constexpr bool kProgramIs64Bit = sizeof(void*) == 8;

enum class RegistrationRoute { InProcess, RegSvr32 };

// What a registration did. `ok`: the entry point ran to its end in time
// (its HRESULT is reported, not judged: a DLL may return an error after
// registering most of itself), or regsvr32 started and ended with 0.
struct RegistrationOutcome {
  bool ok = false;
  RegistrationRoute route = RegistrationRoute::InProcess;
  // In-process: how the call went (a missing file is NotLoaded with error 2).
  LibraryCallResult call;
  // regsvr32: the command line run (empty when regsvr32 was not there) and
  // how the run went.
  ustring commandLine;
  RunOutcome run;
};

// In-process registration of a file of this program's bitness.
RegistrationOutcome SelfRegister(SetupContext& ctx, const ustring& path);
RegistrationOutcome SelfUnregister(SetupContext& ctx, const ustring& path);

// `folder`\regsvr32.exe with "/s" (unregister "/u /s") and the quoted file
// path, hidden and waited for. Not ok when that regsvr32.exe is missing.
RegistrationOutcome RegSvr32Register(SetupContext& ctx, const ustring& folder, const ustring& path);
RegistrationOutcome RegSvr32Unregister(SetupContext& ctx, const ustring& folder, const ustring& path);

// How a file of one bitness is registered by a program of another.
struct RegistrationPlan {
  RegistrationRoute route = RegistrationRoute::InProcess;
  // regsvr32: the folder whose regsvr32.exe has the file's bitness, as this
  // program reaches it (a 32-bit program reaches the 64-bit system folder
  // through Sysnative while file-system redirection is on).
  ustring regsvr32Folder;
};
RegistrationPlan PlanRegistration(const SetupState& state, bool fileIs64Bit, bool programIs64Bit);

// The bitness of the file by the machine type in its header; a file whose
// type cannot be read takes the item's bitness.
bool IsSixtyFourBitFile(SetupContext& ctx, const ustring& path, bool itemIs64Bit);

// Registers or unregisters the file the way its bitness needs.
RegistrationOutcome RegisterFile(SetupContext& ctx, const ustring& path, bool itemIs64Bit);
RegistrationOutcome UnregisterFile(SetupContext& ctx, const ustring& path, bool itemIs64Bit);

}  // namespace qel
