#pragma once
// The standard Windows message box with Unicode text.
#include <cstdint>

#include "core/setup_context.h"

namespace qel {

// How the box is modal: 1 task-modal, 2 task-modal when it has no owner.
enum MessageBoxModality { kModalToOwner = 0, kTaskModal = 1, kTaskModalWithoutOwner = 2 };

// `style` holds MB_ flags; an empty caption is the program's title; a
// non-empty `iconResource` replaces the style's icon by that icon of the
// program's resources. Without `owner` the box belongs to the active window.
// Returns the button pressed (IDOK, IDYES, ...).
int MsgBoxU(SetupContext& ctx, const ustring& text, int32_t style, const ustring& caption = u"",
            const ustring& iconResource = u"", uintptr_t owner = 0, int modality = kModalToOwner);

}  // namespace qel
