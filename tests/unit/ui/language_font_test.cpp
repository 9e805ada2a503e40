/*
 * Checks how ChooseLanguageFont picks a face, a fallback face, a charset and whether to use the
 * fallback, from the language settings in SetupState.
 */
#include "ui/language_font.h"

#include <gtest/gtest.h>

#include "core/setup_state.h"

namespace qel {
namespace {

// English or empty fonts, including Segoe UI in any case, become ARIAL with charset 1 and use the
// fallback, which is TAHOMA unless one is given. Other languages keep their own face and charset
// with useFallback false, taking ARIAL as fallback, or TAHOMA when the face is ARIAL itself.
TEST(LanguageFontTest, FaceFallbackAndCharset) {
  struct {
    const char16_t *font, *fallback;
    bool english;
    int charset;
    const char16_t *face, *expectedFallback;
    int expectedCharset;
    bool useFallback;
  } cases[] = {
      {u"ARIAL", u"", true, 1, u"ARIAL", u"TAHOMA", 1, true},
      {u"", u"", false, 0, u"ARIAL", u"TAHOMA", 1, true},  // no font of its own
      {u"Segoe UI", u"", true, 1, u"ARIAL", u"TAHOMA", 1, true},
      {u"SEGOE UI", u"Verdana", true, 1, u"ARIAL", u"Verdana", 1, true},
      {u"宋体", u"", false, 134, u"宋体", u"ARIAL", 134, false},
      {u"굴림", u"굴림", false, 129, u"굴림", u"ARIAL", 129, false},
      {u"ARIAL", u"", false, 204, u"ARIAL", u"TAHOMA", 204, false},
  };
  for (const auto& c : cases) {
    SetupState s;
    s.LanguageFont = c.font;
    s.LanguageFallbackFont = c.fallback;
    s.LanguageIsEnglish = c.english;
    s.LanguageCharset = int16_t(c.charset);
    LanguageFontChoice choice = ChooseLanguageFont(s);
    SCOPED_TRACE(ToUtf8(c.font) + " / " + ToUtf8(c.fallback));
    EXPECT_EQ(choice.face, c.face);
    EXPECT_EQ(choice.fallback, c.expectedFallback);
    EXPECT_EQ(choice.charset, c.expectedCharset);
    EXPECT_EQ(choice.useFallback, c.useFallback);
  }
}

}  // namespace
}  // namespace qel
