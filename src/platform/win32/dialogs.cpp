// The plain message box, for messages shown before or without the wizard.
#include "platform/win32/windows_api.h"

#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// Maps the portable icon choice to the MB_ICON* bit ORed into the box style; None adds no icon
// bit, so the box shows only text and the OK button.
UINT IconStyle(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::None: return 0;
    case MessageBoxIcon::Error: return MB_ICONERROR;
    case MessageBoxIcon::Warning: return MB_ICONWARNING;
    case MessageBoxIcon::Information: return MB_ICONINFORMATION;
    case MessageBoxIcon::Question: return MB_ICONQUESTION;
  }
  // Reached only for a value outside the enumerators, which also gets no icon.
  return 0;
}

class Win32Dialogs final : public Dialogs {
 public:
  void MessageBox(const ustring& text, const ustring& caption, MessageBoxIcon icon) override {
    // Setup may have no window of its own yet: the box comes to the front.
    MessageBoxW(nullptr, W(text), W(caption), MB_OK | IconStyle(icon) | MB_SETFOREGROUND);
  }

  // Zero when no window of this thread is active, which as an owner below leaves the box unowned.
  uintptr_t ActiveWindow() override { return reinterpret_cast<uintptr_t>(GetActiveWindow()); }

  int ShowMessageBox(const ustring& text, const ustring& caption, uint32_t style, const ustring& iconResource,
                     uintptr_t owner) override {
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof(box);
    box.hwndOwner = reinterpret_cast<HWND>(owner);
    box.hInstance = GetModuleHandleW(nullptr);
    box.lpszText = W(text);
    box.lpszCaption = W(caption);
    box.dwStyle = style;
    // An empty name passes null; a named icon is looked up among the executable's resources
    // through hInstance and is shown only when style includes MB_USERICON.
    box.lpszIcon = iconResource.empty() ? nullptr : W(iconResource);
    return MessageBoxIndirectW(&box);
  }

  void ProcessPendingMessages() override {
    MSG message;
    // Drains every queued message of this thread without waiting, so a long task can keep its
    // windows responding.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
};

}  // namespace

std::unique_ptr<Dialogs> CreateDialogs() { return std::make_unique<Win32Dialogs>(); }

}  // namespace qel::win32
