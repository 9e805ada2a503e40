/*
 * Tests how the MISCELLANEOUS section turns ACLITEM blocks and MODIFYRIGHTS lines into `AclItems`
 * and `ModifyRightsItems`. The fixture wraps the given lines in a minimal definition, reads its
 * bytes, then locates sections and runs the first settings pass. Parse returns -1 when parsing
 * completes, or the exit code when Setup ends. In that case the error shown is the last message
 * box. Each error case expects exit code 2 and an exact message.
 */
#include "security/acl_items.h"

#include <gtest/gtest.h>

#include "checks/windows_identity.h"
#include "definition/definition_file.h"
#include "definition/settings.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }

// Reads a definition whose MISCELLANEOUS section holds `miscellaneous`.
class SecurityItemsTest : public ::testing::Test {
 protected:
  // Windows is identified before any parse, and Setup's folder is set; both are needed before the
  // first settings pass.
  void SetUp() override {
    bench.UseRealLanguageFile();
    IdentifyWindows(bench.ctx);
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  }
  // The exit code of the parse, -1 when it went through.
  int Parse(const std::string& miscellaneous, const std::string& programInfo = "NAME:Tool\r\n") {
    // The INSTALL line keeps the definition from failing for lack of anything to install, so only
    // the MISCELLANEOUS lines decide the outcome.
    std::string text = "<PROGRAMINFO>\r\n" + programInfo + "</PROGRAMINFO>\r\n<MISCELLANEOUS>\r\n" + miscellaneous +
                       "</MISCELLANEOUS>\r\n<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n";
    ReadDefinitionBytes(bench.ctx, std::vector<uint8_t>(text.begin(), text.end()));
    // RunToEnd catches the end of Setup or a refusal and returns its exit code; a pass that
    // completes gives -1.
    return bench.RunToEnd([&] {
      LocateSections(bench.ctx);
      ParseSettings(bench.ctx, kFirstPass);
    });
  }
  // An empty string when no message box was shown.
  std::string ErrorShown() const {
    return bench.windows.messageBoxes.empty() ? std::string() : U8(bench.windows.messageBoxes.back().text);
  }

  fake::Bench bench;
  SetupState& s = bench.state;
};

// Empty fields show as adjacent bars, so a case sees which keys a block did not set.
std::string Fields(const AclItem& i) {
  return U8(i.ObjectType + u"|" + i.When + u"|" + i.Trustee + u"|" + i.Mode + u"|" + i.Permission + u"|" +
            i.ObjectPath + u"|" + i.CustomLine);
}

// In these cases, ACLOBJECT loses its trailing backslash, values are trimmed, and keys match in
// any case even after other text on the line. A CUSTOM item keeps its whole custom line, quotes
// included.
TEST_F(SecurityItemsTest, AclItemBlocksGiveTheirFields) {
  struct Case {
    const char* block;
    const char* fields;
  } cases[] = {
      {"ACLITEM:FOLDER\r\nACLAPPLIESTO:USERS\r\nACLMODE:GRANT (ADD TO)\r\nACLPERMISSION:READ & EXECUTE\r\n"
       "ACLOBJECT:C:\\Data\\\r\n/ACLITEM\r\n",
       "FOLDER||USERS|GRANT (ADD TO)|READ & EXECUTE|C:\\Data|"},
      // Keys in any case, anywhere in the line, values the rest of the trimmed line.
      {"  aclitem:Registry\r\n  aclwhen:Uninstall \r\nx ACLOBJECT:HKEY_LOCAL_MACHINE\\Software\\Tool\r\n /aclitem\r\n",
       "Registry|Uninstall||||HKEY_LOCAL_MACHINE\\Software\\Tool|"},
      {"ACLITEM:CUSTOM\r\nACLCUSTOMLINE:-on \"C:\\x\" -ot file -actn ace -ace \"n:S-1-1-0;p:full\"\r\n/ACLITEM\r\n",
       "CUSTOM||||||-on \"C:\\x\" -ot file -actn ace -ace \"n:S-1-1-0;p:full\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    ASSERT_EQ(Parse(c.block), -1) << ErrorShown();
    ASSERT_EQ(s.AclItems.size(), 1u);
    EXPECT_EQ(Fields(s.AclItems[0]), c.fields);
  }
}

TEST_F(SecurityItemsTest, BlocksFollowEachOtherAndOtherKeysStillCount) {
  // A plain setting between two blocks still takes effect: ACLSHOWERROR:0 clears AclShowError
  // while both items are kept.
  ASSERT_EQ(Parse("ACLITEM:FILE\r\nACLOBJECT:a\r\n/ACLITEM\r\nACLSHOWERROR:0\r\nACLITEM:REG\r\nACLOBJECT:b\r\n/ACLITEM\r\n"),
            -1);
  ASSERT_EQ(s.AclItems.size(), 2u);
  EXPECT_EQ(U8(s.AclItems[1].ObjectPath), "b");
  EXPECT_FALSE(s.AclShowError);
}

TEST_F(SecurityItemsTest, ItemErrorsEndSetupWithTheirMessage) {
  // kMaxAclItemLines ACLMODE lines. After ACLITEM they leave the block too long to close, one line
  // more than in ABlockOfFourteenLinesCloses.
  const std::string fourteen = [] {
    std::string lines;
    for (int i = 0; i < kMaxAclItemLines; ++i) lines += "ACLMODE:GRANT\r\n";
    return lines;
  }();
  struct Case {
    std::string miscellaneous, programInfo, message;
  } cases[] = {
      {"ACLITEM:FILE\r\n" + fourteen + "ACLOBJECT:x\r\n/ACLITEM\r\n", "NAME:Tool\r\n",
       "QELSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section."},
      {"ACLITEM:FILE\r\nACLOBJECT:x\r\n", "NAME:Tool\r\n",
       "QELSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section."},
      {"ACLITEM:FILE\r\nACLOBJECT:x\r\n/ACLITEM\r\n", "NAME:Tool\r\nUNINSTALLSUPPORT:0\r\n",
       "QELSET.DAT ERROR: You must enable Uninstall Support in order to use ACLITEM (Security Permissions)."},
      {"MODIFYRIGHTS:Users<RIGHT>SeBatchLogonRight\r\n", "NAME:Tool\r\n",
       "QELset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement."},
      {"MODIFYRIGHTS:Users<RIGHT>x<TYPE>Add\r\n", "NAME:Tool\r\n",
       "QELset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting is "
       "incorrectly before the <TYPE> setting."},
      {"MODIFYRIGHTS:Users<TYPE>Give<RIGHT>x\r\n", "NAME:Tool\r\n",
       "QELset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.miscellaneous);
    // Cleared per case so ErrorShown reports this case's message, not the previous one.
    bench.windows.messageBoxes.clear();
    EXPECT_EQ(Parse(c.miscellaneous, c.programInfo), 2);
    EXPECT_EQ(ErrorShown(), c.message);
  }
}

TEST_F(SecurityItemsTest, ABlockOfFourteenLinesCloses) {
  std::string block = "ACLITEM:FILE\r\n";
  // ACLITEM plus one ACLMODE line fewer than the failing case: this block still closes and yields
  // one item.
  for (int i = 1; i < kMaxAclItemLines; ++i) block += "ACLMODE:GRANT\r\n";
  EXPECT_EQ(Parse(block + "ACLOBJECT:x\r\n/ACLITEM\r\n"), -1) << ErrorShown();
  EXPECT_EQ(s.AclItems.size(), 1u);
}

TEST_F(SecurityItemsTest, APatchNeedsNoUninstallerOfItsOwn) {
  // With TYPE:PATCH, an ACLITEM no longer needs UNINSTALLSUPPORT, so the parse completes. The
  // failure output also shows the last notice in case a notice explains a stop.
  EXPECT_EQ(Parse("ACLITEM:FILE\r\nACLOBJECT:x\r\n/ACLITEM\r\n", "NAME:Tool\r\nVERSION:1.0\r\nTYPE:PATCH\r\nUNINSTALLSUPPORT:0\r\n"),
            -1)
      << ErrorShown() << U8(bench.fakeUi.notices.empty() ? u"" : bench.fakeUi.notices.back());
}

// MODIFYRIGHTS keys and tags match in any case. Account and right are trimmed, but the right keeps
// its letter case here; canonical case comes later in processing. The type's text sets `Add`, and
// a `<NoUninstall>` tag sets NoUninstall.
TEST_F(SecurityItemsTest, ModifyRightsLinesGiveAccountTypeRightAndNoUninstall) {
  struct Case {
    const char* line;
    const char* account;
    bool add;
    const char* right;
    bool noUninstall;
  } cases[] = {
      {"MODIFYRIGHTS:Users<TYPE>Add<RIGHT>sebatchlogonright", "Users", true, "sebatchlogonright", false},
      {"modifyrights: PC\\svc <type>REMOVE<right> SeServiceLogonRight <NoUninstall>", "PC\\svc", false,
       "SeServiceLogonRight", true},
      {"MODIFYRIGHTS:S-1-5-32-545<TYPE>remove<RIGHT>x", "S-1-5-32-545", false, "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(Parse(std::string(c.line) + "\r\n"), -1) << ErrorShown();
    ASSERT_EQ(s.ModifyRightsItems.size(), 1u);
    const ModifyRightsItem& item = s.ModifyRightsItems[0];
    EXPECT_EQ(U8(item.Account), c.account);
    EXPECT_EQ(item.Add, c.add);
    EXPECT_EQ(U8(item.Right), c.right);
    EXPECT_EQ(item.NoUninstall, c.noUninstall);
  }
}

TEST(RightNames, KnownNamesTakeTheirCanonicalFormOthersStay) {
  // Known right names come back in canonical case whatever case they were written in. An unknown
  // name such as "MyOwnRight" is returned unchanged.
  EXPECT_EQ(U8(NormalizeRightName(u"sebatchlogonright")), "SeBatchLogonRight");
  EXPECT_EQ(U8(NormalizeRightName(u"SESHUTDOWNPRIVILEGE")), "SeShutdownPrivilege");
  EXPECT_EQ(U8(NormalizeRightName(u"MyOwnRight")), "MyOwnRight");
}

}  // namespace
}  // namespace qel
