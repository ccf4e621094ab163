// velk_bitmap: glyph text with coverage blending, text measurement, lines and polygons.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "velk.h"
#include "velk_bitmap.h"

// ---------------------------------------------------------------------------
// Glyphs. The glyph's G byte is its coverage k; destination alpha never changes.
enum glyph_mode { GLYPH_OPAQUE, GLYPH_TRANSPARENT };

// Opens both bitmaps through velk_blit_access, which clips the glyph to the destination, and
// changes only the three colour bytes of each covered pixel. Coverage k is divided by 256, not
// 255, so full coverage falls just short of the pure foreground: fg 255 over bg 0 at k = 255 gives
// 255 * 255 / 256 = 254.
static void draw_glyph(velk_bitmap* dest, velk_bitmap* glyph, int x, int y, const velk_colour* fg,
                       const velk_colour* bg, glyph_mode mode, const char* dest_failed,
                       const char* src_failed) {
  // A null bg is allowed here and then reads as black, but only the transparent mode is ever
  // called with it.
  if (glyph == nullptr || fg == nullptr) return;
  velk_blit_access area(*dest, *glyph, x, y, dest_failed, src_failed);
  // False when either bitmap failed to open or the glyph lies wholly outside the destination;
  // nothing is drawn then.
  if (!area.ok()) return;
  const int f[3] = {fg->r, fg->g, fg->b};
  int b[3] = {0, 0, 0};
  if (bg != nullptr) {
    b[0] = bg->r;
    b[1] = bg->g;
    b[2] = bg->b;
  }
  for (long long dy = area.y_first; dy < area.y_end; ++dy) {
    // Row pointers are taken once per row and then stepped four bytes per pixel, which relies on
    // pixels being packed within a row.
    unsigned char* d = area.dest_pixel(area.x_first, dy);
    const unsigned char* s = area.source_pixel(area.x_first, dy);
    for (long long dx = area.x_first; dx < area.x_end; ++dx, d += 4, s += 4) {
      const int k = s[1];
      if (mode == GLYPH_OPAQUE) {
        // Opaque: zero coverage gives exactly bg; otherwise a linear mix, e.g. bg 0, fg 255, k =
        // 128 gives (0 * 127 + 255 * 128) / 256 = 127.
        for (int i = 0; i < 3; ++i)
          d[i] = static_cast<unsigned char>(k == 0 ? b[i] : (b[i] * (255 - k) + f[i] * k) / 256);
      } else if (k > 0) {
        for (int i = 0; i < 3; ++i)
          d[i] = static_cast<unsigned char>((f[i] * k + d[i] * (255 - k)) / 256);
      }
    }
  }
}

void velk_bitmap::DrawTextGlyph(velk_bitmap* glyph, int x, int y, const velk_colour* fg,
                                const velk_colour* bg) {
  // Without a background nothing is drawn at all.
  if (bg == nullptr) return;
  draw_glyph(this, glyph, x, y, fg, bg, GLYPH_OPAQUE,
             "Error in velk_bitmap::DrawTextGlyph(), pixel data dest failed?\n",
             "Error in velk_bitmap::DrawTextGlyph(), pixel data src failed?\n");
}

void velk_bitmap::DrawTextGlyphTransparent(velk_bitmap* glyph, int x, int y,
                                           const velk_colour* fg) {
  draw_glyph(this, glyph, x, y, fg, nullptr, GLYPH_TRANSPARENT,
             "Error in velk_bitmap::DrawTextGlyphTransparent(), pixel data dest failed?\n",
             "Error in velk_bitmap::DrawTextGlyphTransparent(), pixel data src failed?\n");
}

static velk_bitmap* glyph_of(velk_bitmap* const* font, unsigned char c) {
  // The top bit is masked off, so bytes 128 to 255 share the glyphs of 0 to 127, and the offset of
  // 2 keeps the highest index at 129, the last of the 130 entries; byte 65 and byte 193 both read
  // entry 67.
  return font[(c & 0x7F) + 2];
}

void velk_bitmap::DrawText(velk_bitmap* const* font, const char* text, int x, int y,
                           const velk_colour* fg, const velk_colour* bg) {
  if (text == nullptr || font == nullptr) return;
  // Only a start past the right or bottom edge is rejected; negative or partly visible starts
  // still draw, clipped per glyph.
  if (y > GetHeight() || x > GetWidth()) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    velk_bitmap* glyph = glyph_of(font, *p);
    // A byte with no glyph is skipped without moving the pen.
    if (glyph == nullptr) continue;
    DrawTextGlyph(glyph, x, y, fg, bg);
    // The pen advances by the glyph's own width; every glyph shares the same top y.
    x += glyph->GetWidth();
  }
}

void velk_bitmap::DrawTextTransparent(velk_bitmap* const* font, const char* text, int x, int y,
                                      const velk_colour* fg) {
  if (text == nullptr || font == nullptr) return;
  if (y > GetHeight() || x > GetWidth()) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    velk_bitmap* glyph = glyph_of(font, *p);
    if (glyph == nullptr) continue;
    DrawTextGlyphTransparent(glyph, x, y, fg);
    x += glyph->GetWidth();
  }
}

void velk_bitmap::GetTextExtent(velk_bitmap* const* font, const char* text, int* width,
                                int* height) {
  // A null text leaves both outputs untouched, whereas a null font reports 0 by 0.
  if (text == nullptr) return;
  int w = 0, h = 0;
  if (font != nullptr) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
      velk_bitmap* glyph = glyph_of(font, *p);
      if (glyph == nullptr) continue;
      w += glyph->GetWidth();
      // Height is the last found glyph's height, not the tallest; widths 6, 6 and 8 give width 20.
      h = glyph->GetHeight();
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// ---------------------------------------------------------------------------
// Lines, pixel by pixel through SetPixel (each pixel is clipped on its own).
void velk_bitmap::DrawLine(int x1, int y1, int x2, int y2, const velk_colour* c) {
  if (c == nullptr) return;
  // A zero-length line plots its single point.
  if (x1 == x2 && y1 == y2) {
    SetPixel(x1, y1, c);
    return;
  }
  // Differences are taken in long long so extreme int endpoints cannot overflow.
  const long long dx = std::llabs(static_cast<long long>(x1) - x2);
  const long long dy = std::llabs(static_cast<long long>(y1) - y2);
  // On a tie (exact diagonal) y is the major axis.
  const bool x_major = dx > dy;
  // Major and minor coordinates of both ends, walked from the smaller major coordinate.
  long long a1 = x_major ? x1 : y1, b1 = x_major ? y1 : x1;
  long long a2 = x_major ? x2 : y2, b2 = x_major ? y2 : x2;
  // Swapping both ends keeps major increasing, so the same pixels are chosen whichever end is
  // given first.
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  const long long M = x_major ? dx : dy, m = x_major ? dy : dx;
  const long long minor_step = b2 > b1 ? 1 : -1;
  // The error starts at half the major length so minor steps fall near the midpoints. For (0,0) to
  // (4,2): M = 4, m = 2, plotting (0,0), (1,0), (2,1), (3,1), (4,2).
  long long e = M / 2;
  long long minor = b1;
  // M + 1 pixels, both ends included; with m = 0 the error never goes negative, so the minor
  // coordinate stays put.
  for (long long major = a1; major <= a2; ++major) {
    if (x_major)
      SetPixel(static_cast<int>(major), static_cast<int>(minor), c);
    else
      SetPixel(static_cast<int>(minor), static_cast<int>(major), c);
    e -= m;
    if (e < 0) {
      e += M;
      minor += minor_step;
    }
  }
}

void velk_bitmap::DrawGradientLine(int x1, int y1, int x2, int y2, const velk_colour* from,
                                   const velk_colour* to) {
  // A single point still plots one pixel in the from colour, since M + 1 is never zero.
  if (from == nullptr || to == nullptr) return;
  const long long dx = std::llabs(static_cast<long long>(x2) - x1);
  const long long dy = std::llabs(static_cast<long long>(y2) - y1);
  const bool x_major = dx > dy;
  const long long M = x_major ? dx : dy, m = x_major ? dy : dx;
  const int f[3] = {from->r, from->g, from->b};
  const int t[3] = {to->r, to->g, to->b};
  long long acc[3], step[3];
  for (int i = 0; i < 3; ++i) {
    // Components are kept in 8.8 fixed point; the step spreads the difference over M + 1 pixels,
    // so the last pixel stops short of to. From 0 to 255 over four pixels: step 16320, giving 0,
    // 63, 127, 191.
    acc[i] = static_cast<long long>(f[i]) * 256;
    step[i] = (static_cast<long long>(t[i]) - f[i]) * 256 / (M + 1);
  }
  // This error term starts at minus half and steps on reaching zero, so pixels can differ from
  // DrawLine: (0,0) to (4,2) plots (0,0), (1,1), (2,1), (3,2), (4,2).
  long long e = -(M / 2);
  // Always from the first point to the second.
  long long major = x_major ? x1 : y1, major_end = x_major ? x2 : y2;
  long long minor = x_major ? y1 : x1, minor_end = x_major ? y2 : x2;
  const long long major_step = major_end >= major ? 1 : -1;
  const long long minor_step = minor_end > minor ? 1 : -1;
  for (long long i = 0; i <= M; ++i, major += major_step) {
    // Masking to a byte wraps any component given outside 0 to 255.
    const int r = static_cast<int>((acc[0] >> 8) & 0xFF);
    const int g = static_cast<int>((acc[1] >> 8) & 0xFF);
    const int b = static_cast<int>((acc[2] >> 8) & 0xFF);
    if (x_major)
      SetPixel(static_cast<int>(major), static_cast<int>(minor), r, g, b);
    else
      SetPixel(static_cast<int>(minor), static_cast<int>(major), r, g, b);
    e += m;
    if (e >= 0) {
      e -= M;
      // Keeps the minor coordinate from passing its end.
      if (minor != minor_end) minor += minor_step;
    }
    for (int k = 0; k < 3; ++k) acc[k] += step[k];
  }
}

// ---------------------------------------------------------------------------
// Polygons: scanline fill from an edge table on the stack, then the outline.
namespace {
// y_top is the next scanline the edge is used on, x its truncated-later crossing there,
// inverse_slope the x change per scanline, active set once the edge has been met.
struct polygon_edge {
  int y_top;
  int y_bottom;
  int active;
  double inverse_slope;
  double x;
};
}  // namespace

// A polygon yields at most one edge per point, so the table always fits the largest allowed count.
enum { POLYGON_MAX_POINTS = 1000, POLYGON_EDGE_TABLE = 1002 };

// Bubble sort by x ascending; equal values keep their order.
static void sort_edges(polygon_edge* edges, int n) {
  // With zero or one edge the loops do not run.
  for (int i = 0; i <= n - 2; ++i)
    for (int j = n - 2; j >= i; --j)
      if (edges[j].x > edges[j + 1].x) std::swap(edges[j], edges[j + 1]);
}

// Points are count (x, y) pairs shifted by (dx, dy); interior spans are filled in the fill colour,
// then every side is drawn in the outline colour over them.
void velk_bitmap::DrawPolygon(int count, const int* points, int dx, int dy,
                              const velk_colour* outline, const velk_colour* fill) {
  if (count < 3) {
    if (velk_log_level > 0)
      velk_debug_printf(
          "Error in velk_bitmap::DrawPolygon(), only got %d points, need a minimum of 3.\n",
          count);
    return;
  }
  if (count > POLYGON_MAX_POINTS) {
    if (velk_log_level > 0)
      velk_debug_printf("Error in velk_bitmap::DrawPolygon(), got %d points, max is %d.\n", count,
                        (int)POLYGON_MAX_POINTS);
    return;
  }
  if (points == nullptr || outline == nullptr || fill == nullptr) return;

  auto px = [&](int i) { return points[2 * i] + dx; };
  auto py = [&](int i) { return points[2 * i + 1] + dy; };

  // Edges: (last to first), then (first to second), (second to third), ...
  polygon_edge edges[POLYGON_EDGE_TABLE];
  int n = 0;
  // Starting from the last point covers the case where every edge is horizontal: one scanline with
  // no edges, then just the outline.
  int min_y = py(count - 1), max_y = py(count - 1);
  for (int k = 0; k < count; ++k) {
    const int a = k == 0 ? count - 1 : k - 1;
    const int b = k;
    // Horizontal edges take no part in the fill; the outline draws them, and skipping them keeps
    // the slope's divisor non-zero.
    if (py(a) == py(b)) continue;
    const int top = py(a) < py(b) ? a : b;
    const int bottom = top == a ? b : a;
    polygon_edge& e = edges[n++];
    e.y_top = py(top);
    e.y_bottom = py(bottom);
    e.active = 0;
    e.x = px(top);
    // E.g. top (0,0), bottom (4,2) gives an inverse slope of 2.
    e.inverse_slope = (static_cast<double>(px(bottom)) - px(top)) /
                      (static_cast<double>(e.y_bottom) - e.y_top);
    if (e.y_top < min_y) min_y = e.y_top;
    if (e.y_bottom > max_y) max_y = e.y_bottom;
  }
  sort_edges(edges, n);

  for (long long yy = min_y; yy <= max_y; ++yy) {
    const int y = static_cast<int>(yy);
    // Pairing pass: an edge is met on its top scanline and used from the next one on.
    int pending = -1;
    // Edges are in x order, so consecutive active edges are paired left to right and the span
    // between each pair is filled (even-odd rule).
    for (int i = 0; i < n; ++i) {
      if (edges[i].y_top > y) continue;
      if (!edges[i].active) {
        edges[i].active = 1;
        continue;
      }
      if (pending < 0) {
        pending = i;
      } else {
        // Span ends are truncated toward zero before drawing.
        DrawLine(static_cast<int>(edges[pending].x), y, static_cast<int>(edges[i].x), y, fill);
        pending = -1;
      }
    }
    // Update pass: drop finished edges, step the others that reached this scanline.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      polygon_edge e = edges[i];
      // Edges whose bottom is at or above this scanline are dropped.
      if (static_cast<long long>(e.y_bottom) < yy + 1) continue;
      // Edges already reached move their x one scanline down, so an edge activated on its top row
      // is at x + slope on the next; unreached edges are kept unchanged.
      if (static_cast<long long>(e.y_top) < yy + 1) {
        e.x += e.inverse_slope;
        e.y_top = y + 1;
      }
      edges[kept++] = e;
    }
    n = kept;
    // Stepping x can change the order, so the list is sorted again before the next scanline.
    sort_edges(edges, n);
  }

  // Drawn after the fill so the outline stays on top; k = 0 closes the shape from the first point
  // back to the last.
  for (int k = 0; k < count; ++k) {
    const int prev = k == 0 ? count - 1 : k - 1;
    DrawLine(px(k), py(k), px(prev), py(prev), outline);
  }
}
