/*
 * Shows a definition error in one of two ways: in the notice dialog with the welcome fade timer
 * stopped, or in a message box titled "Error". Either way, Setup then ends with exit code 2.
 */
#include "definition/definition_errors.h"

#include "control/end_setup.h"

namespace qel {

void DefinitionErrorNotice(SetupContext& ctx, const ustring& message) {
  ctx.ui.welcome.SetFadeTimer(false);
  ctx.state.MessageText = message;
  ctx.ui.notice.MsgBoxCustom(ctx.state, NoticeButtons::Ok);
  EndSetupWith(ctx.state, kDefinitionErrorExitCode);
}

void DefinitionErrorBox(SetupContext& ctx, const ustring& message) {
  ctx.state.MessageText = message;
  ctx.os.dialogs.MessageBox(message, u"Error", MessageBoxIcon::Error);
  EndSetupWith(ctx.state, kDefinitionErrorExitCode);
}

}  // namespace qel
