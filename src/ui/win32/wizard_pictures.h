#pragma once
// The wizard's pictures: our own, drawn for the display's size so that they
// stay sharp at any scaling, or the author's picture files; and the arrow
// buttons of the WIZARD1 and WIZARD2 looks.
#include "platform/win32/windows_api.h"
#include "common/text.h"

namespace qel::win32 {

// A picture file as decoded for the size it was last shown at.
struct PictureCache {
  HBITMAP bitmap = nullptr;
  SIZE size{};
  PictureCache() = default;
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache() {
    if (bitmap) DeleteObject(bitmap);
  }
};

// Draws the picture file `path` over `area`; false when there is none or it
// cannot be read.
bool DrawPictureFile(HDC dc, const RECT& area, const ustring& path, PictureCache& cache);

// The left picture: a band from deep to light colour with a box and an
// arrow into it; the small one: a rounded tile with an arrow, or with a tick
// in the WIZARD2 look (`secondLook`, also another palette). `unit` is the
// stroke unit in pixels.
void DrawOwnLeftPicture(HDC dc, const RECT& area, bool secondLook, int unit);
void DrawOwnSmallPicture(HDC dc, const RECT& area, bool secondLook, int unit);

// A push button face with an arrow (right for Next, left for Back), grey
// while the button is disabled, with the focus frame when it has the focus.
void DrawArrowButton(const DRAWITEMSTRUCT& item, bool forward);

}  // namespace qel::win32
