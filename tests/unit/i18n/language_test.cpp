/*
 * Checks loading of the installer's language file. The real file's series must agree with English
 * in numbering, placeholders and trimming. A language is chosen by name or from the system
 * language with fallbacks, a missing font falls back to English, and broken files end Setup with a
 * message. Each test builds a fake Bench, may load the real file into it, sets fonts and the
 * system language on the fake Windows, calls LoadLanguage and reads the outcome from the bench's
 * state.
 */
#include "i18n/language.h"

#include <gtest/gtest.h>

#include <set>

#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

// "%1" and "%2" in a text, counted.
std::multiset<std::string> Placeholders(const ustring& text) {
  std::multiset<std::string> found;
  // Keeps a '%' together with the next character only when that is 1 or 2; a '%' at the very end
  // fails the size check. For "%1 or %1%2" the set holds %1 twice and %2 once, so a translation
  // that drops or repeats a placeholder compares unequal.
  for (size_t at = text.find(u'%'); at != ustring::npos; at = text.find(u'%', at + 1))
    if (at + 1 < text.size() && (text[at + 1] == u'1' || text[at + 1] == u'2')) found.insert(ToUtf8(text.substr(at, 2)));
  return found;
}

// The non-empty texts of one loaded language, keyed by their series number.
struct Series {
  std::map<int, ustring> texts;
};

Series LoadSeries(const char16_t* name) {
  Bench b;
  b.UseRealLanguageFile();
  // Registers each face the Asian series ask for under its own name, so that a missing font does
  // not turn the load into English.
  for (const char16_t* face : {u"宋体", u"新細明體", u"ＭＳ Ｐゴシック", u"굴림"}) b.windows.fontFaces[face] = face;
  LoadLanguage(b.ctx, name);
  // A fallback would load a different language, so checking the name makes sure the series
  // compared is the one asked for.
  EXPECT_EQ(b.state.LanguageName, ustring(name));
  Series series;
  // Empty slots are left out, so the map's size is the number of texts the language really
  // defines.
  for (size_t i = 0; i < b.state.LangText.size(); ++i)
    if (!b.state.LangText[i].empty()) series.texts[int(i)] = b.state.LangText[i];
  return series;
}

TEST(LanguageFile, EverySeriesHasTheEnglishNumbersAndPlaceholders) {
  Series english = LoadSeries(u"ENGLISH");
  ASSERT_GT(english.texts.size(), 90u);
  EXPECT_EQ(english.texts[64],
            u"ERROR: In order to install this program, you must be an Administrator user. To install it, run this "
            u"program as an Administrator.");
  EXPECT_EQ(english.texts[80],
            u"ERROR: The installation of required component \"%1\" failed. Please download and install the component "
            u"manually from the Internet. Installation will now end.");
  for (const char16_t* name : {u"CHINESE (SIMPLIFIED)", u"CHINESE (TRADITIONAL)", u"DUTCH", u"FRENCH", u"GERMAN",
                               u"ITALIAN", u"JAPANESE", u"KOREAN", u"PORTUGUESE", u"RUSSIAN", u"SPANISH"}) {
    Series other = LoadSeries(name);
    // Equal sizes plus every English number being present means the numbers match exactly, with no
    // extra series in the translation.
    ASSERT_EQ(other.texts.size(), english.texts.size()) << ToUtf8(name);
    for (const auto& [number, text] : english.texts) {
      ASSERT_TRUE(other.texts.count(number)) << ToUtf8(name) << " lacks " << number;
      const ustring& translated = other.texts[number];
      EXPECT_EQ(Placeholders(translated), Placeholders(text)) << ToUtf8(name) << " " << number;
      // Trim leaving the text unchanged means no leading or trailing whitespace survived in the
      // file for that entry.
      EXPECT_EQ(Trim(translated), translated) << ToUtf8(name) << " " << number;
    }
  }
}

TEST(LanguageChoice, AutomaticFromTheSystemLanguage) {
  struct Case {
    uint16_t langId;
    const char16_t* name;
    bool english;
  } cases[] = {
      {0x0407, u"GERMAN", false},
      {0x0809, u"ENGLISH", true},
      {0x0409, u"ENGLISH", true},
      {0x0804, u"CHINESE (SIMPLIFIED)", false},
      {0x1004, u"CHINESE (SIMPLIFIED)", false},
      {0x0404, u"CHINESE (TRADITIONAL)", false},
      {0x0C04, u"CHINESE (TRADITIONAL)", false},
      {0x1404, u"CHINESE (TRADITIONAL)", false},
      {0x1804, u"ENGLISH", true},  // Chinese with another sub-language matches neither
      {0x041D, u"ENGLISH", true},  // Swedish is not in the file
      {0x0416, u"PORTUGUESE", false},
      {0x0419, u"RUSSIAN", false},
  };
  for (const auto& c : cases) {
    Bench b;
    b.UseRealLanguageFile();
    // The Chinese cases need their faces present; without them the load would fall back to English
    // and hide which series the system language picked.
    b.windows.fontFaces[u"宋体"] = u"宋体";
    b.windows.fontFaces[u"新細明體"] = u"新細明體";
    b.windows.systemLangId = c.langId;
    // An empty name asks for the automatic choice, made from systemLangId.
    LoadLanguage(b.ctx, u"");
    EXPECT_EQ(b.state.LanguageName, ustring(c.name)) << std::hex << c.langId;
    EXPECT_EQ(b.state.LanguageIsEnglish, c.english) << std::hex << c.langId;
  }
}

TEST(LanguageChoice, ByNameWithAutomaticFallback) {
  Bench b;
  b.UseRealLanguageFile();
  // The system language set here is the one the unknown name and "Auto" below fall back to, which
  // is why both end in FRENCH.
  b.windows.systemLangId = 0x040C;
  // The name is matched without regard to case: "german" loads GERMAN.
  LoadLanguage(b.ctx, u"german");
  EXPECT_EQ(b.state.LanguageName, u"GERMAN");
  // Series 61 proves the German texts really replaced the English ones, not just the recorded
  // name.
  EXPECT_EQ(b.state.LangText[61], u"Weiter");
  LoadLanguage(b.ctx, u"KLINGON");
  EXPECT_EQ(b.state.LanguageName, u"FRENCH");
  LoadLanguage(b.ctx, u"Auto");
  EXPECT_EQ(b.state.LanguageName, u"FRENCH");
  EXPECT_EQ(b.state.LanguageFont, u"ARIAL");
  EXPECT_EQ(b.state.LanguageCharset, 1);
}

TEST(LanguageChoice, MissingFontFallsBackToEnglish) {
  Bench b;
  b.UseRealLanguageFile();
  LoadLanguage(b.ctx, u"JAPANESE");  // the fake system lacks the Japanese face
  EXPECT_EQ(b.state.LanguageName, u"ENGLISH");
  EXPECT_TRUE(b.state.LanguageIsEnglish);

  b.windows.fontFaces[u"ＭＳ Ｐゴシック"] = u"MS PGothic";  // known under its English name
  LoadLanguage(b.ctx, u"JAPANESE");
  EXPECT_EQ(b.state.LanguageName, u"JAPANESE");
  // Reaching the face through its other name is recorded in the font mode, alongside the charset
  // the Japanese series declares.
  EXPECT_EQ(b.state.LanguageFontMode, 1);
  EXPECT_EQ(b.state.LanguageCharset, 128);

  Bench noArial;
  noArial.UseRealLanguageFile();
  // With no faces at all, not even Arial, the automatic choice still ends in English rather than
  // in an error.
  noArial.windows.fontFaces.clear();
  LoadLanguage(noArial.ctx, u"");
  EXPECT_EQ(noArial.state.LanguageName, u"ENGLISH");  // English stays even without Arial
}

TEST(LanguageFile, SeriesLinesAreTrimmedAndOddLinesIgnored) {
  Bench b;
  std::string file =
      "ADDLANGUAGE:TEST;09;;;0;1;77\r\n\r\n[BEGINSERIES:77]\r\n1=   Welcome to %1   \r\n=ignored\r\nno equals\r\n"
      "2 =x=y\r\n[ENDSERIES:77]\r\n3=after the end\r\n";
  // This resource takes the place of the real language file, so LoadLanguage reads the text above.
  b.windows.resources[{10, u"20"}] = std::vector<uint8_t>(file.begin(), file.end());
  LoadLanguage(b.ctx, u"");
  EXPECT_EQ(b.state.LangText[1], u"Welcome to %1");
  EXPECT_EQ(b.state.LangText[2], u"x=y");
  // Series 3 stays empty because reading stops at [ENDSERIES:77].
  EXPECT_EQ(b.state.LangText[3], u"");
  EXPECT_TRUE(b.state.LanguageIsEnglish);
}

TEST(LanguageFile, BrokenFilesEndSetupWithTheirMessage) {
  struct Case {
    const char* file;
    const char16_t* message;
  } cases[] = {
      {"no languages here\r\n", u"Error: No languages could be found for use. This will end."},
      {"ADDLANGUAGE:X;09;;;0;1;\r\n", u"Error: A language translation could not be loaded."},
      {"ADDLANGUAGE:X;09;;;0;1;5\r\n[BEGINSERIES:5]\r\n",
       u"Error: Language support for language: X is corrupted. This will end."},
  };
  // The cases are a file with no ADDLANGUAGE line, a language line with no series number, and a
  // series that is begun but never ended.
  for (const auto& c : cases) {
    Bench b;
    std::string file = c.file;
    b.windows.resources[{10, u"20"}] = std::vector<uint8_t>(file.begin(), file.end());
    // RunToEnd catches the end of Setup and returns its exit code, here 0, so the test can still
    // inspect the one error box shown.
    EXPECT_EQ(b.RunToEnd([&] { LoadLanguage(b.ctx, u""); }), 0);
    ASSERT_EQ(b.windows.messageBoxes.size(), 1u);
    EXPECT_EQ(b.windows.messageBoxes[0].text, ustring(c.message));
    EXPECT_EQ(b.windows.messageBoxes[0].caption, u"Error");
  }
}

TEST(FontAvailable, ThreeAnswers) {
  Bench b;
  b.windows.fontFaces[u"ＭＳ Ｐゴシック"] = u"MS PGothic";
  b.windows.fontFaces[u"Fancy"] = u"Arial";
  // FontAvailable gives 1 for a face under its own name, with case ignored and the dialog alias
  // counted, 2 for a face known only under another name, and 0 otherwise.
  EXPECT_EQ(FontAvailable(b.ctx, u"MS Shell Dlg"), 1);
  EXPECT_EQ(FontAvailable(b.ctx, u"arial"), 1);
  EXPECT_EQ(FontAvailable(b.ctx, u"Nonexistent"), 0);
  EXPECT_EQ(FontAvailable(b.ctx, u"ＭＳ Ｐゴシック"), 2);
  EXPECT_EQ(FontAvailable(b.ctx, u"Fancy"), 0);  // a plain substitute is not the face
}

TEST(EscapeAmpersands, LoneAmpersandsAreDoubled) {
  // Only single ampersands are doubled; an existing pair stays, and so does a trailing lone '&',
  // as "Save &" shows.
  EXPECT_EQ(EscapeAmpersands(u"Download & Install"), u"Download && Install");
  EXPECT_EQ(EscapeAmpersands(u"A & B & C"), u"A && B && C");
  EXPECT_EQ(EscapeAmpersands(u"A && B"), u"A && B");
  EXPECT_EQ(EscapeAmpersands(u"Save &"), u"Save &");
  EXPECT_EQ(EscapeAmpersands(u"&&"), u"&&");
}

}  // namespace
}  // namespace qel
