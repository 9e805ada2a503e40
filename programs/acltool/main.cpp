// QEL-SetACL.exe: the ACL tool Setup runs to save, change and restore
// permissions (see security/acl_tool.h for its command line). It ends with
// the tool's exit code.
#include "platform/win32/windows_api.h"

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "security/acl_tool.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace qel;
  win32::RestrictDllSearch();
  auto windows = win32::CreateWin32Platform();
  Platform& os = windows->platform();
  std::vector<ustring> arguments = SplitArguments(os.system.GetCommandLine());
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program itself
  ExitProcess(UINT(RunAclToolProgram(os, arguments)));
}
