// velk_bitmap glyph text, lines and polygons, read back through the toolkit's image.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "gui_test_helpers.h"
#include "velk_bitmap.h"

namespace {

const velk_colour BLACK = {0, 0, 0};
const velk_colour RED = {255, 0, 0};
// In the polygon tests GREEN is the fill colour and RED the outline, so pixels_with keeps the two
// apart.
const velk_colour GREEN = {0, 255, 0};

// A glyph of w x h whose coverage (G byte) is given row by row; R, B and A are noise
// that must not be read.
velk_bitmap glyph(int w, int h, const std::vector<int>& coverage) {
  wxImage img(w, h);
  img.InitAlpha();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Coverage is read at index y * w + x, so the vector must hold w * h values in row order.
      img.SetRGB(x, y, 77, coverage[y * w + x], 99);
      img.SetAlpha(x, y, 13);
    }
  return velk_bitmap(img);
}

}  // namespace

TEST(BitmapText, OpaqueGlyphBlendsCoverageBetweenBackgroundAndForeground) {
  velk_bitmap g = glyph(3, 1, {0, 255, 128});
  velk_bitmap b(rgba_image(4, 1, 5, 5, 5, 60));
  velk_colour fg = {255, 255, 255}, bg = {10, 20, 30};
  // Drawn at x 1, the three glyph columns land on columns 1 to 3, and column 0 keeps (5, 5, 5,
  // 60). Alpha 60 is kept everywhere.
  b.DrawTextGlyph(&g, 1, 0, &fg, &bg);
  wxImage img = b.ConvertToImage();
  EXPECT_EQ(pixel_of(img, 0, 0), (rgba{5, 5, 5, 60}));
  EXPECT_EQ(pixel_of(img, 1, 0), (rgba{10, 20, 30, 60}));     // k = 0: exactly bg
  EXPECT_EQ(pixel_of(img, 2, 0), (rgba{254, 254, 254, 60}));  // k = 255: fg * 255 / 256
  // k = 128: (bg * 127 + fg * 128) / 256
  EXPECT_EQ(pixel_of(img, 3, 0),
            (rgba{(10 * 127 + 255 * 128) / 256, (20 * 127 + 255 * 128) / 256,
                  (30 * 127 + 255 * 128) / 256, 60}));
}

TEST(BitmapText, TransparentGlyphBlendsWithTheOldPixelAndSkipsZeroCoverage) {
  velk_bitmap g = glyph(3, 1, {0, 255, 100});
  velk_bitmap b(rgba_image(3, 1, 40, 80, 120, 60));
  velk_colour fg = {200, 0, 255};
  // The new value is (fg * k + old * (255 - k)) / 256, and coverage 0 leaves the pixel alone. At k
  // = 100, red is (20000 + 6200) / 256 = 102.
  b.DrawTextGlyphTransparent(&g, 0, 0, &fg);
  wxImage img = b.ConvertToImage();
  EXPECT_EQ(pixel_of(img, 0, 0), (rgba{40, 80, 120, 60}));
  EXPECT_EQ(pixel_of(img, 1, 0), (rgba{199, 0, 254, 60}));
  EXPECT_EQ(pixel_of(img, 2, 0),
            (rgba{(200 * 100 + 40 * 155) / 256, (80 * 155) / 256, (255 * 100 + 120 * 155) / 256,
                  60}));
}

TEST(BitmapText, GlyphIsClippedAtEveryEdge) {
  velk_bitmap g = glyph(2, 2, {255, 255, 255, 255});
  velk_colour fg = {255, 0, 0}, bg = {0, 0, 0};
  struct {
    int x, y;
    size_t inked;
  } cases[] = {{-1, -1, 1}, {3, 3, 1}, {4, 0, 0}, {0, 4, 0}, {-2, 0, 0}, {1, 1, 4}};
  for (const auto& c : cases) {
    velk_bitmap b = black_bitmap(4, 4);
    b.DrawTextGlyph(&g, c.x, c.y, &fg, &bg);
    // Full coverage gives 255 * 255 / 256 = 254 red, so counting (254, 0, 0) counts the glyph
    // pixels that landed: one corner at (-1, -1) and at (3, 3), and none once the glyph is past an
    // edge.
    EXPECT_EQ(pixels_with(b.ConvertToImage(), velk_colour{254, 0, 0}).size(), c.inked)
        << c.x << "," << c.y;
  }
}

TEST(BitmapText, TextUsesSevenBitGlyphsAndSkipsMissingOnes) {
  velk_bitmap a = glyph(2, 3, {255, 255, 255, 255, 255, 255});
  velk_bitmap narrow = glyph(1, 2, {255, 255});
  velk_bitmap_font font = {};
  // Font slots are indexed by character code plus 2.
  font[0x41 + 2] = &a;
  font[0x2E + 2] = &narrow;  // '.'
  velk_colour fg = {255, 255, 255}, bg = {0, 0, 255};

  // 0x41 and 0xC1 draw the same glyph; 'z' has none and does not advance.
  velk_bitmap b = black_bitmap(8, 3);
  // Starting at x 1, 'A' covers columns 1-2, and 0xC1 masks to 0x41 and covers 3-4. 'z' is
  // skipped, and '.' lands at column 5 with height 2.
  b.DrawText(font, "A\xC1z.", 1, 0, &fg, &bg);
  wxImage img = b.ConvertToImage();
  pixel_set ink = pixels_with(img, velk_colour{254, 254, 254});
  pixel_set expected;
  for (int y = 0; y < 3; ++y)
    for (int x = 1; x <= 4; ++x) expected.insert({x, y});
  expected.insert({5, 0});
  expected.insert({5, 1});
  EXPECT_EQ(ink, expected);

  int w = -1, h = -1;
  // The width adds only the glyphs found: 2 + 2 + 1 = 5.
  b.GetTextExtent(font, "A\xC1z.", &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 2);  // the height of the last glyph found
  b.GetTextExtent(font, "zzz", &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // A null string leaves w and h as they were, so they are preset to 42 to show this.
  w = h = 42;
  b.GetTextExtent(font, nullptr, &w, &h);
  EXPECT_EQ(w, 42);
  EXPECT_EQ(h, 42);
}

TEST(BitmapText, TextStartTestsAreStrictlyGreater) {
  velk_bitmap a = glyph(1, 1, {255});
  velk_bitmap_font font = {};
  font[0x41 + 2] = &a;
  velk_colour fg = {255, 255, 255};
  // The glyph is opened (and refused) only when the start test lets the text run.
  wxImage plain(1, 1);
  velk_bitmap refused_glyph(plain);
  // 'B' maps to a glyph without alpha, so each time its pixels are opened a refusal is logged. The
  // log therefore shows whether the start test let the text run.
  font[0x42 + 2] = &refused_glyph;
  velk_bitmap b = black_bitmap(4, 4);
  // At x 4, equal to the width, the text still runs; only x 5 or y 5, past the bitmap's size,
  // stops it.
  std::string at_width = capture_log(2, [&] { b.DrawTextTransparent(font, "B", 4, 0, &fg); });
  EXPECT_EQ(at_width, "Error in velk_bitmap::DrawTextGlyphTransparent(), pixel data src failed?\n");
  std::string beyond = capture_log(2, [&] { b.DrawTextTransparent(font, "B", 5, 0, &fg); });
  EXPECT_EQ(beyond, "");
  std::string below = capture_log(2, [&] { b.DrawTextTransparent(font, "B", 0, 5, &fg); });
  EXPECT_EQ(below, "");
  // At y 4, equal to the height, both 'B's are tried and each logs, so a refused glyph does not
  // end the run.
  std::string opaque = capture_log(2, [&] { b.DrawText(font, "BB", 0, 4, &fg, &fg); });
  EXPECT_EQ(opaque, "Error in velk_bitmap::DrawTextGlyph(), pixel data src failed?\n"
                    "Error in velk_bitmap::DrawTextGlyph(), pixel data src failed?\n");
  b.DrawText(font, nullptr, 0, 0, &fg, &fg);  // nothing, no crash
  // None of the runs above changed a pixel, and a null string draws nothing, so all 16 pixels are
  // still black.
  EXPECT_EQ(pixels_with(b.ConvertToImage(), BLACK).size(), 16u);
}

TEST(BitmapText, LinesMatchBresenhamWithEitherEndpointFirst) {
  struct {
    int x1, y1, x2, y2;
    pixel_set expected;
  } cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {2, 2, 2, 2, {{2, 2}}},
      {1, 0, 0, 3, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
      {0, 3, 1, 0, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
      {-2, 1, 2, 1, {{0, 1}, {1, 1}, {2, 1}}},  // each pixel clipped on its own
  };
  for (const auto& c : cases) {
    velk_bitmap b = black_bitmap(5, 5);
    // Each case uses a fresh 5 x 5 bitmap. Swapped endpoints give the same pixel set, so the
    // choice of pixels does not depend on direction.
    b.DrawLine(c.x1, c.y1, c.x2, c.y2, &RED);
    EXPECT_EQ(pixels_with(b.ConvertToImage(), RED), c.expected)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(BitmapText, GradientLineRampsFromTheFirstPoint) {
  struct {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> path;
  } cases[] = {
      {5, 5, 6, 5, {{5, 5}, {6, 5}}},
      {5, 5, 5, 6, {{5, 5}, {5, 6}}},
      {0, 0, 5, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {5, 2, 0, 0, {{5, 2}, {4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
  };
  const velk_colour from = {0, 200, 60}, to = {120, 0, 60};
  for (const auto& c : cases) {
    velk_bitmap b = black_bitmap(8, 8);
    b.DrawGradientLine(c.x1, c.y1, c.x2, c.y2, &from, &to);
    wxImage img = b.ConvertToImage();
    const long long M = static_cast<long long>(c.path.size()) - 1;
    // The step divides the change by the pixel count, not by count minus one. In the six-pixel
    // case, red steps 120 * 256 / 6 = 5120, so the last pixel gets 5 * 5120 >> 8 = 100, not 120.
    const long long step_r = (120 - 0) * 256 / (M + 1), step_g = (0 - 200) * 256 / (M + 1);
    // Blue stays 60 along the whole line and is 0 on the black background, so blue 60 marks the
    // drawn pixels.
    pixel_set drawn, expected;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (img.GetBlue(x, y) == 60) drawn.insert({x, y});
    // The path is listed from (x1, y1) onward, so the i-th pixel must carry i steps. The reversed
    // case checks that the ramp starts at the first point given.
    for (size_t i = 0; i < c.path.size(); ++i) {
      expected.insert(c.path[i]);
      const long long r = (0 * 256 + static_cast<long long>(i) * step_r) >> 8;
      const long long g = (200 * 256 + static_cast<long long>(i) * step_g) >> 8;
      EXPECT_EQ(pixel_of(img, c.path[i].first, c.path[i].second), (rgba{int(r), int(g), 60, 255}))
          << "pixel " << i << " of " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    EXPECT_EQ(drawn, expected);
    // The first pixel is exactly from.
    EXPECT_EQ(pixel_of(img, c.x1, c.y1), (rgba{0, 200, 60, 255}));
  }
}

TEST(BitmapText, PolygonFillsBelowTheTopScanlineAndOutlinesAll) {
  const int triangle[] = {0, 0, 10, 0, 0, 10};
  velk_bitmap b = black_bitmap(14, 14);
  b.DrawPolygon(3, triangle, 0, 0, &RED, &GREEN);
  wxImage img = b.ConvertToImage();
  pixel_set outline_expected, fill_expected;
  {
    // The expected outline is built by DrawLine over the three edges in polygon order, so the
    // polygon outline must match DrawLine pixel for pixel.
    velk_bitmap o = black_bitmap(14, 14);
    o.DrawLine(0, 0, 0, 10, &RED);
    o.DrawLine(10, 0, 0, 0, &RED);
    o.DrawLine(0, 10, 10, 0, &RED);
    outline_expected = pixels_with(o.ConvertToImage(), RED);
  }
  EXPECT_EQ(pixels_with(img, RED), outline_expected);
  // Fill rows 1 to 10 from x 0 to x 10 - y, under the outline drawn afterwards.
  for (int y = 1; y <= 10; ++y)
    for (int x = 0; x <= 10 - y; ++x)
      if (!outline_expected.count({x, y})) fill_expected.insert({x, y});
  EXPECT_EQ(pixels_with(img, GREEN), fill_expected);
  // Row 0 holds only the outline.
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(img.GetGreen(x, 0), 0) << x;

  // The offset moves fill and outline alike.
  velk_bitmap moved = black_bitmap(14, 14);
  moved.DrawPolygon(3, triangle, 3, 2, &RED, &GREEN);
  pixel_set shifted;
  for (const auto& p : fill_expected) shifted.insert({p.first + 3, p.second + 2});
  pixel_set moved_fill = pixels_with(moved.ConvertToImage(), GREEN);
  // Shifted fill points at column or row 14 or beyond fall off the 14 x 14 bitmap, so only those
  // inside are expected.
  pixel_set inside;
  for (const auto& p : shifted)
    if (p.first < 14 && p.second < 14) inside.insert(p);
  EXPECT_EQ(moved_fill, inside);
}

TEST(BitmapText, FlatPolygonDrawsOnlyItsOutline) {
  const int flat[] = {1, 3, 6, 3, 4, 3};
  velk_bitmap b = black_bitmap(8, 8);
  // All three points lie on row 3, so there is no row below the top scanline to fill; only the
  // outline from x 1 to 6 appears.
  b.DrawPolygon(3, flat, 0, 0, &RED, &GREEN);
  wxImage img = b.ConvertToImage();
  EXPECT_EQ(pixels_with(img, GREEN).size(), 0u);
  pixel_set row;
  for (int x = 1; x <= 6; ++x) row.insert({x, 3});
  EXPECT_EQ(pixels_with(img, RED), row);
}

TEST(BitmapText, PolygonPointCountLimits) {
  velk_bitmap b = black_bitmap(64, 64);
  std::vector<int> pts;
  // 1001 points round a circle of radius 20 at (32, 32); point 0 and point 1000 are both (52, 32).
  for (int i = 0; i < 1001; ++i) {
    double a = 2 * M_PI * i / 1000.0;
    pts.push_back(32 + static_cast<int>(std::lround(20 * std::cos(a))));
    pts.push_back(32 + static_cast<int>(std::lround(20 * std::sin(a))));
  }
  EXPECT_EQ(capture_log(1, [&] { b.DrawPolygon(2, pts.data(), 0, 0, &RED, &GREEN); }),
            "Error in velk_bitmap::DrawPolygon(), only got 2 points, need a minimum of 3.\n");
  EXPECT_EQ(capture_log(1, [&] { b.DrawPolygon(1001, pts.data(), 0, 0, &RED, &GREEN); }),
            "Error in velk_bitmap::DrawPolygon(), got 1001 points, max is 1000.\n");
  EXPECT_EQ(capture_log(0, [&] { b.DrawPolygon(2, pts.data(), 0, 0, &RED, &GREEN); }), "");
  // Both refused calls drew nothing: all 4096 pixels are still black.
  EXPECT_EQ(pixels_with(b.ConvertToImage(), BLACK).size(), 64u * 64u);
  // 1000 points, the upper limit, are accepted and draw without a message.
  EXPECT_EQ(capture_log(1, [&] { b.DrawPolygon(1000, pts.data(), 0, 0, &RED, &GREEN); }), "");
  wxImage img = b.ConvertToImage();
  EXPECT_EQ(pixel_of(img, 32, 32), (rgba{0, 255, 0, 255}));  // the centre is filled
  EXPECT_EQ(pixel_of(img, 52, 32), (rgba{255, 0, 0, 255}));  // a point of the outline
  EXPECT_EQ(pixel_of(img, 2, 2), (rgba{0, 0, 0, 255}));
}
