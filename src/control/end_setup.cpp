#include "control/end_setup.h"

#include "control/install_log.h"

namespace qel {

void CleanUpAtEnd(SetupContext& ctx) {
  if (ctx.state.LogOpen) CloseLog(ctx);
}

}  // namespace qel
