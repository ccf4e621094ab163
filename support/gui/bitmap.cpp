// velk_bitmap: construction, copying, pixel access, fills and copies.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "velk.h"
#include "velk_bitmap.h"

// ---------------------------------------------------------------------------
// Pixel access. An invalid bitmap is refused here, before the toolkit would
// raise an assertion; a bitmap without alpha is refused by the toolkit itself.
velk_pixel_access::velk_pixel_access(wxBitmap& bitmap)
    : base(nullptr), width(0), height(0), stride(0) {
  // An invalid bitmap, or pixel data that cannot be opened, leaves data empty, base null and every
  // size zero. stride is kept as the data reports it.
  if (!bitmap.IsOk()) return;
  data.emplace(bitmap);
  if (!*data) {
    data.reset();
    return;
  }
  base = data->GetPixels().m_ptr;
  width = data->GetWidth();
  height = data->GetHeight();
  stride = data->GetRowStride();
}

// Printed only when velk_log_level is above 1; the drawing call then does nothing.
static void report_pixel_failure(const char* text) {
  if (velk_log_level > 1) velk_debug_printf("%s", text);
}

velk_blit_access::velk_blit_access(wxBitmap& dest, wxBitmap& source, int x_, int y_,
                                   const char* dest_failed, const char* src_failed)
    : dst(dest), x(x_), y(y_), opened(false), x_first(0), x_end(0), y_first(0), y_end(0) {
  // x_first..x_end and y_first..y_end are destination coordinates with exclusive ends: the part of
  // the source's footprint inside the destination. The sums are taken in long long so that x plus
  // a width cannot overflow. For a destination 100 wide and a source 30 wide, x = -10 gives
  // columns 0 to 20 and x = 90 gives columns 90 to 100. When either side fails, opened stays
  // false.
  if (!dst.ok()) {
    report_pixel_failure(dest_failed);
    return;
  }
  src.emplace(source);
  if (!src->ok()) {
    report_pixel_failure(src_failed);
    return;
  }
  opened = true;
  x_first = x > 0 ? x : 0;
  x_end = std::min(static_cast<long long>(x) + src->width, static_cast<long long>(dst.width));
  y_first = y > 0 ? y : 0;
  y_end = std::min(static_cast<long long>(y) + src->height, static_cast<long long>(dst.height));
}

// Keeps the low 8 bits, so 300 becomes 44 and -1 becomes 255.
static inline unsigned char low_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

// The pixel word of colour c with alpha 255, in the memory order R, G, B, A.
static inline uint32_t pixel_word(const velk_colour* c) {
  // The bytes are laid out in memory order and then copied into the word, so the pixel layout does
  // not depend on byte order or alignment.
  const unsigned char bytes[4] = {low_byte(c->r), low_byte(c->g), low_byte(c->b), 255};
  uint32_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

// Fills count consecutive pixels of one row with c, alpha 255.
static void velk_bitmap_fill_row(const velk_colour* c, unsigned char* first, int count) {
  // A count of zero or less draws nothing. Alpha is set to 255.
  if (count <= 0) return;
  const uint32_t word = pixel_word(c);
  for (int i = 0; i < count; ++i) memcpy(first + 4 * static_cast<std::ptrdiff_t>(i), &word, 4);
}

// ---------------------------------------------------------------------------
// Construction and copying.
velk_bitmap::velk_bitmap() : velk_bitmap(16, 16) {}

// Create asks for 32 bits per pixel, and ClearAlpha then makes every pixel opaque.
velk_bitmap::velk_bitmap(int w, int h) {
  // The toolkit asserts on an empty size; such a bitmap stays invalid and every
  // drawing operation reports it as refused.
  if (w > 0 && h > 0) Create(w, h, 32);
  ClearAlpha();
}

velk_bitmap::velk_bitmap(const wxImage& image) : wxBitmap(image, -1) {}

// An invalid source gives an invalid bitmap. Otherwise the full-size sub-bitmap is a separate
// bitmap; the copy constructor and assignment use it, and blit_checked takes it as its snapshot.
static wxBitmap deep_copy_of(const velk_bitmap& other) {
  if (!other.IsOk()) return wxBitmap();
  return other.GetSubBitmap(wxRect(0, 0, other.GetWidth(), other.GetHeight()));
}

velk_bitmap::velk_bitmap(const velk_bitmap& other) : wxBitmap(deep_copy_of(other)) {}

velk_bitmap& velk_bitmap::operator=(const velk_bitmap& other) {
  if (this != &other) wxBitmap::operator=(deep_copy_of(other));
  return *this;
}

velk_bitmap::~velk_bitmap() {}

// An invalid bitmap reports size 0, so loops over its size do nothing.
int velk_bitmap::GetWidth() const { return IsOk() ? wxBitmap::GetWidth() : 0; }
int velk_bitmap::GetHeight() const { return IsOk() ? wxBitmap::GetHeight() : 0; }

// ---------------------------------------------------------------------------
// Single pixels.
void velk_bitmap::SetPixel(int x, int y, const velk_colour* c) {
  if (c == nullptr) return;
  SetPixel(x, y, c->r, c->g, c->b);
}

// Coordinates outside the bitmap are ignored, alpha is kept, and only the low byte of each channel
// is stored. Each call opens the pixel data anew.
void velk_bitmap::SetPixel(int x, int y, int r, int g, int b) {
  if (x < 0 || y < 0) return;
  velk_pixel_access px(*this);
  if (!px.ok() || x >= px.width || y >= px.height) return;
  unsigned char* p = px.pixel(x, y);
  p[0] = low_byte(r);
  p[1] = low_byte(g);
  p[2] = low_byte(b);
}

// ---------------------------------------------------------------------------
// Whole-bitmap operations.
void velk_bitmap::ClearAlpha() {
  // Sets byte 3 of every pixel to 255 and leaves the colour bytes alone. Each row starts at
  // pixel(0, y).
  velk_pixel_access px(*this);
  if (!px.ok()) {
    report_pixel_failure("Error in velk_bitmap::ClearAlpha(), pixel data failed?\n");
    return;
  }
  for (int y = 0; y < px.height; ++y) {
    unsigned char* p = px.pixel(0, y);
    for (int x = 0; x < px.width; ++x) p[4 * static_cast<std::ptrdiff_t>(x) + 3] = 255;
  }
}

// The pixel data is opened before the colour is checked, so an invalid bitmap is reported even
// when c is null.
void velk_bitmap::Clear(const velk_colour* c) {
  velk_pixel_access px(*this);
  if (!px.ok()) {
    report_pixel_failure("Error in velk_bitmap::Clear(), pixel data failed?\n");
    return;
  }
  if (c == nullptr) return;
  for (int y = 0; y < px.height; ++y) velk_bitmap_fill_row(c, px.pixel(0, y), px.width);
}

// ---------------------------------------------------------------------------
// Rectangles and circles.

// The corners of a rectangle in order, clipped to the bitmap; empty when nothing shows.
struct clipped_rect {
  int left, right, top, bottom;  // ordered, unclipped
  int x0, x_last, y0, y_last;    // visible part
  bool empty;
};

// Corners may come in any order, and both are inclusive. In a bitmap 4 wide, x1 = 5 and x2 = -3
// give left -3, right 5 and visible columns 0 to 3. empty is set when the rectangle lies wholly
// beyond one edge.
static clipped_rect clip_rect(int x1, int y1, int x2, int y2, int width, int height) {
  clipped_rect r;
  r.left = x1 < x2 ? x1 : x2;
  r.right = x1 < x2 ? x2 : x1;
  r.top = y1 < y2 ? y1 : y2;
  r.bottom = y1 < y2 ? y2 : y1;
  r.empty = r.right < 0 || r.bottom < 0 || r.left >= width || r.top >= height;
  r.x0 = r.left > 0 ? r.left : 0;
  r.x_last = r.right < width - 1 ? r.right : width - 1;
  r.y0 = r.top > 0 ? r.top : 0;
  r.y_last = r.bottom < height - 1 ? r.bottom : height - 1;
  return r;
}

void velk_bitmap::DrawFilledRectangle(int x1, int y1, int x2, int y2, const velk_colour* c) {
  velk_pixel_access px(*this);
  if (!px.ok()) {
    report_pixel_failure("Error in velk_bitmap::DrawFilledRectangle(), pixel data failed?\n");
    return;
  }
  if (c == nullptr) return;
  clipped_rect r = clip_rect(x1, y1, x2, y2, px.width, px.height);
  if (r.empty) return;
  for (int y = r.y0; y <= r.y_last; ++y)
    velk_bitmap_fill_row(c, px.pixel(r.x0, y), r.x_last - r.x0 + 1);
}

// Each row's half-width is the largest h whose square is at most r(r+1) minus the square of the
// row's offset; using r(r+1) in place of r squared rounds the edge outward. For radius 2, k is 6:
// offsets 0 and 1 get half-width 2, five pixels, and offset 2 gets 1, three pixels. A negative
// radius becomes 0 and draws only the centre pixel.
void velk_bitmap::DrawFilledCircle(int cx, int cy, int radius, const velk_colour* c) {
  velk_pixel_access px(*this);
  if (!px.ok()) {
    report_pixel_failure("Error in velk_bitmap::DrawFilledCircle(), pixel data failed?\n");
    return;
  }
  if (c == nullptr) return;
  const long long r = radius < 0 ? 0 : radius;
  const long long top = cy - r, bottom = cy + r;
  if (top >= px.height || bottom < 0) return;
  const long long k = r * (r + 1);
  const long long y_first = top > 0 ? top : 0;
  const long long y_end = bottom < px.height - 1 ? bottom : px.height - 1;
  for (long long y = y_first; y <= y_end; ++y) {
    long long d = k - (y - cy) * (y - cy);
    if (d < 0) d = 0;
    // The root taken through double can be off by one for large d; the two loops below settle it.
    long long half = static_cast<long long>(std::sqrt(static_cast<double>(d)));
    while (half > 0 && half * half > d) --half;           // exact integer square root
    while ((half + 1) * (half + 1) <= d) ++half;
    // A row whose span lies wholly left or right of the bitmap is skipped.
    if (cx + half < 0 || cx - half >= px.width) continue;
    long long from = cx - half > 0 ? cx - half : 0;
    long long to = cx + half < px.width - 1 ? cx + half : px.width - 1;
    velk_bitmap_fill_row(c, px.pixel(static_cast<int>(from), static_cast<int>(y)),
                         static_cast<int>(to - from + 1));
  }
}

// ---------------------------------------------------------------------------
// Gradients, 8.8 fixed point: the accumulators step once before each visible
// column (X) or row (Y), so the first drawn line is already one step past `from`.
struct gradient {
  // acc holds each channel times 256. step is the change per line in the same units, truncated
  // toward zero by integer division.
  long long acc[3];
  long long step[3];

  // n is the number of steps from `from` to `to`. The callers pass the span plus 2, so the last
  // line stays short of `to`. For red going from 0 to 255 over columns 0 to 9, n is 11 and step is
  // 65280 / 11 = 5934; the first column gets 23 and the tenth gets 231.
  gradient(const velk_colour* from, const velk_colour* to, long long n) {
    const int f[3] = {from->r, from->g, from->b};
    const int t[3] = {to->r, to->g, to->b};
    for (int i = 0; i < 3; ++i) {
      acc[i] = static_cast<long long>(f[i]) * 256;
      step[i] = (static_cast<long long>(t[i]) - f[i]) * 256 / n;
    }
  }
  void advance() {
    for (int i = 0; i < 3; ++i) acc[i] += step[i];
  }
  // Writes R, G and B only; alpha keeps its value.
  void paint(unsigned char* p) const {
    for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>((acc[i] >> 8) & 0xFF);
  }
};

void velk_bitmap::DrawXGradientRectangle(int x1, int y1, int x2, int y2, const velk_colour* from,
                                         const velk_colour* to) {
  velk_pixel_access px(*this);
  if (!px.ok()) {
    report_pixel_failure("Error in velk_bitmap::DrawXGradientRectangle(), pixel data failed?\n");
    return;
  }
  if (from == nullptr || to == nullptr) return;
  clipped_rect r = clip_rect(x1, y1, x2, y2, px.width, px.height);
  if (r.empty) return;
  // After clip_rect, right is never below left, so n is at least 2 and never zero.
  gradient g(from, to, static_cast<long long>(r.right) - r.left + 2);
  for (int x = r.x0; x <= r.x_last; ++x) {
    g.advance();
    for (int y = r.y0; y <= r.y_last; ++y) g.paint(px.pixel(x, y));
  }
}

void velk_bitmap::DrawYGradientRectangle(int x1, int y1, int x2, int y2, const velk_colour* from,
                                         const velk_colour* to) {
  velk_pixel_access px(*this);
  if (!px.ok()) {
    report_pixel_failure("Error in velk_bitmap::DrawYGradientRectangle(), pixel data failed?\n");
    return;
  }
  if (from == nullptr || to == nullptr) return;
  clipped_rect r = clip_rect(x1, y1, x2, y2, px.width, px.height);
  if (r.empty) return;
  gradient g(from, to, static_cast<long long>(r.bottom) - r.top + 2);
  for (int y = r.y0; y <= r.y_last; ++y) {
    g.advance();
    for (int x = r.x0; x <= r.x_last; ++x) g.paint(px.pixel(x, y));
  }
}

// ---------------------------------------------------------------------------
// Copies. The source's top-left pixel goes to (x, y); both ranges are clipped to
// the destination.
enum blit_mode { BLIT_IGNORE_ALPHA, BLIT_USE_ALPHA };

// BLIT_IGNORE_ALPHA copies whole rows, alpha bytes included. BLIT_USE_ALPHA writes each source
// channel scaled by the source alpha as (s * a) >> 8; it does not mix in the destination or change
// the destination's alpha. s = 200 gives 100 at a = 128 and 199 at a = 255. A null source draws
// nothing.
static void blit(velk_bitmap* dest, velk_bitmap* source, int x, int y, blit_mode mode,
                 const char* dest_failed, const char* src_failed) {
  if (source == nullptr) return;
  velk_blit_access area(*dest, *source, x, y, dest_failed, src_failed);
  if (!area.ok()) return;
  const size_t count = static_cast<size_t>(area.x_end - area.x_first);
  for (long long dy = area.y_first; dy < area.y_end; ++dy) {
    unsigned char* d = area.dest_pixel(area.x_first, dy);
    const unsigned char* s = area.source_pixel(area.x_first, dy);
    if (mode == BLIT_IGNORE_ALPHA) {
      memmove(d, s, 4 * count);
    } else {
      for (size_t i = 0; i < count; ++i, d += 4, s += 4) {
        const unsigned a = s[3];
        d[0] = static_cast<unsigned char>((s[0] * a) >> 8);
        d[1] = static_cast<unsigned char>((s[1] * a) >> 8);
        d[2] = static_cast<unsigned char>((s[2] * a) >> 8);
      }
    }
  }
}

// A bitmap drawn onto itself is copied from a snapshot, so rows never smear.
static void blit_checked(velk_bitmap* dest, velk_bitmap* source, int x, int y, blit_mode mode,
                         const char* dest_failed, const char* src_failed) {
  // The copy constructor takes a full copy, so the reads come from pixels that the writes cannot
  // reach. An invalid bitmap goes straight to blit, which reports it.
  if (source == dest && dest->IsOk()) {
    velk_bitmap snapshot(*dest);
    blit(dest, &snapshot, x, y, mode, dest_failed, src_failed);
    return;
  }
  blit(dest, source, x, y, mode, dest_failed, src_failed);
}

// Copies the source pixels as they stand, alpha included.
void velk_bitmap::DrawBitmapIgnoreAlpha(velk_bitmap* source, int x, int y) {
  blit_checked(this, source, x, y, BLIT_IGNORE_ALPHA,
       "Error in velk_bitmap::DrawBitmapIgnoreAlpha(), pixel data dest failed?\n",
       "Error in velk_bitmap::DrawBitmapIgnoreAlpha(), pixel data src failed?\n");
}

// Writes source colours scaled by the source alpha, as blit describes.
void velk_bitmap::DrawBitmapUseAlpha(velk_bitmap* source, int x, int y) {
  blit_checked(this, source, x, y, BLIT_USE_ALPHA,
       "Error in velk_bitmap::DrawBitmapUseAlpha(), pixel data dest failed?\n",
       "Error in velk_bitmap::DrawBitmapUseAlpha(), pixel data src failed?\n");
}
