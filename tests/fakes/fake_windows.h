#pragma once
// An in-memory Windows for unit tests: every fact the engine asks for is a
// field to set, files and registry live in maps with Windows' rules
// (case-insensitive names, two registry views), and faults can be injected.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/setup_context.h"
#include "platform/platform.h"

namespace qel::fake {

// Case-insensitive key for paths and registry names.
struct NoCaseLess {
  bool operator()(const ustring& a, const ustring& b) const { return ToUpper(a) < ToUpper(b); }
};

class FakeWindows : public SystemInfo,
                    public Accounts,
                    public Registry,
                    public FileSystem,
                    public Resources,
                    public Processes,
                    public Dialogs {
 public:
  FakeWindows();

  // ---- settable facts
  OsVersion os{10, 0, 19045, 2, 0, 0, 0x100, 1, u""};
  bool is64BitOs = true;
  ustring commandLine = u"\"C:\\Dist\\Setup.exe\"";
  ustring modulePath = u"C:\\Dist\\Setup.exe";
  std::map<ustring, FileVersion, NoCaseLess> fileVersions;
  std::map<ustring, std::map<ustring, ustring>, NoCaseLess> versionStrings;
  std::map<ustring, ustring, NoCaseLess> environment;
  bool themeActive = true;
  int depPolicy = 2;
  uint16_t systemLangId = 0x0409;
  ustring currentFolder = u"C:\\Dist";
  uint32_t lastError = 0;
  ustring now = u"12/12/2026 9:30:00 PM";
  // Fonts: requested face -> face the mapper gives; unknown faces give the default.
  ustring defaultFont = u"MS Shell Dlg";
  std::map<ustring, ustring, NoCaseLess> fontFaces{{u"Arial", u"Arial"}, {u"Tahoma", u"Tahoma"}};

  bool tokenIsAdmin = true;
  std::optional<ustring> samUserName = u"PC\\admin";
  std::optional<ustring> interactiveUser = u"PC\\admin";
  std::map<ustring, NetUserInfo, NoCaseLess> netUsers;  // by "server\user"
  int shellIsUserAnAdmin = 1;
  bool enablePrivilegeWorks = true;
  UserTokenOutcome userToken{1, true, u"C:\\Users\\user\\AppData\\Local\\Temp"};
  bool impersonateWorks = true, revertWorks = true;
  int impersonations = 0, reverts = 0;

  std::map<std::pair<int, ustring>, std::vector<uint8_t>> resources;  // by (type, id as text)

  struct RunRecord {
    ustring commandLine;
    bool hidden, wait;
  };
  std::vector<RunRecord> runs;
  std::function<ProcessResult(const ustring&)> onRun;  // default: started, exit 0
  std::set<ustring> mutexes;

  struct Box {
    ustring text, caption;
    MessageBoxIcon icon;
  };
  std::vector<Box> messageBoxes;

  // ---- files: folders and files by full path
  std::set<ustring, NoCaseLess> folders;
  std::map<ustring, std::vector<uint8_t>, NoCaseLess> files;
  std::set<ustring, NoCaseLess> readOnlyFolders;  // writes below them fail
  void AddFile(const ustring& path, const std::string& utf8);
  std::string FileText(const ustring& path) const;  // UTF-16 LE (BOM) or bytes as is

  // ---- registry: values per view; "key" is root + "\" + path
  using RegKey = std::pair<RegistryView, ustring>;
  std::map<RegKey, std::map<ustring, RegistryValue, NoCaseLess>> registryKeys;

  Platform platform();

  // SystemInfo
  OsVersion GetOsVersion() override { return os; }
  bool Is64BitOs() override { return is64BitOs; }
  ustring GetCommandLine() override { return commandLine; }
  ustring GetOwnModulePath() override { return modulePath; }
  std::optional<FileVersion> GetFileVersion(const ustring& path) override;
  std::optional<ustring> GetVersionString(const ustring& path, const ustring& name) override;
  ustring GetEnvironmentVariable(const ustring& name) override;
  bool IsThemeActive() override { return themeActive; }
  int GetSystemDepPolicy() override { return depPolicy; }
  uint16_t GetSystemDefaultLangId() override { return systemLangId; }
  ustring GetCurrentFolder() override { return currentFolder; }
  bool SetCurrentFolder(const ustring& path) override;
  ustring GetTempFolder() override { return environment[u"TEMP"]; }
  uint32_t LastError() override { return lastError; }
  ustring FormatNow() override { return now; }
  std::string EncodeAnsi(const ustring& text) override;
  ustring DefaultFontFace() override { return defaultFont; }
  ustring ResolveFontFace(const ustring& face) override {
    auto it = fontFaces.find(face);
    return it == fontFaces.end() ? defaultFont : it->second;
  }

  // Accounts
  bool ProcessTokenIsAdministrator() override { return tokenIsAdmin; }
  std::optional<ustring> GetSamUserName() override { return samUserName; }
  std::optional<ustring> QueryInteractiveUserName() override { return interactiveUser; }
  NetUserInfo GetNetUserInfo(const ustring& server, const ustring& user) override;
  int ShellIsUserAnAdmin() override { return shellIsUserAnAdmin; }
  bool EnablePrivilege(const ustring&) override { return enablePrivilegeWorks; }
  UserTokenOutcome AcquireLoggedOnUserToken() override { return userToken; }
  bool ImpersonateUser() override;
  bool RevertToSelf() override;

  // Registry
  bool KeyExists(RootKey root, const ustring& key, RegistryView view) override;
  bool ValueExists(RootKey root, const ustring& key, const ustring& name, RegistryView view) override;
  std::optional<RegistryValue> QueryValue(RootKey root, const ustring& key, const ustring& name,
                                          RegistryView view) override;
  bool CreateKey(RootKey root, const ustring& key, RegistryView view) override;
  bool SetValue(RootKey root, const ustring& key, const ustring& name, const RegistryValue& value,
                RegistryView view) override;
  bool DeleteValue(RootKey root, const ustring& key, const ustring& name, RegistryView view) override;
  bool DeleteKey(RootKey root, const ustring& key, RegistryView view) override;

  // FileSystem
  bool FileExists(const ustring& path) override { return files.count(path) > 0; }
  bool FolderExists(const ustring& path) override { return folders.count(path) > 0; }
  bool CreateFolder(const ustring& path) override;
  std::optional<std::vector<uint8_t>> ReadFile(const ustring& path) override;
  bool WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) override;
  // Like Windows, a read-only file is not deleted.
  bool DeleteFile(const ustring& path) override {
    if (attributes.count(path) && (attributes[path] & 1)) return false;
    attributes.erase(path);
    return files.erase(path) > 0;
  }
  bool CopyFile(const ustring& from, const ustring& to) override;
  bool CanWriteInFolder(const ustring& folder) override;
  bool AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) override;
  bool SetAttributes(const ustring& path, uint32_t attributes) override;
  bool MoveFile(const ustring& from, const ustring& to) override;
  std::map<ustring, uint32_t, NoCaseLess> attributes;

  // Resources
  std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) override;
  std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) override;

  // Processes
  ProcessResult Run(const ustring& commandLine, bool hidden, bool wait) override;
  bool HoldNamedMutex(const ustring& name) override;
  bool NamedMutexExists(const ustring& name) override { return mutexes.count(name) > 0; }

  // Dialogs
  void MessageBox(const ustring& text, const ustring& caption, MessageBoxIcon icon) override {
    messageBoxes.push_back({text, caption, icon});
  }

 private:
  static ustring RegPath(RootKey root, const ustring& key);
  bool Writable(const ustring& path) const;
};

// Records what the engine asked of the windows.
class FakeUi : public NoticeDialog, public WelcomeWindow, public FrontEnds {
 public:
  std::vector<ustring> notices;
  int answer = kAnswerOk;
  bool formsAvailable = true;
  std::vector<std::pair<FrontEndForm, bool>> frontEnds;  // form, unattended
  bool welcomeShown = false, welcomeHidden = false, welcomeUnloaded = false;
  bool fadeTimer = false, startTimer = false;
  ustring welcomeCaption;
  int welcomeCaptionSize = 0;
  std::vector<std::tuple<int, int, int>> backgrounds;

  int MsgBoxCustom(SetupState& state, NoticeButtons, bool, int, const ustring&) override {
    notices.push_back(state.MessageText);
    return answer;
  }
  void SetIcon() override {}
  void SetCaption(const ustring& text, int size) override { welcomeCaption = text, welcomeCaptionSize = size; }
  void SetBackground(int r, int g, int b) override { backgrounds.emplace_back(r, g, b); }
  void SetFadeTimer(bool on) override { fadeTimer = on; }
  void SetStartTimer(bool on) override { startTimer = on; }
  void Show() override { welcomeShown = true; }
  void Hide() override { welcomeHidden = true; }
  void Unload() override { welcomeUnloaded = true; }
  void ApplyLanguageFont(const SetupState&) override {}
  bool Show(FrontEndForm form) override {
    frontEnds.emplace_back(form, false);
    return formsAvailable;
  }
  bool StartUnattended(FrontEndForm form) override {
    frontEnds.emplace_back(form, true);
    return formsAvailable;
  }

  SetupUi ui() { return SetupUi{*this, *this, *this}; }
};

// A whole test bench: fake Windows, fake windows, a state and the context.
struct Bench {
  FakeWindows windows;
  FakeUi fakeUi;
  Platform os = windows.platform();
  SetupUi ui = fakeUi.ui();
  SetupState state;
  SetupContext ctx{state, os, ui};

  // Loads the real built-in language file as resource 20.
  void UseRealLanguageFile();
  // Puts a definition beside Setup (C:\Dist\QELset.dat).
  void SetDefinition(const std::string& utf8Text);
};

}  // namespace qel::fake
