#pragma once
// The information and question pictures (48 x 48 PNG resources with alpha),
// shared by the notice dialog and the other dialogs, and the pictures an
// author gives in files.
#include "platform/win32/windows_api.h"
#include "ui/notice_layout.h"

namespace qel::win32 {

// The picture of this Windows generation, scaled to `size` pixels and laid
// over `background`, as a bitmap ready to be copied to the screen; null when
// the resource is missing or cannot be decoded. The caller deletes it.
HBITMAP LoadPicture(NoticePicture picture, int osMajor, int size, COLORREF background);

// A picture file (BMP, GIF, JPEG, PNG, ...) the same way, scaled to
// width x height; null when it cannot be read.
HBITMAP LoadPictureFile(const ustring& path, int width, int height, COLORREF background);

}  // namespace qel::win32
