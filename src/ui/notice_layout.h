#pragma once
// The notice dialog's decisions, apart from the window: which buttons a
// button set shows and what they answer, what the close box does, the
// picture, the font sizes, and where everything goes for a measured message.
// Places and sizes are in twips (1440 to the inch), as the window is designed.
#include <array>

#include "common/text.h"
#include "ui/setup_ui.h"

namespace qel {

enum class NoticePicture { Information, Question };

struct NoticeButton {
  bool visible = false;
  int textNumber = 0;  // language text of its caption
  int answer = 0;      // NoticeAnswer
  bool bold = false;
};

struct NoticeButtonPlan {
  // [0] is cmdBtn1 (rightmost), [1] cmdBtn2, [2] cmdBtn3 (leftmost).
  std::array<NoticeButton, 3> buttons{};
  int defaultButton = 0;  // 1 to 3, or 0 for none (always a visible button)
  NoticePicture picture = NoticePicture::Information;

  const NoticeButton& button(int number) const { return buttons[size_t(number - 1)]; }
};

NoticeButtonPlan PlanNoticeButtons(NoticeButtons set, bool swapYesNo, int defaultButton);

// The button (1 to 3) whose click replaces closing the window with its close
// box, or 0 when the close box is refused outright.
int CloseBoxButton(const NoticeButtonPlan& plan);

// The picture's resource: type name and number, by Windows generation.
struct PictureResource {
  const char16_t* type;
  int id;
};
PictureResource NoticePictureResource(NoticePicture picture, int osMajor);

// Point sizes in the language's font mode.
struct NoticeFontSizes {
  int label, buttons, checkBox;
};
NoticeFontSizes NoticeFontSizesForMode(int fontMode);

struct TwipRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct NoticeLayout {
  TwipRect picture, label, checkBox;
  std::array<TwipRect, 3> buttons{};  // cmdBtn1, cmdBtn2, cmdBtn3
  int bandHeight = 0;
  int clientWidth = 0;
  int windowHeight = 0;  // outer height, frame and caption included
  // The message is taller than the label can be on this screen: the label
  // shows part of it and scrolls.
  bool labelScrolls = false;
};

// What the notice has to fit in, in twips: the height of the monitor's work
// area (0: no limit) and the height the system's caption and frame add to
// the window's client area.
struct NoticeScreen {
  int workHeight = 0;
  int frameHeight = 0;
};

inline constexpr int kNoticeLabelWidth = 6735;

// The layout for a message whose word-wrapped text at kNoticeLabelWidth is
// `labelHeight` twips tall. The window grows with the message, but never
// beyond the screen's work area: a message too long for it scrolls in a
// shorter label, so that the caption and the buttons stay within reach.
NoticeLayout LayOutNotice(int labelHeight, const NoticeScreen& screen = {});

// Pixel rectangles of the screen, as Windows gives them.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
struct PixelPoint {
  int x = 0, y = 0;
};

// Where a window of `width` × `height` pixels goes: centred on its monitor,
// then moved into the work area (the monitor less the taskbar) as far as it
// fits; a window larger than the work area keeps its top left corner (the
// caption) inside it.
PixelPoint PlaceOnScreen(int width, int height, const PixelRect& monitor, const PixelRect& work);

// Twips to pixels at `dpi` pixels per inch, rounded to the nearest pixel;
// PixelsToTwips rounds up so that a measured text always fits.
int TwipsToPixels(int twips, int dpi);
int PixelsToTwips(int pixels, int dpi);

}  // namespace qel
