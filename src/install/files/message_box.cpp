/*
 * Shows a Windows message box, filling in the owner and caption and adjusting the style flags for
 * modality and a custom icon.
 */
#include "install/files/message_box.h"

namespace qel {

namespace {

constexpr uint32_t kTaskModalStyle = 0x2000;  // MB_TASKMODAL
constexpr uint32_t kIconBits = 0xF0;          // MB_ICONMASK
constexpr uint32_t kUserIcon = 0x80;          // MB_USERICON
// A style value that asks for no modality change.
constexpr int32_t kStyleKeepsModality = -4097;

}  // namespace

int MsgBoxU(SetupContext& ctx, const ustring& text, int32_t style, const ustring& caption,
            const ustring& iconResource, uintptr_t owner, int modality) {
  uint32_t flags = uint32_t(style);
  // A missing owner is replaced by the active window. So kTaskModalWithoutOwner gives a task-modal
  // box only when no window is active either.
  if (!owner) owner = ctx.os.dialogs.ActiveWindow();
  bool taskModal = modality == kTaskModal || (modality == kTaskModalWithoutOwner && !owner);
  // The style value -4097 never gets the task-modal flag, even when task modality was asked for.
  if (taskModal && style != kStyleKeepsModality) flags |= kTaskModalStyle;
  // The style's icon bits are replaced by MB_USERICON.
  if (!iconResource.empty()) flags = (flags & ~kIconBits) | kUserIcon;
  return ctx.os.dialogs.ShowMessageBox(text, caption.empty() ? ctx.state.ApplicationTitle : caption, flags,
                                       iconResource, owner);
}

}  // namespace qel
