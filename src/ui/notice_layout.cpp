#include "ui/notice_layout.h"

#include <algorithm>

namespace qel {

namespace {

constexpr int kTextOk = 23, kTextCancel = 11, kTextYes = 18, kTextNo = 19;

constexpr int kLabelLeft = 960, kLabelTop = 240;
constexpr int kBandMinimum = 1452, kBandBelowLabel = 500;
constexpr int kButtonsBelowBand = 120, kWindowBelowButtons = 600;
// Room kept under the buttons when the system's caption and frame take more
// of the window's height than the design allowed for.
constexpr int kMinimumBottomMargin = 120;
// The shortest label: the one that just fills the minimum band.
constexpr int kMinimumLabelHeight = kBandMinimum - kLabelTop - kBandBelowLabel;
constexpr int kButtonWidth = 1695, kButtonHeight = 495;
constexpr int kButtonLefts[3] = {6000, 4200, 2400};  // cmdBtn1, cmdBtn2, cmdBtn3
// The right margin mirrors the picture's left one.
constexpr int kClientWidth = kLabelLeft + kNoticeLabelWidth + 120;

NoticeLayout Arrange(int labelHeight, int frameHeight) {
  NoticeLayout layout;
  layout.picture = {120, 240, 720, 720};
  layout.label = {kLabelLeft, kLabelTop, kNoticeLabelWidth, labelHeight};
  layout.bandHeight = std::max(kBandMinimum, kLabelTop + labelHeight + kBandBelowLabel);
  const int buttonTop = layout.bandHeight + kButtonsBelowBand;
  for (size_t i = 0; i < 3; ++i) layout.buttons[i] = {kButtonLefts[i], buttonTop, kButtonWidth, kButtonHeight};
  layout.checkBox = {120, buttonTop, 2895, 735};
  layout.clientWidth = kClientWidth;
  layout.windowHeight = std::max(buttonTop + kButtonHeight + kWindowBelowButtons,
                                 buttonTop + kButtonHeight + kMinimumBottomMargin + frameHeight);
  return layout;
}

// Keeps `start` so that [start, start + length) lies within [low, high) as far
// as it can; the low end wins when it cannot.
int FitInto(int start, int length, int low, int high) {
  if (start + length > high) start = high - length;
  return std::max(start, low);
}

}  // namespace

NoticeButtonPlan PlanNoticeButtons(NoticeButtons set, bool swapYesNo, int defaultButton) {
  NoticeButtonPlan plan;
  auto& [btn1, btn2, btn3] = plan.buttons;
  const NoticeButton yes{true, kTextYes, kAnswerYes, false}, no{true, kTextNo, kAnswerNo, false};
  switch (set) {
    case NoticeButtons::Ok:
      btn1 = {true, kTextOk, kAnswerOk, true};
      break;
    case NoticeButtons::OkCancel:
      btn1 = {true, kTextOk, kAnswerOk, true};
      btn2 = {true, kTextCancel, kAnswerCancel, false};
      break;
    case NoticeButtons::YesNoCancel:
      btn3 = {true, kTextCancel, kAnswerCancel, false};
      [[fallthrough]];
    case NoticeButtons::YesNo:
      // cmdBtn1 is the rightmost: No stays right of Yes unless swapped.
      btn1 = swapYesNo ? yes : no;
      btn2 = swapYesNo ? no : yes;
      plan.picture = NoticePicture::Question;
      break;
  }
  // A hidden button is never the default: Enter would give an answer the user
  // was not offered.
  if (defaultButton >= 1 && defaultButton <= 3 && plan.button(defaultButton).visible) plan.defaultButton = defaultButton;
  return plan;
}

int CloseBoxButton(const NoticeButtonPlan& plan) {
  const NoticeButton &btn1 = plan.button(1), &btn2 = plan.button(2), &btn3 = plan.button(3);
  if (btn2.visible || btn3.visible) {
    if (btn2.visible && btn2.answer == kAnswerCancel) return 2;
    if (btn3.visible && btn3.answer == kAnswerCancel) return 3;
    return 0;
  }
  return btn1.visible ? 1 : 0;
}

PictureResource NoticePictureResource(NoticePicture picture, int osMajor) {
  const bool xp = osMajor < 6;
  if (picture == NoticePicture::Question) return xp ? PictureResource{u"XPQUESTION", 3} : PictureResource{u"WIN7QUESTION", 1};
  return xp ? PictureResource{u"XPINFO", 4} : PictureResource{u"WIN7INFO", 2};
}

NoticeFontSizes NoticeFontSizesForMode(int fontMode) {
  if (fontMode == 0) return {11, 11, 10};
  if (fontMode == 1) return {12, 12, 10};
  return {12, 12, 12};
}

NoticeLayout LayOutNotice(int labelHeight, const NoticeScreen& screen) {
  NoticeLayout layout = Arrange(labelHeight, screen.frameHeight);
  if (screen.workHeight <= 0 || layout.windowHeight <= screen.workHeight) return layout;
  // The label gives up what the screen lacks; the window's height follows it
  // twip for twip as long as the band is above its minimum.
  const int shown = std::max(kMinimumLabelHeight, labelHeight - (layout.windowHeight - screen.workHeight));
  layout = Arrange(shown, screen.frameHeight);
  layout.labelScrolls = true;
  return layout;
}

PixelPoint PlaceOnScreen(int width, int height, const PixelRect& monitor, const PixelRect& work) {
  const int x = monitor.left + (monitor.right - monitor.left - width) / 2;
  const int y = monitor.top + (monitor.bottom - monitor.top - height) / 2;
  return {FitInto(x, width, work.left, work.right), FitInto(y, height, work.top, work.bottom)};
}

int TwipsToPixels(int twips, int dpi) { return int((long long)twips * dpi * 2 / 1440 + 1) / 2; }

int PixelsToTwips(int pixels, int dpi) {
  if (dpi <= 0) return 0;
  return int(((long long)pixels * 1440 + dpi - 1) / dpi);
}

}  // namespace qel
