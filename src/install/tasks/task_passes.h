#pragma once
// The installation's two passes over the task items: the CREATE and DELETE
// items before the links are made, the RUN items once the uninstall data is
// written (a task run then is still deleted at uninstallation).
#include "core/setup_context.h"

namespace qel {

void ProcessTaskItems(SetupContext& ctx);
void ProcessRunTaskItems(SetupContext& ctx);

// Whether the item applies to this install (APPLIESTO:).
bool TaskItemApplies(const SetupState& s, const TaskSchedulerItem& item);

}  // namespace qel
