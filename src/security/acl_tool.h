#pragma once
// Our ACL tool (QEL-SetACL.exe) as a function: its command line, its actions
// on files, folders and registry keys and its exit codes. The command line
// follows the published SetACL one:
//   -on <object> -ot file|reg -actn ace -ace "n:<trustee>;p:<permissions>;
//       m:set|grant|deny|revoke;s:y|n;w:dacl[;i:so,sc,np,io]"
//   -on <object> -ot file|reg -actn list -lst "f:sddl;w:d,s,o,g" -bckp <file>
//   -on <any> -ot file -actn restore -bckp <file>
// with [-rec no|cont|obj|cont_obj|yes] [-log <file>] [-view 32|64]. The view
// is the one a 32-bit program has unless "-view 64" says otherwise. The tool
// program and the uninstaller both run it.
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace qel {

enum AclToolExit : int {
  kAclToolOk = 0,
  kAclToolGeneralError = 2,
  kAclToolBadParameters = 3,
  kAclToolNotSet = 4,
  kAclToolNotRead = 5,
  kAclToolNoSid = 6,
  kAclToolBadPermission = 7,
  kAclToolPrivilegeNotEnabled = 12,
  kAclToolPrivilegeNotDisabled = 13,
  kAclToolBadRegistryPath = 20,
  kAclToolKeyNotOpened = 22,
  kAclToolListingFailed = 23,
};

struct AclToolRequest {
  ustring object, objectType, action, ace, list, backupFile, logFile;
  ustring recursion = u"no";
  bool view64 = false;
};

// Splits a command line into its arguments as Windows programs read theirs
// (blanks outside quotes separate; backslashes before a quote escape it).
std::vector<ustring> SplitArguments(const ustring& commandLine);

// The argument in quotes, escaped so that SplitArguments gives it back
// whole whatever it holds; "C:\Data" stays "C:\Data".
ustring QuoteArgument(const ustring& text);

// The options of the arguments; nullopt for an unknown option or one
// without its value.
std::optional<AclToolRequest> ParseAclToolArguments(const std::vector<ustring>& arguments);

// Carries the request out; what it did and what failed go to `report`.
// The exit code.
int RunAclTool(Platform& os, const AclToolRequest& request, std::vector<ustring>& report);

// The program: its arguments (without its own path) in, the exit code out;
// the report goes to the -log file when one is named.
int RunAclToolProgram(Platform& os, const std::vector<ustring>& arguments);

}  // namespace qel
