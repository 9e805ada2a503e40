/*
 * Writes the run's journal to a file of its own. BeginJournal claims the installation mutex and
 * takes the first journal folder that can be used. It creates a randomly named file there and
 * attaches a JournalFile sink that writes the header, then records Began (and OwnFolder when one
 * is set) and flushes. Each later record is framed by EncodeRecord; a durable one is flushed, and
 * a failed write or flush throws. CommitJournal records Committed durably; CloseJournal detaches
 * the sink, whose destructor closes the file and deletes it unless kept, and releases the mutex.
 */
#include "journal/journal_file.h"

#include <stdexcept>

#include "core/log_writer.h"
#include "core/own_folders.h"
#include "journal/journal_format.h"

namespace qel {

namespace {

constexpr int kCommonAppData = 0x23, kLocalAppData = 0x1C;
constexpr int kNameAttempts = 8;
constexpr uint32_t kReadChunk = 1u << 20;

// An empty variable gives 0, which written_ never equals because it is incremented before each
// comparison.
int64_t HookNumber(SystemInfo& system, const char16_t* variable) {
  ustring text = Trim(system.GetEnvironmentVariable(variable));
  return text.empty() ? 0 : int64_t(ReadLeadingNumber(text));
}

class JournalFile final : public JournalSink {
 public:
  JournalFile(SetupContext& ctx, FileHandle file, ustring path)
      : ctx_(ctx), file_(file), path_(std::move(path)),
        crashAfter_(HookNumber(ctx.os.system, kCrashAfterRecordVariable)),
        crashIn_(HookNumber(ctx.os.system, kCrashInRecordVariable)) {}
  ~JournalFile() override {
    ctx_.os.files.Close(file_);
    if (!keep_) ctx_.os.files.DeleteFile(path_);
  }

  void KeepForNextRun() override { keep_ = true; }

  void Append(const Change& change, bool durable) override {
    JournalBytes frame = EncodeRecord(change);
    ++written_;
    // With the hook at N, only half of the N-th frame reaches the file before the process ends,
    // leaving a torn frame for DecodeJournal to drop.
    if (written_ == crashIn_) {
      Write(frame.data(), uint32_t(frame.size() / 2));
      ctx_.os.system.EndAbruptly(kCrashExitCode);
    }
    Write(frame.data(), uint32_t(frame.size()));
    if (durable) Flush();
    // This hook fires only after the whole frame is written, and flushed when durable.
    if (written_ == crashAfter_) ctx_.os.system.EndAbruptly(kCrashExitCode);
  }

  void Flush() override {
    if (!ctx_.os.files.Flush(file_)) Fail(u"flushed");
  }

  void WriteHeader() {
    JournalBytes header = JournalHeader();
    Write(header.data(), uint32_t(header.size()));
  }

 private:
  static constexpr uint32_t kCrashExitCode = 0xDEAD;

  void Write(const uint8_t* bytes, uint32_t count) {
    uint32_t done = 0;
    // A short write fails too, since a partial frame would be read back as torn.
    if (!ctx_.os.files.WriteTo(file_, bytes, count, done) || done != count) Fail(u"written");
  }
  // Without its record on the disk a change must not be made: the run is
  // taken back.
  [[noreturn]] void Fail(const char16_t* what) {
    ustring reason = ctx_.os.system.ErrorText(ctx_.os.system.LastError());
    throw std::runtime_error(ToUtf8(u"The installation journal " + path_ + u" could not be " + what +
                                    (reason.empty() ? u"" : u": " + reason)));
  }

  SetupContext& ctx_;
  FileHandle file_;
  ustring path_;
  int64_t written_ = 0, crashAfter_, crashIn_;
  bool keep_ = false;
};

// A machine folder is used only when MakeAdminsOnlyFolder succeeds; a user folder may already
// exist or be created.
std::optional<ustring> PrepareFolder(SetupContext& ctx, const JournalFolder& folder) {
  FileSystem& files = ctx.os.files;
  if (folder.machine) {
    if (files.MakeAdminsOnlyFolder(folder.path)) return folder.path;
    return std::nullopt;
  }
  if (files.FolderExists(folder.path) || files.CreateFolder(folder.path)) return folder.path;
  return std::nullopt;
}

// The log is made by the driver's first step: what the journal's start has
// to say goes into the log's header.
void Note(SetupContext& ctx, const ustring& line) { ctx.state.StartupNotes.push_back(line); }

void LogNoJournal(SetupContext& ctx, const ustring& why) {
  Note(ctx, u"WARNING: The installation journal could not be made (" + why +
                u"): should Setup be ended before the installation is complete, the next Setup cannot take it back");
}

}  // namespace

std::vector<JournalFolder> JournalFolders(SetupContext& ctx) {
  std::vector<JournalFolder> folders;
  auto add = [&](int csidl, bool machine) {
    ustring base = RemoveTrailingBackslash(Trim(ctx.os.system.GetSpecialFolder(csidl)));
    if (!base.empty()) folders.push_back({base + u"\\" + kJournalFolderName, machine});
  };
  // The machine folder comes first when the token is an administrator's, so OwnJournalFolder
  // prefers it; an empty special-folder path adds no entry.
  if (ctx.os.accounts.ProcessTokenIsAdministrator()) add(kCommonAppData, true);
  add(kLocalAppData, false);
  return folders;
}

std::optional<ustring> OwnJournalFolder(SetupContext& ctx) {
  std::vector<JournalFolder> folders = JournalFolders(ctx);
  return folders.empty() ? std::nullopt : PrepareFolder(ctx, folders.front());
}

JournalStart BeginJournal(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.Journal.Clear();
  if (!ctx.os.processes.ClaimNamedMutex(kInstallationMutex)) {
    // A failed claim with error 183 is taken as another Setup holding the mutex; any other failure
    // is only noted and the run goes on.
    if (ctx.os.system.LastError() == 183) return JournalStart::AnotherInstallation;
    Note(ctx, u"WARNING: Could not claim the installation for this Setup (error " +
                  ToText(int64_t(ctx.os.system.LastError())) + u")");
  }
  // The folder list is read again here only to word the warning.
  std::vector<JournalFolder> folders = JournalFolders(ctx);
  std::optional<ustring> folder = OwnJournalFolder(ctx);
  if (!folder) {
    LogNoJournal(ctx, folders.empty() ? u"no application data folder"
                                      : u"its folder " + folders.front().path + u" cannot be used");
    return JournalStart::InMemory;
  }
  // Up to kNameAttempts random names are tried; a name whose file cannot be created is skipped.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    ustring path = *folder + u"\\" + RandomHexName() + kJournalExtension;
    FileHandle file = ctx.os.files.CreateJournal(path);
    if (!file) continue;
    auto sink = std::make_unique<JournalFile>(ctx, file, path);
    sink->WriteHeader();
    s.Journal.Attach(std::move(sink));
    s.JournalPath = path;
    Note(ctx, u"Installation journal: " + path);
    Change began{ChangeKind::Began, s.ProgramFolder};
    began.text = s.ProgramName + s.ProgramVersion;
    s.Journal.Record(std::move(began));
    if (!s.CleanupFolderAtExit.empty()) s.Journal.Record({ChangeKind::OwnFolder, s.CleanupFolderAtExit});
    // The opening records are on disk before Started is returned.
    s.Journal.Flush();
    return JournalStart::Started;
  }
  LogNoJournal(ctx, u"no file could be made in " + *folder);
  return JournalStart::InMemory;
}

void CommitJournal(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // An in-memory journal gets no Committed record, but the mutex is released either way.
  if (s.Journal.OnDisk()) {
    s.Journal.Record({ChangeKind::Committed, u""}, Durability::Durable);
    WriteLogLine(ctx, u" - Installation journal committed and removed");
  }
  CloseJournal(ctx);
}

void CloseJournal(SetupContext& ctx, bool keepFile) {
  SetupState& s = ctx.state;
  std::unique_ptr<JournalSink> sink = s.Journal.Detach();
  if (sink && keepFile) sink->KeepForNextRun();
  sink.reset();  // the file is closed (and deleted) with its sink
  s.JournalPath.clear();
  ctx.os.processes.ReleaseNamedMutex(kInstallationMutex);
}

// Reads from the start in 1 MiB chunks until a read returns nothing; a failed seek or read gives
// nullopt, never a partial result.
std::optional<std::vector<uint8_t>> ReadJournalBytes(SetupContext& ctx, FileHandle file) {
  std::vector<uint8_t> bytes;
  if (!ctx.os.files.Seek(file, 0, SeekOrigin::Begin)) return std::nullopt;
  std::vector<uint8_t> chunk(kReadChunk);
  for (;;) {
    uint32_t done = 0;
    if (!ctx.os.files.ReadFrom(file, chunk.data(), kReadChunk, done)) return std::nullopt;
    if (done == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + done);
  }
}

}  // namespace qel
