#pragma once
// The notice dialog as a system message box with the application title, and
// the front ends this build has (none yet: the wizard and the patch form
// come with their own windows).
#include "platform/win32/windows_api.h"
#include "ui/setup_ui.h"

namespace qel::win32 {

class MessageNotice : public NoticeDialog {
 public:
  int MsgBoxCustom(SetupState& state, NoticeButtons buttons, bool swapYesNo, int defaultButton,
                   const ustring& caption) override;
};

class NoFrontEnds : public FrontEnds {
 public:
  bool Show(FrontEndForm) override { return false; }
  bool StartUnattended(FrontEndForm) override { return false; }
};

}  // namespace qel::win32
