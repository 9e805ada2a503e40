#pragma once
// The notice dialog: every message Setup shows goes through this one modal
// window, in the language's font, with the picture of the Windows generation
// and, for the patch front end's final message, a restart check box.
#include <functional>

#include "platform/win32/windows_api.h"
#include "ui/setup_ui.h"

namespace qel::win32 {

class NoticeWindow : public NoticeDialog {
 public:
  int MsgBoxCustom(SetupState& state, NoticeButtons buttons, bool swapYesNo, int defaultButton,
                   const ustring& caption) override;

  // Restarts Windows: OK calls it while the restart check box is shown and
  // not ticked. It may end Setup; the end reaches the caller of MsgBoxCustom.
  std::function<void()> restartWindows;
};

}  // namespace qel::win32
