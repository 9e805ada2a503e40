// srclient.dll is not on the known-DLL list: it is loaded from the system
// folder by full path and its two calls are looked up by name (Windows
// without System Restore, and Wine, may lack them; the calls then fail).
#include "platform/win32/restore_point.h"

// srrestoreptapi.h needs the Windows types declared first.
#include "platform/win32/windows_api.h"

#include <srrestoreptapi.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace qel::win32 {
namespace {

using SetRestorePointFn = BOOL(WINAPI*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);
using RemoveRestorePointFn = DWORD(WINAPI*)(DWORD);

SystemLibrary& SrClient() {
  static SystemLibrary library(L"srclient.dll");
  return library;
}

// One call of SRSetRestorePointW; the status's sequence number on success.
std::optional<int64_t> SetRestorePoint(DWORD eventType, int64_t sequence, const ustring& description) {
  auto set = SrClient().Get<SetRestorePointFn>("SRSetRestorePointW");
  if (!set) return std::nullopt;
  RESTOREPOINTINFOW info{};
  info.dwEventType = eventType;
  info.dwRestorePtType = APPLICATION_INSTALL;
  info.llSequenceNumber = sequence;
  // The description field is fixed; a longer text is cut.
  std::wstring text = W(description);
  size_t chars = std::min<size_t>(text.size(), MAX_DESC_W - 1);
  std::memcpy(info.szDescription, text.data(), chars * sizeof(wchar_t));
  STATEMGRSTATUS status{};
  if (!set(&info, &status)) return std::nullopt;
  return status.llSequenceNumber;
}

}  // namespace

std::optional<int64_t> BeginRestorePoint(const ustring& description) {
  return SetRestorePoint(BEGIN_SYSTEM_CHANGE, 0, description);
}

bool EndRestorePoint(int64_t sequence) { return SetRestorePoint(END_SYSTEM_CHANGE, sequence, u"").has_value(); }

bool RemoveRestorePoint(int64_t sequence) {
  auto remove = SrClient().Get<RemoveRestorePointFn>("SRRemoveRestorePoint");
  // ERROR_SUCCESS means removed; the call reports -1 when it could not run.
  return remove && remove(DWORD(sequence)) != DWORD(-1);
}

}  // namespace qel::win32
