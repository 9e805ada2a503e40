// The install log written through the real file system, in each encoding a
// definition can have.
#include "control/install_log.h"

#include "win_test_support.h"
#include "ui/ui_context.h"
#include "ui/windowless_ui.h"

namespace qel::win32::test {
namespace {

using SilentUi = WindowlessUi;

std::string ReadBytes(const ustring& path) {
  auto bytes = CreateWin32Platform()->platform().files.ReadFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(InstallLogOnDisk, WrittenInEachEncodingOfTheDefinition) {
  struct Case {
    int codePage;
    std::string bom, line;  // the line "Bø" and its line break, encoded
  } cases[] = {
      {0, "", std::string("B\xF8\r\n")},  // Wine's ANSI code page is 1252
      {65001, "\xEF\xBB\xBF", "B\xC3\xB8\r\n"},
      {1200, "\xFF\xFE", std::string("B\0\xF8\0\r\0\n\0", 8)},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    auto windows = CreateWin32Platform();
    SilentUi silent;
    SetupUi ui{silent, silent, silent};
    SetupState state;
    UiContext ctx{{state, windows->platform()}, ui};
    state.ProgramName = u"Tool";
    state.CompactProgramName = u"Tool";
    state.SetupFolder = state.SetupFolderTrimmed = folder.path();
    state.TempFolder = folder.path();
    state.DefaultTextCodePage = c.codePage;

    ASSERT_TRUE(CreateLog(ctx));
    EXPECT_EQ(state.LogFilePath, folder / u"Install Log-Tool.txt");
    WriteLogPlain(ctx, u"B\u00F8");
    WriteLogLine(ctx, u" - BEGIN Copying Files");
    CloseLog(ctx);

    std::string bytes = ReadBytes(state.LogFilePath);
    ASSERT_TRUE(bytes.starts_with(c.bom + c.line)) << c.codePage;
    // The event line carries the system's date and time before its text.
    std::string rest = bytes.substr(c.bom.size() + c.line.size());
    if (c.codePage == 1200) {
      std::string narrow;
      for (size_t i = 0; i < rest.size(); i += 2) narrow.push_back(rest[i]);
      rest = narrow;
    }
    EXPECT_TRUE(rest.ends_with(" - BEGIN Copying Files\r\n")) << rest;
    EXPECT_GT(rest.size(), std::string(" - BEGIN Copying Files\r\n").size() + 8) << rest;
  }
}

}  // namespace
}  // namespace qel::win32::test
