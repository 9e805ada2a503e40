/*
 * Registers a font file that has already been copied into the fonts folder. InstallFont first asks
 * the font table whether the file is already loaded, and if so it returns at once without writing
 * anything. Otherwise it adds the file and takes the face name from the table's description of it.
 * It then writes the Fonts value and reads it back: first in the 64-bit view, on 64-bit Windows
 * only, then in the 32-bit view. Each write that reads back correctly adds an uninstall statement
 * to the outcome, and a font change is broadcast whenever the add reported fonts.
 */
#include "install/files/fonts.h"

#include "core/log_writer.h"

namespace qel {

namespace {

// The full key text, root included, is used only in uninstall statements; registry calls take
// kFontsKey, which is relative to the root.
constexpr char16_t kFontsKeyText[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts";

ustring UpToFirst(const ustring& text, char16_t c) {
  size_t at = text.find(c);
  return at == ustring::npos ? text : text.substr(0, at);
}

ustring FaceName(const ustring& fontPath, const ustring& fontFileName, const std::optional<ustring>& description) {
  // The description is cut at its first NUL. Without a description, a file named "arial.ttf" gives
  // "arial".
  ustring face = description ? UpToFirst(*description, u'\0') : UpToFirst(fontFileName, u'.');
  // For example, the description "Arial" and a path ending in ARIAL.TTF give "Arial (TrueType)". A
  // face that already holds "(TrueType)", in any case, is left as it is.
  if (ContainsNoCase(fontPath, u".TTF") && !ContainsNoCase(face, u"(TRUETYPE)")) face += u" (TrueType)";
  return face;
}

// Writes the entry in one view and reads it back: the write is believed
// only when the value is there as written.
bool WriteEntry(SetupContext& ctx, RegistryView view, const ustring& face, const ustring& fontFileName) {
  Registry& registry = ctx.os.registry;
  registry.SetValue(RootKey::LocalMachine, kFontsKey, face, RegistryValue::String(fontFileName), view);
  std::optional<RegistryValue> back = registry.QueryValue(RootKey::LocalMachine, kFontsKey, face, view);
  return back && back->type == RegistryValue::Type::String && back->text == fontFileName;
}

ustring DeleteStatement(const ustring& viewMark, const ustring& face) {
  // For example, on 64-bit Windows: "DELETEVALUE:[64BIT]HKEY_LOCAL_MACHINE\...\Fonts<VALUE>Arial
  // (TrueType)". On 32-bit Windows the mark is empty.
  return u"DELETEVALUE:" + viewMark + kFontsKeyText + u"<VALUE>" + face;
}

}  // namespace

FontInstallOutcome InstallFont(SetupContext& ctx, const ustring& fontPath, const ustring& fontFileName) {
  SystemInfo& system = ctx.os.system;
  FontInstallOutcome outcome;
  if (system.DescribeLoadedFont(fontPath)) {
    outcome.result = kFontAlreadyInstalled;
    return outcome;
  }
  // The count of fonts added becomes the result only when the 32-bit entry is written. The entries
  // are still written when the count is 0.
  const int added = system.AddFontFile(fontPath);
  // Once added, the font table describes the file.
  outcome.faceName = FaceName(fontPath, fontFileName, system.DescribeLoadedFont(fontPath));

  const bool is64BitOs = ctx.state.Is64BitOs;
  if (is64BitOs && WriteEntry(ctx, RegistryView::Bits64, outcome.faceName, fontFileName))
    outcome.entries.push_back({RegistryView::Bits64, DeleteStatement(u"[64BIT]", outcome.faceName)});
  // Only the 32-bit view's write decides the result. A failed 64-bit write leaves no entry and no
  // log line.
  if (!WriteEntry(ctx, RegistryView::Bits32, outcome.faceName, fontFileName)) {
    WriteLogLine(ctx,
                 u" - WARNING: Font could not be added to the HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS "
                 u"NT\\CURRENTVERSION\\Fonts registry key. If you are not an Admin user, make sure you have the "
                 u"necessary rights to modify this key. Because of this failure, this font may not be available "
                 u"after a reboot.");
    outcome.result = kFontNotInstalled;
  } else {
    outcome.entries.push_back({RegistryView::Bits32, DeleteStatement(is64BitOs ? u"[32BIT]" : u"", outcome.faceName)});
    outcome.result = added;
  }
  // The broadcast depends on the font table alone: it also happens when the registry entry failed
  // and the result is kFontNotInstalled.
  if (added > 0) {
    system.BroadcastFontChange();
    outcome.fontChangeBroadcast = true;
  }
  return outcome;
}

}  // namespace qel
