/*
 * Ends Setup on fatal conditions and shows or records why. Each stopping path stores the message
 * in MessageText before ending, where the notice dialog reads it and where the end-of-run log copy
 * can pick it up. When silent, the silent error file takes the place of the dialog.
 */
#include "control/fatal.h"

#include "control/end_setup.h"
#include "control/text_file.h"

namespace qel {

void WriteSilentError(SetupContext& ctx, const ustring& shortText, const ustring& detail) {
  ustring content;
  // Four CRLF-terminated lines: short text, language name, an empty line, detail.
  for (const ustring& line : {shortText, ctx.state.LanguageName, ustring(), detail}) content += line + u"\r\n";
  ctx.os.files.WriteFile(ctx.state.TempFolder + u"\\qelreturnerror.dat", EncodeUtf16LeWithBom(content));
}

void NoticeUnlessSilent(SetupContext& ctx, const ustring& message) {
  if (ctx.state.IsSilent()) return;
  // MsgBoxCustom takes its text from the state, so MessageText must be set first.
  ctx.state.MessageText = message;
  ctx.ui.notice.MsgBoxCustom(ctx.state, NoticeButtons::Ok);
}

void StopSetup(SetupContext& ctx, const ustring& message, const ustring& shortText, int32_t exitCode) {
  // Set even when silent, so the end-of-run log copy can still report the message.
  ctx.state.MessageText = message;
  if (ctx.state.IsSilent())
    WriteSilentError(ctx, shortText, message);
  else
    ctx.ui.notice.MsgBoxCustom(ctx.state, NoticeButtons::Ok);
  EndSetupWith(ctx.state, exitCode);
}

void StopSetupAlwaysShown(SetupContext& ctx, const ustring& message, int32_t exitCode) {
  ctx.state.MessageText = message;
  ctx.ui.notice.MsgBoxCustom(ctx.state, NoticeButtons::Ok);
  EndSetupWith(ctx.state, exitCode);
}

}  // namespace qel
