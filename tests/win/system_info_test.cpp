// System facts against the real Windows calls.
#include "win_test_support.h"

namespace qel::win32::test {
namespace {

class SystemInfoTest : public ::testing::Test {
 protected:
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  SystemInfo& system_ = owner_->platform().system;
  FileSystem& files_ = owner_->platform().files;
};

// Reads the build number that Windows records, from the 64-bit view.
ustring CurrentBuildNumberFromRegistry() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    // A key that will not open gives a text that no build number can match, so the comparison
    // fails visibly.
    return u"(no key)";
  }
  wchar_t text[64] = {};
  // The buffer is zero-filled and the size passed leaves one wchar_t spare, so the text stays
  // terminated even when the stored string has no terminator. The query's result is not checked: a
  // failure leaves the text empty.
  DWORD size = sizeof(text) - sizeof(wchar_t);
  RegQueryValueExW(key, L"CurrentBuildNumber", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return U(text);
}

TEST_F(SystemInfoTest, OsVersionIsTheRealOneNotTheManifestCappedOne) {
  OsVersion v = system_.GetOsVersion();
  EXPECT_EQ(v.platformId, 2);
  EXPECT_GE(v.major, 5);
  // Same build as Windows records for itself; GetVersionEx would give an
  // older one to a program without a compatibility manifest.
  EXPECT_EQ(ToText(v.build), CurrentBuildNumberFromRegistry());
  // The service pack text is expected to be empty when there is no service pack, and to name one
  // when there is.
  if (v.servicePackMajor > 0) {
    EXPECT_TRUE(ContainsNoCase(v.servicePackText, u"Service Pack")) << ToUtf8(v.servicePackText);
  } else {
    EXPECT_EQ(v.servicePackText, u"");
  }
}

TEST_F(SystemInfoTest, SixtyFourBitWindowsIsRecognised) { EXPECT_TRUE(system_.Is64BitOs()); }

TEST_F(SystemInfoTest, OwnPathAndCommandLineNameThisProgram) {
  ustring path = system_.GetOwnModulePath();
  ASSERT_GE(path.size(), 7u);
  // A full path starts with a drive letter, so ":\" sits at positions 1 and 2.
  EXPECT_EQ(path.substr(1, 2), u":\\") << ToUtf8(path);
  EXPECT_TRUE(EqualsNoCase(path.substr(path.size() - 4), u".exe")) << ToUtf8(path);
  EXPECT_TRUE(files_.FileExists(path));
  ustring name = path.substr(path.rfind(u'\\') + 1);
  // Drops the 4 characters of ".exe" so that the command line only has to contain the program's
  // bare name, in any case.
  ustring stem = name.substr(0, name.size() - 4);
  EXPECT_TRUE(ContainsNoCase(system_.GetCommandLine(), stem)) << ToUtf8(system_.GetCommandLine());
}

TEST_F(SystemInfoTest, VersionResourceOfOwnProgram) {
  ustring self = system_.GetOwnModulePath();
  auto version = system_.GetFileVersion(self);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->major, 1);
  EXPECT_EQ(version->minor, 2);
  EXPECT_EQ(version->build, 3);
  EXPECT_EQ(version->revision, 4);
  // The string table is 040904E4: found through the translation list.
  EXPECT_EQ(system_.GetVersionString(self, u"FileDescription"), ustring(u"QEL Windows platform tests"));
  EXPECT_EQ(system_.GetVersionString(self, u"Comments"), ustring(u"Build of the platform tests"));
  // A string name that the table does not hold gives nullopt, not an empty string.
  EXPECT_EQ(system_.GetVersionString(self, u"Comments2"), std::nullopt);
}

TEST_F(SystemInfoTest, VersionOfASystemLibrary) {
  auto version = system_.GetFileVersion(SystemFolderU() + u"\\kernel32.dll");
  ASSERT_TRUE(version.has_value());
  EXPECT_GE(version->major, 5);
}

TEST_F(SystemInfoTest, NoVersionWithoutAVersionBlock) {
  TempFolder folder;
  ustring plain = folder / u"plain.txt";
  ASSERT_TRUE(files_.WriteFile(plain, {'h', 'i'}));
  // A file without a version block and a file that does not exist give the same answer: no version
  // and no strings.
  for (const ustring& path : {plain, folder / u"missing.exe"}) {
    SCOPED_TRACE(ToUtf8(path));
    EXPECT_EQ(system_.GetFileVersion(path).has_value(), false);
    EXPECT_EQ(system_.GetVersionString(path, u"FileDescription"), std::nullopt);
  }
}

TEST_F(SystemInfoTest, EnvironmentVariables) {
  ustring name = UniqueName(u"QEL_TEST_VAR");
  // The value includes non-ASCII characters, so the check also covers UTF-16 passing through
  // unchanged.
  ASSERT_TRUE(SetEnvironmentVariableW(W(name), L"Wert \u00fc\u2713"));
  EXPECT_EQ(system_.GetEnvironmentVariable(name), u"Wert \u00fc\u2713");
  SetEnvironmentVariableW(W(name), nullptr);
  // After SetEnvironmentVariableW with nullptr deletes the variable, it reads as an empty string,
  // the same as a variable set to nothing.
  EXPECT_EQ(system_.GetEnvironmentVariable(name), u"");
}

TEST_F(SystemInfoTest, TempFolderExistsWithoutTrailingBackslash) {
  ustring temp = system_.GetTempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.back(), u'\\');
  EXPECT_TRUE(files_.FolderExists(temp)) << ToUtf8(temp);
}

TEST_F(SystemInfoTest, CurrentFolderCanBeChangedAndRead) {
  TempFolder folder;
  ustring before = system_.GetCurrentFolder();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(system_.SetCurrentFolder(folder.path()));
  EXPECT_TRUE(EqualsNoCase(system_.GetCurrentFolder(), folder.path())) << ToUtf8(system_.GetCurrentFolder());
  // Setting a missing folder fails and leaves either a file-not-found or a path-not-found error in
  // LastError.
  EXPECT_FALSE(system_.SetCurrentFolder(folder / u"missing"));
  EXPECT_TRUE(system_.LastError() == ERROR_FILE_NOT_FOUND || system_.LastError() == ERROR_PATH_NOT_FOUND)
      << system_.LastError();
  // Returns to the folder the process started in, so later tests see the same current folder.
  ASSERT_TRUE(system_.SetCurrentFolder(before));
}

TEST_F(SystemInfoTest, LanguageAndDepPolicyAreInRange) {
  EXPECT_NE(system_.GetSystemDefaultLangId(), 0);
  int dep = system_.GetSystemDepPolicy();
  EXPECT_GE(dep, -1);
  // Only the range -1 to 3 is checked, not any particular policy.
  EXPECT_LE(dep, 3);
}

// SHA-256 through Windows' provider gives the standard's test vectors
// (FIPS 180-2, appendix B), the last one a million bytes long.
TEST_F(SystemInfoTest, Sha256GivesTheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Traces only the first 20 characters, so the million-byte case does not flood the output.
    SCOPED_TRACE(c.message.substr(0, 20));
    std::optional<std::array<uint8_t, 32>> digest = system_.Sha256({c.message.begin(), c.message.end()});
    ASSERT_TRUE(digest);
    std::string hex;
    // Each byte becomes two lowercase hex digits, high nibble first; for example 0xe3 gives "e3",
    // matching how the expected digests are written.
    for (uint8_t b : *digest) hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    EXPECT_EQ(hex, c.digest);
  }
}

}  // namespace
}  // namespace qel::win32::test
