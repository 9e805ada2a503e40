/*
 * Shows a notice as a system message box: ButtonsStyle turns the button set into MB_ flags, and
 * MsgBoxCustom adds foreground, task-modal and an icon, then returns MessageBoxW's own result.
 */
#include "ui/win32/message_notice.h"

#include "control/setup_state.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

UINT ButtonsStyle(NoticeButtons buttons) {
  switch (buttons) {
    case NoticeButtons::Ok: return MB_OK;
    case NoticeButtons::OkCancel: return MB_OKCANCEL;
    case NoticeButtons::YesNo: return MB_YESNO;
    case NoticeButtons::YesNoCancel: return MB_YESNOCANCEL;
  }
  // Reached only for a value outside the four cases, which falls back to a lone OK button.
  return MB_OK;
}

}  // namespace

int MessageNotice::MsgBoxCustom(SetupState& state, NoticeButtons buttons, bool, int, const ustring& caption) {
  UINT type = ButtonsStyle(buttons) | MB_SETFOREGROUND | MB_TASKMODAL |
              (buttons == NoticeButtons::Ok ? MB_ICONINFORMATION : MB_ICONQUESTION);
  return MessageBoxW(nullptr, W(state.MessageText), W(caption.empty() ? state.ApplicationTitle : caption), type);
}

}  // namespace qel::win32
