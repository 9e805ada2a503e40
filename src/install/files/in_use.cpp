/*
 * Handles a file that cannot be overwritten because it is in use. On the first such file of the
 * run, InUseProcess opens a numbered in-use folder, falling back to the temp folder. It stages the
 * new file there, has Windows move it over the target at restart, and marks the restart as
 * required. For system files and DLL/OCX files it also appends the target to the registration
 * list. Once per run it places the helper and schedules it through logon tasks, or a RunOnce
 * registry line when tasks are not possible. The shared SetupState fields (InUseFolderNumber,
 * InUseRegistration, InUseHelperScheduled, InUseFoldersCreated) carry this across files and let
 * ScheduleInUseFolderRemoval decide at the end which folders to delete at restart.
 */
#include "install/files/in_use.h"

#include "companions/companions.h"
#include "core/log_writer.h"
#include "install/files/file_copy.h"
#include "install/files/file_errors.h"
#include "install/files/file_table.h"
#include "install/files/folders.h"
#include "install/files/in_use_names.h"
#include "install/files/path_queries.h"
#include "install/files/restart_operations.h"
#include "install/tasks/scheduled_tasks.h"

namespace qel {

namespace {

ustring PlatformFolder(const ustring& base) { return base + u"\\" + kInUsePlatformFolderName; }
ustring ProcessingFolder(const ustring& base) { return PlatformFolder(base) + u"\\" + kInUseProcessingFolderName; }
ustring HelperPath(const SetupState& s) { return s.InUseFolder + u"\\" + kInUseHelperName; }
ustring RegistrationList(const SetupState& s) { return s.InUseFolder + u"\\" + kRegistrationListName; }

// Files Setup writes for itself in the in-use folder: the run's, not the
// uninstaller's.
void RecordOwnFile(SetupContext& ctx, const ustring& path) {
  Change change{ChangeKind::InstalledFile, path};
  change.forUninstall = false;
  // The record is durable, so the file stays in the journal whatever happens to the run
  // afterwards.
  ctx.state.Journal.Record(std::move(change), Durability::Durable);
}

bool MakeFolder(SetupContext& ctx, const ustring& folder) {
  if (FolderExistsU(ctx, folder)) return true;
  bool made = CreateRecordedFolderPath(ctx, folder).ok;
  // Window messages queued during the folder creation are handled before returning.
  ctx.os.dialogs.ProcessPendingMessages();
  return made;
}

// The smallest number from 1 whose folder is not there yet.
int FreeFolderNumber(SetupContext& ctx, const ustring& processing) {
  // Only existence is checked, so gaps are filled: with folders 1 and 3 present, the result is 2.
  int k = 1;
  while (FolderExistsU(ctx, processing + u"\\" + ToText(k))) ++k;
  return k;
}

// Fixes the run's in-use folder at the first file in use.
bool OpenInUseFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // These are reset each time a folder is opened. InUseFoldersCreated is 2 when neither the
  // platform folder nor the processing folder existed, 1 when only the platform folder existed,
  // and 0 when the processing folder was already there. Removal at restart uses it to delete only
  // the levels this run made.
  s.InUseBaseFolder = s.CommonAppDataFolder;
  s.InUseFoldersCreated = 0;
  s.InUseRegistration = false;
  ustring processing = ProcessingFolder(s.InUseBaseFolder);
  if (!FolderExistsU(ctx, processing))
    s.InUseFoldersCreated = FolderExistsU(ctx, PlatformFolder(s.InUseBaseFolder)) ? 1 : 2;
  // The second MakeFolder's result is ignored here. A failure shows up when the numbered folder
  // below it cannot be made.
  if (!MakeFolder(ctx, processing)) {
    WriteLogLine(ctx, u" - ERROR: Could not create folder: " + processing);
    WriteLogLine(ctx, u" - Switching to use alternate folder: " + ProcessingFolder(s.TempFolder));
    s.InUseBaseFolder = s.TempFolder;
    processing = ProcessingFolder(s.InUseBaseFolder);
    MakeFolder(ctx, processing);
  }
  int k = FreeFolderNumber(ctx, processing);
  s.InUseFolder = processing + u"\\" + ToText(k);
  // One more try: another program may have been busy in the folder.
  if (!MakeFolder(ctx, s.InUseFolder) && !MakeFolder(ctx, s.InUseFolder)) {
    WriteLogLine(ctx, u" - ERROR: Could not create folder: " + s.InUseFolder);
    s.InUseBaseFolder = s.TempFolder;
    // The number k found under the first base folder is reused under the temp folder without a new
    // search.
    s.InUseFolder = ProcessingFolder(s.InUseBaseFolder) + u"\\" + ToText(k);
    WriteLogLine(ctx, u" - Switching to use user alternate folder: " + s.InUseFolder);
    if (!MakeFolder(ctx, s.InUseFolder)) {
      WriteLogLine(ctx, u" - ERROR: Could not create alternate folder either: " + s.InUseFolder);
      WriteLogLine(ctx, u" - This is serious. Generating an error.");
      // InUseFolderNumber stays 0, so the next file in use tries to open a folder again.
      s.InUseFolder.clear();
      return false;
    }
  }
  WriteLogLine(ctx, u" - Created folder: " + s.InUseFolder);
  // A non-zero number marks the folder as open for the rest of the run.
  s.InUseFolderNumber = k;
  return true;
}

bool StageCopy(SetupContext& ctx, const ustring& source, const ustring& staged) {
  // The staged path is recorded before the copy is tried, so a failed copy still leaves its
  // record.
  RecordOwnFile(ctx, staged);
  CopyRequest request{source, staged};
  request.verify = false;
  request.clearAttributes = ctx.state.CdFlagPresent;
  try {
    // A false result and a thrown FileError end the same way: any partial staged file is deleted
    // and false is returned.
    if (BestFileCopy(ctx, request)) return true;
  } catch (const FileError&) {
    // Reported below.
  }
  ctx.os.files.DeleteFile(staged);
  return false;
}

ustring RegistrationLine(const InUseFile& file) {
  // For example, a 64-bit "C:\Windows\System32\x.dll" to be registered gives
  // "C:\Windows\System32\x.dll<64BIT><YESREG>".
  return file.target + (file.is64Bit ? u"<64BIT>" : u"") + (file.noRegistration ? u"<NOREG>" : u"<YESREG>");
}

void WriteRegistrationList(SetupContext& ctx, const InUseFile& file) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - Write QELregisf.dat to in-use folder");
  const ustring list = RegistrationList(s);
  try {
    int slot = FreeFileU(s);
    // An existing list is appended to. Only a new list gets the two header lines (base folder,
    // compact program name) and a journal record.
    if (FileExistsU(ctx, list)) {
      OpenForAppend(ctx, list, slot, s.DefaultTextCodePage, true);
    } else {
      RecordOwnFile(ctx, list);
      OpenForOutput(ctx, list, slot, s.DefaultTextCodePage, true);
      PrintU(ctx, slot, s.InUseBaseFolder);
      PrintU(ctx, slot, s.CompactProgramName);
    }
    WriteLogLine(ctx, file.is64Bit ? u" - Write to QELregisf.dat as 64-bit" : u" - Write to QELregisf.dat as 32-bit");
    PrintU(ctx, slot, RegistrationLine(file));
    CloseU(ctx, slot);
  } catch (const FileError& error) {
    // The error is logged, not passed on: the file stays staged and the item still succeeds.
    CloseU(ctx, -1);
    WriteLogLine(ctx, u" - ERROR: QELregisf.dat could not be written: " + error.description);
  }
}

// The helper is a copy of the installed uninstaller, else of the one Setup
// staged from what it carries.
void PlaceHelper(SetupContext& ctx) {
  SetupState& s = ctx.state;
  const ustring helper = HelperPath(s);
  // The helper is placed once per in-use folder; a second system file finds it there.
  if (FileExistsU(ctx, helper)) return;
  RecordOwnFile(ctx, helper);
  const ustring installed = s.InstallFolder + u"\\" + s.UninstallerFileName;
  if (!s.UninstallerFileName.empty() && FileExistsU(ctx, installed)) {
    WriteLogLine(ctx, u" - Copying uninstaller to in-use folder as QELExtraProc.exe");
    // A failed copy falls through to writing the copy carried in the program's own resources.
    if (ctx.os.files.CopyFile(installed, helper)) return;
  }
  WriteLogLine(ctx, u" - Decompressing uninstaller to in-use folder as QELExtraProc.exe");
  std::optional<std::vector<uint8_t>> bytes = ctx.os.resources.LoadOwnResource(kRcData, kUninstallerResourceId);
  // A missing resource or a failed write is only logged; the helper is scheduled anyway.
  if (!bytes || !ctx.os.files.WriteFile(helper, *bytes))
    WriteLogLine(ctx, u" - ERROR: QELExtraProc.exe could not be written");
}

// kTaskNotCreated, or the task's creation result; nullopt when the item
// could not be read.
std::optional<int> CreateHelperTask(SetupContext& ctx, bool systemContext) {
  TaskSchedulerItem item;
  item.Kind = u"CREATE";
  item.Text = InUseHelperTaskText(ctx.state, systemContext);
  TaskRequests requests;
  // The task is described as a CREATE item in text form and parsed like any other task item. A
  // parse failure is the nullopt case.
  if (!ParseTaskItem(ctx, item, requests)) return std::nullopt;
  return CreateScheduledTask(ctx, requests.create);
}

void WriteRunOnceValue(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Written with the registry statements, so that a reversal takes it back.
  s.RegistryLines.push_back(u"SETKEYVALUE:HKEY_CURRENT_USER\\" + ustring(kRunOnceKey) + u"<VALUE>" +
                            InUseHelperRunOnceValue(s.CompactProgramName) + u"<TO>" +
                            ProcessRegistrationCommand(HelperPath(s), s.InUseFolder));
  s.InUseHelperScheduled = true;
}

void ScheduleHelper(SetupContext& ctx) {
  SetupState& s = ctx.state;
  const ustring fallback = u"so do Pre-Vista way: Write RunOnce key to QELExtraProc program which will just process "
                           u"the registering of sys files after restart";
  // Pre-Vista Windows (major version below 6), or no Task Scheduler, goes straight to the RunOnce
  // value.
  if (s.OsMajor < 6 || !IsTaskSchedulerAvailable(ctx)) {
    WriteLogLine(ctx, u" - This is Pre-Vista OS or Task Scheduler 2.0 not available, so write RunOnce key to "
                      u"QELExtraProc program which will just process the registering of sys files after restart");
    return WriteRunOnceValue(ctx);
  }
  WriteLogLine(ctx, u" - Attempt creating Task Scheduler tasks for QELExtraProc to process the registering of sys "
                    u"files after restart");
  // The administrator task decides the route. If it cannot be read or created, RunOnce is used
  // instead.
  std::optional<int> admin = CreateHelperTask(ctx, false);
  if (!admin) {
    WriteLogLine(ctx, u" - Task scheduler didn't work (ReadTS failed), " + fallback);
    return WriteRunOnceValue(ctx);
  }
  if (*admin == kTaskNotCreated) {
    WriteLogLine(ctx, u" - Task scheduler didn't work (Error " + ToText(ctx.os.system.LastError()) + u"), " + fallback);
    return WriteRunOnceValue(ctx);
  }
  WriteLogLine(ctx, u" - Task scheduler logon task created for Admin context: " +
                        InUseHelperTaskName(s.CompactProgramName, 1));
  std::optional<int> system = CreateHelperTask(ctx, true);
  // A failed SYSTEM task is only logged, and one whose item could not be read is not logged at
  // all; the helper counts as scheduled either way.
  if (system) {
    WriteLogLine(ctx, (*system == kTaskNotCreated ? u" - Error: Could not create task for SYSTEM context: "
                                                  : u" - Task scheduler logon task created for SYSTEM context: ") +
                          InUseHelperTaskName(s.CompactProgramName, 2));
  }
  // This keeps later system files in use from placing and scheduling the helper again.
  s.InUseHelperScheduled = true;
}

}  // namespace

// Each key line is preceded by CR LF, so the text starts with one. Context 1 runs as
// ProcessUserAccount, triggered at that user's logon, with a 15-minute restart interval. Context 2
// runs as SYSTEM, with a 20-second trigger delay and a 20-minute interval.
ustring InUseHelperTaskText(const SetupState& s, bool systemContext) {
  const ustring helper = HelperPath(s);
  ustring text;
  auto key = [&](const char16_t* name, const ustring& value) { text += u"\r\n" + ustring(name) + u":" + value; };
  key(u"TaskName", InUseHelperTaskName(s.CompactProgramName, systemContext ? 2 : 1));
  key(u"TaskDesc", u"This is used by the QEL Setup installer platform to process in-use system files after reboot. "
                   u"The task is typically run once and then deleted.");
  key(u"TaskFolder", u"\\");
  key(u"TaskAuthor", u"QEL Setup Installer Platform");
  key(u"ActionEXE", helper);
  // For example: "/WTS1 /PROCREG:<in-use folder>" for the administrator task.
  key(u"ActionEXEArgs", ustring(systemContext ? u"/WTS2 " : u"/WTS1 ") + u"/PROCREG:" + s.InUseFolder);
  key(u"ExecutionTimeLimit", u"PT5M");
  key(u"BlockHardTerminate", u"False");
  key(u"NoBatteryStart", u"False");
  key(u"StartWhenAvailable", u"False");
  key(u"MultipleInstances", u"2");
  key(u"LogonType", u"TASK_LOGON_INTERACTIVE_TOKEN");
  key(u"UserId", systemContext ? ustring(u"SYSTEM") : s.ProcessUserAccount);
  key(u"Hidden", u"False");
  key(u"RunElevated", u"True");
  key(u"RunElevatedCreateAnyway", u"False");
  key(u"RestartCount", u"2");
  key(u"RestartInterval", systemContext ? u"PT20M" : u"PT15M");
  key(u"TriggerType", u"TASK_TRIGGER_LOGON");
  if (systemContext)
    key(u"TriggerDelay", u"PT0M20S");
  else
    key(u"TriggerUserId", s.ProcessUserAccount);
  key(u"TriggerStopTime", u"NOW+7TNOW");
  key(u"DeleteExpiredTaskAfter", u"PT30M");
  return text;
}

InUseOutcome InUseProcess(SetupContext& ctx, const InUseFile& file) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - File is IN USE!  Will set to overwrite on reboot.");
  // The folder is opened lazily, at the first file in use. If no folder can be made, nothing is
  // staged.
  if (s.InUseFolderNumber == 0 && !OpenInUseFolder(ctx)) return InUseOutcome::NoFolder;
  // For example, file number 3 gives "<in-use folder>\qelprocren3.dat".
  const ustring staged = s.InUseFolder + u"\\" + kStagedFilePrefix + ToText(file.number) + kStagedFileExtension;
  WriteLogLine(ctx, u" - Writing file for reboot replace as: " + staged);
  // A file that is not staged, or whose move Windows does not take, would
  // never be replaced: the item fails rather than claim otherwise.
  if (!StageCopy(ctx, file.source, staged)) {
    WriteLogLine(ctx, u" - ERROR: The file could not be written to the in-use folder");
    return InUseOutcome::NotStaged;
  }
  WriteLogLine(ctx, u" - Now setting up reboot replace operation");
  bool registered = ReplaceFileAtReboot(
      ctx, staged, file.target, {file.target, file.listed, file.systemOrDll, file.is64Bit, !file.noRegistration});
  ctx.os.dialogs.ProcessPendingMessages();
  // When Windows refuses the move, the staged file is deleted so that no unused copy is left
  // behind.
  if (!registered) {
    ctx.os.files.DeleteFile(staged);
    return InUseOutcome::NotStaged;
  }
  // A restart is required only once Windows has accepted the move.
  s.RestartRequired = true;
  if (!file.systemOrDll) return InUseOutcome::Staged;
  // InUseRegistration keeps ScheduleInUseFolderRemoval from deleting the folder, because the
  // helper reads the list from it after the restart.
  s.InUseRegistration = true;
  WriteRegistrationList(ctx, file);
  if (s.InUseHelperScheduled) return InUseOutcome::Staged;
  PlaceHelper(ctx);
  ScheduleHelper(ctx);
  return InUseOutcome::Staged;
}

void ScheduleInUseFolderRemoval(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Nothing is done when no folder was opened or when files wait for registration.
  if (s.InUseFolderNumber <= 0 || s.InUseRegistration) return;
  // An empty target is a delete at restart. The innermost folder goes first, then each folder
  // above it that this run made, so each is empty by its turn.
  ReplaceFileAtReboot(ctx, s.InUseFolder, u"");
  if (s.InUseFoldersCreated >= 1) ReplaceFileAtReboot(ctx, ProcessingFolder(s.InUseBaseFolder), u"");
  if (s.InUseFoldersCreated == 2) ReplaceFileAtReboot(ctx, PlatformFolder(s.InUseBaseFolder), u"");
}

}  // namespace qel
