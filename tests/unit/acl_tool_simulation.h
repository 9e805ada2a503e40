#pragma once
// Lets the in-memory Windows run the uninstaller's "/GETSETACL" and the ACL
// tool: the uninstaller places a tool file in the folder it is given, the
// tool runs in-process against the same in-memory Windows.
#include "fakes/fake_windows.h"
#include "security/acl_commands.h"
#include "security/acl_tool.h"
#include "uninstall/uninstaller.h"

namespace qel::test {

inline void SimulateAclTool(fake::FakeWindows& w, Platform& os) {
  w.onStart = [&w, &os](const fake::FakeWindows::StartRecord& record) {
    fake::FakeWindows::FakeProcess process;
    if (ContainsNoCase(record.commandLine, u"/GETSETACL")) {
      UninstallOptions options = ParseUninstallCommandLine(record.commandLine);
      w.files[options.aclToolFolder + u"\\" + kAclToolName] = {'M', 'Z'};
      return process;
    }
    std::vector<ustring> arguments;
    if (record.kind == fake::FakeWindows::StartKind::Shell && record.file.ends_with(kAclToolName)) {
      arguments = SplitArguments(record.parameters);
    } else if (ContainsNoCase(record.commandLine, kAclToolName)) {
      arguments = SplitArguments(record.commandLine);
      arguments.erase(arguments.begin());
    } else {
      return process;
    }
    process.exitCode = uint32_t(RunAclToolProgram(os, arguments));
    return process;
  };
}

}  // namespace qel::test
