// The library's software-drawn picture: a 32-bit RGBA toolkit bitmap that draws by
// writing pixel bytes itself (fills, gradients, copies, glyph text, lines, polygons).
#ifndef VELK_BITMAP_H
#define VELK_BITMAP_H

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include <cstddef>
#include <optional>

// A colour passed by pointer to every drawing call; only the low 8 bits of a
// component are stored in a pixel byte.
struct velk_colour {
  int r;
  int g;
  int b;
};

class velk_bitmap;

// A bitmap font: the glyph of text byte c is entry (c & 0x7F) + 2; NULL means no glyph.
// The caller owns the glyph bitmaps. A glyph's G byte is its coverage (0 to 255).
enum { VELK_BITMAP_FONT_ENTRIES = 130 };
typedef velk_bitmap* velk_bitmap_font[VELK_BITMAP_FONT_ENTRIES];

// Raw 32-bit access to one bitmap, open for the life of this object. Pixels are four
// bytes in the memory order R, G, B, A; rows start `stride` bytes apart.
class velk_pixel_access {
public:
  explicit velk_pixel_access(wxBitmap& bitmap);
  velk_pixel_access(const velk_pixel_access&) = delete;
  velk_pixel_access& operator=(const velk_pixel_access&) = delete;

  bool ok() const { return base != nullptr; }
  unsigned char* pixel(int x, int y) const {
    return base + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
  }

  unsigned char* base;
  int width;
  int height;
  std::ptrdiff_t stride;

private:
  std::optional<wxAlphaPixelData> data;
};

// Both bitmaps of a copy open at once: the destination first, the source only when the
// destination opened. A refusal is reported (at log level 2 or more) with the given
// text. The source's top-left pixel goes to (x, y); destination columns x_first to
// x_end - 1 and rows y_first to y_end - 1 receive source pixel (dx - x, dy - y).
class velk_blit_access {
public:
  velk_blit_access(wxBitmap& dest, wxBitmap& source, int x, int y, const char* dest_failed,
                   const char* src_failed);
  velk_blit_access(const velk_blit_access&) = delete;
  velk_blit_access& operator=(const velk_blit_access&) = delete;

  // True when both are open and some pixel is to be written.
  bool ok() const { return opened && x_first < x_end && y_first < y_end; }
  unsigned char* dest_pixel(long long dx, long long dy) const {
    return dst.pixel(static_cast<int>(dx), static_cast<int>(dy));
  }
  const unsigned char* source_pixel(long long dx, long long dy) const {
    return src->pixel(static_cast<int>(dx - x), static_cast<int>(dy - y));
  }

  velk_pixel_access dst;
  std::optional<velk_pixel_access> src;
  int x, y;
  bool opened;
  long long x_first, x_end, y_first, y_end;
};

class velk_bitmap : public wxBitmap {
public:
  velk_bitmap();                         // 16 x 16
  velk_bitmap(int w, int h);             // depth 32, alpha 255, colours undefined
  explicit velk_bitmap(const wxImage& image);  // keeps the image's alpha when it has one
  velk_bitmap(const velk_bitmap& other);       // deep copy
  velk_bitmap& operator=(const velk_bitmap& other);  // deep copy
  ~velk_bitmap() override;

  int GetWidth() const override;
  int GetHeight() const override;

  // Fills, copies (pixel writes keep alpha unless stated).
  void SetPixel(int x, int y, const velk_colour* c);
  void SetPixel(int x, int y, int r, int g, int b);
  void ClearAlpha();
  void Clear(const velk_colour* c);
  void DrawFilledRectangle(int x1, int y1, int x2, int y2, const velk_colour* c);
  void DrawFilledCircle(int cx, int cy, int radius, const velk_colour* c);
  void DrawXGradientRectangle(int x1, int y1, int x2, int y2, const velk_colour* from,
                              const velk_colour* to);
  void DrawYGradientRectangle(int x1, int y1, int x2, int y2, const velk_colour* from,
                              const velk_colour* to);
  void DrawBitmapIgnoreAlpha(velk_bitmap* source, int x, int y);
  void DrawBitmapUseAlpha(velk_bitmap* source, int x, int y);

  // Glyph text, lines and polygons.
  void DrawTextGlyph(velk_bitmap* glyph, int x, int y, const velk_colour* fg,
                     const velk_colour* bg);
  void DrawTextGlyphTransparent(velk_bitmap* glyph, int x, int y, const velk_colour* fg);
  void DrawText(velk_bitmap* const* font, const char* text, int x, int y, const velk_colour* fg,
                const velk_colour* bg);
  void DrawTextTransparent(velk_bitmap* const* font, const char* text, int x, int y,
                           const velk_colour* fg);
  void GetTextExtent(velk_bitmap* const* font, const char* text, int* width, int* height);
  void DrawLine(int x1, int y1, int x2, int y2, const velk_colour* c);
  void DrawGradientLine(int x1, int y1, int x2, int y2, const velk_colour* from,
                        const velk_colour* to);
  void DrawPolygon(int count, const int* points, int dx, int dy, const velk_colour* outline,
                   const velk_colour* fill);
};

#endif
