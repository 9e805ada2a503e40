#include "definition/settings.h"

#include <cmath>
#include <functional>

#include "companions/companions.h"
#include "control/command_line.h"
#include "control/fatal.h"

namespace qel {

namespace {

// Last line (1-based) whose upper-cased, trimmed text contains `marker`.
int FindMarker(const std::vector<ustring>& lines, ustring_view marker) {
  int found = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (ToUpper(Trim(lines[i])).find(marker) != ustring::npos) found = int(i + 1);
  return found;
}

struct Section {
  int start = 0, end = 0;
};

Section LocateSection(const std::vector<ustring>& lines, ustring_view open, ustring_view close) {
  return {FindMarker(lines, open), FindMarker(lines, close)};
}

[[noreturn]] void DefinitionError(SetupContext& ctx, const ustring& message) {
  StopSetupAlwaysShown(ctx, message, 2);
}

int16_t ReadNumber16(SetupContext& ctx, const ustring& value) {
  double n = std::nearbyint(ReadLeadingNumber(value));
  if (n < -32768 || n > 32767)
    DefinitionError(ctx, u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.");
  return int16_t(n);
}

bool ReadFlag(const ustring& value) { return ReadLeadingNumber(value) != 0; }

// The value after `key` when the upper-cased, trimmed line contains it.
bool KeyValue(const ustring& line, ustring_view key, ustring& value) {
  ustring trimmed = Trim(line);
  size_t at = ToUpper(trimmed).find(key);
  if (at == ustring::npos) return false;
  value = trimmed.substr(at + key.size());
  return true;
}

bool KeyAtStart(const ustring& line, ustring_view key, ustring& value) {
  ustring trimmed = Trim(line);
  if (!ToUpper(trimmed).starts_with(key)) return false;
  value = trimmed.substr(key.size());
  return true;
}

void ParseProgramInfo(SetupContext& ctx, const ustring& line) {
  SetupState& s = ctx.state;
  ustring v;
  if (KeyAtStart(line, u"NAME:", v)) s.ProgramName = v;
  else if (KeyAtStart(line, u"VERSION:", v)) s.ProgramVersion = Trim(v).empty() ? ustring() : u" " + v;
  else if (KeyValue(line, u"INITIALFOLDER:", v)) s.InitialFolder = v.starts_with(u"\\") ? v.substr(1) : v;
  else if (KeyValue(line, u"INITIALBASEPATH:", v)) s.InitialBasePath = RemoveTrailingBackslash(v);
  else if (KeyValue(line, u"TYPE:", v)) {
    ustring word = ToUpper(Trim(v));
    if (word == u"PATCH") s.DefinedInstallType = u"Patch";
    else if (word == u"APPWITHUPGRADE")
      s.DefinedInstallType = HasSwitch(s, u"/UO") ? u"UpgradeOnly" : u"ApplicationWithUpgradeSupport";
    else if (word == u"UPGRADEONLY") s.DefinedInstallType = u"UpgradeOnly";
    else s.DefinedInstallType = u"Application";
    s.InstallType = s.DefinedInstallType;
  } else if (KeyValue(line, u"PROCESSREGISTRYAS64BIT:", v)) s.ProcessRegistryAs64Bit = ReadFlag(v);
  else if (KeyValue(line, u"INSTALLAS64BIT:", v)) {
    s.InstallAs64Bit = ReadFlag(v);
    if (s.InstallAs64Bit) s.ProcessRegistryAs64Bit = true;
  }
}

void ParsePrerequisites(SetupContext& ctx, const ustring& line) {
  SetupState& s = ctx.state;
  ustring v;
  if (KeyValue(line, u"BYPASSADMINCHECK:", v)) s.BypassAdminCheck = ReadFlag(v);
  else if (KeyValue(line, u"ADMINBYNONADMINBACKUP:", v)) {
    s.AdminByNonAdminBackup = ReadNumber16(ctx, v);
    if (s.AdminByNonAdminBackup != 0 && s.AdminByNonAdminBackup != 2 && s.AdminByNonAdminBackup != 3)
      DefinitionError(ctx, u"QELSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See help for further info.");
  } else if (KeyValue(line, u"ADMINBYNONADMIN:", v)) s.AdminByNonAdmin = ReadNumber16(ctx, v);
  else if (KeyValue(line, u"ALLOWNONADMIN:", v)) s.AllowNonAdmin = ReadNumber16(ctx, v);
  else if (KeyValue(line, u"TREATADMINASNONADMIN:", v)) s.TreatAdminAsNonAdmin = ReadFlag(v);
  else if (KeyValue(line, u"NOINSTALLOS:", v)) s.NoInstallOs = v;
  else if (KeyValue(line, u"NOLIMITOS:", v)) s.NoLimitOs = ReadFlag(v);
}

void ParseGui(SetupContext& ctx, const ustring& line, int pass) {
  SetupState& s = ctx.state;
  ustring v;
  if (KeyValue(line, u"GUITYPE:", v)) {
    if (pass != 1) return;
    ustring word = ToUpper(Trim(v));
    if (word == u"CLASSIC") word = u"AUTO";
    if (word == u"WIZARD") word = u"WIZARD1";
    if (word == u"WIZARD4" || word == u"WIZARD5" || word == u"WIZARD6") word = u"WIZARD3";
    s.GuiType = word;
  } else if (KeyValue(line, u"SHOWLINKCHANGEOPTION:", v)) s.ShowLinkChangeOption = ReadFlag(v);
  else if (KeyValue(line, u"SHOWWELCOME:", v)) s.ShowWelcome = ReadFlag(v);
  else if (KeyValue(line, u"WELCOMEVERSION:", v)) s.WelcomeVersion = ReadFlag(v);
  else if (KeyValue(line, u"USELANGUAGE:", v)) s.UseLanguage = v;
  else if (KeyValue(line, u"SHOWANIMATION:", v)) s.AnimationOff = v != u"1";
}

void ParseMiscellaneous(SetupContext& ctx, const ustring& line) {
  SetupState& s = ctx.state;
  ustring v;
  if (KeyValue(line, u"AUDIOPLAY:", v)) s.AudioPlay = ReadFlag(v);
  else if (KeyValue(line, u"FONTNONADMIN:", v)) s.FontNonAdmin = ReadFlag(v);
  else if (KeyValue(line, u"NABYPASSCHECKS:", v)) s.NaBypassChecks = ReadFlag(v);
  else if (KeyValue(line, u"OSDIAG:", v)) s.OsDiag = v;
  else if (KeyValue(line, u"INSTALLIU:", v)) s.InstallIu = ReadFlag(v);
}

void ForEachLine(SetupState& s, Section section, const std::function<void(const ustring&)>& handle) {
  if (section.start == 0) return;
  int last = section.end == 0 ? int(s.DefinitionLines.size()) + 1 : section.end;
  for (int i = section.start + 1; i < last && i <= int(s.DefinitionLines.size()); ++i) handle(s.DefinitionLines[i - 1]);
}

}  // namespace

void LocateSections(SetupContext& ctx) {
  SetupState& s = ctx.state;
  Section info = LocateSection(s.DefinitionLines, u"<PROGRAMINFO>", u"</PROGRAMINFO>");
  Section install = LocateSection(s.DefinitionLines, u"<INSTALL>", u"</INSTALL>");
  s.ProgramInfoStart = info.start;
  s.ProgramInfoEnd = info.end;
  s.InstallStart = install.start;
  s.InstallEnd = install.end;
  if (info.start == 0 || install.start == 0)
    DefinitionError(ctx, u"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> "
                         u"sections.  Setup aborted.");
}

void ParseSettings(SetupContext& ctx, int pass) {
  SetupState& s = ctx.state;
  s.Quiet = QuietModeFromSwitches(s.CommandLine);
  s.DefinedInstallType = s.InstallType = u"Application";
  s.AdminByNonAdmin = 1;
  s.AdminByNonAdminBackup = 3;
  s.NoLimitOs = false;
  s.UseLanguage.clear();
  s.AnimationOff = true;
  s.InstallIu = true;
  if (pass == 1) s.GuiType = u"AUTO";

  ForEachLine(s, {s.ProgramInfoStart, s.ProgramInfoEnd}, [&](const ustring& l) { ParseProgramInfo(ctx, l); });
  ForEachLine(s, LocateSection(s.DefinitionLines, u"<PREREQUISITES>", u"</PREREQUISITES>"),
              [&](const ustring& l) { ParsePrerequisites(ctx, l); });
  ForEachLine(s, LocateSection(s.DefinitionLines, u"<GUI>", u"</GUI>"),
              [&](const ustring& l) { ParseGui(ctx, l, pass); });
  ForEachLine(s, LocateSection(s.DefinitionLines, u"<MISCELLANEOUS>", u"</MISCELLANEOUS>"),
              [&](const ustring& l) { ParseMiscellaneous(ctx, l); });
  if (Trim(s.ProgramName).empty())
    DefinitionError(ctx, u"QELset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section.");
  s.CompactProgramName = MakeCompactName(s.ProgramName);
  s.UninstallerFileName = UninstallerFileName(s.CompactProgramName);
  if (s.GuiType == u"AUTO") s.GuiType = u"WIZARD1";
}

}  // namespace qel
