#include "uninstall/in_use_registration.h"

#include <algorithm>

#include "common/paths.h"
#include "companions/companions.h"
#include "core/log_writer.h"
#include "core/text_codec.h"
#include "install/files/file_errors.h"
#include "install/files/file_table.h"
#include "install/files/in_use_names.h"
#include "install/files/self_registration.h"
#include "install/files/shared_dlls.h"
#include "install/files/whole_file.h"
#include "install/tasks/scheduled_tasks.h"
#include "install/uninstall/uninstall_data.h"
#include "uninstall/path_checks.h"
#include "uninstall/run_basics.h"
#include "uninstall/uninstall_definition.h"
#include "uninstall/uninstaller.h"

namespace qel {

namespace {

constexpr uint32_t kNormal = 0x80;
constexpr uint32_t kDirectory = 0x10;
// The list as rewritten: UTF-16 holds every path as it was read.
constexpr int kListCodePage = 1200;
constexpr char16_t kLogTitle[] = u"QELExtraProc Log";
constexpr char16_t kTaskRoot[] = u"\\";

bool IsNumber(ustring_view text) {
  return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char16_t c) {
    return c >= u'0' && c <= u'9';
  });
}

// The shared count is kept for DLL and OCX files only, as at installation.
bool IsDllOrOcx(const ustring& path) { return ContainsNoCase(path, u".DLL") || ContainsNoCase(path, u".OCX"); }

// The files of the run folder that Setup and this program put there.
bool IsInUseFolderFile(const ustring& name) {
  const ustring list = kRegistrationListName;
  if (EqualsNoCase(name, list) || EqualsNoCase(name, list + u".new") || EqualsNoCase(name, kInUseHelperName))
    return true;
  const ustring_view prefix = kStagedFilePrefix, extension = kStagedFileExtension;
  if (name.size() <= prefix.size() + extension.size() || !StartsWithNoCase(name, prefix) ||
      !EqualsNoCase(ustring_view(name).substr(name.size() - extension.size()), extension))
    return false;
  return IsNumber(ustring_view(name).substr(prefix.size(), name.size() - prefix.size() - extension.size()));
}

// The list's lines; nullopt when it is not there or cannot be read.
std::optional<std::vector<ustring>> ReadListLines(SetupContext& ctx, const ustring& path) {
  if (!ctx.os.files.FileExists(path)) return std::nullopt;
  int slot = FreeFileU(ctx.state);
  if (slot == 0) return std::nullopt;
  std::vector<ustring> lines;
  try {
    int codePage = 0;
    bool hasBom = false;
    OpenForInput(ctx, path, slot, codePage, -1, hasBom);
    ustring line;
    for (bool more = true; more;) {
      more = LineInputU(ctx, slot, line);
      if (!more && line.empty()) break;
      lines.push_back(line);
    }
  } catch (const FileError&) {
    CloseU(ctx, slot);
    return std::nullopt;
  }
  CloseU(ctx, slot);
  return lines;
}

// The names a folder holds; empty when it cannot be listed.
std::vector<FolderEntry> FolderContents(SetupContext& ctx, const ustring& folder) {
  std::vector<FolderEntry> entries = ctx.os.files.FindEntries(folder + u"\\*").value_or(std::vector<FolderEntry>{});
  std::erase_if(entries, [](const FolderEntry& e) { return e.name == u"." || e.name == u".."; });
  return entries;
}

class InUseRegistration {
 public:
  InUseRegistration(SetupContext& ctx, const ustring& folder, RegistrationList list)
      : ctx_(ctx), folder_(folder), listPath_(folder + u"\\" + kRegistrationListName), list_(std::move(list)) {}

  int Run();

 private:
  void Log(const ustring& line) { WriteLogLine(ctx_, u" - " + line); }
  // Counts and registers the file; false when its count could not be written.
  bool Process(const ListedInUseFile& file);
  // What is left to do goes back into the list, so that a run after this
  // one, should this one be cut off, does not count a file twice.
  void KeepInList(const std::vector<ListedInUseFile>& left);
  void RemoveStarters();
  enum class Gone { Now, AtRestart, No };
  void RemoveFolders();
  Gone RemoveRunFolder();

  SetupContext& ctx_;
  const ustring folder_, listPath_;
  RegistrationList list_;
};

bool InUseRegistration::Process(const ListedInUseFile& file) {
  // Where the file really is with redirection off: the value name of its count too.
  const ustring path = SystemFileLocation(ctx_.state, file.path, file.is64Bit);
  Log(u"File: " + path + (file.is64Bit ? u" (64-bit)" : u" (32-bit)"));
  if (!ctx_.os.files.FileExists(path)) {
    Log(u"The file is not there: nothing to count or register");
    return true;
  }
  if (IsDllOrOcx(path)) {
    Log(u"Creating/Modifying DLL reference counter");
    // The file was there before the installation (it was in use): a count
    // that is missing stands for a user that kept none.
    SharedCountChange count = UpdateSharedDllCount(ctx_, path, file.is64Bit, SharedCountMode::Add, true);
    if (count.result != kSharedCountWritten) {
      Log(u"Failure in creating/modifying DLL reference counter");
      return false;
    }
    Log(u"Success in creating/modifying DLL reference counter: " + ToText(int64_t(count.after.value_or(0))));
  }
  if (!file.register_) {
    Log(u"Skipping registration of file since Registration Mode is not enabled");
    return true;
  }
  Log(file.is64Bit ? u"Register the file (64-bit)" : u"Register the file (32-bit)");
  Log(RegisterFile(ctx_, path, file.is64Bit).ok
          ? u"File registration succeeded"
          : u"File registration failed (the file may not be self-registration capable in which case this is OK)");
  return true;
}

void InUseRegistration::KeepInList(const std::vector<ListedInUseFile>& left) {
  std::vector<ustring> lines{list_.baseFolder, list_.compactName};
  for (const ListedInUseFile& file : left) lines.push_back(file.line);
  if (!ReplaceWholeFile(ctx_.os.files, listPath_, EncodeLines(ctx_.os.system, lines, kListCodePage), kNormal))
    Log(u"WARNING: Could not take the done files out of " + listPath_);
}

// The logon tasks and the RunOnce value that start this program.
void InUseRegistration::RemoveStarters() {
  if (IsTaskSchedulerAvailable(ctx_)) {
    for (int context : {1, 2}) {
      const ustring name = InUseHelperTaskName(list_.compactName, context);
      if (!ctx_.os.tasks.ExportTask(kTaskRoot, name)) continue;
      // Not stopped first: the task running now may be this very program.
      Log((ctx_.os.tasks.DeleteTask(kTaskRoot, name) ? u"Deleted the scheduled task "
                                                     : u"ERROR: Could not delete the scheduled task ") +
          TaskPath(kTaskRoot, name));
    }
  }
  const ustring value = InUseHelperRunOnceValue(list_.compactName);
  Registry& registry = ctx_.os.registry;
  if (!registry.ValueExists(RootKey::CurrentUser, kRunOnceKey, value, RegistryView::Bits64)) return;
  Log((registry.DeleteValue(RootKey::CurrentUser, kRunOnceKey, value, RegistryView::Bits64)
           ? u"Deleted the RunOnce value "
           : u"ERROR: Could not delete the RunOnce value ") +
      value);
}

// Deletes the files Setup and this program put into the run folder, then
// the folder. When this program runs from it, it and the folder go at the
// next restart.
InUseRegistration::Gone InUseRegistration::RemoveRunFolder() {
  const ustring ownPath = ctx_.os.system.GetOwnModulePath();
  bool pending = false;
  // The list first: from now on another run finds nothing to do.
  ctx_.os.files.SetAttributes(listPath_, kNormal);
  if (ctx_.os.files.DeleteFile(listPath_)) Log(u"Removed " + listPath_);
  for (const FolderEntry& entry : FolderContents(ctx_, folder_)) {
    const ustring path = folder_ + u"\\" + entry.name;
    if ((entry.attributes & kDirectory) || !IsInUseFolderFile(entry.name)) {
      Log(u"Kept " + path + u": not a file of the in-use folder");
      continue;
    }
    if (EqualsNoCase(path, ownPath)) {
      pending = ctx_.os.files.DeleteFileAtRestart(path);
      Log(pending ? path + u" is removed at the next restart"
                  : u"ERROR: Could not have " + path + u" removed at the next restart");
      continue;
    }
    ctx_.os.files.SetAttributes(path, kNormal);
    Log((ctx_.os.files.DeleteFile(path) ? u"Removed " : u"ERROR: Could not remove ") + path);
  }
  if (ctx_.os.files.RemoveFolder(folder_)) {
    Log(u"Removed folder " + folder_);
    return Gone::Now;
  }
  // Holding only this program, it goes after it: Windows carries out the
  // deletions in the order they were asked for.
  std::vector<FolderEntry> left = FolderContents(ctx_, folder_);
  if (!pending || left.size() != 1 || !EqualsNoCase(folder_ + u"\\" + left[0].name, ownPath) ||
      !ctx_.os.files.DeleteFileAtRestart(folder_))
    return Gone::No;
  Log(u"Folder " + folder_ + u" is removed at the next restart");
  return Gone::AtRestart;
}

// The run folder, then its two parents while they hold nothing else.
void InUseRegistration::RemoveFolders() {
  Gone gone = RemoveRunFolder();
  ustring child = folder_;
  for (int level = 0; level < 2 && gone != Gone::No; ++level) {
    const ustring parent = FolderOf(child);
    std::vector<FolderEntry> entries = FolderContents(ctx_, parent);
    if (gone == Gone::Now) {
      if (!entries.empty() || !ctx_.os.files.RemoveFolder(parent)) return;
      Log(u"Removed folder " + parent);
    } else {
      // It holds only the folder that goes at the restart: it goes after it.
      if (entries.size() != 1 || !EqualsNoCase(entries[0].name, NameOf(child)) ||
          !ctx_.os.files.DeleteFileAtRestart(parent))
        return;
      Log(u"Folder " + parent + u" is removed at the next restart");
    }
    child = parent;
  }
}

int InUseRegistration::Run() {
  Log(u"In-use folder: " + folder_);
  std::vector<ListedInUseFile> left = list_.files;
  std::vector<ListedInUseFile> failed;
  while (!left.empty()) {
    ListedInUseFile file = left.front();
    left.erase(left.begin());
    if (!Process(file)) failed.push_back(file);
    std::vector<ListedInUseFile> keep = failed;
    keep.insert(keep.end(), left.begin(), left.end());
    KeepInList(keep);
    FlushLog(ctx_);
  }
  if (!failed.empty()) {
    Log(ToText(int64_t(failed.size())) + u" file(s) could not be counted: they stay in " + listPath_ +
        u", and the in-use folder with them, for the next run");
    FlushLog(ctx_);
    return kInUseRegistrationIncomplete;
  }
  RemoveStarters();
  RemoveFolders();
  Log(u"Done processing the in-use files");
  FlushLog(ctx_);
  return kInUseRegistrationDone;
}

int Refuse(SetupContext& ctx, const ustring& what) {
  OpenRunLog(ctx, kLogTitle, u"Unknown");
  WriteLogLine(ctx, u" - ERROR: " + what + u" - nothing was changed");
  FlushLog(ctx);
  return kInUseFolderRefused;
}

}  // namespace

std::optional<RegistrationList> ParseRegistrationList(const std::vector<ustring>& lines) {
  if (lines.size() < 2) return std::nullopt;
  RegistrationList list{Trim(lines[0]), Trim(lines[1]), {}};
  // The name makes task and value names: it must be a name Setup makes.
  if (list.compactName.empty() || MakeCompactName(list.compactName) != list.compactName) return std::nullopt;
  for (size_t i = 2; i < lines.size(); ++i) {
    ustring line = Trim(lines[i]);
    if (line.empty()) continue;
    UninstallFileEntry entry = ParseUninstallFileEntry(line);
    entry.path = Trim(entry.path);
    if (!IsAbsolutePath(entry.path)) continue;
    list.files.push_back({line, entry.path, entry.is64Bit, entry.registered});
  }
  return list;
}

std::optional<ustring> InUseRunFolder(const ustring& folder, ustring& why) {
  std::optional<ustring> canonical = CanonicalPath(folder, why);
  if (!canonical) return std::nullopt;
  const ustring number = NameOf(*canonical), processing = FolderOf(*canonical), platform = FolderOf(processing);
  if (!IsNumber(number) || !EqualsNoCase(NameOf(processing), kInUseProcessingFolderName) ||
      !EqualsNoCase(NameOf(platform), kInUsePlatformFolderName) || FolderOf(platform).empty()) {
    why = u"not an in-use folder (...\\" + ustring(kInUsePlatformFolderName) + u"\\" + kInUseProcessingFolderName +
          u"\\<number>)";
    return std::nullopt;
  }
  return canonical;
}

ustring InUseRegistrationMutexName(SetupContext& ctx, const ustring& folder) {
  std::string key = ToUtf8(ToUpper(folder));
  return u"Global\\QELProcReg-" + UninstallFileHash(ctx, std::vector<uint8_t>(key.begin(), key.end()));
}

int ProcessInUseRegistration(SetupContext& ctx, const UninstallOptions& options) {
  LearnTheComputer(ctx);
  if (options.inUseFolder.empty()) return Refuse(ctx, u"/PROCREG: names no in-use folder");
  ustring why;
  std::optional<ustring> folder = InUseRunFolder(options.inUseFolder, why);
  // Its files are deleted: no junction or link on the way, the folder included.
  PathGuard guard(ctx.os.files);
  if (folder && !guard.Admit(*folder + u"\\" + kRegistrationListName, why)) folder.reset();
  if (!folder) return Refuse(ctx, u"The folder \"" + options.inUseFolder + u"\" is refused: " + why);
  // Another run works on the folder now (the other logon task): it does
  // everything, and its log is left alone.
  if (!ctx.os.processes.ClaimNamedMutex(InUseRegistrationMutexName(ctx, *folder))) return kInUseRegistrationDone;
  // An earlier run did everything.
  std::optional<std::vector<ustring>> lines = ReadListLines(ctx, *folder + u"\\" + kRegistrationListName);
  if (!lines) return kInUseRegistrationDone;
  std::optional<RegistrationList> list = ParseRegistrationList(*lines);
  if (!list) return Refuse(ctx, u"The list " + *folder + u"\\" + kRegistrationListName + u" is not one Setup writes");
  OpenRunLog(ctx, kLogTitle, list->compactName);
  WriteLogPlain(ctx, u"IN-USE FILE REGISTRATION LOG FOR " + list->compactName);
  if (options.logonTask > 0)
    WriteLogLine(ctx, u" - Started by the logon task " + InUseHelperTaskName(list->compactName, options.logonTask));
  return InUseRegistration(ctx, *folder, std::move(*list)).Run();
}

}  // namespace qel
