/*
 * Pins down the notice dialog's layout rules, none of which touch a real window, so every
 * expectation is plain arithmetic. PlanNoticeButtons maps a button set, a swap flag and a default
 * number to visible buttons, answers and a picture, and CloseBoxButton decides what the close box
 * means. LayOutNotice sizes the message band, buttons and window in twips, optionally capped by a
 * screen's work area. PlaceOnScreen positions the window in pixels, and the font-size and twip
 * conversion helpers are checked on their own.
 */
#include "ui/notice_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qel {
namespace {

// What the user sees, left to right, as "text number = answer" per visible
// button, with "*" on the default and "!" on a bold one.
std::string Row(const NoticeButtonPlan& plan) {
  std::string row;
  // Counting down from 3 lists button 3 first, so the row reads left to right; the layout test
  // below places button 3 leftmost.
  for (int number = 3; number >= 1; --number) {
    const NoticeButton& b = plan.button(number);
    if (!b.visible) continue;
    if (!row.empty()) row += ' ';
    row += std::to_string(b.textNumber) + "=" + std::to_string(b.answer);
    if (plan.defaultButton == number) row += '*';
    if (b.bold) row += '!';
  }
  return row;
}

struct ButtonCase {
  const char* name;
  NoticeButtons set;
  bool swap;
  int defaultButton;
  std::string row;  // left to right
  NoticePicture picture;
  int closeAnswer;  // 0: the close box is refused
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class NoticeButtonsTest : public ::testing::TestWithParam<ButtonCase> {};

// Swapping exchanges the places of Yes and No, while the default follows its button number. A
// default of 0, or one on a hidden button, marks nothing. YesNo sets refuse the close box, and an
// unknown set value shows no buttons at all.
TEST_P(NoticeButtonsTest, ShowsButtonsAndAnswersTheCloseBox) {
  const ButtonCase& c = GetParam();
  NoticeButtonPlan plan = PlanNoticeButtons(c.set, c.swap, c.defaultButton);
  EXPECT_EQ(Row(plan), c.row);
  EXPECT_EQ(plan.picture, c.picture);
  int close = CloseBoxButton(plan);
  // CloseBoxButton returns a button number, or 0 when the close box is refused. The test compares
  // that button's answer, so a close box that acts as Cancel expects 2.
  EXPECT_EQ(close ? plan.button(close).answer : 0, c.closeAnswer);
}

using P = NoticePicture;
// Texts: 23 OK, 11 Cancel, 18 Yes, 19 No.
INSTANTIATE_TEST_SUITE_P(
    Sets, NoticeButtonsTest,
    ::testing::Values(
        ButtonCase{"OkOnlyClosesAsOk", NoticeButtons::Ok, false, 1, "23=1*!", P::Information, 1},
        ButtonCase{"OkCancelClosesAsCancel", NoticeButtons::OkCancel, false, 2, "11=2* 23=1!", P::Information, 2},
        ButtonCase{"ThreeButtonsReadCancelYesNoAndCloseAsCancel", NoticeButtons::YesNoCancel, false, 2,
                   "11=2 18=6* 19=7", P::Question, 2},
        ButtonCase{"ThreeButtonsSwappedReadCancelNoYes", NoticeButtons::YesNoCancel, true, 1, "11=2 19=7 18=6*",
                   P::Question, 2},
        ButtonCase{"YesNoCannotBeClosed", NoticeButtons::YesNo, false, 1, "18=6 19=7*", P::Question, 0},
        ButtonCase{"YesNoSwappedCannotBeClosed", NoticeButtons::YesNo, true, 2, "19=7* 18=6", P::Question, 0},
        ButtonCase{"DefaultZeroMakesNoDefault", NoticeButtons::YesNo, false, 0, "18=6 19=7", P::Question, 0},
        ButtonCase{"HiddenButtonIsNoDefault", NoticeButtons::Ok, false, 3, "23=1!", P::Information, 1},
        ButtonCase{"UnknownSetShowsNothingAndCannotBeClosed", NoticeButtons(2), false, 1, "", P::Information, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A version of 5 picks the XP resources, while 6 and 10 pick the newer ones.
TEST(NoticePictureTest, WindowsBeforeVistaGetsTheXpPictures) {
  EXPECT_EQ(ustring(NoticePictureResource(NoticePicture::Question, 5).type), u"XPQUESTION");
  EXPECT_EQ(NoticePictureResource(NoticePicture::Information, 5).id, 4);
  EXPECT_EQ(ustring(NoticePictureResource(NoticePicture::Information, 6).type), u"WIN7INFO");
  EXPECT_EQ(NoticePictureResource(NoticePicture::Question, 10).id, 1);
}

struct LayoutCase {
  const char* name;
  int labelHeight;
  int bandHeight;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class NoticeLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NoticeLayoutTest, BandGrowsWithTheMessageAndEverythingFollows) {
  const LayoutCase& c = GetParam();
  // The band is the larger of 1452 and 240 + label height + 500. A label of 712 gives exactly
  // 1452, 713 gives 1453, and twelve lines of 276 give 4052.
  NoticeLayout layout = LayOutNotice(c.labelHeight);
  EXPECT_EQ(layout.bandHeight, c.bandHeight);
  for (const TwipRect& button : layout.buttons) EXPECT_EQ(button.top, c.bandHeight + 120);
  EXPECT_EQ(layout.checkBox.top, c.bandHeight + 120);
  // Buttons and check box sit 120 below the band, and 495 plus 600 more make up the window height.
  EXPECT_EQ(layout.windowHeight, c.bandHeight + 120 + 495 + 600);
  // The label never runs into the buttons.
  EXPECT_LE(layout.label.top + layout.label.height, layout.buttons[0].top);
}

INSTANTIATE_TEST_SUITE_P(Messages, NoticeLayoutTest,
                         ::testing::Values(LayoutCase{"OneLineKeepsTheMinimumBand", 276, 1452},
                                           LayoutCase{"JustUnderTheMinimum", 712, 1452},
                                           LayoutCase{"JustOverTheMinimum", 713, 1453},
                                           LayoutCase{"TwelveLinesGrowTheWindow", 12 * 276, 240 + 12 * 276 + 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message too long for the screen must not push the caption or the buttons
// out of reach: the window stops at the work area and the label scrolls.
// Heights in twips; 15360 is a 1024-pixel screen at 96 dpi, 375 a caption and
// frame of 25 pixels.
struct ScreenCase {
  const char* name;
  int labelHeight;
  NoticeScreen screen;
  bool scrolls;
  int shownLabelHeight;
  int windowHeight;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class NoticeScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(NoticeScreenTest, WindowStaysWithinTheWorkArea) {
  const ScreenCase& c = GetParam();
  // With a work-area height of 0 there is no cap, and the window is the label plus 1955, that is
  // 240 + 500 + 120 + 495 + 600. Past the work area the label shrinks and scrolls: an 8000 label
  // needs 9955, so a 9954 area leaves a 7999 label, and 15360 leaves 13405.
  NoticeLayout layout = LayOutNotice(c.labelHeight, c.screen);
  EXPECT_EQ(layout.labelScrolls, c.scrolls);
  // The label never drops below 712, the height that fills the minimum band, so a 2000-twip area
  // still gets a 2667 window.
  EXPECT_EQ(layout.label.height, c.shownLabelHeight);
  EXPECT_EQ(layout.windowHeight, c.windowHeight);
  // Whatever the screen, the label ends above the buttons and the buttons
  // above the window's bottom edge less its frame.
  EXPECT_LE(layout.label.top + layout.label.height, layout.buttons[0].top);
  EXPECT_LE(layout.buttons[0].top + layout.buttons[0].height + c.screen.frameHeight, layout.windowHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NoticeScreenTest,
    ::testing::Values(
        ScreenCase{"NoLimitGrowsAsDesigned", 70 * 276, {0, 375}, false, 70 * 276, 70 * 276 + 1955},
        ScreenCase{"TwelveLinesFitTheScreen", 12 * 276, {15360, 375}, false, 12 * 276, 12 * 276 + 1955},
        ScreenCase{"ExactlyTheWorkAreaFits", 8000, {9955, 375}, false, 8000, 9955},
        ScreenCase{"OneTwipTooTallScrolls", 8000, {9954, 375}, true, 7999, 9954},
        ScreenCase{"SeventyLinesScrollInAWindowAsTallAsTheWorkArea", 70 * 276, {15360, 375}, true, 13405, 15360},
        // Nothing smaller than the minimum band: the top still shows.
        ScreenCase{"TinyScreenKeepsTheMinimumBand", 70 * 276, {2000, 375}, true, 712, 2667},
        // A caption taller than the design allowed for adds its excess.
        ScreenCase{"TallCaptionKeepsRoomUnderTheButtons", 276, {15360, 700}, false, 276, 1572 + 495 + 120 + 700}),
    [](const auto& info) { return std::string(info.param.name); });

// Rectangles read as left, top, right, bottom. The window is centred on the monitor, for example
// (1280 - 521) / 2 gives 379, and is then moved into the work area. A 984-tall window centred at
// 20 would end at 1004, past a bottom of 984, so it goes to 0. A window taller than the work area
// is pinned to the work area's top, 40, so its caption stays reachable.
TEST(NoticePlacementTest, CentredOnTheMonitorAndKeptInTheWorkArea) {
  struct {
    const char* name;
    int width, height;
    PixelRect monitor, work;
    int x, y;
  } cases[] = {
      {"centred", 521, 400, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 379, 312},
      {"taskbar below", 521, 984, {0, 0, 1280, 1024}, {0, 0, 1280, 984}, 379, 0},
      {"taskbar above", 521, 984, {0, 0, 1280, 1024}, {0, 40, 1280, 1024}, 379, 40},
      {"taller than the work area keeps its caption", 521, 1100, {0, 0, 1280, 1024}, {0, 40, 1280, 1024}, 379, 40},
      {"taskbar left", 1200, 400, {0, 0, 1280, 1024}, {60, 0, 1280, 1024}, 60, 312},
      {"monitor left of the primary", 521, 400, {-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, -901, 312},
  };
  for (const auto& c : cases) {
    PixelPoint at = PlaceOnScreen(c.width, c.height, c.monitor, c.work);
    EXPECT_EQ(at.x, c.x) << c.name;
    EXPECT_EQ(at.y, c.y) << c.name;
  }
}

// Button 3 is leftmost and button 1 rightmost, and neither the buttons nor the label pass the
// client width.
TEST(NoticeLayoutTest, ButtonsStandLeftToRightWithoutOverlap) {
  NoticeLayout layout = LayOutNotice(276);
  const TwipRect &btn1 = layout.buttons[0], &btn2 = layout.buttons[1], &btn3 = layout.buttons[2];
  EXPECT_LE(btn3.left + btn3.width, btn2.left);
  EXPECT_LE(btn2.left + btn2.width, btn1.left);
  EXPECT_LE(btn1.left + btn1.width, layout.clientWidth);
  EXPECT_LE(layout.label.left + layout.label.width, layout.clientWidth);
}

TEST(NoticeFontTest, SizesFollowTheFontMode) {
  struct {
    int mode, label, buttons, checkBox;
  } cases[] = {{0, 11, 11, 10}, {1, 12, 12, 10}, {2, 12, 12, 12}};
  for (const auto& c : cases) {
    // Mode 1 enlarges label and buttons to 12 but keeps the check box at 10; mode 2 sets all three
    // to 12.
    NoticeFontSizes sizes = NoticeFontSizesForMode(c.mode);
    EXPECT_EQ(sizes.label, c.label) << "mode " << c.mode;
    EXPECT_EQ(sizes.buttons, c.buttons) << "mode " << c.mode;
    EXPECT_EQ(sizes.checkBox, c.checkBox) << "mode " << c.mode;
  }
}

TEST(TwipsTest, ConvertAtTheDisplaysDpi) {
  struct {
    int twips, dpi, pixels;
  } cases[] = {{1440, 96, 96}, {720, 96, 48}, {1695, 96, 113}, {1695, 144, 170}, {15, 96, 1}, {7, 96, 0}};
  // Conversion rounds to the nearest pixel: 1695 twips at 144 dpi is 169.5 and gives 170, while 7
  // twips at 96 dpi is about 0.47 and gives 0.
  for (const auto& c : cases) EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
  // A measured text converted to twips and back never loses a pixel.
  for (int dpi : {96, 120, 144, 192})
    for (int px : {1, 19, 20, 333}) EXPECT_GE(TwipsToPixels(PixelsToTwips(px, dpi), dpi), px) << px << " at " << dpi;
}

}  // namespace
}  // namespace qel
