/*
 * Tests for the write-access probe, the header-based machine type reader and the message box
 * wrapper. Depending on mode, TestWriteAccess writes a probe folder 1928283Test, a probe file
 * kdjkfjpop76.dat, or both. It then removes them and any folders it had to make, so the fake file
 * system and the journal's record of made folders stay as they were. GetExeMachineType reads the
 * machine value from the file header. MsgBoxU settles owner, style and caption before the box is
 * shown.
 */
#include "install/files/write_access.h"

#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/executable_type.h"
#include "install/files/message_box.h"

namespace qel {
namespace {

class WriteAccessTest : public ::testing::Test {
 protected:
  // True when any recorded CreateFolder or OpenFile call names the given text; this is how the
  // tests see which probe ran.
  bool Created(const std::string& what) const {
    return std::any_of(w.fileCalls.begin(), w.fileCalls.end(), [&](const std::string& call) {
      return (call.starts_with("CreateFolder ") || call.starts_with("OpenFile ")) &&
             call.find(what) != std::string::npos;
    });
  }

  test::FilesBench bench;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

// Mode 1 probes with the folder, 2 with the file, 3 with both and 0 with the file, but at a drive
// root mode 3 makes only the folder probe. The files and folders copied before each row must match
// afterwards, and no handle may stay open.
TEST_F(WriteAccessTest, ModesProbeAndLeaveNothingBehind) {
  struct Case {
    ustring folder;
    int mode;
    bool folderProbe, fileProbe;
  } cases[] = {
      {u"C:\\Dist", 1, true, false}, {u"C:\\Dist", 2, false, true}, {u"C:\\Dist\\", 3, true, true},
      // The account checks ask with 0: a real write test all the same.
      {u"C:\\Dist", 0, false, true},
      {u"C:\\", 3, true, false},  // a drive root: folder test only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder) + " mode " + std::to_string(c.mode));
    auto files = w.files;
    auto folders = w.folders;
    w.fileCalls.clear();
    EXPECT_TRUE(TestWriteAccess(ctx, c.folder, c.mode));
    EXPECT_EQ(Created("1928283Test"), c.folderProbe);
    EXPECT_EQ(Created("kdjkfjpop76.dat"), c.fileProbe);
    EXPECT_EQ(w.files, files);
    EXPECT_EQ(w.folders, folders);
    EXPECT_TRUE(w.openFiles.empty());
  }
}

// A read-only folder fails every mode, and so does a missing path below it.
TEST_F(WriteAccessTest, ReadOnlyFoldersAreNotWritable) {
  w.readOnlyFolders.insert(u"C:\\Dist");
  for (int mode : {0, 1, 2, 3}) EXPECT_FALSE(TestWriteAccess(ctx, u"C:\\Dist", mode)) << mode;
  EXPECT_FALSE(TestWriteAccess(ctx, u"C:\\Dist\\New\\Deeper", 0));
}

// For a missing path, the file probe is written in C:\Dist\New, the first missing level, and that
// folder no longer exists afterwards.
TEST_F(WriteAccessTest, AMissingFolderIsTriedAndRemoved) {
  EXPECT_TRUE(TestWriteAccess(ctx, u"C:\\Dist\\New\\Deeper", 3));
  EXPECT_TRUE(Created("C:\\Dist\\New\\kdjkfjpop76.dat"));
  EXPECT_FALSE(w.FolderExists(u"C:\\Dist\\New"));
}

// The probe removes what it made, so the run's record of made folders (read
// by the reversal and the uninstall data) must not change.
TEST_F(WriteAccessTest, ProbesLeaveTheRecordOfMadeFoldersAlone) {
  struct Case {
    const char* label;
    ustring folder;
    bool writable;
  } cases[] = {
      {"existing folder", u"C:\\Dist", true},
      {"missing folder", u"C:\\Dist\\New\\Deeper", true},
      {"missing folder that cannot be made", u"C:\\Locked\\New", false},
  };
  w.folders.insert(u"C:\\Locked");
  w.readOnlyFolders.insert(u"C:\\Locked");
  SetupState& s = bench.state;
  // The record holds two folders from an earlier step. Each probe, whether it succeeds or not,
  // must leave the record equal.
  s.Journal.RecordCreatedFolders({u"C:\\Program Files\\App", u"C:\\Program Files\\App\\Data"});
  const auto record = s.Journal.CreatedFolders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TestWriteAccess(ctx, c.folder, 3), c.writable);
    EXPECT_EQ(s.Journal.CreatedFolders(), record);
  }
  EXPECT_FALSE(w.FolderExists(u"C:\\Dist\\New"));
}

// A probe file and probe folder left by an earlier run are removed as well, and the probe still
// succeeds.
TEST_F(WriteAccessTest, LeftoversOfAnEarlierProbeGo) {
  w.AddFile(u"C:\\Dist\\kdjkfjpop76.dat", "H\r\n");
  w.folders.insert(u"C:\\Dist\\1928283Test");
  EXPECT_TRUE(TestWriteAccess(ctx, u"C:\\Dist", 3));
  EXPECT_FALSE(w.FileExists(u"C:\\Dist\\kdjkfjpop76.dat"));
  EXPECT_FALSE(w.FolderExists(u"C:\\Dist\\1928283Test"));
}

// The image lambda stores the header offset as four little-endian bytes at 60, and writes the
// machine at offset+4 only when it fits. Only the x64, x86 and Itanium rows get names. Any other
// machine gives Unknown, as do a 500-byte file, a header offset past the first 1000 bytes, a file
// without MZ and a missing file. The file must be closed each time.
TEST(ExecutableTypeTest, MachineFromTheHeader) {
  auto image = [](uint16_t machine, size_t size, uint32_t header = 0x80) {
    std::vector<uint8_t> bytes(size, 0);
    bytes[0] = 'M', bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[60 + i] = uint8_t(header >> (8 * i));
    if (header + 6 <= size) bytes[header + 4] = uint8_t(machine), bytes[header + 5] = uint8_t(machine >> 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ustring expected;
  } cases[] = {
      {"x64", image(0x8664, 4096), u"AMD64"},
      {"x86", image(0x014C, 1000), u"x86"},
      {"Itanium", image(0x0200, 2000), u"IA64"},
      {"ARM64", image(0xAA64, 2000), u"Unknown"},
      {"500 bytes", image(0x8664, 500), u"Unknown"},
      {"header beyond the first 1000 bytes", image(0x8664, 4096, 2000), u"Unknown"},
      {"no MZ", std::vector<uint8_t>(2000, 'x'), u"Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FilesBench bench;
    bench.windows.files[u"C:\\Dist\\a.exe"] = c.bytes;
    EXPECT_EQ(GetExeMachineType(bench.ctx, u"C:\\Dist\\a.exe"), c.expected);
    EXPECT_TRUE(bench.windows.openFiles.empty());
  }
  test::FilesBench bench;
  EXPECT_EQ(GetExeMachineType(bench.ctx, u"C:\\Dist\\missing.exe"), u"Unknown");
}

// An empty caption becomes ApplicationTitle. With kModalToOwner, a zero owner takes the active
// window. kTaskModal adds 0x2000 to the style. kTaskModalWithoutOwner does so only when there is
// no active window, and otherwise lets the active window own the box. A negative style passes
// through as its 32-bit value, and an icon resource turns 0x34 into 0x84.
TEST(MessageBoxTest, OwnerModalityCaptionAndIcon) {
  struct Case {
    int32_t style;
    ustring caption, icon;
    uintptr_t owner, active;
    int modality;
    uint32_t expectedStyle;
    uintptr_t expectedOwner;
    ustring expectedCaption;
  } cases[] = {
      {0x30, u"Title", u"", 7, 9, kModalToOwner, 0x30, 7, u"Title"},
      {0x30, u"", u"", 0, 9, kModalToOwner, 0x30, 9, u"Tool Box Setup"},
      {0x04, u"", u"", 0, 0, kTaskModal, 0x2004, 0, u"Tool Box Setup"},
      {0x04, u"", u"", 0, 0, kTaskModalWithoutOwner, 0x2004, 0, u"Tool Box Setup"},
      {0x04, u"", u"", 0, 5, kTaskModalWithoutOwner, 0x04, 5, u"Tool Box Setup"},
      {-4097, u"x", u"", 0, 0, kTaskModal, uint32_t(-4097), 0, u"x"},
      {0x34, u"x", u"APPICON", 3, 0, kModalToOwner, 0x84, 3, u"x"},
  };
  for (const Case& c : cases) {
    test::FilesBench bench;
    bench.state.ApplicationTitle = u"Tool Box Setup";
    bench.windows.activeWindow = c.active;
    bench.windows.messageBoxAnswer = 6;
    // The fake's answer 6 must come back unchanged, and each call must show exactly one box.
    EXPECT_EQ(MsgBoxU(bench.ctx, u"text", c.style, c.caption, c.icon, c.owner, c.modality), 6);
    ASSERT_EQ(bench.windows.shownBoxes.size(), 1u);
    const auto& box = bench.windows.shownBoxes[0];
    EXPECT_EQ(box.style, c.expectedStyle) << c.style;
    EXPECT_EQ(box.owner, c.expectedOwner);
    EXPECT_EQ(box.caption, c.expectedCaption);
    EXPECT_EQ(box.iconResource, c.icon);
  }
}

}  // namespace
}  // namespace qel
