#pragma once
// The running processes and the Restart Manager, for the processes area.
#include <vector>

#include "platform/platform.h"

namespace qel::win32 {

std::vector<RunningProcess> ListRunningProcesses(ProcessListing how);
bool TerminateRunningProcess(uint32_t id, uint32_t exitCode);

uint32_t StartRestartSession(uint32_t& session, ustring& key);
uint32_t RegisterRestartFiles(uint32_t session, const std::vector<ustring>& files);
RestartManagerList ListRestartAffected(uint32_t session, uint32_t room);
uint32_t ShutDownRestartAffected(uint32_t session, bool force);
uint32_t EndRestartSession(uint32_t session);

}  // namespace qel::win32
