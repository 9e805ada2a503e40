#include <gtest/gtest.h>

#include "platform/platform.h"

namespace qel {
namespace {

// Only the logged-on user's own token stands for the user; a service's
// token, which the debug privilege opens just as well, never does.
TEST(LoggedOnUsersToken, OnlyTheUsersOwnAccount) {
  struct Case {
    const char16_t* sid;
    const char16_t* account;
    const char16_t* loggedOnUser;
    bool accepted;
  } cases[] = {
      {u"S-1-5-21-1-2-3-1001", u"PC\\ann", u"PC\\ann", true},
      {u"S-1-5-21-1-2-3-1001", u"pc\\ANN", u"PC\\ann", true},
      {u"S-1-5-21-1-2-3-1002", u"PC\\bob", u"PC\\ann", false},
      {u"S-1-5-18", u"NT AUTHORITY\\SYSTEM", u"", false},
      {u"S-1-5-18", u"NT AUTHORITY\\SYSTEM", u"NT AUTHORITY\\SYSTEM", false},
      {u"S-1-5-19", u"NT AUTHORITY\\LOCAL SERVICE", u"PC\\ann", false},
      {u"S-1-5-20", u"NT AUTHORITY\\NETWORK SERVICE", u"PC\\ann", false},
      {u"S-1-5-80-123-456", u"NT SERVICE\\Spooler", u"", false},
      {u"S-1-5-21-1-2-3-1001", u"PC\\ann", u"", true},  // the user could not be named: any person's token
      {u"", u"", u"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLoggedOnUsersToken(c.sid, c.account, c.loggedOnUser), c.accepted)
        << ToUtf8(c.sid) << " " << ToUtf8(c.account) << " for " << ToUtf8(c.loggedOnUser);
}

}  // namespace
}  // namespace qel
