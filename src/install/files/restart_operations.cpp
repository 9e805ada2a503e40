/*
 * Schedules and inspects file operations that Windows performs at the next restart, stored as
 * pairs of strings in the Session Manager's pending-renames value. ReplaceFileAtReboot redirects a
 * target that sits in the system folder, journals the operation, and hands it to Windows, marking
 * the record abandoned when Windows refuses. CancelRestartOperations and PendingRestartOperations
 * read the value in the native view and split it into source and target pairs. Cancelling writes
 * back only the pairs whose source is not the given file.
 */
#include "install/files/restart_operations.h"

#include "common/text.h"
#include "core/log_writer.h"

namespace qel {

namespace {

constexpr char16_t kNtPrefix[] = u"\\??\\";

// The value's strings; a last empty target is dropped by the registry
// reader (trailing NULs), so an odd count ends in an empty one.
std::vector<ustring> SplitMultiString(const ustring& text) {
  std::vector<ustring> parts;
  size_t start = 0;
  // The loop runs to size() inclusive so that the last string is pushed. For example, "s1\0t1\0s2"
  // gives three strings, and an empty fourth one is added.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\0') continue;
    parts.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (parts.size() % 2 != 0) parts.emplace_back();
  return parts;
}

ustring WithoutNtPrefix(ustring path) {
  if (path.starts_with(u"!")) path.erase(0, 1);
  if (path.starts_with(kNtPrefix)) path.erase(0, std::char_traits<char16_t>::length(kNtPrefix));
  return path;
}

RegistryView SessionManagerView(const SetupState& s) {
  // The value is read and written in the native view of the OS.
  return s.Is64BitOs ? RegistryView::Bits64 : RegistryView::Bits32;
}

std::vector<ustring> ReadPendingList(SetupContext& ctx) {
  std::optional<RegistryValue> value = ctx.os.registry.QueryValue(
      RootKey::LocalMachine, kSessionManagerKey, kPendingRenamesValue, SessionManagerView(ctx.state));
  if (!value || value->text.empty()) return {};
  return SplitMultiString(value->text);
}

// A 32-bit program's view of the system folder is SysWOW64: the move runs
// at the restart, outside any redirection, and must name that folder.
ustring RedirectedTarget(const SetupState& s, const ustring& target) {
  if (!s.Is64BitOs || s.FsRedirectionOff || s.SystemFolder.empty() || s.SysWow64Folder.empty()) return target;
  // Only the first case-insensitive match is replaced. For example, SystemFolder
  // "C:\Windows\system32" and SysWow64Folder "C:\Windows\SysWOW64" turn
  // "C:\Windows\system32\x.dll" into "C:\Windows\SysWOW64\x.dll".
  size_t at = FindNoCase(target, s.SystemFolder);
  if (at == ustring::npos) return target;
  return target.substr(0, at) + s.SysWow64Folder + target.substr(at + s.SystemFolder.size());
}

}  // namespace

ustring GetShortPath(SetupContext& ctx, const ustring& path) { return ctx.os.files.ShortPathOf(path); }

bool ReplaceFileAtReboot(SetupContext& ctx, const ustring& source, const ustring& target,
                         const ReplacedAtRestart& replaced) {
  SetupState& s = ctx.state;
  // An empty target stays empty, which makes the operation a delete at restart.
  ustring to = target.empty() ? ustring() : RedirectedTarget(s, target);
  ustring shortSource = GetShortPath(ctx, source);
  // Without a short form the long one serves as well.
  if (shortSource.empty()) shortSource = source;
  // Only OsPlatformId 2 proceeds; any other returns false with nothing journaled.
  if (s.OsPlatformId != 2) return false;
  const bool windows2000 = s.OsMajor == 5 && s.OsMinor == 0;
  // On Windows 2000 the target is shortened when it has a short form, and no log line is written
  // for the operation.
  if (!to.empty() && windows2000) {
    ustring shortTarget = GetShortPath(ctx, to);
    if (!shortTarget.empty()) to = shortTarget;
  } else if (!to.empty()) {
    WriteLogLine(ctx, u" - Reboot move op: " + shortSource + u"<TO>" + to);
  } else {
    WriteLogLine(ctx, u" - Reboot delete op: " + shortSource);
  }
  Change change{ChangeKind::RestartOperation, replaced.path};
  change.backupPath = source;
  change.text = to;
  change.forUninstall = replaced.listed;
  change.marked = replaced.marked;
  change.is64Bit = replaced.is64Bit;
  change.register_ = replaced.register_;
  // The change is journaled before Windows is asked, and marked abandoned when Windows refuses.
  size_t record = s.Journal.Record(std::move(change), Durability::Durable);
  if (ctx.os.files.MoveFileAtReboot(shortSource, to)) return true;
  s.Journal.RecordAbandoned(record);
  WriteLogLine(ctx, u" - ERROR: Windows refused the operation at the next restart (error " +
                        ToText(ctx.os.system.LastError()) + u")");
  return false;
}

bool CancelRestartOperations(SetupContext& ctx, const ustring& source) {
  std::vector<ustring> list = ReadPendingList(ctx);
  if (list.empty()) return true;
  ustring shortSource = GetShortPath(ctx, source);
  auto isOurs = [&](const ustring& entry) {
    ustring path = WithoutNtPrefix(entry);
    return EqualsNoCase(path, source) || (!shortSource.empty() && EqualsNoCase(path, shortSource));
  };
  std::vector<ustring> kept;
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    if (isOurs(list[i])) continue;
    kept.push_back(list[i]);
    kept.push_back(list[i + 1]);
  }
  // When nothing matched, the value is not written.
  if (kept.size() == list.size()) return true;
  const RegistryView view = SessionManagerView(ctx.state);
  // When every pair was ours, the whole value is deleted instead of being left empty.
  if (kept.empty()) return ctx.os.registry.DeleteValue(RootKey::LocalMachine, kSessionManagerKey, kPendingRenamesValue, view);
  // Strings joined by NUL: a last empty target stays as a final NUL.
  RegistryValue value;
  value.type = RegistryValue::Type::MultiString;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) value.text.push_back(u'\0');
    value.text += kept[i];
  }
  return ctx.os.registry.SetValue(RootKey::LocalMachine, kSessionManagerKey, kPendingRenamesValue, value, view);
}

std::vector<std::pair<ustring, ustring>> PendingRestartOperations(SetupContext& ctx) {
  std::vector<ustring> list = ReadPendingList(ctx);
  std::vector<std::pair<ustring, ustring>> pairs;
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    ustring target = list[i + 1];
    bool replace = target.starts_with(u"!");
    target = WithoutNtPrefix(target);
    pairs.emplace_back(WithoutNtPrefix(list[i]), replace ? u"!" + target : target);
  }
  return pairs;
}

}  // namespace qel
