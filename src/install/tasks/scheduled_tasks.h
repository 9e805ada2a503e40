#pragma once
// Creating, running and deleting scheduled tasks through the Task
// Scheduler's object model. A task created or deleted is a journal record
// written before the change: its undo deletes the created task (putting
// back the one it replaced) or registers the deleted one again from its
// exported definition.
#include <utility>

#include "core/setup_context.h"
#include "install/tasks/task_items.h"

namespace qel {

inline constexpr int kTaskNotCreated = 0, kTaskCreated = 1, kTaskCreatedPartly = 2;

// The Task Scheduler's "Schedule.Service" object can be had.
bool IsTaskSchedulerAvailable(SetupContext& ctx);

// The task definition a CREATE item asks for: `stamp` makes the ids of its
// principal and trigger, `setupName` (Setup's own base name) is the author
// when the item names none.
TaskDefinitionRequest TaskDefinitionFor(const TaskCreateRequest& request, const ustring& stamp,
                                        const ustring& setupName);

// Registers the task (journaled first), once more at the normal run level
// when an elevated one is refused and the item allows it. kTaskCreated,
// kTaskCreatedPartly (registered, but some property was refused) or
// kTaskNotCreated (then a folder made for it goes again when empty).
int CreateScheduledTask(SetupContext& ctx, const TaskCreateRequest& request);

bool RunScheduledTask(SetupContext& ctx, const TaskRunRequest& request);

// Deletes the task (or with "*.*" every task of the folder, with
// "*.*<RECURSIVE>" also those of two levels of subfolders), each journaled
// with its exported definition first, and the folders left empty. Folders
// of Windows' own ("Microsoft") are never touched.
bool DeleteScheduledTask(SetupContext& ctx, const TaskDeleteRequest& request);

// "\Folder\Name" and back.
ustring TaskPath(const ustring& folder, const ustring& name);
std::pair<ustring, ustring> SplitTaskPath(const ustring& path);

// Deletes `folder` and then its parents, deepest first (the root never),
// each only while it holds nothing. True when all of them went.
bool RemoveEmptyTaskFolders(SetupContext& ctx, const ustring& folder);

}  // namespace qel
