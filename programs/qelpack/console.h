#pragma once
// The packing command's "windows": every message Setup would show is
// printed instead, with the definition line it concerns when there is one.
#include "platform/win32/windows_api.h"

#include "core/setup_context.h"
#include "ui/windowless_ui.h"

namespace qel::pack {

// Writes text to the console (Unicode) or, when redirected, as UTF-8.
void PrintOut(const ustring& text);
void PrintError(const ustring& text);

// Prefix for a message about the definition: "file, line N: " when the
// parser was reading a line, else "file: ".
ustring WhereInDefinition(const SetupState& state, const ustring& definitionPath);

class ConsoleUi final : public WindowlessUi, public Dialogs {
 public:
  ConsoleUi(const SetupState& state, ustring definitionPath) : state_(state), path_(std::move(definitionPath)) {}

  int MsgBoxCustom(SetupState& state, NoticeButtons, bool, int, const ustring&) override;
  void MessageBox(const ustring& text, const ustring& caption, MessageBoxIcon icon) override;
  uintptr_t ActiveWindow() override { return 0; }
  int ShowMessageBox(const ustring& text, const ustring& caption, uint32_t style, const ustring& iconResource,
                     uintptr_t owner) override;
  void ProcessPendingMessages() override {}

  SetupUi ui() { return SetupUi{*this, *this, *this}; }

 private:
  const SetupState& state_;
  ustring path_;
};

}  // namespace qel::pack
