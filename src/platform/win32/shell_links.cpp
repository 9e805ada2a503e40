#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win32/shell_links.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
};

bool FillAndSave(const ustring& file, const ShellLink& link) {
  ComRef<IShellLinkW> shellLink;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shellLink.p))))
    return false;
  if (FAILED(shellLink.p->SetPath(W(link.target)))) return false;
  shellLink.p->SetWorkingDirectory(W(link.workingFolder));
  shellLink.p->SetArguments(W(link.arguments));
  if (!link.iconFile.empty()) shellLink.p->SetIconLocation(W(link.iconFile), link.iconIndex);
  shellLink.p->SetDescription(W(link.description));
  shellLink.p->SetShowCmd(link.showCommand);
  // SLR_UPDATE without a window: the link records what it finds of its
  // target now. A link that cannot resolve is still saved.
  shellLink.p->Resolve(nullptr, SLR_UPDATE | SLR_NO_UI);
  ComRef<IPersistFile> persist;
  if (FAILED(shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p)))) return false;
  return SUCCEEDED(persist.p->Save(W(file), TRUE));
}

}  // namespace

bool SaveShellLink(const ustring& file, const ShellLink& link) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool saved = FillAndSave(file, link);
  if (SUCCEEDED(com)) CoUninitialize();
  return saved;
}

}  // namespace qel::win32
