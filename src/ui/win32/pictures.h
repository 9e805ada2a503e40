#pragma once
// The information and question pictures (48 x 48 PNG resources with alpha),
// shared by the notice dialog and the other dialogs.
#include "platform/win32/windows_api.h"
#include "ui/notice_layout.h"

namespace qel::win32 {

// The picture of this Windows generation, scaled to `size` pixels and laid
// over `background`, as a bitmap ready to be copied to the screen; null when
// the resource is missing or cannot be decoded. The caller deletes it.
HBITMAP LoadPicture(NoticePicture picture, int osMajor, int size, COLORREF background);

}  // namespace qel::win32
