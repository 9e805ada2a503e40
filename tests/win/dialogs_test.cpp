// The message box, closed by a helper thread once it shows. Needs a display
// (the Wine session's Xvfb).
#include "win_test_support.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace qel::win32::test {
namespace {

// Filled by the closing thread and read by the test only after join(): `found` says a box with the
// caption appeared, `texts` holds the text of every child control, `iconShown` whether one of them
// showed an icon.
struct SeenBox {
  bool found = false;
  std::vector<ustring> texts;
  bool iconShown = false;
};

// EnumChildWindows callback with the SeenBox passed through `param`. It records every child's
// text, and sets iconShown only for a visible Static control whose style is SS_ICON and that holds
// an icon handle. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<SeenBox*>(param);
  wchar_t text[512] = {};
  GetWindowTextW(child, text, 512);
  seen->texts.push_back(U(text));
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  LONG style = GetWindowLongW(child, GWL_STYLE);
  if (EqualsNoCase(U(cls), u"Static") && (style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) &&
      SendMessageW(child, STM_GETICON, 0, 0) != 0) {
    seen->iconShown = true;
  }
  return TRUE;
}

// Waits for the box with `caption`, notes what it shows and presses OK.
SeenBox CloseBoxWhenShown(const ustring& caption) {
  SeenBox seen;
  // Polls up to 300 times with 50 ms sleeps, about 15 seconds, for a dialog of class #32770 with
  // exactly this caption.
  for (int i = 0; i < 300 && !seen.found; ++i) {
    HWND box = FindWindowW(L"#32770", W(caption));
    if (!box) {
      Sleep(50);
      continue;
    }
    seen.found = true;
    EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&seen));
    // Posted rather than sent, so this thread does not wait on the box's own thread; IDOK closes
    // the box and lets MessageBox return.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  return seen;
}

TEST(DialogsTest, MessageBoxShowsTextAndCaption) {
  auto owner = CreateWin32Platform();
  struct Case {
    MessageBoxIcon icon;
    bool iconShown;
  } cases[] = {{MessageBoxIcon::Error, true}, {MessageBoxIcon::None, false}};
  for (const Case& c : cases) {
    // A fresh caption for each case, so FindWindowW cannot match a box left over from the case
    // before.
    ustring caption = UniqueName(u"QEL Setup Test \u2713");
    ustring text = u"Zeile eins \u00e4\u00f6\u00fc\nline two";
    SCOPED_TRACE(ToUtf8(caption));
    SeenBox seen;
    // Started before MessageBox because MessageBox blocks until the box is closed. `seen` is
    // written only by this thread and read after join().
    std::thread closer([&] { seen = CloseBoxWhenShown(caption); });
    owner->platform().dialogs.MessageBox(text, caption, c.icon);
    closer.join();
    ASSERT_TRUE(seen.found) << "no message box appeared";
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), text), seen.texts.end());
    EXPECT_EQ(seen.iconShown, c.iconShown);
  }
}

}  // namespace
}  // namespace qel::win32::test
