#include "control/end_of_run.h"

#include <exception>

#include "companions/companions.h"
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
  DeleteStagedCompanions(ctx);
  if (s.TempFolder.empty()) return;
  for (const char16_t* name : {u"QELTICA5.GIF", u"qelun-if.dat", u"qelun-cf.dat", u"qeliuinterproc.dat"})
    ctx.os.files.DeleteFile(s.TempFolder + u"\\" + name);
}

void ShowLogWhenAsked(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.LogFilePath.empty() || !(HasSwitch(s, u"/SHOWLOG") || s.ShowLogAtEnd)) return;
  ustring notepad = s.WindowsFolder + u"\\notepad.exe";
  StartForTheUser(ctx, u"\"" + notepad + u"\" \"" + s.LogFilePath + u"\"");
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
  attempt([&] { CopyLogToRequestedPath(ctx); });
  attempt([&] { DeleteSupportFiles(ctx); });
  attempt([&] { CloseU(ctx, -1); });  // text files a step left open when Setup ended
  attempt([&] { ShowLogWhenAsked(ctx); });  // as the logged-on user: before the token goes
  attempt([&] { ReleaseUserToken(ctx); });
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
