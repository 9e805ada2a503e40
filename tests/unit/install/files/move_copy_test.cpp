/*
 * Checks moving and copying against the fake Windows. NameU tries a shell move, falls back to
 * copy-then-delete and takes the copy back when the source cannot go; long paths use MoveFileExW
 * with a permission reset that may be undone. BestFileCopy copies, optionally verifies sizes,
 * counts installed kilobytes, and moves large files above a threshold. The fixture seeds a
 * 3000-byte source and an empty target folder, installs fault hooks with Failing and reads the
 * fake's call log with Called.
 */
#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/file_copy.h"
#include "install/files/file_move.h"
#include "install/files/path_queries.h"

namespace qel {
namespace {

using test::FilesBench;

// 1048576 bytes; thresholds and sizes below are whole or half multiples of it.
constexpr int64_t kMegabyte = 1024 * 1024;

class MoveCopyTest : public ::testing::Test {
 protected:
  // Runs before every test, so each test starts from the same 3000-byte source.
  void SetUp() override {
    w.folders.insert(u"C:\\Src");
    w.folders.insert(u"C:\\Dst");
    bench.AddBytes(source, 3000);
  }
  // Makes the named calls fail with `error`.
  void Failing(std::initializer_list<std::string_view> calls, uint32_t error = 5) {
    // The names are copied into a vector because an initializer list's array does not outlive this
    // call, while the hook that captures them does.
    std::vector<std::string_view> names(calls);
    // The path is ignored: a named call fails everywhere. Each call to Failing replaces the hook,
    // so earlier faults do not accumulate.
    w.fileFault = [names, error](std::string_view call, const ustring&) {
      return std::find(names.begin(), names.end(), call) != names.end() ? error : 0u;
    };
  }
  // Matching the name plus a space keeps a call name from matching a longer name that merely
  // starts with it.
  bool Called(const std::string& call) const {
    return std::any_of(w.fileCalls.begin(), w.fileCalls.end(),
                       [&](const std::string& c) { return c.starts_with(call + " "); });
  }

  // Declared before bench, and used by SetUp as the file to seed.
  const ustring source = u"C:\\Src\\big.bin", target = u"C:\\Dst\\big.bin";
  FilesBench bench;
  SetupState& s = bench.state;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(MoveCopyTest, NameUOntoAnExistingTargetKeepsBoth) {
  // An existing target of 7 bytes: the move is refused and both files keep their sizes.
  bench.AddBytes(target, 7);
  EXPECT_EQ(FilesBench::ErrorOf([&] { NameU(ctx, source, target); }), kErrFileAlreadyExists);
  EXPECT_EQ(w.files[source].size(), 3000u);
  EXPECT_EQ(w.files[target].size(), 7u);
  EXPECT_EQ(FilesBench::ErrorOf([&] { NameU(ctx, u"C:\\Src\\none", target); }), kErrFileNotFound);
}

TEST_F(MoveCopyTest, NameUMovesFilesAndFoldersThroughTheShell) {
  MoveOutcome moved = NameU(ctx, source, target);
  EXPECT_TRUE(moved.moved);
  EXPECT_EQ(moved.method, u"SHFileOperationW");
  EXPECT_EQ(moved.error, 0u);
  EXPECT_TRUE(Called("ShellMove"));
  EXPECT_FALSE(w.FileExists(source));
  EXPECT_TRUE(w.FileExists(target));
  // A whole folder moves too, given with trailing backslashes to a folder that did not exist,
  // taking its file along.
  EXPECT_TRUE(NameU(ctx, u"C:\\Dst\\", u"C:\\Moved\\").moved);
  EXPECT_TRUE(w.FileExists(u"C:\\Moved\\big.bin"));
}

TEST_F(MoveCopyTest, NameUFallsBackToCopyThenDelete) {
  // The shell move fails with 1026, and the copy-then-delete path then succeeds.
  Failing({"ShellMove"}, 1026);
  MoveOutcome moved = NameU(ctx, source, target);
  EXPECT_TRUE(moved.moved);
  EXPECT_EQ(moved.method, u"CopyFileW/DeleteFileW") << "the way it was moved in the end";
  EXPECT_TRUE(Called("CopyNewFile"));
  EXPECT_FALSE(w.FileExists(source));
  EXPECT_TRUE(w.FileExists(target));
}

TEST_F(MoveCopyTest, NameUTakesTheCopyBackWhenTheSourceStays) {
  s.LongPathMode = false;
  // The shell move fails, then the source refuses deletion with 5, so the copy is removed again
  // and the error maps to permission denied.
  w.fileFault = [](std::string_view call, const ustring& path) {
    if (call == "ShellMove") return 120u;
    return call == "DeleteFile" && path == u"C:\\Src\\big.bin" ? 5u : 0u;
  };
  EXPECT_EQ(FilesBench::ErrorOf([&] { NameU(ctx, source, target); }), kErrPermissionDenied);
  EXPECT_TRUE(w.FileExists(source));
  EXPECT_FALSE(w.FileExists(target));
}

TEST_F(MoveCopyTest, NameUOfLongPathsUsesMoveFileExAndResetsPermissions) {
  // A 260-character folder name puts the target past the classic 260-character path limit.
  ustring deep = u"C:\\Dst\\" + ustring(260, u'd');
  w.folders.insert(deep);
  s.LongPathInstall = true;
  EXPECT_EQ(NameU(ctx, source, deep + u"\\big.bin").method, u"MoveFileExW");
  EXPECT_TRUE(w.permissionsReset.count(deep + u"\\big.bin"));
  EXPECT_TRUE(w.enabledPrivileges.count(u"SeRestorePrivilege"));
  EXPECT_FALSE(Called("ShellMove"));

  // Permissions that cannot be reset undo the move; copy-then-delete follows.
  Failing({"ResetPermissions"});
  // The failed reset undoes the MoveFileExW move; copy-then-delete then succeeds, so the reported
  // error is 0.
  MoveOutcome copied = NameU(ctx, deep + u"\\big.bin", source);
  EXPECT_TRUE(copied.moved);
  EXPECT_EQ(copied.method, u"CopyFileW/DeleteFileW");
  EXPECT_EQ(copied.error, 0u);
  EXPECT_TRUE(w.FileExists(source));

  // Both MoveFile and CopyNewFile fail with 1117, and the description names the last method tried
  // with that code.
  Failing({"MoveFile", "CopyNewFile"}, 1117);
  ustring description;
  EXPECT_EQ(FilesBench::ErrorOf([&] { NameU(ctx, source, deep + u"\\big.bin"); }, &description),
            kErrPrimitiveFailure);
  EXPECT_EQ(description, u"CopyFileW/DeleteFileW move error 1117");
}

TEST_F(MoveCopyTest, UniMoveFileUndoesAFailedPermissionReset) {
  // With the last argument true, the failed reset (1307) undoes the move and the source is back.
  Failing({"ResetPermissions"}, 1307);
  MoveOutcome undone = UniMoveFile(ctx, source, target, true, true, true);
  EXPECT_FALSE(undone.moved);
  EXPECT_TRUE(w.FileExists(source));
  EXPECT_EQ(undone.method, u"MoveFileExW");
  EXPECT_EQ(undone.error, 1307u);
  // With the last argument false, the move stands, yet the failed reset's 1307 is still reported.
  MoveOutcome kept = UniMoveFile(ctx, source, target, true, true, false);
  EXPECT_TRUE(kept.moved) << "without undo the move stands";
  EXPECT_EQ(kept.error, 1307u) << "and the failed reset is still told";
  EXPECT_TRUE(w.FileExists(target));
  // A target held elsewhere blocks the move back, with the sharing error, 32.
  w.heldElsewhere.insert(target);
  MoveOutcome held = UniMoveFile(ctx, target, source);
  EXPECT_FALSE(held.moved);
  EXPECT_EQ(held.error, 32u);
}

TEST_F(MoveCopyTest, BestFileCopyCopiesVerifiesAndCounts) {
  // Fields in order: source, target, verify, attribute clearing, attributes to set (other tests
  // pass 1), move threshold (0 here, so no move).
  CopyRequest r{source, target, true, false, -1, 0};
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_TRUE(w.FileExists(source));
  EXPECT_EQ(w.files[target].size(), 3000u);
  // 3000 bytes count as 3000 / 1024, about 2.93 kilobytes.
  EXPECT_DOUBLE_EQ(s.InstalledKilobytes, 3000.0 / 1024);
  EXPECT_EQ(s.LogBuffer, u"");
  r.verify = false;
  BestFileCopy(ctx, r);
  EXPECT_DOUBLE_EQ(s.InstalledKilobytes, 3000.0 / 1024) << "only verified copies count";
}

TEST_F(MoveCopyTest, BestFileCopyMovesLargeFiles) {
  bench.AddBytes(source, 40 * kMegabyte);
  // A 40 MB file against a 30 MB threshold is moved, and 40 × 1024 kilobytes are counted.
  CopyRequest r{source, target, true, false, -1, 30 * kMegabyte};
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_FALSE(w.FileExists(source));
  EXPECT_TRUE(bench.Logged(" - File is > 30MB; Move performed instead and it succeeded.\r\n"));
  EXPECT_DOUBLE_EQ(s.InstalledKilobytes, 40.0 * 1024);

  // Below the threshold: a copy and no log line.
  bench.AddBytes(source, 20 * kMegabyte);
  // The log is cleared so the check below sees only this copy's lines.
  s.LogBuffer.clear();
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_TRUE(w.FileExists(source));
  EXPECT_EQ(s.LogBuffer, u"");
}

TEST_F(MoveCopyTest, BestFileCopyFallsBackFromMoveToCopy) {
  // 1.5 MB against a 1 MB threshold tries a move, which the 1-byte target refuses, so a copy
  // follows.
  bench.AddBytes(source, 3 * kMegabyte / 2);
  bench.AddBytes(target, 1);  // the move refuses an existing target
  CopyRequest r{source, target, true, false, -1, kMegabyte};
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_TRUE(w.FileExists(source));
  EXPECT_EQ(w.files[target].size(), size_t(3 * kMegabyte / 2));
  EXPECT_TRUE(bench.Logged(" - File is > 1MB; Move attempt performed instead but it failed, so trying copy."));

  // Threshold 1 always tries the move, silently.
  s.LogBuffer.clear();
  // A threshold of 1 moves every file bigger than one byte, and logs nothing.
  r.moveThreshold = 1;
  w.files.erase(target);
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_FALSE(w.FileExists(source));
  EXPECT_EQ(s.LogBuffer, u"");
}

TEST_F(MoveCopyTest, BestFileCopyFallsBackFromApiCopyToPlainCopy) {
  // The API copy fails, a plain copy takes over with the same content, and the fifth field's 1 is
  // written as the target's attributes.
  Failing({"CopyFile"});
  CopyRequest r{source, target, true, false, 1, 0};
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_EQ(w.files[target], w.files[source]);
  EXPECT_TRUE(bench.Logged(" - Warning: File failed to be copied with API.\r\n"));
  EXPECT_TRUE(bench.Logged(" - File attributes set on C:\\Dst\\big.bin is 1\r\n"));
  EXPECT_EQ(w.attributes[target], kAttributeReadOnly);
  EXPECT_TRUE(r.verify);
}

TEST_F(MoveCopyTest, BestFileCopyReportsAPlainCopyThatFailed) {
  // No target came about: failure, and nothing to verify.
  Failing({"CopyFile", "OpenFile"});
  CopyRequest r{source, target, true, false, -1, 0};
  EXPECT_FALSE(BestFileCopy(ctx, r));
  EXPECT_FALSE(r.verify);
  EXPECT_DOUBLE_EQ(s.InstalledKilobytes, 0);

  // A target that stops half way: failure, and the sizes differ.
  Failing({"CopyFile", "Write"}, 112);
  r.verify = true;
  s.LogBuffer.clear();
  EXPECT_EQ(FilesBench::ErrorOf([&] { BestFileCopy(ctx, r); }), kErrPrimitiveFailure);
  EXPECT_TRUE(bench.Logged(" - Warning: File possibly was failed to be copied.\r\n"));
  EXPECT_TRUE(w.openFiles.empty());
}

TEST_F(MoveCopyTest, BestFileCopyClearsAttributesAndVerifiesSizes) {
  // The fourth field true clears the copied read-only bit on the target.
  CopyRequest r{source, target, true, true, -1, 0};
  w.attributes[source] = kAttributeReadOnly;
  EXPECT_TRUE(BestFileCopy(ctx, r));
  EXPECT_EQ(w.attributes[target], kAttributeNormal) << "read-only bit cleared";

  // The target comes out short (something else wrote to it meanwhile).
  w.fileFault = [&](std::string_view call, const ustring& path) -> uint32_t {
    // Querying the target's facts cuts it to 10 bytes, as if another writer changed it, so the
    // sizes no longer match.
    if (call == "GetFacts" && path == target) w.files[target].resize(10);
    return 0;
  };
  ustring description;
  double before = s.InstalledKilobytes;
  EXPECT_EQ(FilesBench::ErrorOf([&] { BestFileCopy(ctx, r); }, &description), kErrPrimitiveFailure);
  EXPECT_EQ(description, u"FileCopy source and target bytes do not match or could not be verified to match.");
  // The target's 10 bytes are counted, 10 / 1024 kilobytes, even though the call throws.
  EXPECT_DOUBLE_EQ(s.InstalledKilobytes - before, 10.0 / 1024) << "counted also when failing";
}

}  // namespace
}  // namespace qel
