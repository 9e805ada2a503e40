#include "definition/definition_file.h"

#include "control/end_setup.h"
#include "i18n/language.h"

namespace qel {

ustring DecodeText(const std::vector<uint8_t>& b) {
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool little = b[0] == 0xFF;
    ustring out;
    out.reserve(b.size() / 2);
    for (size_t i = 2; i + 1 < b.size(); i += 2)
      out.push_back(little ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]));
    return out;
  }
  size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
  return FromUtf8(std::string_view(reinterpret_cast<const char*>(b.data()) + skip, b.size() - skip));
}

std::vector<ustring> SplitLines(const ustring& text) {
  std::vector<ustring> lines = Split(text, u'\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (ustring& line : lines)
    if (!line.empty() && line.back() == u'\r') line.pop_back();
  return lines;
}

void LoadDefinition(SetupContext& ctx) {
  SetupState& s = ctx.state;
  auto bytes = ctx.os.files.ReadFile(s.SetupFolder + u"\\QELset.dat");
  if (!bytes) {
    s.MessageText = LangText(s, 34);
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
    EndSetupWith(s, 1);
  }
  s.DefinitionLines = SplitLines(DecodeText(*bytes));
}

}  // namespace qel
