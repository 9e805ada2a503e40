#include "control/end_of_run.h"

#include <exception>

#include "control/install_log.h"
#include "core/switches.h"
#include "install/files/deletion.h"
#include "install/files/file_table.h"
#include "install/run_program.h"

namespace qel {

namespace {

// Support files Setup may have placed in the temp folder during the run.
void DeleteSupportFiles(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (!s.TempFolder.empty()) {
    std::vector<ustring> names{u"QELTICA5.GIF", u"QELAnimSupport.exe", u"QELIU.EXE",    u"QELTEMP.GIF",
                               u"QEL-SetACL.exe", u"qelun-if.dat",     u"qelun-cf.dat"};
    if (!s.UninstallerFileName.empty()) names.push_back(u"S-" + s.UninstallerFileName);
    for (const ustring& name : names) ctx.os.files.DeleteFile(s.TempFolder + u"\\" + name);
  }
  if (!Trim(s.UserTempFolder).empty()) ctx.os.files.DeleteFile(s.UserTempFolder + u"\\QEL-SetACL.exe");
  if (!s.TempFolder.empty()) ctx.os.files.DeleteFile(s.TempFolder + u"\\qeliuinterproc.dat");
}

void ShowLogWhenAsked(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.LogFilePath.empty() || !(HasSwitch(s, u"/SHOWLOG") || s.ShowLogAtEnd)) return;
  ustring notepad = s.WindowsFolder + u"\\notepad.exe";
  ctx.os.processes.Run(u"\"" + notepad + u"\" \"" + s.LogFilePath + u"\"", false, false);
}

}  // namespace

void CleanUpAtEnd(SetupContext& ctx) {
  // Nothing here may stop the exit: each part ignores its own errors.
  auto attempt = [](auto&& part) {
    try {
      part();
    } catch (const std::exception&) {
    }
  };
  if (ctx.state.LogOpen) attempt([&] { CloseLog(ctx); });
  attempt([&] { DeleteSupportFiles(ctx); });
  attempt([&] { ReleaseUserToken(ctx); });
  attempt([&] { CloseU(ctx, -1); });  // text files a step left open when Setup ended
  attempt([&] { ShowLogWhenAsked(ctx); });
  RemovePrivateTempFolder(ctx);
}

void RemovePrivateTempFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.CleanupFolderAtExit.empty()) return;
  try {
    RemoveFolderTree(ctx, s.CleanupFolderAtExit);
  } catch (const std::exception&) {
    // Leaving a temp folder behind must not stop the exit.
  }
  s.CleanupFolderAtExit.clear();
}

}  // namespace qel
