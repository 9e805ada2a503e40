#include "install/split_command.h"

namespace qel {

namespace {

constexpr char16_t kQuote = u'"';

// Where the program text of an unquoted command ends: at the first blank
// that follows a path element carrying an extension, so blanks inside folder
// names stay part of the path and an absolute path among the arguments does
// not join it.
size_t EndOfUnquotedProgram(ustring_view s) {
  for (size_t blank = s.find(u' '); blank != ustring_view::npos; blank = s.find(u' ', blank + 1)) {
    ustring_view head = s.substr(0, blank);
    size_t slash = head.find_last_of(u"\\/");
    ustring_view element = slash == ustring_view::npos ? head : head.substr(slash + 1);
    size_t dot = element.find(u'.');
    if (dot != ustring_view::npos && dot + 1 < element.size()) return blank;
  }
  return s.size();
}

}  // namespace

SplitCommand SplitCommandLine(ustring_view s) {
  ustring_view program;
  ustring_view rest;
  if (!s.empty() && s.front() == kQuote) {
    size_t close = s.find(kQuote, 1);
    if (close == ustring_view::npos) {
      program = s.substr(1);
    } else {
      program = s.substr(1, close - 1);
      rest = s.substr(close + 1);
    }
  } else {
    size_t firstDot = s.find(u'.');
    if (firstDot == ustring_view::npos) {
      program = s;
    } else if (s.find(u' ', firstDot) == ustring_view::npos) {
      program = s;
      if (!program.empty() && program.back() == kQuote) program.remove_suffix(1);
    } else {
      size_t end = EndOfUnquotedProgram(s);
      program = s.substr(0, end);
      rest = s.substr(end);
    }
  }
  SplitCommand out;
  out.programPath = ustring(program);
  size_t slash = out.programPath.rfind(u'\\');
  if (slash == ustring::npos) {
    out.fileName = out.programPath;
  } else {
    out.fileName = out.programPath.substr(slash + 1);
    out.folder = out.programPath.substr(0, slash);
  }
  out.arguments = Trim(rest);
  return out;
}

}  // namespace qel
