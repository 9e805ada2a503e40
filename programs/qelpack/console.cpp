/*
 * Prints every message Setup would show for the packing command instead of showing it. Each
 * message box variant writes to standard error with a definition-location prefix and answers as if
 * OK had been pressed, so Setup's code carries on without a user. Print uses WriteConsoleW for a
 * real console, and UTF-8 with LF line ends when the output is redirected.
 */
#include "console.h"

#include <string>

#include "platform/win32/wide.h"

namespace qel::pack {

namespace {

void Print(DWORD stream, const ustring& text) {
  HANDLE out = GetStdHandle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  // GetConsoleMode succeeds only for a console handle, so redirected output takes the UTF-8 path
  // below.
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, win32::W(text), DWORD(text.size()), &written, nullptr);
    return;
  }
  std::string utf8 = ToUtf8(ReplaceAll(text, u"\r\n", u"\n"));
  WriteFile(out, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

}  // namespace

void PrintOut(const ustring& text) { Print(STD_OUTPUT_HANDLE, text + u"\r\n"); }
void PrintError(const ustring& text) { Print(STD_ERROR_HANDLE, text + u"\r\n"); }

ustring WhereInDefinition(const SetupState& s, const ustring& definitionPath) {
  // ParsingLine counts from 1 into DefinitionLineNumbers: for ParsingLine 3, the line number in
  // the file is DefinitionLineNumbers[2]. A value of 0 or one past the table gives the file-only
  // prefix.
  size_t line = size_t(s.ParsingLine);
  if (line == 0 || line > s.DefinitionLineNumbers.size()) return definitionPath + u": ";
  return definitionPath + u", line " + ToText(s.DefinitionLineNumbers[line - 1]) + u": ";
}

// The location comes from the state_ bound at construction; the text comes from the state passed
// in.
int ConsoleUi::MsgBoxCustom(SetupState& state, NoticeButtons, bool, int, const ustring&) {
  PrintError(WhereInDefinition(state_, path_) + state.MessageText);
  return kAnswerOk;
}

void ConsoleUi::MessageBox(const ustring& text, const ustring&, MessageBoxIcon) {
  PrintError(WhereInDefinition(state_, path_) + text);
}

int ConsoleUi::ShowMessageBox(const ustring& text, const ustring&, uint32_t, const ustring&, uintptr_t) {
  PrintError(WhereInDefinition(state_, path_) + text);
  return IDOK;
}

}  // namespace qel::pack
