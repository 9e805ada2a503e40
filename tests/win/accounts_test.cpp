// Accounts and tokens. Under Wine the one user is an administrator and the
// shell runs under the same account as the tests.
#include "win_test_support.h"

namespace qel::win32::test {
namespace {

class AccountsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  Accounts& accounts_ = owner_->platform().accounts;
  SystemInfo& system_ = owner_->platform().system;
};

bool EndsWithNoCase(const ustring& s, const ustring& tail) {
  return s.size() >= tail.size() && EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

TEST_F(AccountsTest, TheTestUserIsAnAdministrator) {
  EXPECT_TRUE(accounts_.ProcessTokenIsAdministrator());
  EXPECT_EQ(accounts_.ShellIsUserAnAdmin(), 1);
}

TEST_F(AccountsTest, AccountNamesCarryDomainAndUser) {
  ustring user = system_.GetEnvironmentVariable(u"USERNAME");
  ASSERT_FALSE(user.empty());
  auto sam = accounts_.GetSamUserName();
  ASSERT_TRUE(sam.has_value());
  EXPECT_TRUE(EndsWithNoCase(*sam, u"\\" + user)) << ToUtf8(*sam);

  auto interactive = accounts_.QueryInteractiveUserName();
  ASSERT_TRUE(interactive.has_value());
  EXPECT_TRUE(EndsWithNoCase(*interactive, u"\\" + user)) << ToUtf8(*interactive);
}

TEST_F(AccountsTest, NetUserInfoReportsTheStatus) {
  NetUserInfo info = accounts_.GetNetUserInfo(u"", UniqueName(u"NoSuchUser"));
  EXPECT_NE(info.status, 0u);  // NERR_UserNotFound on Windows; Wine has no level 2 at all
  EXPECT_EQ(info.privilege, 0u);
}

TEST_F(AccountsTest, PrivilegesTheTokenHoldsCanBeEnabled) {
  struct Case {
    const char16_t* name;
    bool enabled;
  } cases[] = {
      {u"SeShutdownPrivilege", true},
      {u"SeNoSuchPrivilege", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(accounts_.EnablePrivilege(c.name), c.enabled);
  }
}

bool ThreadIsImpersonating() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}

TEST_F(AccountsTest, NoUserTokenWhenTheShellRunsAsSetupItself) {
  // Every candidate's profile folder is Setup's own: nothing to take.
  UserTokenOutcome outcome = accounts_.AcquireLoggedOnUserToken(accounts_.GetSamUserName().value_or(u""));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_FALSE(outcome.tokenReady);
  EXPECT_EQ(outcome.userTempFolder, u"");
  EXPECT_FALSE(ThreadIsImpersonating());
  EXPECT_FALSE(accounts_.ImpersonateUser());
  EXPECT_FALSE(ThreadIsImpersonating());
  EXPECT_TRUE(accounts_.RevertToSelf());
}

// Only the named user's own processes qualify: asked for an account that runs
// nothing here, no token is taken at all.
TEST_F(AccountsTest, NoTokenOfAnotherAccount) {
  accounts_.EnablePrivilege(u"SeDebugPrivilege");
  UserTokenOutcome outcome = accounts_.AcquireLoggedOnUserToken(u"NOWHERE\\nobody");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_FALSE(accounts_.ImpersonateUser());
  EXPECT_EQ(accounts_.LoggedOnUserSid(), u"");
}

}  // namespace
}  // namespace qel::win32::test
