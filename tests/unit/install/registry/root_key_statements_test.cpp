// Registry statements that name a hive's root and no key below it.
#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/registry/registry_statements.h"

namespace qel {
namespace {

// Setup changes nothing at a root: the uninstaller could not take it back,
// and its uninstall would stay incomplete for ever.
TEST(RootKeyStatements, ChangeNothingAndSaySo) {
  const char16_t* statements[] = {
      u"SETKEYVALUE:HKEY_CURRENT_USER<VALUE>Run<TO>x",
      u"SETKEYVALUE:[64BIT]HKEY_CURRENT_USER\\<VALUE>Run<TO>x",
      u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\<VALUE>(DEFAULT)<TO>1<TYPE>DWORD",
      u"DELETEVALUE:HKEY_CURRENT_USER\\<VALUE>Kept",
      u"DELETEKEY:HKEY_USERS",
  };
  for (const char16_t* statement : statements) {
    SCOPED_TRACE(ToUtf8(statement));
    fake::Bench bench;
    SetupState& s = bench.state;
    s.Is64BitOs = true;
    s.LogOpen = true;  // no file: the lines stay in the buffer
    bench.windows.SetValue(RootKey::CurrentUser, u"", u"Kept", RegistryValue::String(u"user's"), RegistryView::Bits32);
    s.DefinitionLines = {u"<REGISTRY>", statement, u"</REGISTRY>"};
    ParseRegistrySection(bench.ctx, 1, 3);
    ProcessRegistryStatements(bench.ctx);

    EXPECT_TRUE(s.UninstallRegistryStatements.empty());
    for (RootKey root : {RootKey::CurrentUser, RootKey::LocalMachine})
      for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        for (const char16_t* name : {u"Run", u""})
          EXPECT_FALSE(bench.windows.QueryValue(root, u"", name, view));
    EXPECT_TRUE(bench.windows.QueryValue(RootKey::CurrentUser, u"", u"Kept", RegistryView::Bits32));
    EXPECT_NE(s.LogBuffer.find(u" - Failed (no key below HKEY_"), ustring::npos) << ToUtf8(s.LogBuffer);
  }
}

}  // namespace
}  // namespace qel
