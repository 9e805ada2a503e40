// The registry. Every call names the view (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY), so the 64-bit and the 32-bit build see the same keys.
// Reg* functions return their error instead of setting it; it is stored as
// the thread's last error so that SystemInfo::LastError tells what failed.
#include "platform/win32/windows_api.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/system_library.h"
#include "platform/win32/registry_root.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// Any view other than Bits64 falls back to the 32-bit view.
REGSAM ViewFlag(RegistryView view) { return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// Callers return false right after this, so the Reg* error stays as the thread's last error for
// the caller to read.
bool Succeeded(LSTATUS status) {
  if (status == ERROR_SUCCESS) return true;
  SetLastError(static_cast<DWORD>(status));
  return false;
}

// Owns one registry handle and closes it when it goes out of scope; copying is deleted so that a
// handle is closed only once. out() is the slot a RegOpenKeyExW or RegCreateKeyExW call fills, so
// each Key is meant to be filled once.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return h_; }
  HKEY* out() { return &h_; }

 private:
  HKEY h_ = nullptr;
};

// The view flag is ORed into the requested rights, so every open also picks the 32-bit or 64-bit
// key.
bool OpenKey(HKEY parent, const wchar_t* path, REGSAM access, RegistryView view, Key& key) {
  return Succeeded(RegOpenKeyExW(parent, path, 0, access | ViewFlag(view), key.out()));
}

// Opens the key, or creates it together with any missing parent keys. The rights are those
// SetValue and CreateKey need. The temporary RootHandle lives until the call returns, so an opened
// user hive stays open for it.
bool CreateKeyHandle(RootKey root, const ustring& path, RegistryView view, Key& key) {
  return Succeeded(RegCreateKeyExW(RootHandle(root), W(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | ViewFlag(view), nullptr,
                                   key.out(), nullptr));
}

// Reinterprets the bytes as UTF-16 code units; an odd trailing byte is dropped, e.g. 7 bytes give
// 3 characters.
ustring TextOf(const std::vector<uint8_t>& data) {
  ustring text(data.size() / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
  return text;
}

// Maps a stored type and its bytes to a RegistryValue, keeping each type's own field; ToData does
// the reverse.
RegistryValue ToValue(DWORD type, const std::vector<uint8_t>& data) {
  RegistryValue value;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      value.type = type == REG_SZ ? RegistryValue::Type::String : RegistryValue::Type::ExpandString;
      value.text = TextOf(data);
      // Stored strings may or may not carry their terminator, so the text is cut at the first NUL:
      // "ab\0" (6 bytes) gives "ab".
      size_t nul = value.text.find(u'\0');
      if (nul != ustring::npos) value.text.resize(nul);
      break;
    }
    case REG_MULTI_SZ:
      // "a\0b\0\0" on disk is "a\0b" here.
      value.type = RegistryValue::Type::MultiString;
      value.text = TextOf(data);
      while (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();
      break;
    case REG_DWORD:
      value.type = RegistryValue::Type::Dword;
      // Data shorter than the type's width leaves number untouched rather than reading past the
      // buffer.
      if (data.size() >= 4) {
        uint32_t n;
        std::memcpy(&n, data.data(), 4);
        value.number = n;
      }
      break;
    case REG_QWORD:
      value.type = RegistryValue::Type::Qword;
      if (data.size() >= 8) std::memcpy(&value.number, data.data(), 8);
      break;
    default:
      // REG_BINARY and the types Setup never writes itself.
      value.type = RegistryValue::Type::Binary;
      value.bytes = data;
      break;
  }
  return value;
}

// The value as stored: type code and bytes.
std::pair<DWORD, std::vector<uint8_t>> ToData(const RegistryValue& value) {
  std::vector<uint8_t> data;
  // resize zero-fills, so the `nuls` extra characters become the terminators. For example,
  // MultiString "a\0b" (3 characters) plus 2 gives 10 bytes, "a\0b\0\0", which ToValue turns back
  // into "a\0b".
  auto putText = [&data](const ustring& text, size_t nuls) {
    data.resize((text.size() + nuls) * sizeof(char16_t), 0);
    if (!text.empty()) std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
  };
  switch (value.type) {
    case RegistryValue::Type::String:
      putText(value.text, 1);
      return {REG_SZ, data};
    case RegistryValue::Type::ExpandString:
      putText(value.text, 1);
      return {REG_EXPAND_SZ, data};
    case RegistryValue::Type::MultiString:
      putText(value.text, 2);
      return {REG_MULTI_SZ, data};
    case RegistryValue::Type::Dword: {
      // Only the low 32 bits of number are stored.
      uint32_t n = static_cast<uint32_t>(value.number);
      data.resize(4);
      std::memcpy(data.data(), &n, 4);
      return {REG_DWORD, data};
    }
    case RegistryValue::Type::Qword:
      data.resize(8);
      std::memcpy(data.data(), &value.number, 8);
      return {REG_QWORD, data};
    case RegistryValue::Type::Binary:
      return {REG_BINARY, value.bytes};
  }
  // Reached only when type holds a value outside the enum; it writes empty binary data.
  return {REG_BINARY, data};
}

class Win32Registry final : public Registry {
 public:
  bool KeyExists(RootKey root, const ustring& key, RegistryView view) override {
    Key handle;
    // Any failure to open, including denied access, reads as "does not exist"; the reason is left
    // as the last error.
    return OpenKey(RootHandle(root), W(key), KEY_READ, view, handle);
  }

  bool ValueExists(RootKey root, const ustring& key, const ustring& name, RegistryView view) override {
    Key handle;
    if (!OpenKey(RootHandle(root), W(key), KEY_QUERY_VALUE, view, handle)) return false;
    // With null type, data and size the call only checks that the value is there.
    return Succeeded(RegQueryValueExW(handle.get(), W(name), nullptr, nullptr, nullptr, nullptr));
  }

  std::optional<RegistryValue> QueryValue(RootKey root, const ustring& key, const ustring& name,
                                          RegistryView view) override {
    Key handle;
    if (!OpenKey(RootHandle(root), W(key), KEY_QUERY_VALUE, view, handle)) return std::nullopt;
    // 256 bytes cover most values in one call; on ERROR_MORE_DATA, size holds the byte count that
    // is needed.
    std::vector<uint8_t> data(256);
    DWORD type = 0;
    for (;;) {
      DWORD size = static_cast<DWORD>(data.size());
      LSTATUS status = RegQueryValueExW(handle.get(), W(name), nullptr, &type, data.data(), &size);
      if (status == ERROR_MORE_DATA) {
        // The value may grow between calls; ask again with the size reported.
        data.resize(size);
        continue;
      }
      if (!Succeeded(status)) return std::nullopt;
      // Shrinks the buffer to the bytes actually written, so ToValue sees the exact length.
      data.resize(size);
      return ToValue(type, data);
    }
  }

  bool CreateKey(RootKey root, const ustring& key, RegistryView view) override {
    Key handle;
    return CreateKeyHandle(root, key, view, handle);
  }

  bool SetValue(RootKey root, const ustring& key, const ustring& name, const RegistryValue& value,
                RegistryView view) override {
    Key handle;
    if (!CreateKeyHandle(root, key, view, handle)) return false;
    auto [type, data] = ToData(value);
    // Empty data, such as an empty Binary value, is passed as a null pointer with size 0.
    return Succeeded(RegSetValueExW(handle.get(), W(name), 0, type, data.empty() ? nullptr : data.data(),
                                    static_cast<DWORD>(data.size())));
  }

  bool DeleteValue(RootKey root, const ustring& key, const ustring& name, RegistryView view) override {
    Key handle;
    if (!OpenKey(RootHandle(root), W(key), KEY_SET_VALUE, view, handle)) return false;
    return Succeeded(RegDeleteValueW(handle.get(), W(name)));
  }

  bool DeleteKey(RootKey root, const ustring& key, RegistryView view) override {
    if (key.empty()) {
      // Never a whole hive.
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // Deletes the key together with all its subkeys.
    return DeleteTree(RootHandle(root), W(key), view);
  }

  bool DeleteLeafKey(RootKey root, const ustring& key, RegistryView view) override {
    if (key.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    return DeleteOneKey(RootHandle(root), W(key), view);
  }

  std::optional<KeyContents> ListKey(RootKey root, const ustring& key, RegistryView view) override {
    Key handle;
    if (!OpenKey(RootHandle(root), W(key), KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, view, handle))
      return std::nullopt;
    KeyContents contents;
    // Key names are at most 255 characters, value names 16,383.
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
      DWORD length = 256;
      LSTATUS status = RegEnumKeyExW(handle.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (!Succeeded(status)) return std::nullopt;
      contents.subkeys.push_back(U(name.data(), length));
    }
    for (DWORD index = 0;; ++index) {
      DWORD length = DWORD(name.size());
      LSTATUS status = RegEnumValueW(handle.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (!Succeeded(status)) return std::nullopt;
      contents.values.push_back(U(name.data(), length));
    }
    return contents;
  }

 private:
  // Deletes `path` under `parent` with all its subkeys, deepest first, each
  // step in the given view.
  bool DeleteTree(HKEY parent, const wchar_t* path, RegistryView view) {
    {
      Key handle;
      if (!OpenKey(parent, path, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, view, handle)) return false;
      // Key names are at most 255 characters.
      wchar_t child[256];
      // Index 0 is asked each time because the recursion deletes that child, which moves the next
      // one to index 0. The loop ends with ERROR_NO_MORE_ITEMS once the key is empty.
      for (;;) {
        DWORD length = 256;
        LSTATUS status = RegEnumKeyExW(handle.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (!Succeeded(status)) return false;
        if (!DeleteTree(handle.get(), child, view)) return false;
      }
    }
    // The block above has closed this key's handle before the now-empty key itself is deleted.
    return DeleteOneKey(parent, path, view);
  }

  bool DeleteOneKey(HKEY parent, const wchar_t* path, RegistryView view) {
    // RegDeleteKeyExW exists where WOW64 does (64-bit XP, Vista and later);
    // without it there is only one view anyway.
    using RegDeleteKeyExWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    // Looked up on each call; when it is missing, RegDeleteKeyW deletes without a view flag.
    auto deleteKeyEx = GetProc<RegDeleteKeyExWFn>(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW");
    if (deleteKeyEx) return Succeeded(deleteKeyEx(parent, path, ViewFlag(view), 0));
    return Succeeded(RegDeleteKeyW(parent, path));
  }
};

}  // namespace

// Each call returns a new Win32Registry; it keeps no state of its own between calls.
std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<Win32Registry>(); }

}  // namespace qel::win32
