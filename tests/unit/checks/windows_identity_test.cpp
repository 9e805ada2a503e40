/*
 * Tests how IdentifyWindows turns the version the fake Windows of a Bench reports (or an OsDiag
 * string in the state) into the SetupState fields: name, version numbers, service pack, product
 * type and bitness. They also test how WindowsMatchesList and IsExcludedWindows judge that state
 * against a comma-separated list of codes, plus the file-redirection switches and the restart.
 * Each case builds a fresh Bench. The matching tests call IdentifyWindows first, so the list is
 * compared with the state it filled rather than with raw fake values.
 */
#include "checks/windows_identity.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::Bench;

// Product types handed to the fake; the Server 2022 case below passes 2 and still gets a server
// name, so values other than kWorkstation also select the server names.
constexpr int kWorkstation = 1, kServer = 3;

// One reported Windows version, in the order platform, major, minor, build. Platform 1 cases are
// the 9x family and leave IsNtPlatform false; platform 2 cases are the NT family.
struct Windows {
  int platform, major, minor, build;
  int spMajor = 0, spMinor = 0;
  const char16_t* spText = u"";
  int productType = kWorkstation;
};

// Field positions in OsVersion differ from Windows: major, minor and build come before platform,
// and the seventh value is always passed as zero here.
void Report(Bench& b, const Windows& w) {
  b.windows.os = OsVersion{w.major, w.minor, w.build, w.platform, w.spMajor, w.spMinor, 0, w.productType, w.spText};
}

// For the 9x family the name comes from the build and the letter in the service-pack text; " A "
// on 4.10 means SE. NT 4 takes its level from the text, and an unrecognized number gives "Unknown
// SP Level". XP shows spMajor.spMinor, 6.4 is named as Windows 10 or Server 2016, and 10.0 is
// named from a build table, falling back to "Build N" for builds it does not list. Major 12 gets
// an empty name.
TEST(IdentifyWindows, DisplayNameOfEveryKnownWindows) {
  struct Case {
    Windows windows;
    const char16_t* name;
  } cases[] = {
      {{1, 4, 0, 950}, u"Windows 95 A"},
      {{1, 4, 0, 1111, 0, 0, u" B"}, u"Windows 95 B"},
      {{1, 4, 0, 1212, 0, 0, u" C"}, u"Windows 95 C"},
      {{1, 4, 10, 1998}, u"Windows 98"},
      {{1, 4, 10, 2222, 0, 0, u" A "}, u"Windows 98 SE"},
      {{1, 4, 10, 0x045A0BB8}, u"Windows ME"},
      {{1, 4, 90, 3000}, u"Windows ME"},
      {{2, 3, 51, 1057}, u"Windows NT 3.51"},
      {{2, 4, 0, 1381}, u"Windows NT 4.0 RTM"},
      {{2, 4, 0, 1381, 0, 0, u"Service Pack 3"}, u"Windows NT 4.0 SP3"},
      {{2, 4, 0, 1381, 0, 0, u"Service Pack 6a"}, u"Windows NT 4.0 SP6a"},
      {{2, 4, 0, 1381, 0, 0, u"Service Pack 7"}, u"Windows NT 4.0 Unknown SP Level"},
      {{2, 5, 0, 2195, 4, 0, u"Service Pack 4"}, u"Windows 2000 SP4"},
      {{2, 5, 1, 2600}, u"Windows XP RTM"},
      {{2, 5, 1, 2600, 2, 1}, u"Windows XP SP2.1"},
      {{2, 5, 2, 3790, 2, 0, u"", kServer}, u"Windows Server 2003 SP2"},
      {{2, 6, 0, 6002, 2}, u"Windows Vista SP2"},
      {{2, 6, 0, 6001, 0, 0, u"", kServer}, u"Windows Server 2008 RTM"},
      {{2, 6, 1, 7600}, u"Windows 7 RTM"},
      {{2, 6, 1, 7601, 1, 0, u"Service Pack 1"}, u"Windows 7 SP1"},
      {{2, 6, 1, 7601, 1, 0, u"", kServer}, u"Windows Server 2008 R2 SP1"},
      {{2, 6, 2, 9200}, u"Windows 8"},
      {{2, 6, 2, 9200, 0, 0, u"", kServer}, u"Windows Server 2012"},
      {{2, 6, 3, 9600}, u"Windows 8.1"},
      {{2, 6, 3, 9600, 0, 0, u"", kServer}, u"Windows Server 2012 R2"},
      {{2, 6, 4, 9841}, u"Windows 10"},
      {{2, 6, 4, 9841, 0, 0, u"", kServer}, u"Windows Server 2016"},
      {{2, 10, 0, 10240}, u"Windows 10 RTM"},
      {{2, 10, 0, 18362}, u"Windows 10 Version 1903"},
      {{2, 10, 0, 19045}, u"Windows 10 Version 22H2"},
      {{2, 10, 0, 19999}, u"Windows 10 Build 19999"},
      {{2, 10, 0, 22000}, u"Windows 11 RTM"},
      {{2, 10, 0, 22621}, u"Windows 11 22H2"},
      {{2, 10, 0, 26100}, u"Windows 11 Build 26100"},
      {{2, 10, 0, 14393, 0, 0, u"", kServer}, u"Windows Server 2016 RTM"},
      {{2, 10, 0, 17134, 0, 0, u"", kServer}, u"Windows Server 2016 Version 1803"},
      {{2, 10, 0, 17135, 0, 0, u"", kServer}, u"Windows Server 2019 Build 17135"},
      {{2, 10, 0, 17763, 0, 0, u"", kServer}, u"Windows Server 2019 RTM"},
      {{2, 10, 0, 19550, 0, 0, u"", kServer}, u"Windows Server 2019 Build 19550"},
      {{2, 10, 0, 19551, 0, 0, u"", kServer}, u"Windows Server 2022 Build 19551"},
      {{2, 10, 0, 20348, 0, 0, u"", 2}, u"Windows Server 2022 RTM"},
      {{2, 12, 0, 30000}, u""},
  };
  // A new Bench per case, so no state from one version leaks into the next.
  for (const Case& c : cases) {
    Bench b;
    Report(b, c.windows);
    IdentifyWindows(b.ctx);
    EXPECT_EQ(ToUtf8(b.state.OsName), ToUtf8(c.name)) << c.windows.major << "." << c.windows.minor << "."
                                                      << c.windows.build;
  }
}

// A 4.10 build with a nonzero high word is treated as ME: the minor becomes 90 and only the low
// word (0x0BB8, that is 3000) is kept as the build.
TEST(IdentifyWindows, WindowsMeAndTheNineXBuildWord) {
  Bench b;
  Report(b, {1, 4, 10, 0x045A0BB8});
  IdentifyWindows(b.ctx);
  EXPECT_EQ(b.state.OsMinor, 90);
  EXPECT_EQ(b.state.OsBuild, 0x0BB8);
  EXPECT_FALSE(b.state.IsNtPlatform);
}

// The explicit length of 19 keeps the embedded NUL and the trailing junk in the string, so the
// test proves that IdentifyWindows cuts the text at that NUL.
TEST(IdentifyWindows, ServicePackTextEndsAtItsFirstNul) {
  Bench b;
  Report(b, {2, 6, 1, 7601, 1, 0});
  b.windows.os.servicePackText = ustring(u"Service Pack 1\0junk", 19);
  IdentifyWindows(b.ctx);
  EXPECT_EQ(b.state.ServicePackText, u"Service Pack 1");
  EXPECT_EQ(b.state.ServicePackMajor, 1);
}

// A well-formed OsDiag has six dot-separated fields: major, minor, build, service pack, product
// type and 64-bit flag. Surrounding blanks are accepted, and the service-pack text becomes empty.
// With five fields or a non-numeric field, every value stays as the Bench's default Windows
// reports it (10.0.19045, product 1, text "CSD") except the bitness.
TEST(IdentifyWindows, OsDiagReplacesWhatWindowsReports) {
  struct Case {
    const char16_t* osDiag;
    int major, minor, build, sp, product;
    bool is64;
    const char16_t* name;
    const char16_t* spText;
  } cases[] = {
      {u"6.1.7601.1.1.0", 6, 1, 7601, 1, 1, false, u"Windows 7 SP1", u""},
      {u"10.0.20348.0.3.1", 10, 0, 20348, 0, 3, true, u"Windows Server 2022 RTM", u""},
      {u" 5.1.2600.3.1.0 ", 5, 1, 2600, 3, 1, false, u"Windows XP SP3", u""},
      // Malformed: only the 64-bit flag (its last character) is taken.
      {u"6.1.7601.1.0", 10, 0, 19045, 0, 1, false, u"Windows 10 Version 22H2", u"CSD"},
      {u"6.1.x.1.1.1", 10, 0, 19045, 0, 1, true, u"Windows 10 Version 22H2", u"CSD"},
  };
  for (const Case& c : cases) {
    Bench b;
    // A non-empty reported text, so each case shows whether OsDiag cleared it or left it alone.
    b.windows.os.servicePackText = u"CSD";
    b.state.OsDiag = c.osDiag;
    IdentifyWindows(b.ctx);
    SCOPED_TRACE(ToUtf8(c.osDiag));
    EXPECT_EQ(b.state.OsMajor, c.major);
    EXPECT_EQ(b.state.OsMinor, c.minor);
    EXPECT_EQ(b.state.OsBuild, c.build);
    EXPECT_EQ(b.state.ServicePackMajor, c.sp);
    EXPECT_EQ(b.state.OsProductType, c.product);
    EXPECT_EQ(b.state.Is64BitOs, c.is64);
    EXPECT_EQ(ToUtf8(b.state.OsName), ToUtf8(c.name));
    EXPECT_EQ(b.state.ServicePackText, c.spText);
  }
}

// Works on a SetupState alone, with no Bench. Major and minor are compared as a pair, so 11.9 is
// still supported while 11.10 and 12.0 are not, and older versions such as 6.3 never count as
// newer.
TEST(IdentifyWindows, NewerThanElevenNineIsUnsupported) {
  struct Case {
    int major, minor;
    bool newer;
  } cases[] = {{10, 0, false}, {11, 9, false}, {11, 10, true}, {12, 0, true}, {6, 3, false}};
  for (const Case& c : cases) {
    SetupState s;
    s.OsMajor = c.major;
    s.OsMinor = c.minor;
    EXPECT_EQ(IsNewerThanSupported(s), c.newer) << c.major << "." << c.minor;
  }
}

// The computer of a matching case: version, build, service pack, product
// type and bitness.
struct Computer {
  // Service pack defaults to none, product type to workstation, and bitness to 64-bit.
  int major, minor, build, sp = 0, product = kWorkstation;
  bool is64 = true;
};

// Only the XP, 2000 and k32Bit7 presets are 32-bit; every other preset takes the 64-bit default.
constexpr Computer kXp{5, 1, 2600, 3, kWorkstation, false};
constexpr Computer kXpRtm{5, 1, 2600, 0, kWorkstation, false};
constexpr Computer k2000{5, 0, 2195, 4, kWorkstation, false};
constexpr Computer k2003{5, 2, 3790, 2, kServer};
constexpr Computer kVista{6, 0, 6002, 2};
constexpr Computer k2008{6, 0, 6002, 2, kServer};
constexpr Computer k7Rtm{6, 1, 7600, 0};
constexpr Computer k7Sp1{6, 1, 7601, 1};
constexpr Computer k7Sp2{6, 1, 7601, 2};
constexpr Computer k7Sp3{6, 1, 7601, 3};
constexpr Computer k7Sp4{6, 1, 7601, 4};
constexpr Computer k2008R2Sp1{6, 1, 7601, 1, kServer};
constexpr Computer k2008R2Sp3{6, 1, 7601, 3, kServer};
constexpr Computer k8{6, 2, 9200};
constexpr Computer k8Sp2{6, 2, 9200, 2};
constexpr Computer k2012{6, 2, 9200, 0, kServer};
constexpr Computer k81{6, 3, 9600};
constexpr Computer k2012R2{6, 3, 9600, 0, kServer};
constexpr Computer k64Ws{6, 4, 9841};
constexpr Computer k64Server{6, 4, 9841, 0, kServer};
constexpr Computer k32Bit7{6, 1, 7601, 1, kWorkstation, false};

// Version 10.0 with a chosen build, as a workstation or as a server. Windows 11 and Server 2019
// and later are reached through the build alone.
Computer Win10(int build) { return {10, 0, build}; }
Computer Server(int build) { return {10, 0, build, 0, kServer}; }

// A plain family code matches every service pack and build of its family, and workstation and
// server families never match each other (7 versus 2008R2). A build code of Windows 10, 11 or the
// servers matches from its table build up to the next table build. For example, 10SP19044 matches
// 19044 only, while 10SP19045, the last Windows 10 entry, runs up to 21999. When a list holds
// several build codes, each code's range extends up to the next code in the list.
TEST(WindowsMatchesList, EveryCodeFamilyServicePackAndBuildRange) {
  struct Case {
    Computer computer;
    const char16_t* list;
    bool matches;
  } cases[] = {
      {k2000, u"2000", true},
      {kXp, u"2000", false},
      {kXp, u"XP", true},
      {kXp, u"XPSP3", true},
      {kXp, u"XPSP2", false},
      {kXp, u"XPORIG", false},
      {kXpRtm, u"XPORIG", true},
      {k2003, u"2003", true},
      {kVista, u"VISTA", true},
      {kVista, u"2008", false},
      {k2008, u"2008", true},
      {k2008, u"2008R2", false},
      {k2008, u"VISTA", false},
      {k2008R2Sp1, u"2008R2", true},
      {k2008R2Sp1, u"2008", false},
      {k2008R2Sp1, u"7", false},
      {k7Sp1, u"7", true},
      {k7Sp1, u"2008R2", false},
      // A service-pack code stands for the later service packs too, unless
      // the list names the next one itself.
      {k7Rtm, u"7SP1", false},
      {k7Sp1, u"7SP1", true},
      {k7Sp2, u"7SP1", true},
      {k7Sp3, u"7SP1", true},
      {k7Sp4, u"7SP1", false},
      {k7Sp3, u"7SP1,7SP2", false},
      {k7Sp2, u"7SP1,7SP2", true},
      {k7Rtm, u"7SP0", true},
      {k2008R2Sp3, u"2008R2SP1", true},
      {k8, u"8", true},
      {k8Sp2, u"8SP0", true},
      {k81, u"8", false},
      {k81, u"81", true},
      {k8, u"81", false},
      {k2012, u"2012", true},
      {k2012, u"2012SP0", true},
      {k2012R2, u"2012", false},
      {k2012R2, u"2012R2SP0", true},
      {k81, u"81SP0", true},
      {k64Ws, u"10", true},
      {k64Ws, u"10SP0", true},
      {k64Server, u"2016", true},
      {k64Server, u"10", false},
      {Win10(19045), u"10", true},
      {Win10(22000), u"10", false},
      {Win10(22000), u"11", true},
      {Win10(19045), u"11", false},
      // Build codes of Windows 10: the first release, one version, a version
      // and everything after it, and a range between two codes.
      {Win10(10240), u"10SP0", true},
      {Win10(10586), u"10SP0", false},
      {Win10(10240), u"10SP10240", true},
      {Win10(10586), u"10SP10240", false},
      {Win10(19043), u"10SP19044", false},
      {Win10(19044), u"10SP19044", true},
      {Win10(19045), u"10SP19044", false},
      {Win10(19044), u"10SP19045", false},
      {Win10(19045), u"10SP19045", true},
      {Win10(21999), u"10SP19045", true},
      {Win10(22000), u"10SP19045", false},
      {Win10(18363), u"10SP19041,10SP19045", false},
      {Win10(19041), u"10SP19041,10SP19045", true},
      {Win10(19042), u"10SP19041,10SP19045", true},
      {Win10(19044), u"10SP19041,10SP19045", true},
      {Win10(20000), u"10SP19041,10SP19045", true},
      {Win10(19043), u"10SP19044,10SP20000", false},
      {Win10(19044), u"10SP19044,10SP20000", true},
      {Win10(19045), u"10SP19044,10SP20000", true},
      {Win10(20001), u"10SP19044,10SP20000", true},
      // A first-release code names that release alone: it bounds no later
      // code, whose range then starts above the table build below it.
      {Win10(10240), u"10SP0,10SP19045", true},
      {Win10(10586), u"10SP0,10SP19045", false},
      {Win10(18362), u"10SP0,10SP19045", false},
      {Win10(19044), u"10SP0,10SP19045", false},
      {Win10(19045), u"10SP0,10SP19045", true},
      {Win10(21000), u"10SP0,10SP19045", true},
      {Win10(18362), u"10SP19045,10SP10240", false},
      {Win10(10240), u"10SP19045,10SP10240", true},
      {Win10(18363), u"10SP0,10SP19041,10SP19045", false},
      {Win10(19041), u"10SP0,10SP19041,10SP19045", true},
      {Win10(19043), u"10SP0,10SP19041,10SP19045", true},
      {Win10(10240), u"10SP0,10SP19041,10SP19045", true},
      {Win10(22000), u"11SP0", true},
      {Win10(22621), u"11SP0", false},
      {Win10(22000), u"11SP22621", false},
      {Win10(22621), u"11SP22621", true},
      {Win10(26100), u"11SP22621", true},
      {Server(14393), u"2016SP0", true},
      {Server(16299), u"2016SP0", false},
      {Server(17134), u"2016SP17134", true},
      {Server(17134), u"2016", true},
      {Server(14393), u"2016SP0,2016SP17134", true},
      {Server(16299), u"2016SP0,2016SP17134", false},
      {Server(17134), u"2016SP0,2016SP17134", true},
      {Server(17763), u"2016", false},
      {Server(17135), u"2019SP0", true},
      {Server(17763), u"2019SP17763", true},
      {Server(18000), u"2019SP0", false},
      {Server(19550), u"2019", true},
      {Server(19551), u"2019", false},
      {Server(19551), u"2022SP0", true},
      {Server(20348), u"2022SP0", true},
      {Server(25398), u"2022SP0", false},
      {Server(20348), u"2022SP25398", false},
      {Server(25398), u"2022SP25398", true},
      {Server(26100), u"2022SP25398", true},
      {Server(20348), u"10,11,2019", false},
      // Bitness, several codes, blanks and letter case.
      {k7Sp1, u"ALL64BIT", true},
      {k7Sp1, u"ALL32BIT", false},
      {k32Bit7, u"ALL32BIT", true},
      {k32Bit7, u"ALL64BIT", false},
      {k7Sp1, u" xp , 7sp1 ", true},
      {k7Sp1, u"XP,VISTA,8", false},
      {k7Sp1, u"", false},
  };
  // Platform 2 makes every case an NT system. spMinor and the service-pack text stay empty, so the
  // match depends only on version, build, service pack, product type and bitness.
  for (const Case& c : cases) {
    Bench b;
    b.windows.os = OsVersion{c.computer.major, c.computer.minor, c.computer.build, 2, c.computer.sp, 0, 0,
                             c.computer.product, u""};
    b.windows.is64BitOs = c.computer.is64;
    IdentifyWindows(b.ctx);
    EXPECT_EQ(WindowsMatchesList(b.ctx, c.list), c.matches)
        << ToUtf8(c.list) << " on " << ToUtf8(b.state.OsName) << " (build " << c.computer.build << ")";
  }
}

// On the 9x platform none of the version codes match, even those of later families, and only the
// bitness code ALL32BIT applies.
TEST(WindowsMatchesList, NoCodeMatchesTheNineXPlatformButAll32Bit) {
  Bench b;
  b.windows.os = OsVersion{4, 10, 2222, 1, 0, 0, 0, 1, u" A "};
  b.windows.is64BitOs = false;
  IdentifyWindows(b.ctx);
  EXPECT_FALSE(WindowsMatchesList(b.ctx, u"2000,XP,2003,VISTA,7,8,81,10,11"));
  EXPECT_TRUE(WindowsMatchesList(b.ctx, u"ALL32BIT"));
}

// A Windows is excluded when it matches the NoInstallOs list or when the processor architecture,
// read from PROCESSOR_ARCHITECTURE or PROCESSOR_ARCHITEW6432, is IA64 in any letter case. This
// holds even when the list is empty. The list is assigned after IdentifyWindows, just before the
// check reads it.
TEST(IsExcludedWindows, TheListOfTheDefinitionAndAnItaniumProcessor) {
  struct Case {
    const char16_t* list;
    const char16_t* variable;
    const char16_t* architecture;
    bool excluded;
  } cases[] = {
      {u"", nullptr, nullptr, false},
      {u"10SP19045", nullptr, nullptr, true},
      {u"7,8", nullptr, nullptr, false},
      {u"", u"PROCESSOR_ARCHITECTURE", u"IA64", true},
      {u"", u"PROCESSOR_ARCHITEW6432", u"ia64", true},
      {u"", u"PROCESSOR_ARCHITECTURE", u"AMD64", false},
  };
  for (const Case& c : cases) {
    Bench b;
    // Without a variable the environment holds no architecture, and only the list can exclude.
    if (c.variable) b.windows.environment[c.variable] = c.architecture;
    IdentifyWindows(b.ctx);
    b.state.NoInstallOs = c.list;
    EXPECT_EQ(IsExcludedWindows(b.ctx), c.excluded) << ToUtf8(c.list);
  }
}

// Both calls return true here, and after each one the state flag and the fake's own switch agree.
TEST(FsRedirection, SwitchedOffAndOnAndRecordedInTheState) {
  Bench b;
  ASSERT_TRUE(DisableFsRedirection(b.ctx));
  EXPECT_TRUE(b.state.FsRedirectionOff);
  EXPECT_TRUE(b.windows.fsRedirectionOff);
  ASSERT_TRUE(RevertFsRedirection(b.ctx));
  EXPECT_FALSE(b.state.FsRedirectionOff);
  EXPECT_FALSE(b.windows.fsRedirectionOff);
}

// A failing disable or a failing revert makes the whole check false. In startup this is the
// failure that ends a 64-bit product's run with code 15.
TEST(FsRedirection, WorksOnlyWhenBothSwitchesWork) {
  struct Case {
    bool disableWorks, revertWorks, works;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    Bench b;
    b.windows.disableRedirectionWorks = c.disableWorks;
    b.windows.revertRedirectionWorks = c.revertWorks;
    EXPECT_EQ(FileSystemRedirectionWorks(b.ctx), c.works);
  }
}

// On NT the shutdown privilege must be enabled before the restart is tried, and a failed privilege
// or a failed restart returns false. The fake counts only restarts that succeed, so the count is 1
// exactly when the result is true.
TEST(RestartWindows, OnlyWithTheShutdownPrivilegeOnNt) {
  struct Case {
    bool nt, privilege, restartWorks, restarted;
  } cases[] = {
      {true, true, true, true},
      {true, false, true, false},
      {true, true, false, false},
      {false, false, true, true},  // no privileges on the 9x platform
  };
  // The state's NT flag is set directly instead of through IdentifyWindows, so only the privilege
  // path differs between the cases.
  for (const Case& c : cases) {
    Bench b;
    b.state.IsNtPlatform = c.nt;
    b.windows.enablePrivilegeWorks = c.privilege;
    b.windows.restartWorks = c.restartWorks;
    EXPECT_EQ(RestartWindows(b.ctx), c.restarted);
    EXPECT_EQ(b.windows.restarts, c.restarted ? 1 : 0);
  }
}

}  // namespace
}  // namespace qel
