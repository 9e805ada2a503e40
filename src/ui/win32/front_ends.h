#pragma once
// The front ends this build has: none yet (the wizard and the patch form
// come with their own windows).
#include "ui/setup_ui.h"

namespace qel::win32 {

class NoFrontEnds : public FrontEnds {
 public:
  bool Show(FrontEndForm) override { return false; }
  bool StartUnattended(FrontEndForm) override { return false; }
};

}  // namespace qel::win32
