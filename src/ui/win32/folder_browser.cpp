/*
 * Runs the shell's folder browser with an edit box, starting at a given folder, and returns the
 * folder chosen, the path typed when the shell rejected it, or none when cancelled; BrowseEvents
 * writes into the BrowseRequest that BrowseForFolder keeps on its stack for the length of the
 * call.
 */
#include "ui/win32/folder_browser.h"

#include <shlobj.h>

#include "platform/win32/com.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

struct BrowseRequest {
  std::wstring start, caption;
  std::optional<ustring> typed;
};

int CALLBACK BrowseEvents(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  auto* request = reinterpret_cast<BrowseRequest*>(data);
  if (message == BFFM_INITIALIZED) {
    SetWindowTextW(dialog, request->caption.c_str());
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(request->start.c_str()));
  }
  // A typed path the shell does not know: taken as typed, and the browser
  // closes.
  if (message == BFFM_VALIDATEFAILEDW) request->typed = U(reinterpret_cast<const wchar_t*>(lParam));
  // Returning zero from the validation-failed event lets the browser close; a non-zero value would
  // keep it open.
  return 0;
}

}  // namespace

std::optional<ustring> BrowseForFolder(HWND owner, const ustring& start, const ustring& caption) {
  ComScope com;
  BrowseRequest request{std::wstring(W(start)), std::wstring(W(caption)), std::nullopt};
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
  info.lpfn = BrowseEvents;
  info.lParam = reinterpret_cast<LPARAM>(&request);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  std::optional<ustring> result;
  if (request.typed) {
    result = request.typed;
  } else if (chosen) {
    wchar_t path[MAX_PATH] = {};
    // A chosen item without a file-system path gives an empty string, not none.
    result = SHGetPathFromIDListW(chosen, path) ? U(path) : ustring();
  }
  if (chosen) CoTaskMemFree(chosen);
  return result;
}

}  // namespace qel::win32
