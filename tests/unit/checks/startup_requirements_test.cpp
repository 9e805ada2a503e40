// The requirements as Setup's start runs them: excluded Windows, the 64-bit
// redirection check, the hardware, and the switches that skip them.
#include <gtest/gtest.h>

#include "control/startup.h"
#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

constexpr char16_t kSilentErrorFile[] = u"C:\\Users\\admin\\AppData\\Local\\Temp\\qelreturnerror.dat";

std::string Definition(const std::string& programInfo, const std::string& prerequisites) {
  return "<PROGRAMINFO>\r\nNAME:Tool Box\r\nVERSION:2.1\r\n" + programInfo + "</PROGRAMINFO>\r\n<PREREQUISITES>\r\n" +
         prerequisites + "</PREREQUISITES>\r\n<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n";
}

TEST(StartupRequirements, EachCheckEndsTheRunWithItsCodeUnlessBypassed) {
  struct Case {
    const char* programInfo;
    const char* prerequisites;
    const char16_t* args;
    bool redirectionFails;
    int expected;
    const char* shortText;  // first line of the silent error file
  } cases[] = {
      {"", "NOINSTALLOS:XP,10\r\n", u"/SILENT", false, 29, "Your version of Windows is not supported."},
      {"", "NOINSTALLOS:XP,10\r\n", u"/SILENT /BYPASSCHECKS", false, -1, nullptr},
      {"", "NOINSTALLOS:XP,7,11\r\n", u"/SILENT", false, -1, nullptr},
      // A 64-bit product on 64-bit Windows excludes 32-bit Windows and needs
      // the redirection switch.
      {"INSTALLAS64BIT:1\r\n", "", u"/SILENT", true, 15, "64-Bit file redirection is not working correctly."},
      {"INSTALLAS64BIT:1\r\n", "", u"/SILENT", false, -1, nullptr},
      {"", "RAM:64G\r\n", u"/SILENT", false, 31, "Not enough memory (RAM). Your computer must have 64GB"},
      {"", "RAM:64G\r\n", u"/SILENT /BYPASSCHECKS", false, -1, nullptr},
      {"", "VIDEORES:4000x3000\r\n", u"/SILENT", false, 33, "Display resolution inadequate."},
      // A diagnostic run measures but is not stopped by the hardware.
      {"", "RAM:64G\r\nVIDEORES:4000x3000\r\n", u"/DIAG", false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.programInfo) + c.prerequisites + ToUtf8(c.args));
    Bench b;
    b.UseRealLanguageFile();
    b.SetDefinition(Definition(c.programInfo, c.prerequisites));
    b.windows.disableRedirectionWorks = !c.redirectionFails;
    b.windows.commandLine = ustring(u"\"C:\\Dist\\Setup.exe\" ") + c.args;
    Startup startup{b.ctx};
    EXPECT_EQ(RunToEnd([&] { startup.FormLoad(); }), c.expected);
    if (c.shortText)
      EXPECT_TRUE(b.windows.FileText(kSilentErrorFile).starts_with(c.shortText)) << b.windows.FileText(kSilentErrorFile);
    else
      EXPECT_FALSE(b.windows.FileExists(kSilentErrorFile));
  }
}

TEST(StartupRequirements, SixtyFourBitProductsMarkTheLogAndRefuseThirtyTwoBitWindows) {
  Bench b;
  b.UseRealLanguageFile();
  b.SetDefinition(Definition("INSTALLAS64BIT:1\r\n", "NOINSTALLOS:XP\r\n"));
  b.windows.is64BitOs = false;
  b.windows.commandLine = u"\"C:\\Dist\\Setup.exe\" /SILENT";
  Startup startup{b.ctx};
  EXPECT_EQ(RunToEnd([&] { startup.FormLoad(); }), 29);
  EXPECT_EQ(b.state.NoInstallOs, u"XP,ALL32BIT");
}

}  // namespace
}  // namespace qel
