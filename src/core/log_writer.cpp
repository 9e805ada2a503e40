#include "core/log_writer.h"

#include "core/text_codec.h"

namespace qel {

namespace {

constexpr size_t kFlushThreshold = 16 * 1024;

void AppendLine(SetupContext& ctx, const ustring& line) {
  if (!ctx.state.LogOpen) return;
  ctx.state.LogBuffer += line;
  ctx.state.LogBuffer += u"\r\n";
  if (ctx.state.LogBuffer.size() >= kFlushThreshold) FlushLog(ctx);
}

}  // namespace

void WriteLogLine(SetupContext& ctx, const ustring& text) {
  if (ctx.state.LogOpen) AppendLine(ctx, ctx.os.system.FormatNow() + text);
}

void WriteLogPlain(SetupContext& ctx, const ustring& text) { AppendLine(ctx, text); }

void WriteLogEmptyLine(SetupContext& ctx) { AppendLine(ctx, u""); }

bool FlushLog(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.LogBuffer.empty() || s.LogFilePath.empty()) return true;
  // A log held open by another program refuses the append; its lines wait
  // for the next flush instead of being lost.
  if (!ctx.os.files.AppendFile(s.LogFilePath, EncodeText(ctx.os.system, s.LogBuffer, s.LogCodePage))) return false;
  s.LogBuffer.clear();
  return true;
}

void WriteCriticalErrorBlock(SetupContext& ctx, long errorNumber, const ustring& description) {
  WriteLogPlain(ctx, u"**CRITICAL ERROR ENCOUNTERED!**");
  WriteLogPlain(ctx, u"ERROR NUMBER: " + ToText(errorNumber));
  WriteLogPlain(ctx, u"ERROR DESCRIPTION: " + Trim(description));
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, u"**INSTALL FAILED!**");
  FlushLog(ctx);
}

}  // namespace qel
