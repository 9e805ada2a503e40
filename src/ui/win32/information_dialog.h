#pragma once
// The information or licence dialog of the patch front end (Disclaimer):
// the text, "I agree" and "I do not agree", and Start Install, which only
// the agreement enables. Modal: the program's other windows wait for it.
#include "platform/win32/windows_api.h"
#include "ui/patch/patch_front_end.h"

namespace qel::win32 {

// True when the user agreed and pressed Start Install; false for Cancel or
// the close box.
bool ShowInformationDialog(HWND owner, const SetupState& state, const InformationDialogPlan& plan);

}  // namespace qel::win32
