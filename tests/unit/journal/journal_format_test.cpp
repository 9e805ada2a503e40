/*
 * Checks that journal records survive being written and read back, and how reading treats damaged
 * bytes. A journal is JournalHeader() followed by one EncodeRecord frame per change, and
 * DecodeJournal turns those bytes back into records. It also reports whether a header was found
 * and whether the tail was torn. Reading keeps every whole record before the first frame that
 * fails and drops that frame and all after it. The last test covers InstallJournal, where outcome
 * records fold into the changes they name by index.
 */
#include "journal/journal_format.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// One record of each kind, with every field set away from its default somewhere. The text has
// accents and a character beyond 16 bits, and refersTo is 70000, above 65535.
std::vector<Change> SampleRecords() {
  Change replaced{ChangeKind::ReplacedFile, u"C:\\Windows\\system32\\lib.dll"};
  replaced.backupPath = u"C:\\P\\SystemFileBackups\\1\\lib.dll";
  replaced.marked = replaced.is64Bit = replaced.register_ = replaced.wasRegistered = true;
  replaced.forUninstall = false;
  Change registry{ChangeKind::RegistryUndo, u""};
  registry.text = u"SETKEYVALUE:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Name<TO>\u00e9t\u00e9 \U0001F600";
  Change point{ChangeKind::RestorePoint, u""};
  point.number = -5;
  Change listed{ChangeKind::Listed, u""};
  listed.refersTo = 70000;
  Change patched{ChangeKind::PatchedUninstallFile, u"C:\\P\\QELun.dat"};
  patched.backupPath = u"C:\\Temp\\QELTF1-0123456789abcdef\\unedited-QELun.dat";
  patched.text = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  patched.number = 0x23;
  Change kept{ChangeKind::InstalledFile, u"C:\\Shared\\a.dll"};
  kept.wasThere = true;
  Change permissions{ChangeKind::PermissionsChanged, u"\"HKCU\\Software\\Box\""};
  permissions.backupPath = u"C:\\P\\UninstData\\qelaclrest1.dat";
  permissions.text = u"reg32|O:BAD:PAI(A;CI;KA;;;BA)|HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\Box\r\n";
  permissions.marked = true;
  Change right{ChangeKind::AccountRightChanged, u"S-1-5-32-545"};
  right.text = u"SeBatchLogonRight";
  right.number = 1;
  Change atRestart{ChangeKind::RestartOperation, u"C:\\P\\tool.exe"};
  atRestart.backupPath = u"C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing\\1\\qelprocren1.dat";
  atRestart.text = u"C:\\P\\tool.exe";
  return {{ChangeKind::Began, u"C:\\P"}, replaced, registry, point, listed, patched, kept, permissions, right,
          atRestart};
}

// The bytes of a journal file holding these records in order.
JournalBytes Encoded(const std::vector<Change>& records) {
  JournalBytes bytes = JournalHeader();
  for (const Change& c : records) {
    JournalBytes frame = EncodeRecord(c);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

void ExpectSame(const Change& a, const Change& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.backupPath, b.backupPath);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.refersTo, b.refersTo);
  // Flags are compared as one vector, so a failure shows all six at once.
  EXPECT_EQ(std::vector<bool>({a.marked, a.is64Bit, a.register_, a.forUninstall, a.wasThere, a.wasRegistered}),
            std::vector<bool>({b.marked, b.is64Bit, b.register_, b.forUninstall, b.wasThere, b.wasRegistered}));
}

TEST(JournalFormat, RecordsComeBackWithEveryField) {
  std::vector<Change> records = SampleRecords();
  DecodedJournal decoded = DecodeJournal(Encoded(records));
  ASSERT_TRUE(decoded.header);
  EXPECT_FALSE(decoded.torn);
  ASSERT_EQ(decoded.records.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) ExpectSame(decoded.records[i], records[i]);
}

// A run that dies in the middle of a write leaves part of its last frame:
// wherever the cut falls, the whole records before it stand and the rest
// is ignored.
TEST(JournalFormat, ATornLastRecordIsIgnoredWhereverTheCutFalls) {
  std::vector<Change> records = SampleRecords();
  JournalBytes whole = Encoded(records);
  // Cutting 1 up to lastFrame-1 bytes leaves every partial length of the last frame.
  const size_t lastFrame = EncodeRecord(records.back()).size();
  for (size_t cut = 1; cut < lastFrame; ++cut) {
    SCOPED_TRACE(cut);
    JournalBytes bytes(whole.begin(), whole.end() - ptrdiff_t(cut));
    DecodedJournal decoded = DecodeJournal(bytes);
    EXPECT_TRUE(decoded.torn);
    EXPECT_EQ(decoded.records.size(), records.size() - 1);
  }
}

// A changed byte fails the checksum of its record: the records before it
// stand, it and those after are not trusted.
TEST(JournalFormat, ADamagedRecordEndsTheJournalThere) {
  std::vector<Change> records = SampleRecords();
  JournalBytes bytes = Encoded(records);
  // The offset where the third record begins. Flipping one bit 12 bytes into it must leave exactly
  // the two records before it.
  size_t third = JournalHeader().size() + EncodeRecord(records[0]).size() + EncodeRecord(records[1]).size();
  bytes[third + 12] ^= 0x40;
  DecodedJournal decoded = DecodeJournal(bytes);
  EXPECT_TRUE(decoded.torn);
  EXPECT_EQ(decoded.records.size(), 2u);
}

TEST(JournalFormat, AFileWithoutTheHeaderIsNoJournal) {
  // Empty bytes and a changed first byte both lack the header, while a bare header reads as a
  // journal with no records.
  EXPECT_FALSE(DecodeJournal({}).header);
  JournalBytes other = Encoded(SampleRecords());
  other[0] = 'X';
  EXPECT_FALSE(DecodeJournal(other).header);
  EXPECT_TRUE(DecodeJournal(JournalHeader()).records.empty());
}

TEST(JournalFormat, Crc32OfTheStandardCheckString) {
  const char* check = "123456789";
  // 0xCBF43926 is the well-known CRC-32 check value for this string.
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

// The outcomes fold into the changes they speak of; facts of the run are
// no changes.
TEST(JournalViews, OutcomesFoldIntoTheirChanges) {
  InstallJournal journal;
  journal.Record({ChangeKind::Began, u"C:\\P"});
  Change shared{ChangeKind::InstalledFile, u"C:\\Shared\\a.dll"};
  shared.forUninstall = false;
  // Record returns the index that RecordListed and RecordAbandoned use to name this change.
  size_t counted = journal.Record(shared);
  size_t failed = journal.Record({ChangeKind::InstalledFile, u"C:\\P\\missing.txt"});
  journal.Record({ChangeKind::InstalledFile, u"C:\\P\\b.txt"});
  journal.RecordListed(counted);
  journal.RecordAbandoned(failed);
  // The abandoned missing.txt drops out, and shared stays although forUninstall is false. Began
  // and the two outcomes are not changes, which leaves 2.
  EXPECT_EQ(journal.InstalledFiles(), (std::vector<ustring>{u"C:\\Shared\\a.dll", u"C:\\P\\b.txt"}));
  EXPECT_EQ(journal.Effective().size(), 2u);
}

}  // namespace
}  // namespace qel
