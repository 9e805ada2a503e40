#pragma once
// The question before running programs are closed (frmCloseProcess): the
// programs in a read-only list, the advice, Yes and No. Modal; the close box
// answers No.
#include "ui/setup_ui.h"

namespace qel::win32 {

class CloseProcessWindow : public CloseProcessQuestion {
 public:
  bool AskToClose(const SetupState& state, const ustring& programs) override;
};

}  // namespace qel::win32
