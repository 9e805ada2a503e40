/*
 * Tests the hardware checks: how byte counts become size texts, and how memory, disk, processor
 * and display measurements from the fake Windows are compared with requirement strings such as
 * "4G" or "2500M". It also covers what CheckHardwareRequirements and CheckInstallDisk do when a
 * requirement is not met. The single checks return 1 when met, 0 when not met and -1 when the
 * measurement is missing, and they fill the *Text fields of SetupState as they go.
 * FailingRequirements supplies one arrange step per requirement, reused for interactive, silent,
 * diagnostic and translated runs. Most cases build a fresh Bench so that no measurement carries
 * into the next one.
 */
#include "checks/hardware.h"

#include <gtest/gtest.h>

#include <cmath>

#include "control/install_log.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

// Binary units: a K is 1024 bytes, so 1G is 1073741824 bytes.
constexpr uint64_t kKib = 1024, kMib = kKib * 1024, kGib = kMib * 1024;
constexpr char16_t kTemp[] = u"C:\\Users\\admin\\AppData\\Local\\Temp";

// Truncates, so fractional sizes land at or just below the exact value; Gib(3.99) is therefore
// slightly under 3.99 G and still has to snap to 4G in MemorySizeText.
uint64_t Gib(double g) { return static_cast<uint64_t>(std::floor(g * double(kGib))); }

// Processors as Windows lists them: one key per core with its "~MHz".
void SetProcessors(fake::FakeWindows& w, const std::vector<RegistryValue>& speeds) {
  // Keys are numbered from 0 without gaps, because CheckCpuSpeed counts processors only up to the
  // first missing number.
  for (size_t i = 0; i < speeds.size(); ++i)
    w.SetValue(RootKey::LocalMachine, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + ToText(long(i)),
               u"~MHz", speeds[i], RegistryView::Bits32);
}
void SetProcessors(fake::FakeWindows& w, int count, uint32_t mhz) {
  SetProcessors(w, std::vector<RegistryValue>(size_t(count), RegistryValue::Dword(mhz)));
}

TEST(SizeText, LargestUnitWithDecimalsOnlyForGigabytes) {
  // Below 1024 bytes the text is in B. K and M are rounded to whole numbers: 740M plus 600K gives
  // 741M, and 100K plus 300 bytes gives 100K. Gigabytes keep two decimals with the given
  // separator.
  struct Case {
    uint64_t bytes;
    const char16_t* separator;
    const char16_t* text;
  } cases[] = {
      {0, u".", u"0B"},
      {512, u".", u"512B"},
      {1023, u".", u"1023B"},
      {1024, u".", u"1K"},
      {100 * kKib + 300, u".", u"100K"},
      {kMib, u".", u"1M"},
      {740 * kMib + 600 * kKib, u".", u"741M"},
      {kGib, u".", u"1.00G"},
      {Gib(3.75), u".", u"3.75G"},
      {Gib(3.75), u",", u"3,75G"},
      {500 * kGib, u".", u"500.00G"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(SizeText(c.bytes, c.separator)), ToUtf8(c.text)) << c.bytes;
}

TEST(MemorySizeText, SnapsToTheUsualModuleSizeNearby) {
  // The cases pin the snapping. 30M to 34M show as 32M while 29M and 35M stay. From 1022M the text
  // is 1G, but 1020M stays. Near a gigabyte size the decimals go (Gib(3.99) and Gib(4.01) give 4G,
  // Gib(1.49) gives 1.5G), and sizes left unsnapped keep two decimals (17.50G, 105.00G).
  struct Case {
    uint64_t bytes;
    const char16_t* text;
  } cases[] = {
      {29 * kMib, u"29M"},       {30 * kMib, u"32M"},       {34 * kMib, u"32M"},       {35 * kMib, u"35M"},
      {63 * kMib, u"64M"},       {97 * kMib, u"96M"},       {130 * kMib, u"128M"},     {254 * kMib, u"256M"},
      {511 * kMib, u"512M"},     {515 * kMib, u"515M"},     {770 * kMib, u"768M"},     {1020 * kMib, u"1020M"},
      {1022 * kMib, u"1G"},      {1023 * kMib + 900 * kKib, u"1G"},
      {Gib(1.49), u"1.5G"},      {Gib(3.98), u"3.98G"},     {Gib(3.99), u"4G"},        {Gib(4.01), u"4G"},
      {Gib(15.99), u"16G"},      {Gib(16.99), u"17G"},      {Gib(17.5), u"17.50G"},    {Gib(31.99), u"32G"},
      {Gib(33.01), u"33.01G"},   {Gib(63.99), u"64G"},      {Gib(100.01), u"100G"},    {Gib(105), u"105.00G"},
      {Gib(120), u"120.00G"},    {Gib(127.99), u"128G"},    {Gib(256.01), u"256G"},    {Gib(272), u"272.00G"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(MemorySizeText(c.bytes, u".")), ToUtf8(c.text)) << c.bytes;
  EXPECT_EQ(MemorySizeText(Gib(1.5), u","), u"1,5G");
}

TEST(CheckMemory, RequirementAgainstTotalOrFreeMemory) {
  // which picks the measurement: 0 compares with total memory and 1 with free memory. The result
  // is 1 met, 0 not met, -1 undetermined.
  struct Case {
    uint64_t total, free;
    const char16_t* requirement;
    int which;
    int result;
  } cases[] = {
      {Gib(3.99), kGib, u"4G", 0, 1},  // 3.99 G is a 4 G module
      {Gib(3.99), kGib, u"4096M", 0, 0},  // 4096 M is 4.1 G
      {Gib(3.99), kGib, u"3000M", 0, 1},
      {Gib(3.99), kGib, u"512M", 0, 1},  // below 1000 M, any G will do
      {Gib(3.99), kGib, u"5G", 0, 0},
      {Gib(3.99), kGib, u"4", 0, 0},  // no unit
      {Gib(3.99), kGib, u"1K", 0, 1},
      {Gib(3.99), kGib, u"100B", 0, 1},
      {512 * kMib, kMib, u"512M", 0, 1},
      {512 * kMib, kMib, u"513M", 0, 0},
      {512 * kMib, kMib, u"1G", 0, 0},
      {800 * kKib, kKib, u"1K", 0, -1},  // measured in K: undetermined
      {8 * kGib, 2 * kGib, u"2G", 1, 1},
      {8 * kGib, 2 * kGib, u"3G", 1, 0},
      {8 * kGib, 900 * kKib, u"1M", 1, -1},
  };
  for (const Case& c : cases) {
    Bench b;
    b.windows.memory = MemoryStatus{c.total, c.free};
    EXPECT_EQ(CheckMemory(b.ctx, c.requirement, c.which), c.result) << ToUtf8(c.requirement) << " / " << c.total;
  }
}

TEST(CheckMemory, UnreadableMemoryIsUndeterminedAndShownAsZero) {
  Bench b;
  // With no memory status the check cannot decide, and both texts read 0B.
  b.windows.memory.reset();
  EXPECT_EQ(CheckMemory(b.ctx, u"1G", 0), -1);
  EXPECT_EQ(b.state.MemoryTotalText, u"0B");
  EXPECT_EQ(b.state.MemoryFreeText, u"0B");
}

TEST(CheckMemory, LocaleDecimalSeparatorInTextsAndRequirements) {
  Bench b;
  // With a comma separator, a requirement is accepted with either separator (1,5G and 1.5G both
  // pass against 1.5 G), and the texts use the comma; 0.75 G free shows as 768M.
  b.windows.decimalSeparator = u",";
  b.windows.memory = MemoryStatus{Gib(1.5), Gib(0.75)};
  EXPECT_EQ(CheckMemory(b.ctx, u"1,5G", 0), 1);
  EXPECT_EQ(CheckMemory(b.ctx, u"1.5G", 0), 1);
  EXPECT_EQ(CheckMemory(b.ctx, u"1,6G", 0), 0);
  EXPECT_EQ(b.state.MemoryTotalText, u"1,5G");
  EXPECT_EQ(b.state.MemoryFreeText, u"768M");
}

TEST(CheckDiskSpace, FreeSpaceMustExceedTheRequirement) {
  struct Case {
    uint64_t free;
    const char16_t* requirement;
    int result;
  } cases[] = {
      {500 * kMib, u"500M", 0},  // exactly the requirement is not enough
      {500 * kMib, u"499M", 1},
      {500 * kMib, u"1K", 1},
      {500 * kMib, u"500", 0},
      {500 * kMib, u"1G", 0},
      {2 * kGib, u"900M", 1},
      {kGib, u"999M", 1},  // below 1000 M, any G will do
      {2 * kGib, u"1.9G", 1},
      {2 * kGib, u"2G", 0},
      {2 * kGib, u"1999M", 0},  // 2.0 G, not less than the free 2.00 G
      {800 * kKib, u"1K", 0},   // below 1 M free
      {0, u"1K", -1},
  };
  // The letter D is looked up as the root D:\. Only the free space counts against the requirement;
  // the 100 G total is the same in every case.
  for (const Case& c : cases) {
    Bench b;
    b.windows.disks[u"D:\\"] = DiskSpace{100 * kGib, c.free};
    EXPECT_EQ(CheckDiskSpace(b.ctx, u"D", c.requirement), c.result) << ToUtf8(c.requirement) << " / " << c.free;
  }
}

TEST(CheckDiskSpace, SetsTheTextsOfTheDriveAndIsUndeterminedWithoutIt) {
  Bench b;
  b.windows.disks[u"D:\\"] = DiskSpace{Gib(931.51), Gib(12.25)};
  EXPECT_EQ(CheckDiskSpace(b.ctx, u"D", u"1G"), 1);
  EXPECT_EQ(b.state.DiskTotalText, u"931.51G");
  EXPECT_EQ(b.state.DiskFreeText, u"12.25G");
  // A drive with no entry gives -1 and resets DiskFreeText to 0B, overwriting the 12.25G set by
  // the call before.
  EXPECT_EQ(CheckDiskSpace(b.ctx, u"Q", u"1G"), -1);
  EXPECT_EQ(b.state.DiskFreeText, u"0B");
}

TEST(CheckCpuSpeed, FirstOrAllCoresAgainstMegaOrGigahertz) {
  // result is compared only as zero or non-zero, while count and both texts are checked in every
  // case, passing or not.
  struct Case {
    std::vector<RegistryValue> speeds;
    bool allCores;
    const char16_t* requirement;
    int result;
    int count;
    const char16_t *firstText, *allText;
  } cases[] = {
      {{}, false, u"9999M", 1, 0, u"", u""},  // unknown speed passes
      {{RegistryValue::Dword(2400)}, false, u"2000M", 1, 1, u"2400 Mhz", u"2400 Mhz"},
      {{RegistryValue::Dword(2400)}, false, u"2.4G", 1, 1, u"2400 Mhz", u"2400 Mhz"},
      {{RegistryValue::Dword(2400)}, false, u"2.5G", 0, 1, u"2400 Mhz", u"2400 Mhz"},
      {{RegistryValue::Dword(2400)}, false, u"2000", 0, 1, u"2400 Mhz", u"2400 Mhz"},  // no unit
      {{RegistryValue::Dword(2400), RegistryValue::Dword(2400)}, false, u"3000M", 0, 2, u"2400 Mhz", u"4800 Mhz"},
      {{RegistryValue::Dword(2400), RegistryValue::Dword(2400)}, true, u"3000M", 1, 2, u"2400 Mhz", u"4800 Mhz"},
      // A first core without speed: the total is used.
      {{RegistryValue::Dword(0), RegistryValue::Dword(1500)}, false, u"1.5G", 1, 2, u"0 Mhz", u"1500 Mhz"},
      {{RegistryValue::String(u"0x960")}, false, u"2400M", 1, 1, u"2400 Mhz", u"2400 Mhz"},
      {{RegistryValue::String(u"1800")}, false, u"2G", 0, 1, u"1800 Mhz", u"1800 Mhz"},
  };
  // The ~MHz value may also be text: "0x960" is read as 2400 Mhz, and "1800" as 1800 Mhz, which
  // fails a 2G requirement.
  for (const Case& c : cases) {
    Bench b;
    SetProcessors(b.windows, c.speeds);
    b.state.CpuSpeedAllCores = c.allCores;
    SCOPED_TRACE(ToUtf8(c.requirement));
    EXPECT_EQ(CheckCpuSpeed(b.ctx, c.requirement) != 0, c.result != 0);
    EXPECT_EQ(b.state.CpuCount, c.count);
    EXPECT_EQ(b.state.CpuSpeedFirstText, c.firstText);
    EXPECT_EQ(b.state.CpuSpeedAllText, c.allText);
  }
}

TEST(CheckCpuSpeed, CountsTheProcessorsUpToTheFirstGap) {
  Bench b;
  // Processors 0 to 2 and processor 4 exist but 3 does not, so only three are counted, and the
  // 1000 Mhz of processor 4 stays out of the total.
  SetProcessors(b.windows, 3, 1000);
  b.windows.SetValue(RootKey::LocalMachine, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\4", u"~MHz",
                     RegistryValue::Dword(1000), RegistryView::Bits32);
  // An empty requirement still measures, which fills CpuCount and the texts checked below.
  CheckCpuSpeed(b.ctx, u"");
  EXPECT_EQ(b.state.CpuCount, 3);
  EXPECT_EQ(b.state.CpuSpeedAllText, u"3000 Mhz");
}

TEST(ColourDepth, BelowTwoBitsIsUnknown) {
  // Depths of 2 bits and more come back unchanged; 1 and 0 give -1.
  for (auto [bits, depth] : {std::pair{32, 32}, {16, 16}, {2, 2}, {1, -1}, {0, -1}}) {
    Bench b;
    b.windows.display.bitsPerPixel = bits;
    EXPECT_EQ(ColourDepth(b.ctx), depth) << bits;
  }
}

// One requirement not met: what the user sees, the exit code, and the
// short text a silent run leaves for the program that started it.
struct RequirementCase {
  const char* name;
  // Sets up the unmet measurement and its requirement on a Bench that Prepare has already given
  // the English texts and the temp folder.
  std::function<void(Bench&)> arrange;
  int exitCode;
  // Full text of the interactive notice; silent runs also copy it into the error file after the
  // short text.
  const char16_t* message;
  const char16_t* shortText;
};

// Returns a new vector on each call. Other tests pick entries by index (0 memory, 1 speed, 5
// colour depth), so the order must stay as it is.
std::vector<RequirementCase> FailingRequirements() {
  return {
      {"memory",
       [](Bench& b) {
         b.windows.memory = MemoryStatus{2 * kGib, kGib};
         b.state.RequiredRam = u"4G";
       },
       31,
       u"Error: To install this program, your computer must have 4GB of memory (RAM). Your computer only has 2GB of "
       u"memory.",
       u"Not enough memory (RAM). Your computer must have 4GB of memory (RAM). Your computer only has 2GB of memory."},
      {"speed",
       [](Bench& b) {
         SetProcessors(b.windows, 1, 1800);
         b.state.RequiredCpuSpeed = u"2G";
       },
       32,
       u"Error: To install this program, your computer's CPU speed must be at least 2 Ghz. Your computer's CPU speed "
       u"is 1800 Mhz.",
       u"Not enough CPU speed. Your computer's CPU speed must be at least 2 Ghz. Your computer's CPU speed is 1800 "
       u"Mhz."},
      {"speed of all cores",
       [](Bench& b) {
         SetProcessors(b.windows, 2, 1000);
         b.state.RequiredCpuSpeed = u"2500M";
         b.state.CpuSpeedAllCores = true;
       },
       32,
       u"Error: To install this program, your computer's CPU speed (total of all processors/cores) must be at least "
       u"2500 Mhz. Your computer's CPU speed is 2000 Mhz.",
       u"Not enough CPU speed. Your computer's CPU speed (total of all processors/cores) must be at least 2500 Mhz. "
       u"Your computer's CPU speed is 2000 Mhz."},
      {"cores",
       [](Bench& b) {
         SetProcessors(b.windows, 2, 3000);
         b.state.RequiredCpuCount = 4;
       },
       32,
       u"Error: To install this program, your computer must have at least 4 CPU cores/processors. You only have 2.",
       u"Not enough CPU cores/processors. You must have at least 4. You only have 2."},
      {"resolution",
       [](Bench& b) {
         // A width of 1024 meets its requirement, so the height of 600 alone fails; the message
         // still shows both measured values.
         b.windows.display = DisplayMetrics{1024, 600, 32};
         b.state.RequiredScreenWidth = 1024;
         b.state.RequiredScreenHeight = 768;
       },
       33,
       u"Error: To install this program, your computer must have a display resolution of at least 1024x768. Your "
       u"computer's display resolution is 1024x600.",
       u"Display resolution inadequate. Your computer must have a display resolution of at least 1024x768. Your "
       u"computer's display resolution is 1024x600."},
      {"colour depth",
       [](Bench& b) {
         b.windows.display.bitsPerPixel = 16;
         b.state.RequiredColorBits = 32;
       },
       34,
       u"Error: To install this program, your computer must have a display resolution with at least 32 bits. Your "
       u"computer's display resolution only has 16 bits.",
       u"Display color depth inadequate. Your computer must have a display resolution with at least 32 bits. Your "
       u"computer's display resolution only has 16 bits."},
  };
}

class HardwareRequirementsTest : public ::testing::Test {
 protected:
  // English texts, plus a known temp folder where silent runs write qelreturnerror.dat.
  static void Prepare(Bench& b) {
    b.UseRealLanguageFile();
    LoadLanguage(b.ctx, u"ENGLISH");
    b.state.TempFolder = kTemp;
  }
};

TEST_F(HardwareRequirementsTest, EachUnmetRequirementShowsItsMessageAndEndsWithItsCode) {
  for (const RequirementCase& c : FailingRequirements()) {
    SCOPED_TRACE(c.name);
    Bench b;
    Prepare(b);
    c.arrange(b);
    EXPECT_EQ(b.RunToEnd([&] { CheckHardwareRequirements(b.ctx); }), c.exitCode);
    ASSERT_EQ(b.fakeUi.notices.size(), 1u);
    EXPECT_EQ(ToUtf8(b.fakeUi.notices[0]), ToUtf8(c.message));
    // Interactive runs show the notice and write no error file.
    EXPECT_FALSE(b.windows.FileExists(ustring(kTemp) + u"\\qelreturnerror.dat"));
  }
}

TEST_F(HardwareRequirementsTest, SilentRunsLeaveTheShortTextInTheSilentErrorFile) {
  for (const RequirementCase& c : FailingRequirements()) {
    SCOPED_TRACE(c.name);
    Bench b;
    Prepare(b);
    b.state.Quiet = QuietMode::Silent;
    c.arrange(b);
    EXPECT_EQ(b.RunToEnd([&] { CheckHardwareRequirements(b.ctx); }), c.exitCode);
    EXPECT_TRUE(b.fakeUi.notices.empty());
    // The file holds the short text, the language name, an empty line and the full message, each
    // line ending in CRLF.
    EXPECT_EQ(b.windows.FileText(ustring(kTemp) + u"\\qelreturnerror.dat"),
              ToUtf8(c.shortText) + "\r\nENGLISH\r\n\r\n" + ToUtf8(c.message) + "\r\n");
  }
}

TEST_F(HardwareRequirementsTest, ADiagnosticRunMeasuresButDoesNotStop) {
  for (const RequirementCase& c : FailingRequirements()) {
    SCOPED_TRACE(c.name);
    Bench b;
    Prepare(b);
    // /diag on the command line keeps the measuring but neither shows a notice nor ends; the run
    // goes on with -1.
    b.state.CommandLine = u"/diag";
    c.arrange(b);
    EXPECT_EQ(b.RunToEnd([&] { CheckHardwareRequirements(b.ctx); }), -1);
    EXPECT_TRUE(b.fakeUi.notices.empty());
  }
}

TEST_F(HardwareRequirementsTest, OtherLanguagesNameTheRequirementInTheirOwnTexts) {
  struct Case {
    const char* name;
    size_t index;  // in FailingRequirements()
    const char16_t* phrase;
  } cases[] = {{"memory", 0, u"4GB RAM (memory)"}, {"speed", 1, u"2 Ghz CPU"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    Prepare(b);
    LoadLanguage(b.ctx, u"GERMAN");
    ASSERT_FALSE(b.state.LanguageIsEnglish);
    FailingRequirements()[c.index].arrange(b);
    b.RunToEnd([&] { CheckHardwareRequirements(b.ctx); });
    ASSERT_EQ(b.fakeUi.notices.size(), 1u);
    // The German notice is built from the language's texts 66 and 95, with %1 replaced by a
    // requirement phrase, instead of the English sentences, so it does not start with Error:.
    ustring expected = LangText(b.state, 66) + u" " + ReplaceAll(LangText(b.state, 95), u"%1", c.phrase);
    EXPECT_EQ(ToUtf8(b.fakeUi.notices[0]), ToUtf8(expected));
    EXPECT_FALSE(b.fakeUi.notices[0].starts_with(u"Error:"));
  }
}

TEST_F(HardwareRequirementsTest, UnknownMeasurementsAndMetRequirementsPass) {
  Bench b;
  Prepare(b);
  b.state.RequiredRam = u"1G";
  b.state.RequiredCpuSpeed = u"3G";  // no processor keys: speed unknown
  b.state.RequiredCpuCount = 8;      // count unknown
  b.state.RequiredScreenWidth = 1920;
  b.state.RequiredScreenHeight = 1080;
  b.state.RequiredColorBits = 32;
  // Unreadable memory and a colour depth of 0 count as unknown, and unknown measurements pass like
  // met ones.
  b.windows.memory.reset();
  b.windows.display.bitsPerPixel = 0;
  EXPECT_EQ(b.RunToEnd([&] { CheckHardwareRequirements(b.ctx); }), -1);
  EXPECT_TRUE(b.fakeUi.notices.empty());
}

TEST_F(HardwareRequirementsTest, MemoryIsCheckedFirst) {
  Bench b;
  Prepare(b);
  // Colour depth, speed and memory are all unmet on one bench, arranged in that order; the memory
  // code 31 shows that memory is judged before the others.
  for (size_t i : {5u, 1u, 0u}) FailingRequirements()[i].arrange(b);
  EXPECT_EQ(b.RunToEnd([&] { CheckHardwareRequirements(b.ctx); }), 31);
}

class InstallDiskTest : public HardwareRequirementsTest {
 protected:
  // The install folder is on D:, whose 400M free is short of the 500M required, so each test
  // starts from an unmet disk requirement.
  void SetUp() override {
    Prepare(b);
    b.state.ProgramFolder = u"D:\\Apps\\Tool Box";
    b.state.RequiredDiskSpace = u"500M";
    b.windows.disks[u"D:\\"] = DiskSpace{10 * kGib, 400 * kMib};
  }
  Bench b;
  static constexpr char16_t kMessage[] =
      u"Error: The drive you selected does not have enough disk space to install this program. This program requires "
      u"500MB of space.  The drive you selected has 400MB of space. Please select a different drive.";
};

TEST_F(InstallDiskTest, InteractiveRunsGetWhyToShowAndAskForAnotherFolder) {
  // Interactive runs get the message back instead of ending Setup, and an empty optional means the
  // disk is sufficient.
  std::optional<ustring> shortfall = CheckInstallDisk(b.ctx);
  ASSERT_TRUE(shortfall);
  EXPECT_EQ(ToUtf8(*shortfall), ToUtf8(kMessage));
  EXPECT_TRUE(b.fakeUi.notices.empty());  // the wizard shows it, not the check
}

TEST_F(InstallDiskTest, QuietRunsEndWithExitCode14) {
  b.state.Quiet = QuietMode::Passive;
  EXPECT_EQ(b.RunToEnd([&] { CheckInstallDisk(b.ctx); }), 14);
  ASSERT_EQ(b.fakeUi.notices.size(), 1u);

  Bench silent;
  Prepare(silent);
  // The second Bench copies state and disks from the first and switches only to silent, so the two
  // runs differ in quiet mode alone.
  silent.state = b.state;
  silent.state.Quiet = QuietMode::Silent;
  silent.windows.disks = b.windows.disks;
  EXPECT_EQ(silent.RunToEnd([&] { CheckInstallDisk(silent.ctx); }), 14);
  EXPECT_TRUE(silent.fakeUi.notices.empty());
  EXPECT_EQ(silent.windows.FileText(ustring(kTemp) + u"\\qelreturnerror.dat"),
            "Not enough disk space to install. 500MB of space is required, but your default drive only has 400MB of "
            "space.\r\nENGLISH\r\n\r\n" +
                ToUtf8(kMessage) + "\r\n");
}

TEST_F(InstallDiskTest, EnoughSpaceOrNoRequirementLetsTheInstallGoOn) {
  // 600M free is more than 500M, and with no requirement even 100M passes; neither case shows a
  // notice.
  b.windows.disks[u"D:\\"].free = 600 * kMib;
  EXPECT_FALSE(CheckInstallDisk(b.ctx));
  b.windows.disks[u"D:\\"].free = 100 * kMib;
  b.state.RequiredDiskSpace.clear();
  EXPECT_FALSE(CheckInstallDisk(b.ctx));
  EXPECT_TRUE(b.fakeUi.notices.empty());
}

TEST_F(InstallDiskTest, OtherLanguagesNameTheSpaceNeeded) {
  LoadLanguage(b.ctx, u"FRENCH");
  // Other languages get text 66 followed by a short phrase giving the space needed, instead of the
  // English sentences.
  EXPECT_EQ(CheckInstallDisk(b.ctx), LangText(b.state, 66) + u" 500MB HD disk space.");
}

TEST(HardwareLog, TheHeaderShowsWhatWasMeasured) {
  Bench b;
  SetupState& s = b.state;
  s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  s.TempFolder = kTemp;
  s.LocalAppDataFolder = u"C:\\Users\\admin\\AppData\\Local";
  // InstallFolder is on D:, the drive the disk lines report, with two decimals in gigabytes.
  s.InstallFolder = u"D:\\Apps\\Tool Box";
  b.windows.disks[u"D:\\"] = DiskSpace{Gib(931.51), Gib(12.25)};
  // A total of 15.99 G is shown snapped to 16G, while 3.5 G free keeps two decimals (3.50G).
  b.windows.memory = MemoryStatus{Gib(15.99), 3 * kGib + 512 * kMib};
  b.windows.display = DisplayMetrics{1280, 1024, 24};
  // Two processors at 2400 Mhz each give the combined 4800 Mhz line.
  SetProcessors(b.windows, 2, 2400);
  // The header is written between CreateLog and CloseLog and read back from LogFilePath
  // afterwards.
  ASSERT_TRUE(CreateLog(b.ctx));
  WriteLogHeader(b.ctx, -1);
  CloseLog(b.ctx);
  std::string log = b.windows.FileText(s.LogFilePath);
  EXPECT_NE(log.find("**HARDWARE INFO**\r\n\r\nVideo resolution: 1280x1024\r\nVideo bit depth: 24\r\n"
                     "CPU # of processors/cores: 2\r\nCPU speed (first processor/core): 2400 Mhz\r\n"
                     "CPU speed (all combined): 4800 Mhz\r\nDisk space total (D): 931.51G\r\n"
                     "Disk space free (D): 12.25G\r\nPhysical memory total: 16G\r\nPhysical memory free: 3.50G\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace qel
