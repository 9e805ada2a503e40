#include "ui/win32/pictures.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>

#include "platform/win32/com.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

// The resource's bytes as a stream the decoder reads (a copy: streams over
// memory from ole32 want a global block they may own).
IStream* ResourceStream(const PictureResource& resource) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resource.id), W(resource.type));
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = info ? SizeofResource(module, info) : 0;
  if (!bytes || size == 0) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  void* target = GlobalLock(copy);
  std::memcpy(target, bytes, size);
  GlobalUnlock(copy);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    GlobalFree(copy);
    return nullptr;
  }
  return stream;
}

// Decodes the picture `decoder` holds, scaled to width x height and laid
// over `background`.
HBITMAP ToBitmap(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, int width, int height,
                 COLORREF background) {
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  ComPtr<IWICBitmapScaler> scaler;
  HRESULT hr = decoder->GetFrame(0, frame.out());
  // Premultiplied before scaling, so that transparent pixels lend no colour
  // to the edge.
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) hr = factory->CreateBitmapScaler(scaler.out());
  if (SUCCEEDED(hr))
    hr = scaler->Initialize(converter.get(), UINT(width), UINT(height), WICBitmapInterpolationModeFant);
  if (FAILED(hr)) return nullptr;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first, as WIC gives it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  const UINT stride = UINT(width) * 4;
  if (FAILED(scaler->CopyPixels(nullptr, stride, stride * UINT(height), static_cast<BYTE*>(bits)))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  // Over the background: colour + background * (1 - alpha), the pixels being
  // premultiplied already. The window's background is plain, so this is
  // what an alpha blend on the screen would give.
  const int back[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
  auto* pixel = static_cast<BYTE*>(bits);
  for (int i = 0; i < width * height; ++i, pixel += 4) {
    const int transparency = 255 - pixel[3];
    for (int c = 0; c < 3; ++c) pixel[c] = BYTE(pixel[c] + (back[c] * transparency + 127) / 255);
    pixel[3] = 255;
  }
  GdiFlush();
  return bitmap;
}

}  // namespace

HBITMAP LoadPicture(NoticePicture picture, int osMajor, int size, COLORREF background) {
  if (size <= 0) return nullptr;
  ComScope com;
  ComPtr<IStream> stream(ResourceStream(NoticePictureResource(picture, osMajor)));
  if (!stream) return nullptr;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.void_out())) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.out())))
    return nullptr;
  return ToBitmap(factory.get(), decoder.get(), size, size, background);
}

HBITMAP LoadPictureFile(const ustring& path, int width, int height, COLORREF background) {
  if (width <= 0 || height <= 0) return nullptr;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.void_out())) ||
      FAILED(factory->CreateDecoderFromFilename(W(path), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                decoder.out())))
    return nullptr;
  return ToBitmap(factory.get(), decoder.get(), width, height, background);
}

}  // namespace qel::win32
