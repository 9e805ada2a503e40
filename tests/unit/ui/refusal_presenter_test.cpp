#include "ui/refusal_presenter.h"

#include <gtest/gtest.h>

#include "control/install_log.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::Bench;

constexpr char16_t kTemp[] = u"C:\\Users\\admin\\AppData\\Local\\Temp";

struct Case {
  QuietMode quiet;
  RefusalWindow window;
  bool followUp;
  // Expected: notices, error boxes, silent error file text.
  size_t notices, boxes;
  const char* errorFile;
};

// One presenter for every refusal: whoever watches sees it; a silent run,
// which nobody watches, never waits on a dialog and leaves the reason in the
// silent error file.
TEST(RefusalPresenterTest, ShowsWhereSomeoneWatchesAndWritesTheFileWhenSilent) {
  const Case cases[] = {
      {QuietMode::Interactive, RefusalWindow::Notice, false, 1, 0, nullptr},
      {QuietMode::Passive, RefusalWindow::Notice, false, 1, 0, nullptr},
      {QuietMode::Interactive, RefusalWindow::ErrorBox, false, 0, 1, nullptr},
      {QuietMode::Passive, RefusalWindow::Notice, true, 1, 1, nullptr},
      {QuietMode::Silent, RefusalWindow::Notice, true, 0, 0, "Short\r\nENGLISH\r\n\r\nThe whole message\r\n"},
      {QuietMode::Silent, RefusalWindow::ErrorBox, false, 0, 0, "Short\r\nENGLISH\r\n\r\nThe whole message\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.quiet) * 10 + int(c.window));
    Bench b;
    b.state.TempFolder = kTemp;
    b.state.Quiet = c.quiet;
    b.fakeUi.fadeTimer = true;
    Refusal r = MakeRefusal(u"The whole message", u"Short", 31, c.window);
    if (c.followUp) r.followUpBox = u"Second box";
    EXPECT_EQ(b.RunToEnd([&] { Refuse(r); }), 31);
    EXPECT_EQ(b.state.ExitCode, 31);
    EXPECT_EQ(b.state.MessageText, u"The whole message");
    EXPECT_FALSE(b.fakeUi.fadeTimer);  // the welcome fade stops first
    EXPECT_EQ(b.fakeUi.notices.size(), c.notices);
    EXPECT_EQ(b.windows.messageBoxes.size(), c.boxes);
    ustring file = ustring(kTemp) + u"\\qelreturnerror.dat";
    if (c.errorFile)
      EXPECT_EQ(b.windows.FileText(file), c.errorFile);
    else
      EXPECT_FALSE(b.windows.FileExists(file));
  }
}

TEST(RefusalPresenterTest, WithoutAShortTextTheMessageStandsFirstInTheFile) {
  Bench b;
  b.state.TempFolder = kTemp;
  b.state.Quiet = QuietMode::Silent;
  EXPECT_EQ(b.RunToEnd([&] { Refuse(u"Definition fault", u"", 2); }), 2);
  EXPECT_EQ(b.windows.FileText(ustring(kTemp) + u"\\qelreturnerror.dat"), "Definition fault\r\nENGLISH\r\n\r\n\r\n");
}

TEST(RefusalPresenterTest, TheOpenLogGetsTheMessage) {
  Bench b;
  SetupState& s = b.state;
  s.TempFolder = kTemp;
  s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  s.CompactProgramName = u"ToolBox";
  s.Quiet = QuietMode::Silent;
  ASSERT_TRUE(CreateLog(b.ctx));
  EXPECT_EQ(b.RunToEnd([&] { Refuse(u"Not enough memory", u"RAM", 31); }), 31);
  std::string log = b.windows.FileText(s.LogFilePath);
  EXPECT_NE(log.find(" - Not enough memory\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace qel
