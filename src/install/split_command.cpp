#include "install/split_command.h"

namespace qel {

namespace {

constexpr char16_t kQuote = u'"';

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Characters a folder name cannot hold: where one comes before the next
// backslash, the text after a blank is an argument (a switch, a drive).
bool CannotBeInName(char16_t c) {
  return c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u'/';
}

// The extensions of programs: a name with one of them is the program's own
// name, so what follows a blank after it is an argument.
bool IsProgramExtension(ustring_view extension) {
  for (const char16_t* program : {u"EXE", u"COM", u"BAT", u"PIF"})
    if (EqualsNoCase(extension, program)) return true;
  return false;
}

// Where the program text of an unquoted command ends: at the first blank
// that follows a path element carrying an extension, so blanks inside folder
// names stay part of the path and an absolute path among the arguments does
// not join it. A dotted element followed by more name and a backslash
// ("My.Dir v2\\tool.exe") is a folder, unless it is a program's name.
// One pass: the look-ahead positions only move forward.
size_t EndOfUnquotedProgram(ustring_view s) {
  constexpr size_t npos = ustring_view::npos;
  size_t firstDot = npos, lastDot = npos;  // in the current path element
  size_t nextBackslash = 0, nextNonName = 0;
  auto nextFrom = [&](size_t& cached, size_t from, auto isWanted) {
    if (cached != npos && cached < from) {
      cached = from;
      while (cached < s.size() && !isWanted(s[cached])) ++cached;
      if (cached == s.size()) cached = npos;
    }
    return cached;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (IsSeparator(c)) {
      firstDot = lastDot = npos;
    } else if (c == u'.') {
      if (firstDot == npos) firstDot = i;
      lastDot = i;
    } else if (c == u' ' && firstDot != npos && firstDot + 1 < i) {
      if (IsProgramExtension(s.substr(lastDot + 1, i - lastDot - 1))) return i;
      bool nameGoesOn = i + 1 < s.size() && s[i + 1] != u' ' && !IsSeparator(s[i + 1]);
      size_t backslash = nextFrom(nextBackslash, i + 1, [](char16_t x) { return x == u'\\'; });
      size_t nonName = nextFrom(nextNonName, i + 1, CannotBeInName);
      if (!nameGoesOn || backslash == npos || nonName < backslash) return i;
    }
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

std::optional<ustring> CommandInterpreterLine(ustring_view systemFolder, ustring_view command) {
  if (command.find(u'%') != ustring_view::npos) return std::nullopt;
  SplitCommand split = SplitCommandLine(command);
  ustring inner = u"\"" + split.programPath + u"\"";
  if (!split.arguments.empty()) inner += u" " + split.arguments;
  return u"\"" + ustring(systemFolder) + u"\\cmd.exe\" /D /S /C \"" + inner + u"\"";
}

}  // namespace qel
