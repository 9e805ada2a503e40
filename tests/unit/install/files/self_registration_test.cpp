/*
 * Tests for self-registration of program files. PlanRegistration picks the in-process route or
 * regsvr32, and the regsvr32 folder, from the bitness of the file, of the program and of Windows,
 * and from the redirection flag. IsSixtyFourBitFile reads the machine type from the file header.
 * RegisterFile and UnregisterFile follow that plan: they call the entry point through the fake's
 * onLibraryExport hook or start regsvr32 through onStart. The fixture seeds a 64-bit Windows with
 * both system folders and a regsvr32 image of each bitness, and Started() lists command lines in
 * launch order.
 */
#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/self_registration.h"

namespace qel {
namespace {

using test::FilesBench;

// Machine values that Image writes into the header and IsSixtyFourBitFile reads back.
constexpr uint16_t kMachineX64 = 0x8664, kMachineX86 = 0x014C;

// The first bytes of a program file for the machine type.
std::vector<uint8_t> Image(uint16_t machine) {
  // The image is 4096 zero bytes with MZ at the start and the header offset 0x80 stored at byte
  // 60. It has PE at 0x80 and the machine as a little-endian 16-bit value at 0x84, so 0x8664 is
  // written as 0x64 then 0x86.
  std::vector<uint8_t> bytes(4096, 0);
  bytes[0] = 'M', bytes[1] = 'Z';
  bytes[60] = 0x80;
  bytes[0x80] = 'P', bytes[0x81] = 'E';
  bytes[0x84] = uint8_t(machine), bytes[0x85] = uint8_t(machine >> 8);
  return bytes;
}

class SelfRegistrationTest : public ::testing::Test {
 protected:
  SelfRegistrationTest() {
    s.WindowsFolder = u"C:\\Windows";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.SysWow64Folder = u"C:\\Windows\\SysWOW64";
    s.Is64BitOs = true;
    w.folders.insert(u"C:\\Windows\\SysWOW64");
    w.folders.insert(u"C:\\Program Files\\App");
    w.files[u"C:\\Windows\\system32\\regsvr32.exe"] = Image(kMachineX64);
    w.files[u"C:\\Windows\\SysWOW64\\regsvr32.exe"] = Image(kMachineX86);
  }
  // The command lines of the programs started, in order.
  std::vector<ustring> Started() const {
    std::vector<ustring> lines;
    for (const auto& start : w.starts) lines.push_back(start.commandLine);
    return lines;
  }

  FilesBench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// Only a file and program of the same bitness run in process, with no folder. A 32-bit file from a
// 64-bit program uses the SysWOW64 regsvr32 whatever the redirection flag. A 64-bit file from a
// 32-bit program uses Sysnative under WindowsFolder while redirection is on, and system32 with it
// off. On 32-bit Windows the folder is system32.
TEST_F(SelfRegistrationTest, PlanByTheBitnessOfFileAndProgram) {
  struct Case {
    const char* what;
    bool fileIs64Bit, programIs64Bit, is64BitOs, redirectionOff;
    RegistrationRoute route;
    ustring folder;
  } cases[] = {
      {"64-bit file, 64-bit program", true, true, true, false, RegistrationRoute::InProcess, u""},
      {"32-bit file, 32-bit program", false, false, true, false, RegistrationRoute::InProcess, u""},
      {"32-bit file, 64-bit program", false, true, true, false, RegistrationRoute::RegSvr32, u"C:\\Windows\\SysWOW64"},
      {"32-bit file, 64-bit program, redirection off", false, true, true, true, RegistrationRoute::RegSvr32,
       u"C:\\Windows\\SysWOW64"},
      {"64-bit file, 32-bit program, redirection on", true, false, true, false, RegistrationRoute::RegSvr32,
       u"C:\\Windows\\Sysnative"},
      {"64-bit file, 32-bit program, redirection off", true, false, true, true, RegistrationRoute::RegSvr32,
       u"C:\\Windows\\system32"},
      {"64-bit file, 32-bit Windows", true, false, false, false, RegistrationRoute::RegSvr32,
       u"C:\\Windows\\system32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Is64BitOs = c.is64BitOs;
    s.FsRedirectionOff = c.redirectionOff;
    RegistrationPlan plan = PlanRegistration(s, c.fileIs64Bit, c.programIs64Bit);
    EXPECT_EQ(plan.route, c.route);
    EXPECT_EQ(plan.regsvr32Folder, c.folder);
  }
}

// A readable header decides bitness whatever the item flag says. A 100-byte file cannot reach the
// header at 0x80, so it falls back to the item flag, and so does a missing file.
TEST_F(SelfRegistrationTest, BitnessFromTheFileHeaderElseFromTheItem) {
  w.files[u"C:\\Program Files\\App\\x64.dll"] = Image(kMachineX64);
  w.files[u"C:\\Program Files\\App\\x86.ocx"] = Image(kMachineX86);
  w.files[u"C:\\Program Files\\App\\short.dll"] = std::vector<uint8_t>(100, 0);
  for (bool item : {false, true}) {
    SCOPED_TRACE(item ? "64-bit item" : "32-bit item");
    EXPECT_TRUE(IsSixtyFourBitFile(bench.ctx, u"C:\\Program Files\\App\\x64.dll", item));
    EXPECT_FALSE(IsSixtyFourBitFile(bench.ctx, u"C:\\Program Files\\App\\x86.ocx", item));
    EXPECT_EQ(IsSixtyFourBitFile(bench.ctx, u"C:\\Program Files\\App\\short.dll", item), item);
    EXPECT_EQ(IsSixtyFourBitFile(bench.ctx, u"C:\\Program Files\\App\\missing.dll", item), item);
  }
}

// This program is 64-bit (like the shipped build): a 64-bit file is
// registered inside it, whatever the item says.
TEST_F(SelfRegistrationTest, AFileOfThisProgramsBitnessRunsItsEntryPointInProcess) {
  // The build stops if the tests are not a 64-bit program, because the expectations below assume
  // the in-process route for a 64-bit file.
  static_assert(kProgramIs64Bit, "the host tests run as a 64-bit program");
  const ustring dll = u"C:\\Program Files\\App\\x64.dll";
  w.files[dll] = Image(kMachineX64);
  // Every export call reports that it ran and returned 0x80004005. outcome.ok must still be true:
  // a run to the end counts as success, and the returned value is only passed through in
  // call.returned.
  w.onLibraryExport = [](const fake::FakeWindows::LibraryExportRecord&) {
    return LibraryCallResult{LibraryCallStatus::Ran, 0x80004005, 0};
  };

  RegistrationOutcome reg = RegisterFile(bench.ctx, dll, false);
  RegistrationOutcome unreg = UnregisterFile(bench.ctx, dll, false);
  for (const RegistrationOutcome& outcome : {reg, unreg}) {
    EXPECT_EQ(outcome.route, RegistrationRoute::InProcess);
    // It ran to its end: its own HRESULT is reported, not judged.
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.call.returned, 0x80004005u);
  }
  // Two calls in order, register then unregister, each limited to kSelfRegistrationTimeout; no
  // process is started.
  ASSERT_EQ(w.libraryExports.size(), 2u);
  EXPECT_EQ(w.libraryExports[0].path, dll);
  EXPECT_EQ(w.libraryExports[0].entry, "DllRegisterServer");
  EXPECT_EQ(w.libraryExports[1].entry, "DllUnregisterServer");
  for (const auto& call : w.libraryExports) EXPECT_EQ(call.milliseconds, kSelfRegistrationTimeout);
  EXPECT_TRUE(w.starts.empty());
}

// Each failing status from the export call (not loaded, no entry point, thread failure, timeout)
// gives ok false and is reported unchanged in call.status.
TEST_F(SelfRegistrationTest, InProcessFailuresAreNotRegistrations) {
  const ustring dll = u"C:\\Program Files\\App\\x64.dll";
  w.files[dll] = Image(kMachineX64);
  for (LibraryCallStatus status : {LibraryCallStatus::NotLoaded, LibraryCallStatus::NoEntryPoint,
                                   LibraryCallStatus::ThreadFailed, LibraryCallStatus::TimedOut}) {
    SCOPED_TRACE(int(status));
    w.onLibraryExport = [status](const fake::FakeWindows::LibraryExportRecord&) {
      return LibraryCallResult{status, 0, 0};
    };
    RegistrationOutcome outcome = SelfRegister(bench.ctx, dll);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.call.status, status);
  }
  // A missing file is not even loaded.
  w.libraryExports.clear();
  RegistrationOutcome missing = SelfUnregister(bench.ctx, u"C:\\Program Files\\App\\gone.dll");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.call.status, LibraryCallStatus::NotLoaded);
  EXPECT_EQ(missing.call.error, 2u);
  EXPECT_TRUE(w.libraryExports.empty());
}

// The 32-bit header wins over the item flag true, so both calls start the SysWOW64 regsvr32. Each
// command line is the quoted program path, then /s to register or /u /s to unregister, then the
// quoted file. Both starts are direct and hidden, the outcome keeps the command line it used, and
// no in-process call happens.
TEST_F(SelfRegistrationTest, AFileOfTheOtherBitnessGoesToItsRegsvr32) {
  const ustring ocx = u"C:\\Program Files (x86)\\App Files\\x86.ocx";
  w.folders.insert(u"C:\\Program Files (x86)\\App Files");
  w.files[ocx] = Image(kMachineX86);

  // Even an item marked 64-bit: the header says 32-bit.
  RegistrationOutcome reg = RegisterFile(bench.ctx, ocx, true);
  RegistrationOutcome unreg = UnregisterFile(bench.ctx, ocx, true);
  const ustring regsvr32 = u"\"C:\\Windows\\SysWOW64\\regsvr32.exe\"";
  EXPECT_EQ(Started(), (std::vector<ustring>{regsvr32 + u" /s \"" + ocx + u"\"", regsvr32 + u" /u /s \"" + ocx + u"\""}));
  for (const RegistrationOutcome& outcome : {reg, unreg}) {
    EXPECT_EQ(outcome.route, RegistrationRoute::RegSvr32);
    EXPECT_TRUE(outcome.ok);
  }
  EXPECT_EQ(reg.commandLine, Started()[0]);
  for (const auto& start : w.starts) {
    EXPECT_EQ(start.kind, fake::FakeWindows::StartKind::Direct);
    EXPECT_EQ(start.showState, kShowHidden);
  }
  EXPECT_TRUE(w.libraryExports.empty());
}

// A started regsvr32 that ends with exit code 5 is a failure, and the three recorded waits show it
// was waited on until it ended. A folder that does not exist gives no start and an empty command
// line. A start that fails also fails the outcome.
TEST_F(SelfRegistrationTest, Regsvr32SucceedsOnlyWhenThereAndEndingWithZero) {
  const ustring dll = u"C:\\App\\x.dll";
  w.onStart = [](const fake::FakeWindows::StartRecord&) {
    fake::FakeWindows::FakeProcess process;
    process.exitCode = 5;  // e.g. the entry point failed
    process.runsForSlices = 2;
    return process;
  };
  RegistrationOutcome failed = RegSvr32Register(bench.ctx, u"C:\\Windows\\SysWOW64", dll);
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.run.started);
  EXPECT_EQ(failed.run.exitCode, 5);
  // It was waited for to its end.
  EXPECT_EQ(w.waits.size(), 3u);

  // Clearing the starts lets the empty check below show that nothing was started for the missing
  // folder.
  w.starts.clear();
  RegistrationOutcome none = RegSvr32Unregister(bench.ctx, u"C:\\Windows\\NoSuchFolder\\", dll);
  EXPECT_FALSE(none.ok);
  EXPECT_FALSE(none.run.started);
  EXPECT_EQ(none.commandLine, u"");
  EXPECT_TRUE(w.starts.empty());

  w.onStart = [](const fake::FakeWindows::StartRecord&) {
    fake::FakeWindows::FakeProcess process;
    process.started = false;
    return process;
  };
  EXPECT_FALSE(RegSvr32Register(bench.ctx, u"C:\\Windows\\SysWOW64", dll).ok);
}

}  // namespace
}  // namespace qel
