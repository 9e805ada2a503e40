/*
 * Runs full Setup starts and the packing command's check, CheckDefinitionLikeSetup, on the same
 * definitions. Both must give the same exit code and the same message text. RunSetup gives Setup
 * the definition as its file and runs FormLoad with no front end available. RunPackingCheck stores
 * the same bytes as resource type 10, name 17, and calls the check directly.
 */
#include "control/startup_steps.h"

#include <gtest/gtest.h>

#include "control/startup.h"
#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;

// The bodies passed in must end with their own CRLF. The one-line INSTALL section keeps the
// definition from being refused for lacking one.
std::string Definition(const std::string& programInfo, const std::string& prerequisites) {
  return "<PROGRAMINFO>\r\n" + programInfo + "</PROGRAMINFO>\r\n<PREREQUISITES>\r\n" + prerequisites +
         "</PREREQUISITES>\r\n<INSTALL>\r\nreadme.txt <TO> <PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n";
}

struct Outcome {
  int exitCode;
  ustring message;
};

Outcome RunSetup(const std::string& definition) {
  Bench b;
  b.UseRealLanguageFile();
  b.SetDefinition(definition);
  // With no forms available, a sound definition ends with 0 instead of opening a wizard.
  b.fakeUi.formsAvailable = false;
  Startup startup{b.ctx};
  int exitCode = test::RunToEnd([&] { startup.FormLoad(); });
  return {exitCode, b.state.MessageText};
}

Outcome RunPackingCheck(const std::string& definition) {
  Bench b;
  b.UseRealLanguageFile();
  b.windows.resources[{10, u"17"}] = std::vector<uint8_t>(definition.begin(), definition.end());
  int exitCode = CheckDefinitionLikeSetup(b.ctx);
  return {exitCode, b.state.MessageText};
}

// The packing command takes Setup's own steps: what Setup refuses in a
// definition, the packing command refuses with the same message and code.
TEST(StartupStepsTest, ThePackingCheckRefusesWhatSetupRefuses) {
  // Each case is refused with 2: the bypass and AllowNonAdmin pair, a RAM prerequisite, no NAME:,
  // no INSTALL section, and ADMINBYNONADMINBACKUP among the prerequisites.
  const struct Case {
    std::string definition;
    int exitCode;
  } cases[] = {
      {Definition("NAME:Box\r\n", "BYPASSADMINCHECK:1\r\nALLOWNONADMIN:1\r\n"), 2},
      {Definition("NAME:Box\r\n", "RAM:512\r\n"), 2},
      {Definition("VERSION:1\r\n", ""), 2},
      {"<PROGRAMINFO>\r\nNAME:Box\r\n</PROGRAMINFO>\r\n", 2},
      {Definition("NAME:Box\r\n", "ADMINBYNONADMINBACKUP:1\r\n"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    Outcome setup = RunSetup(c.definition);
    Outcome packing = RunPackingCheck(c.definition);
    EXPECT_EQ(setup.exitCode, c.exitCode);
    EXPECT_EQ(packing.exitCode, setup.exitCode);
    // Comparing as UTF-8 lets gtest print both messages as readable text when they differ.
    EXPECT_EQ(ToUtf8(packing.message), ToUtf8(setup.message));
  }
}

TEST(StartupStepsTest, ASoundDefinitionPassesBoth) {
  std::string definition = Definition("NAME:Box\r\nVERSION:1.0\r\n", "ALLOWNONADMIN:1\r\n");
  EXPECT_EQ(RunPackingCheck(definition).exitCode, 0);
  EXPECT_EQ(RunSetup(definition).exitCode, 0);  // no front end in this build: ends with 0
}

}  // namespace
}  // namespace qel
