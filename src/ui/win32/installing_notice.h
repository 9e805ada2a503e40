#pragma once
// The "Installing" notice of passive runs: a small window with the product's
// name that shows while the installation runs and goes with it. Every
// failure of this window is ignored: it only informs.
#include "platform/win32/windows_api.h"
#include "ui/ui_context.h"

namespace qel::win32 {

class InstallingNotice {
 public:
  explicit InstallingNotice(const SetupState& state);
  ~InstallingNotice();
  InstallingNotice(const InstallingNotice&) = delete;
  InstallingNotice& operator=(const InstallingNotice&) = delete;

 private:
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace qel::win32
