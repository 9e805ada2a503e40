#include "fakes/fake_windows.h"

#include <fstream>
#include <sstream>

#include "control/text_file.h"
#include "definition/definition_file.h"

namespace qel::fake {

namespace {

ustring ParentOf(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring::npos ? ustring() : path.substr(0, slash);
}

ustring RootName(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot: return u"HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser: return u"HKEY_CURRENT_USER";
    case RootKey::LocalMachine: return u"HKEY_LOCAL_MACHINE";
    case RootKey::Users: return u"HKEY_USERS";
    case RootKey::CurrentConfig: return u"HKEY_CURRENT_CONFIG";
  }
  return {};
}

}  // namespace

FakeWindows::FakeWindows() {
  environment[u"TEMP"] = u"C:\\Users\\admin\\AppData\\Local\\Temp";
  environment[u"SystemRoot"] = u"C:\\Windows";
  environment[u"ProgramFiles"] = u"C:\\Program Files";
  environment[u"ProgramW6432"] = u"C:\\Program Files";
  environment[u"ProgramFiles(x86)"] = u"C:\\Program Files (x86)";
  environment[u"LOCALAPPDATA"] = u"C:\\Users\\admin\\AppData\\Local";
  environment[u"USERDOMAIN"] = u"PC";
  environment[u"USERNAME"] = u"admin";
  for (const char16_t* f : {u"C:\\Dist", u"C:\\Windows", u"C:\\Windows\\system32", u"C:\\Program Files",
                            u"C:\\Program Files (x86)", u"C:\\Users\\admin\\AppData\\Local",
                            u"C:\\Users\\admin\\AppData\\Local\\Temp"})
    folders.insert(f);
  netUsers[u"PC\\admin"] = {0, 2};
}

Platform FakeWindows::platform() { return Platform{*this, *this, *this, *this, *this, *this, *this}; }

void FakeWindows::AddFile(const ustring& path, const std::string& utf8) {
  files[path] = std::vector<uint8_t>(utf8.begin(), utf8.end());
}

std::string FakeWindows::FileText(const ustring& path) const {
  auto it = files.find(path);
  if (it == files.end()) return {};
  return ToUtf8(DecodeText(it->second));
}

std::optional<FileVersion> FakeWindows::GetFileVersion(const ustring& path) {
  auto it = fileVersions.find(path);
  if (it == fileVersions.end()) return std::nullopt;
  return it->second;
}

std::optional<ustring> FakeWindows::GetVersionString(const ustring& path, const ustring& name) {
  auto file = versionStrings.find(path);
  if (file == versionStrings.end()) return std::nullopt;
  auto it = file->second.find(name);
  if (it == file->second.end()) return std::nullopt;
  return it->second;
}

ustring FakeWindows::GetEnvironmentVariable(const ustring& name) {
  auto it = environment.find(name);
  return it == environment.end() ? ustring() : it->second;
}

bool FakeWindows::SetCurrentFolder(const ustring& path) {
  if (!FolderExists(path)) return false;
  currentFolder = path;
  return true;
}

NetUserInfo FakeWindows::GetNetUserInfo(const ustring& server, const ustring& user) {
  auto it = netUsers.find(server + u"\\" + user);
  return it == netUsers.end() ? NetUserInfo{2221, 0} : it->second;
}

bool FakeWindows::ImpersonateUser() {
  ++impersonations;
  return impersonateWorks;
}

bool FakeWindows::RevertToSelf() {
  ++reverts;
  return revertWorks;
}

ustring FakeWindows::RegPath(RootKey root, const ustring& key) { return RootName(root) + u"\\" + key; }

bool FakeWindows::KeyExists(RootKey root, const ustring& key, RegistryView view) {
  ustring path = RegPath(root, key);
  for (const auto& [k, values] : registryKeys)
    if (k.first == view && EqualsNoCase(k.second, path)) return true;
  return false;
}

bool FakeWindows::ValueExists(RootKey root, const ustring& key, const ustring& name, RegistryView view) {
  return QueryValue(root, key, name, view).has_value();
}

std::optional<RegistryValue> FakeWindows::QueryValue(RootKey root, const ustring& key, const ustring& name,
                                                     RegistryView view) {
  for (const auto& [k, values] : registryKeys) {
    if (k.first != view || !EqualsNoCase(k.second, RegPath(root, key))) continue;
    auto it = values.find(name);
    if (it != values.end()) return it->second;
  }
  return std::nullopt;
}

bool FakeWindows::CreateKey(RootKey root, const ustring& key, RegistryView view) {
  if (KeyExists(root, key, view)) return true;
  registryKeys[{view, RegPath(root, key)}];
  return true;
}

bool FakeWindows::SetValue(RootKey root, const ustring& key, const ustring& name, const RegistryValue& value,
                           RegistryView view) {
  CreateKey(root, key, view);
  for (auto& [k, values] : registryKeys)
    if (k.first == view && EqualsNoCase(k.second, RegPath(root, key))) values[name] = value;
  return true;
}

bool FakeWindows::DeleteValue(RootKey root, const ustring& key, const ustring& name, RegistryView view) {
  for (auto& [k, values] : registryKeys)
    if (k.first == view && EqualsNoCase(k.second, RegPath(root, key))) return values.erase(name) > 0;
  return false;
}

bool FakeWindows::DeleteKey(RootKey root, const ustring& key, RegistryView view) {
  ustring path = RegPath(root, key);
  bool any = false;
  for (auto it = registryKeys.begin(); it != registryKeys.end();) {
    bool below = it->first.first == view &&
                 (EqualsNoCase(it->first.second, path) || StartsWithNoCase(it->first.second, path + u"\\"));
    if (below) {
      it = registryKeys.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

bool FakeWindows::Writable(const ustring& path) const {
  for (const ustring& ro : readOnlyFolders)
    if (EqualsNoCase(path, ro) || StartsWithNoCase(path, ro + u"\\")) return false;
  return true;
}

bool FakeWindows::CreateFolder(const ustring& path) {
  if (!FolderExists(ParentOf(path)) || !Writable(path)) return false;
  folders.insert(path);
  return true;
}

std::optional<std::vector<uint8_t>> FakeWindows::ReadFile(const ustring& path) {
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

bool FakeWindows::WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) {
  if (!FolderExists(ParentOf(path)) || !Writable(ParentOf(path))) return false;
  files[path] = bytes;
  return true;
}

bool FakeWindows::CopyFile(const ustring& from, const ustring& to) {
  auto it = files.find(from);
  return it != files.end() && WriteFile(to, std::vector<uint8_t>(it->second));
}

bool FakeWindows::CanWriteInFolder(const ustring& folder) { return FolderExists(folder) && Writable(folder); }


std::string FakeWindows::EncodeAnsi(const ustring& text) {
  // Windows-1252 for the characters it shares with Latin-1.
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x100 ? char(c) : '?');
  return out;
}

bool FakeWindows::AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) {
  auto it = files.find(path);
  if (it == files.end()) return false;
  it->second.insert(it->second.end(), bytes.begin(), bytes.end());
  return true;
}

bool FakeWindows::SetAttributes(const ustring& path, uint32_t value) {
  if (!FileExists(path) && !FolderExists(path)) return false;
  attributes[path] = value;
  return true;
}

bool FakeWindows::MoveFile(const ustring& from, const ustring& to) {
  auto it = files.find(from);
  if (it == files.end() || FileExists(to) || !WriteFile(to, it->second)) return false;
  files.erase(from);
  return true;
}

std::optional<std::vector<uint8_t>> FakeWindows::LoadOwnResource(int type, int id) {
  auto it = resources.find({type, ToText(id)});
  if (it == resources.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<uint8_t>> FakeWindows::LoadOwnResource(const ustring& typeName, int id) {
  auto it = resources.find({-1, typeName + u"#" + ToText(id)});
  if (it == resources.end()) return std::nullopt;
  return it->second;
}

ProcessResult FakeWindows::Run(const ustring& commandLine, bool hidden, bool wait) {
  runs.push_back({commandLine, hidden, wait});
  return onRun ? onRun(commandLine) : ProcessResult{true, 0};
}

bool FakeWindows::HoldNamedMutex(const ustring& name) {
  mutexes.insert(name);
  return true;
}

void Bench::UseRealLanguageFile() {
  std::ifstream in(QEL_SOURCE_DIR "/src/i18n/languages.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ustring content = ReplaceAll(FromUtf8(text.str()), u"\n", u"\r\n");
  windows.resources[{10, u"20"}] = EncodeUtf16LeWithBom(content);
}

void Bench::SetDefinition(const std::string& utf8Text) { windows.AddFile(u"C:\\Dist\\QELset.dat", utf8Text); }

}  // namespace qel::fake
