// qel_notice_demo: shows one notice as Setup shows it, for the end-to-end
// tests.
//   qel_notice_demo <set 0|1|3|4> [swap] [restart] [xp] [long] [untitled]
// swap: No left of Yes; restart: offer the restart check box; xp: as on
// Windows XP (its pictures); long: a message of many lines; untitled: no
// caption of its own ("Notice Demo" otherwise).
// Exit code: the answer (1, 2, 6, 7), plus 100 when OK asked for a restart;
// 120 for a usage error.
#include "platform/win32/windows_api.h"

#include <commctrl.h>

#include <string>

#include "core/setup_context.h"
#include "i18n/language.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "ui/win32/notice_window.h"

namespace {

using namespace qel;

// The controls as Setup has them: common controls 6 through the manifest.
void LoadCommonControls() {
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  if (auto init = win32::GetProc<InitEx>(win32::LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx")) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    init(&icc);
  }
}

constexpr char16_t kMessage[] =
    u"Setup has finished copying the files of Notice Demo & Co. to your computer. "
    u"Some of them were in use and will be replaced when Windows starts again.";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  win32::RestrictDllSearch();
  LoadCommonControls();
  if (argc < 2) return 120;
  const std::wstring set = argv[1];
  if (set != L"0" && set != L"1" && set != L"3" && set != L"4") return 120;
  bool swap = false, restart = false, xp = false, longMessage = false, untitled = false;
  for (int i = 2; i < argc; ++i) {
    const std::wstring flag = argv[i];
    if (flag == L"swap") swap = true;
    else if (flag == L"restart") restart = true;
    else if (flag == L"xp") xp = true;
    else if (flag == L"long") longMessage = true;
    else if (flag == L"untitled") untitled = true;
    else return 120;
  }

  auto windows = win32::CreateWin32Platform();
  SetupState state;
  win32::NoticeWindow notice;
  SetupContext ctx{state, windows->platform()};
  LoadLanguage(ctx, u"ENGLISH");
  state.OsMajor = xp ? 5 : ctx.os.system.GetOsVersion().major;
  state.RestartOffer = restart;
  state.MessageText = kMessage;
  if (longMessage)
    for (int paragraph = 2; paragraph <= 6; ++paragraph)
      state.MessageText += u"\r\n\r\nParagraph " + ToText(paragraph) + u": " + kMessage;

  bool restartAsked = false;
  notice.restartWindows = [&] { restartAsked = true; };
  const int answer = notice.MsgBoxCustom(state, NoticeButtons(std::stoi(set)), swap, 1,
                                         untitled ? ustring() : ustring(u"Notice Demo"));
  return answer + (restartAsked ? 100 : 0);
}
