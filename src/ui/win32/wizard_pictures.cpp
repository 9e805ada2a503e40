/*
 * Draws the wizard's pictures with GDI. An author's picture file is drawn through a cache of its
 * decoded bitmap; when there is none, the code builds pictures from gradients and polygons whose
 * sizes follow a stroke unit. It also draws the owner-drawn arrow faces of Back and Next. Each pen
 * and brush a helper creates is deleted before the helper returns, and any that was selected into
 * the device context is first swapped back for the object it replaced, so the caller's context
 * keeps its selection.
 */
#include "ui/win32/wizard_pictures.h"

#include <algorithm>

#include "ui/win32/pictures.h"

namespace qel::win32 {

namespace {

// The colours of one look. The band runs from top to bottom, while the tile uses top as its fill
// and bottom as its outline; mark is the colour of the drawn symbol.
struct Palette {
  COLORREF top, bottom, mark;
};

// Fills the area with 96 horizontal stripes, each colour channel stepping evenly from top at
// stripe 0 to bottom at stripe 95. Stripe edges come from height * i / 96, so the stripes tile the
// area without gaps when the height is no multiple of 96: for a height of 320, stripe 1 runs from
// row 3 up to row 6. At zero height every stripe is empty.
void FillBand(HDC dc, const RECT& area, Palette palette) {
  constexpr int kBands = 96;
  const int height = area.bottom - area.top;
  for (int i = 0; i < kBands; ++i) {
    // Integer blend: i = 0 gives exactly `from` and i = 95 gives exactly `to`.
    auto mix = [&](int from, int to) { return from + (to - from) * i / (kBands - 1); };
    COLORREF color = RGB(mix(GetRValue(palette.top), GetRValue(palette.bottom)),
                         mix(GetGValue(palette.top), GetGValue(palette.bottom)),
                         mix(GetBValue(palette.top), GetBValue(palette.bottom)));
    RECT band{area.left, area.top + height * i / kBands, area.right, area.top + height * (i + 1) / kBands};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
}

// A box (three faces) with an arrow pointing into it, centred in `area`.
void DrawBoxAndArrow(HDC dc, const RECT& area, COLORREF color, int unit) {
  // The centre sits three fifths of the way down, leaving room above the box for the arrow, which
  // runs from cy - 20 units to its tip at cy - 5 units. Every coordinate is a multiple of unit, so
  // the drawing grows with the display.
  const int cx = (area.left + area.right) / 2, cy = area.top + (area.bottom - area.top) * 3 / 5;
  // Half a unit wide, but never under one pixel.
  HPEN pen = CreatePen(PS_SOLID, std::max(1, unit / 2), color);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The null brush leaves the three faces as outlines.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const POINT front[] = {{cx - 8 * unit, cy - 2 * unit}, {cx + 4 * unit, cy - 2 * unit}, {cx + 4 * unit, cy + 9 * unit},
                         {cx - 8 * unit, cy + 9 * unit}};
  const POINT top[] = {{cx - 8 * unit, cy - 2 * unit}, {cx - 3 * unit, cy - 6 * unit}, {cx + 9 * unit, cy - 6 * unit},
                       {cx + 4 * unit, cy - 2 * unit}};
  const POINT side[] = {{cx + 4 * unit, cy - 2 * unit}, {cx + 9 * unit, cy - 6 * unit}, {cx + 9 * unit, cy + 5 * unit},
                        {cx + 4 * unit, cy + 9 * unit}};
  Polygon(dc, front, 4);
  Polygon(dc, top, 4);
  Polygon(dc, side, 4);
  // Only the arrow is filled solid in the mark colour.
  HBRUSH fill = CreateSolidBrush(color);
  SelectObject(dc, fill);
  const POINT arrow[] = {{cx - 2 * unit, cy - 20 * unit}, {cx + 2 * unit, cy - 20 * unit}, {cx + 2 * unit, cy - 11 * unit},
                         {cx + 5 * unit, cy - 11 * unit}, {cx, cy - 5 * unit}, {cx - 5 * unit, cy - 11 * unit},
                         {cx - 2 * unit, cy - 11 * unit}};
  Polygon(dc, arrow, 7);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(fill);
  DeleteObject(pen);
}

// A rounded rectangle (corner ellipse of 3 units), then the mark. The tick passes through 1/4, 2/5
// and 3/4 of the width; the arrow is a shaft plus a chevron pointing right.
void DrawTile(HDC dc, const RECT& area, Palette palette, bool tick, int unit) {
  HBRUSH brush = CreateSolidBrush(palette.top);
  HPEN outline = CreatePen(PS_SOLID, 1, palette.bottom);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, outline);
  RoundRect(dc, area.left, area.top, area.right, area.bottom, 3 * unit, 3 * unit);
  // At least 2 pixels wide: a unit of 1 gives 1 * 3 / 2 = 1, which is raised to 2, and a unit of 4
  // gives 6.
  HPEN mark = CreatePen(PS_SOLID, std::max(2, unit * 3 / 2), palette.mark);
  SelectObject(dc, mark);
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (tick) {
    const POINT line[] = {{area.left + w / 4, area.top + h / 2}, {area.left + w * 2 / 5, area.top + h * 2 / 3},
                          {area.left + w * 3 / 4, area.top + h / 3}};
    Polyline(dc, line, 3);
  } else {
    const POINT shaft[] = {{area.left + w / 4, area.top + h / 2}, {area.left + w * 3 / 4, area.top + h / 2}};
    const POINT head[] = {{area.left + w / 2, area.top + h / 4}, {area.left + w * 3 / 4, area.top + h / 2},
                          {area.left + w / 2, area.top + h * 3 / 4}};
    Polyline(dc, shaft, 2);
    Polyline(dc, head, 3);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(mark);
  DeleteObject(outline);
  DeleteObject(brush);
}

}  // namespace

// A blank or whitespace-only path returns false before the cache is touched, and the caller then
// draws its own picture. The file is decoded again only when there is no bitmap yet or the area's
// size has changed, for example after a DPI change. It is decoded at exactly the area's size over
// the button-face colour, then copied 1:1. A failed load leaves the cache empty, so the load is
// tried again at the next paint. The cache holds no path, so each cache serves one picture slot.
bool DrawPictureFile(HDC dc, const RECT& area, const ustring& path, PictureCache& cache) {
  if (Trim(path).empty()) return false;
  SIZE size{area.right - area.left, area.bottom - area.top};
  if (!cache.bitmap || cache.size.cx != size.cx || cache.size.cy != size.cy) {
    if (cache.bitmap) DeleteObject(cache.bitmap);
    cache.bitmap = LoadPictureFile(path, size.cx, size.cy, GetSysColor(COLOR_BTNFACE));
    cache.size = size;
  }
  if (!cache.bitmap) return false;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, cache.bitmap);
  BitBlt(dc, area.left, area.top, size.cx, size.cy, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  return true;
}

// The band palettes run from deep to light; secondLook chooses the green set over the blue one.
void DrawOwnLeftPicture(HDC dc, const RECT& area, bool secondLook, int unit) {
  const Palette palette = secondLook ? Palette{RGB(16, 96, 72), RGB(120, 200, 150), RGB(255, 255, 255)}
                                     : Palette{RGB(20, 60, 140), RGB(84, 188, 204), RGB(255, 255, 255)};
  FillBand(dc, area, palette);
  DrawBoxAndArrow(dc, area, palette.mark, unit);
}

void DrawOwnSmallPicture(HDC dc, const RECT& area, bool secondLook, int unit) {
  const Palette palette = secondLook ? Palette{RGB(40, 150, 100), RGB(16, 96, 72), RGB(255, 255, 255)}
                                     : Palette{RGB(40, 110, 200), RGB(20, 60, 140), RGB(255, 255, 255)};
  DrawTile(dc, area, palette, secondLook, unit);
}

// Draws the stock push-button frame, then a seven-point arrow centred on the face, shifted one
// pixel right and down while pressed so it follows the sunken face. The head's half-height is a
// quarter of the height (at least 4) and the length is a fifth of the width (at least 8). For an
// 81 x 25 button that gives size 6 and length 16, with the shaft 2 pixels to each side of the
// centre line.
void DrawArrowButton(const DRAWITEMSTRUCT& item, bool forward) {
  HDC dc = item.hDC;
  RECT face = item.rcItem;
  const bool pushed = item.itemState & ODS_SELECTED, disabled = item.itemState & ODS_DISABLED;
  DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  const int w = face.right - face.left, h = face.bottom - face.top;
  const int cx = face.left + w / 2 + (pushed ? 1 : 0), cy = face.top + h / 2 + (pushed ? 1 : 0);
  const int size = std::max(4, h / 4), length = std::max(8, w / 5);
  // Back mirrors Next: tip and tail swap sides, and the neck stays one head-size behind the tip.
  const int tip = forward ? cx + length / 2 : cx - length / 2, tail = forward ? cx - length / 2 : cx + length / 2;
  const int neck = forward ? tip - size : tip + size;
  const POINT arrow[] = {{tail, cy - size / 3}, {neck, cy - size / 3}, {neck, cy - size}, {tip, cy},
                         {neck, cy + size}, {neck, cy + size / 3}, {tail, cy + size / 3}};
  // Grey text colour while disabled, otherwise a fixed blue. The null pen gives the polygon no
  // outline.
  HBRUSH brush = CreateSolidBrush(disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(20, 90, 170));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, arrow, 7);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  // The focus frame is inset 3 pixels inside the face.
  if (item.itemState & ODS_FOCUS) {
    RECT focus = face;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
}

}  // namespace qel::win32
