#pragma once
// The handle of a registry root key for one call, shared by the registry and
// the security functions.
#include "platform/win32/windows_api.h"

#include "platform/platform.h"

namespace qel::win32 {

inline HKEY PredefinedHandle(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RootKey::CurrentUser: return HKEY_CURRENT_USER;
    case RootKey::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RootKey::Users: return HKEY_USERS;
    case RootKey::CurrentConfig: return HKEY_CURRENT_CONFIG;
  }
  return HKEY_LOCAL_MACHINE;
}

inline bool ThreadIsImpersonating() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}

// The handle of a root key for one call. HKEY_CURRENT_USER is the process's
// own user's hive, cached by Windows; while the thread impersonates the
// logged-on user, that user's hive is opened instead (RegOpenCurrentUser).
class RootHandle {
 public:
  explicit RootHandle(RootKey root) : h_(PredefinedHandle(root)) {
    HKEY user = nullptr;
    if (root == RootKey::CurrentUser && ThreadIsImpersonating() &&
        RegOpenCurrentUser(MAXIMUM_ALLOWED, &user) == ERROR_SUCCESS) {
      h_ = opened_ = user;
    }
  }
  ~RootHandle() {
    if (opened_) RegCloseKey(opened_);
  }
  RootHandle(const RootHandle&) = delete;
  RootHandle& operator=(const RootHandle&) = delete;
  operator HKEY() const { return h_; }

 private:
  HKEY h_;
  HKEY opened_ = nullptr;
};

}  // namespace qel::win32
