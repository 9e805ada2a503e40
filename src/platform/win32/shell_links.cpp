#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win32/com.h"
#include "platform/win32/shell_links.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

bool FillAndSave(const ustring& file, const ShellLink& link) {
  ComPtr<IShellLinkW> shellLink;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              shellLink.void_out())))
    return false;
  if (FAILED(shellLink->SetPath(W(link.target)))) return false;
  shellLink->SetWorkingDirectory(W(link.workingFolder));
  shellLink->SetArguments(W(link.arguments));
  if (!link.iconFile.empty()) shellLink->SetIconLocation(W(link.iconFile), link.iconIndex);
  shellLink->SetDescription(W(link.description));
  shellLink->SetShowCmd(link.showCommand);
  // SLR_UPDATE without a window: the link records what it finds of its
  // target now. A link that cannot resolve is still saved.
  shellLink->Resolve(nullptr, SLR_UPDATE | SLR_NO_UI);
  ComPtr<IPersistFile> persist;
  if (FAILED(shellLink->QueryInterface(IID_IPersistFile, persist.void_out()))) return false;
  return SUCCEEDED(persist->Save(W(file), TRUE));
}

}  // namespace

bool SaveShellLink(const ustring& file, const ShellLink& link) {
  ComScope com;
  return FillAndSave(file, link);
}

}  // namespace qel::win32
