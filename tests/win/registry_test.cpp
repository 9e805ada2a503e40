// The registry in both views against the real Windows registry.
#include "win_test_support.h"

#include <algorithm>

namespace qel::win32::test {
namespace {

using Type = RegistryValue::Type;

// Any view other than Bits64 maps to KEY_WOW64_32KEY, so the raw API checks open the same view the
// code under test was given.
REGSAM ViewFlag(RegistryView view) { return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }
const char* ViewName(RegistryView view) { return view == RegistryView::Bits64 ? "64-bit view" : "32-bit view"; }

// Each test gets its own platform and a key name under Software that no earlier run used, so
// leftovers from other runs cannot satisfy or spoil a check.
class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Cleaned up with the raw API, so a broken DeleteKey leaves nothing behind.
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
      // Both roots are swept because one test writes under HKEY_CURRENT_USER; where the key was
      // never made, RegDeleteTreeW simply fails and the failure is ignored.
      for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY software = nullptr;
        // Zero is ERROR_SUCCESS; KEY_ALL_ACCESS lets RegDeleteTreeW remove the whole subtree, and
        // the view flag picks which copy of Software the delete reaches.
        if (RegOpenKeyExW(root, L"Software", 0, KEY_ALL_ACCESS | ViewFlag(view), &software) == 0) {
          RegDeleteTreeW(software, W(name_));
          RegCloseKey(software);
        }
      }
    }
  }

  // The key type Windows stored the value as, read past the code under test.
  DWORD StoredType(const ustring& key, const ustring& name, RegistryView view) {
    HKEY handle = nullptr;
    DWORD type = REG_NONE;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_QUERY_VALUE | ViewFlag(view), &handle) == 0) {
      // Null data and size ask for the type alone; a failed open or query leaves REG_NONE, which
      // matches no expected type in ValueCases, so a missing value fails the comparison.
      RegQueryValueExW(handle, W(name), nullptr, &type, nullptr, nullptr);
      RegCloseKey(handle);
    }
    return type;
  }

  // Members initialise in declaration order, so owner_ must come first: registry_ and system_ are
  // references into the platform it owns.
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  Registry& registry_ = owner_->platform().registry;
  SystemInfo& system_ = owner_->platform().system;
  ustring name_ = UniqueName(u"QelWinTests");
  ustring key_ = u"Software\\" + name_;
};

// The value name may be empty, which addresses the key's default value; storedType is the raw REG_
// type Windows must report for the write.
struct ValueCase {
  const char* label;
  ustring valueName;
  RegistryValue value;
  DWORD storedType;
};

// Fields not given stay empty or zero, so the round trip can compare all four fields exactly for
// every type.
RegistryValue Make(Type type, ustring text = {}, uint64_t number = 0, std::vector<uint8_t> bytes = {}) {
  RegistryValue v;
  v.type = type;
  v.text = std::move(text);
  v.number = number;
  v.bytes = std::move(bytes);
  return v;
}

// The multi-string is built with an explicit length of 13 (3+1+3+1+5) so its embedded nulls
// survive, and reading it back must give exactly those 13 characters, with no trailing
// terminators.
std::vector<ValueCase> ValueCases() {
  return {
      {"string", u"Text", RegistryValue::String(u"Gr\u00fc\u00dfe \u2713 C:\\Program Files"), REG_SZ},
      {"empty string", u"Empty", RegistryValue::String(u""), REG_SZ},
      {"default value", u"", RegistryValue::String(u"the default"), REG_SZ},
      {"expandable string kept unexpanded", u"Expand", Make(Type::ExpandString, u"%SystemRoot%\\x"), REG_EXPAND_SZ},
      {"multi-string", u"Multi", Make(Type::MultiString, ustring(u"one\0two\0three", 13)), REG_MULTI_SZ},
      {"dword", u"Dword", RegistryValue::Dword(0xDEADBEEF), REG_DWORD},
      {"qword", u"Qword", Make(Type::Qword, {}, 0x0123456789ABCDEFull), REG_QWORD},
      {"binary", u"Binary", Make(Type::Binary, {}, 0, {0x00, 0x01, 0x7F, 0x80, 0xFF}), REG_BINARY},
      {"empty binary", u"NoBytes", Make(Type::Binary), REG_BINARY},
  };
}

// The type is checked twice: as Windows stored it, read past the code under test, and as
// QueryValue reports it. Text, number and bytes are all compared, so a dword must come back with
// empty text and no bytes.
TEST_F(RegistryTest, EveryValueTypeRoundTripsInBothViews) {
  for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
    for (const ValueCase& c : ValueCases()) {
      SCOPED_TRACE(std::string(c.label) + ", " + ViewName(view));
      // ASSERT inside the loops ends the whole test at the first failed write, since the later
      // checks would only repeat that failure.
      ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_, c.valueName, c.value, view));
      EXPECT_TRUE(registry_.ValueExists(RootKey::LocalMachine, key_, c.valueName, view));
      EXPECT_EQ(StoredType(key_, c.valueName, view), c.storedType);
      auto read = registry_.QueryValue(RootKey::LocalMachine, key_, c.valueName, view);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->type, c.value.type);
      EXPECT_EQ(read->text, c.value.text);
      EXPECT_EQ(read->number, c.value.number);
      EXPECT_EQ(read->bytes, c.value.bytes);
    }
  }
}

// On 64-bit Windows a write under HKLM\Software through the 32-bit view is redirected to
// Software\Wow6432Node. Both key checks read through the 64-bit view, where the redirected copy
// shows under its real path.
TEST_F(RegistryTest, EachViewWritesWhereWindowsPutsIt) {
  struct Case {
    RegistryView writeView, otherView;
    ustring seenInSixtyFourBitView, notSeen;
  } cases[] = {
      {RegistryView::Bits32, RegistryView::Bits64, u"Software\\Wow6432Node\\" + name_, key_},
      {RegistryView::Bits64, RegistryView::Bits32, key_, u"Software\\Wow6432Node\\" + name_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ViewName(c.writeView));
    // No CreateKey comes first, so SetValue must create the missing key itself.
    ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_, u"Where", RegistryValue::Dword(1), c.writeView));
    EXPECT_TRUE(registry_.KeyExists(RootKey::LocalMachine, c.seenInSixtyFourBitView, RegistryView::Bits64));
    EXPECT_FALSE(registry_.KeyExists(RootKey::LocalMachine, c.notSeen, RegistryView::Bits64));
    EXPECT_FALSE(registry_.ValueExists(RootKey::LocalMachine, key_, u"Where", c.otherView));
    // Deleting at the end of each case lets the second case start without the first's key;
    // otherwise its notSeen check would find the leftover.
    ASSERT_TRUE(registry_.DeleteKey(RootKey::LocalMachine, key_, c.writeView));
  }
}

TEST_F(RegistryTest, DeleteKeyTakesSubkeysAndLeavesTheOtherView) {
  for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
    // The same tree is built in both views: a nested key holding a value, an empty nested key, and
    // a value on the top key.
    ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_ + u"\\A\\B", u"v", RegistryValue::String(u"x"), view));
    ASSERT_TRUE(registry_.CreateKey(RootKey::LocalMachine, key_ + u"\\A\\C", view));
    ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_, u"top", RegistryValue::Dword(7), view));
  }
  EXPECT_TRUE(registry_.DeleteKey(RootKey::LocalMachine, key_, RegistryView::Bits32));
  EXPECT_FALSE(registry_.KeyExists(RootKey::LocalMachine, key_, RegistryView::Bits32));
  // Deleting the 32-bit copy must leave the 64-bit copy and its nested keys in place.
  EXPECT_TRUE(registry_.KeyExists(RootKey::LocalMachine, key_ + u"\\A\\B", RegistryView::Bits64));
  EXPECT_TRUE(registry_.DeleteKey(RootKey::LocalMachine, key_, RegistryView::Bits64));
  EXPECT_FALSE(registry_.KeyExists(RootKey::LocalMachine, key_, RegistryView::Bits64));
  // Gone already: a failure the caller can see.
  EXPECT_FALSE(registry_.DeleteKey(RootKey::LocalMachine, key_, RegistryView::Bits64));
  // The reason for the failure is read back through SystemInfo::LastError.
  EXPECT_EQ(system_.LastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, DeletedAndMissingValues) {
  const RegistryView view = RegistryView::Bits64;
  ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_, u"Gone", RegistryValue::Dword(1), view));
  EXPECT_TRUE(registry_.DeleteValue(RootKey::LocalMachine, key_, u"Gone", view));
  EXPECT_FALSE(registry_.ValueExists(RootKey::LocalMachine, key_, u"Gone", view));
  // A second delete of the same value reports failure rather than success.
  EXPECT_FALSE(registry_.DeleteValue(RootKey::LocalMachine, key_, u"Gone", view));

  EXPECT_EQ(registry_.QueryValue(RootKey::LocalMachine, key_, u"Gone", view).has_value(), false);
  EXPECT_EQ(system_.LastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  // A key that does not exist also yields no value.
  EXPECT_EQ(registry_.QueryValue(RootKey::LocalMachine, key_ + u"\\NoSuchKey", u"x", view).has_value(), false);
  EXPECT_FALSE(registry_.KeyExists(RootKey::LocalMachine, key_ + u"\\NoSuchKey", view));
}

TEST_F(RegistryTest, CurrentUserIsItsOwnRoot) {
  const RegistryView view = RegistryView::Bits32;
  ASSERT_TRUE(registry_.SetValue(RootKey::CurrentUser, key_, u"Lang", RegistryValue::String(u"de"), view));
  HKEY raw = nullptr;
  // The raw open under HKEY_CURRENT_USER shows where the value really went; the check that follows
  // shows nothing leaked to HKEY_LOCAL_MACHINE.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W(key_), 0, KEY_READ | KEY_WOW64_32KEY, &raw), ERROR_SUCCESS);
  RegCloseKey(raw);
  EXPECT_FALSE(registry_.KeyExists(RootKey::LocalMachine, key_, view));
  auto read = registry_.QueryValue(RootKey::CurrentUser, key_, u"Lang", view);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, u"de");
  EXPECT_TRUE(registry_.DeleteKey(RootKey::CurrentUser, key_, view));
  EXPECT_FALSE(registry_.KeyExists(RootKey::CurrentUser, key_, view));
}

// A key's contents by name: its subkeys and values (the default value as
// ""), in each view; a missing key gives nothing.
TEST_F(RegistryTest, ListKeyNamesSubkeysAndValues) {
  for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
    SCOPED_TRACE(ViewName(view));
    ASSERT_TRUE(registry_.CreateKey(RootKey::LocalMachine, key_ + u"\\Child \u00e9", view));
    ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_, u"Size", RegistryValue::Dword(3), view));
    // An empty value name sets the default value, which ListKey lists as "".
    ASSERT_TRUE(registry_.SetValue(RootKey::LocalMachine, key_, u"", RegistryValue::String(u"default"), view));
    std::optional<KeyContents> contents = registry_.ListKey(RootKey::LocalMachine, key_, view);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->subkeys, std::vector<ustring>{u"Child \u00e9"});
    std::vector<ustring> values = contents->values;
    // The values are sorted first because the test does not rely on the order in which they are
    // listed.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<ustring>{u"", u"Size"}));
    std::optional<KeyContents> child = registry_.ListKey(RootKey::LocalMachine, key_ + u"\\Child \u00e9", view);
    ASSERT_TRUE(child);
    // An existing but empty key gives contents with both lists empty; only a missing key gives no
    // contents at all.
    EXPECT_TRUE(child->subkeys.empty() && child->values.empty());
    EXPECT_FALSE(registry_.ListKey(RootKey::LocalMachine, key_ + u"\\NoSuchKey", view));
  }
}

}  // namespace
}  // namespace qel::win32::test
