#pragma once
// The sections of the definition and the settings they hold.
#include <vector>

#include "core/setup_context.h"

namespace qel {

// Finds the start and end line of every section (the last marker of each
// kind counts); ends Setup (exit 2) when PROGRAMINFO or INSTALL is missing.
void LocateSections(SetupContext& ctx);

// The two parse passes: the first at startup, the second once folders, path
// keywords and earlier installations are known (it also reads the item
// sections).
inline constexpr int kFirstPass = 1, kSecondPass = 2;

// One parse pass of the settings. Definition errors are refused (exit code 2).
void ParseSettings(SetupContext& ctx, int pass);

// The item sections, in their fixed order, each handed to its parser, and
// the DISCLAIMER, PUBLISHERINFO and DISTRIBUTION texts.
void ParseItemSections(SetupContext& ctx);

// A section in angle brackets ("<INSTALL>", "</INSTALL>") with every line
// of DefinitionLines (1-based) that holds its markers as LocateSections
// finds them; the last of each counts.
struct SectionFound {
  ustring open, close;
  std::vector<int> opens, closes;
};
// Every such section of the format, found or not.
std::vector<SectionFound> FoundSections(const SetupState& s);

// A file of the setup folder that the wizard reads: a picture (GUI) or the
// licence or information text of a language (a DISCLAIMER "<USE>" line).
struct WizardFile {
  enum class Kind { Picture, Information };
  Kind kind;
  int line = 0;  // in DefinitionLines, 1-based
  ustring key;   // "WIZARDLEFTIMAGE:", or the language ("DEFAULT", "GERMAN")
  ustring name;  // as written
  ustring path;  // in the setup folder
};
// Every such file the definition names, for every language, in line order
// within each section.
std::vector<WizardFile> WizardFiles(const SetupState& s);

}  // namespace qel
