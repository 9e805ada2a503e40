#include "core/refusal.h"

#include "core/setup_context.h"
#include "core/text_codec.h"

namespace qel {

Refusal MakeRefusal(ustring message, ustring shortText, int32_t exitCode, RefusalWindow window) {
  Refusal r;
  if (shortText.empty()) {
    r.shortText = message;
  } else {
    r.shortText = std::move(shortText);
    r.detail = message;
  }
  r.message = std::move(message);
  r.exitCode = exitCode;
  r.window = window;
  return r;
}

void Refuse(Refusal refusal) { throw SetupRefused{std::move(refusal)}; }

void Refuse(ustring message, ustring shortText, int32_t exitCode, RefusalWindow window) {
  Refuse(MakeRefusal(std::move(message), std::move(shortText), exitCode, window));
}

void WriteSilentError(SetupContext& ctx, const ustring& shortText, const ustring& detail) {
  ustring content;
  for (const ustring& line : {shortText, ctx.state.LanguageName, ustring(), detail}) content += line + u"\r\n";
  // A definition error can stop Setup before its folders are resolved; the
  // launching program still looks in the temp folder.
  ustring folder = ctx.state.TempFolder.empty() ? ctx.os.system.GetTempFolder() : ctx.state.TempFolder;
  ctx.os.files.WriteFile(folder + u"\\qelreturnerror.dat", EncodeUtf16LeWithBom(content));
}

}  // namespace qel
