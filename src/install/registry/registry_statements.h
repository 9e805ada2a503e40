#pragma once
// The definition's registry statements (REGISTRY section) and their undo:
//   CREATEKEY:[KEEP][64BIT]HKEY_...\key
//   DELETEKEY:[64BIT]HKEY_...\key
//   DELETEVALUE:[32BIT]HKEY_...\key<VALUE>name
//   SETKEYVALUE:[KEEP][64BIT]HKEY_...\key<VALUE>name<TO>data<TYPE>DWORD<IF>cond<USING>file<LINENUM>n
// Each change made is recorded as the statement that undoes it, for the
// uninstaller, with the registry view actually used after its keyword.
#include <optional>
#include <vector>

#include "core/setup_context.h"

namespace qel {

enum class StatementKind { CreateKey, DeleteKey, DeleteValue, SetKeyValue };

struct RegistryStatement {
  StatementKind kind = StatementKind::CreateKey;
  bool keep = false;                 // "[KEEP]": never undone
  std::optional<RegistryView> view;  // "[64BIT]" / "[32BIT]"
  RootKey root = RootKey::LocalMachine;
  ustring rootName = u"HKEY_LOCAL_MACHINE";
  ustring subkey;
  ustring valueName;  // "" is the key's default value ("(DEFAULT)")
  bool hasValue = false, hasTo = false;
  ustring data;
  ustring type = u"STRING";  // upper case
  std::optional<ustring> condition;
  ustring dataFile;
  int lineNumber = 1;
  ustring text;  // the statement from its keyword on, as written
  ustring Key() const { return rootName + u"\\" + subkey; }
};

inline constexpr size_t kMaxKeptRegistryStatements = 50;

// Every statement of a line: one per keyword found in it, from the keyword
// to the end of the line.
std::vector<RegistryStatement> ParseRegistryLine(const ustring& line);
RegistryStatement ParseRegistryStatement(const ustring& text);

// The marker a statement names its view with: "[64BIT]" or "[32BIT]".
ustring ViewMarker(RegistryView view);

// Reads the REGISTRY section into RegistryLines (and the keys into
// RegistryStatementKeys). A SETKEYVALUE statement without "<VALUE>" or
// "<TO>" is dropped with a notice; "[KEEP]" is honoured on the first 50
// CREATEKEY and SETKEYVALUE statements only.
void ParseRegistrySection(SetupContext& ctx, int startLine, int endLine);

// The four passes (delete values, delete keys, create keys, set values),
// each in its log section; undo lines go to UninstallRegistryStatements.
void ProcessRegistryStatements(SetupContext& ctx);

// The REGISTRY lines of an earlier version's uninstall definition file, but
// for the lines that remove its installed-programs entry (with or without a
// view marker): they become the first undo lines of this install when the
// earlier version is removed without its registry undo. A file that cannot
// be read ends Setup (exit code 13).
std::vector<ustring> GetOldRegistryStatements(SetupContext& ctx, const ustring& path);

// The install's default view for statements without a view marker.
RegistryView StatementDefaultView(const SetupState& state);

// Undo data of a value: "<TO>" data and the "<TYPE>" tag that restores the
// value exactly (none for a string, "DWORD" for a DWORD, "RAW<type>" with
// the stored bytes in hexadecimal for every other type).
ustring UndoData(const RegistryValue& value);
// The value an undo line's data and type describe.
RegistryValue ValueFromUndo(const ustring& data, const ustring& type);

}  // namespace qel
