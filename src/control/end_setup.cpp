#include "control/end_setup.h"

#include <exception>

#include "control/install_log.h"
#include "install/files/deletion.h"
#include "install/files/file_table.h"
#include "install/run_program.h"

namespace qel {

void CleanUpAtEnd(SetupContext& ctx) {
  CloseU(ctx, -1);  // text files a step left open when Setup ended
  ReleaseUserToken(ctx);
  if (ctx.state.LogOpen) CloseLog(ctx);
  // The private temp folder made for the definition goes with its content.
  if (!ctx.state.CleanupFolderAtExit.empty()) {
    try {
      RemoveFolderTree(ctx, ctx.state.CleanupFolderAtExit);
    } catch (const std::exception&) {
      // Leaving a temp folder behind must not stop the exit.
    }
    ctx.state.CleanupFolderAtExit.clear();
  }
}

}  // namespace qel
