// velk_bitmap pixel rules: construction, copies, single pixels, fills, gradients and
// blits. Results are read back through the toolkit's own image conversion.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gui_test_helpers.h"
#include "velk_bitmap.h"

namespace {

// RED is the marker colour: every test bitmap starts black or in another colour, so pixels_with(…,
// RED) collects exactly the pixels that a call wrote.
const velk_colour BLACK = {0, 0, 0};
const velk_colour RED = {255, 0, 0};

// Every pixel of the inclusive rectangle from (x0, y0) to (x1, y1). For example, box(2, 3, 5, 5)
// holds 4 x 3 = 12 pixels, and x0 > x1 or y0 > y1 gives an empty set.
pixel_set box(int x0, int y0, int x1, int y1) {
  pixel_set out;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.insert({x, y});
  return out;
}

}  // namespace

TEST(Bitmap, NewBitmapHasFullAlphaAndItsSize) {
  velk_bitmap b(7, 5);
  ASSERT_TRUE(b.IsOk());
  EXPECT_EQ(b.GetWidth(), 7);
  EXPECT_EQ(b.GetHeight(), 5);
  EXPECT_EQ(b.GetDepth(), 32);
  // Alpha is read back through the toolkit's image conversion, so the test checks what the toolkit
  // sees of the bitmap.
  wxImage img = b.ConvertToImage();
  ASSERT_TRUE(img.HasAlpha());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(img.GetAlpha(x, y), 255) << x << "," << y;

  // Even the default constructor yields a 16 x 16 bitmap, not an empty one.
  velk_bitmap d;
  EXPECT_EQ(d.GetWidth(), 16);
  EXPECT_EQ(d.GetHeight(), 16);
}

TEST(Bitmap, ImageConstructorKeepsAlphaWithoutClearing) {
  // The source image has alpha 77, and that alpha survives, so building from an image neither
  // clears the pixels nor forces alpha to 255.
  velk_bitmap b(rgba_image(3, 2, 10, 20, 30, 77));
  wxImage img = b.ConvertToImage();
  ASSERT_TRUE(img.HasAlpha());
  EXPECT_EQ(pixel_of(img, 2, 1), (rgba{10, 20, 30, 77}));
}

TEST(Bitmap, CopiesAreDeepBothWays) {
  velk_bitmap original = black_bitmap(4, 4);
  // The velk_bitmap copy constructor gives the copy its own pixels, so painting the copy red
  // leaves the original black.
  velk_bitmap copy(original);
  copy.SetPixel(1, 1, &RED);
  EXPECT_EQ(pixel_of(original.ConvertToImage(), 1, 1), (rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_of(copy.ConvertToImage(), 1, 1), (rgba{255, 0, 0, 255}));

  velk_bitmap assigned(2, 2);
  // Assignment replaces the 2 x 2 size with the source's 4 x 4 and also detaches the pixels, so
  // later writes to original reach neither assigned nor copy.
  assigned = original;
  EXPECT_EQ(assigned.GetWidth(), 4);
  original.SetPixel(2, 2, &RED);
  EXPECT_EQ(pixel_of(assigned.ConvertToImage(), 2, 2), (rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_of(copy.ConvertToImage(), 2, 2), (rgba{0, 0, 0, 255}));

  // Copies through the toolkit base share pixels, as the toolkit does.
  wxBitmap shared(original);
  // Unlike the velk_bitmap copies above, a plain wxBitmap copy of original sees this later write
  // at (3, 3).
  original.SetPixel(3, 3, &RED);
  EXPECT_EQ(pixel_of(shared.ConvertToImage(), 3, 3), (rgba{255, 0, 0, 255}));
}

TEST(Bitmap, SetPixelWritesColourOnlyInsideTheBitmap) {
  struct {
    int x, y;
    bool written;
  } cases[] = {{0, 0, true}, {3, 2, true}, {-1, 0, false}, {0, -1, false},
               {4, 0, false}, {0, 3, false}, {1000, 1000, false}};
  // The bitmap is 4 x 3, so (0, 0) and (3, 2) are its corners. A coordinate below zero, or equal
  // to or past the width or height, is dropped silently.
  for (const auto& c : cases) {
    velk_bitmap b(rgba_image(4, 3, 1, 2, 3, 100));
    // 256 + 255 keeps 255 and 512 + 9 keeps 9, so a written pixel reads (255, 7, 9). That colour
    // occurs nowhere in the (1, 2, 3) background, so a count of 1 or 0 shows exactly whether the
    // write landed.
    b.SetPixel(c.x, c.y, 255 + 256, 7, 512 + 9);  // only the low 8 bits count
    wxImage img = b.ConvertToImage();
    EXPECT_EQ(pixels_with(img, velk_colour{255, 7, 9}).size(), c.written ? 1u : 0u)
        << c.x << "," << c.y;
    if (c.written) {
      EXPECT_EQ(pixel_of(img, c.x, c.y), (rgba{255, 7, 9, 100}));  // alpha kept
    }
  }
}

TEST(Bitmap, ClearSetsColourAndAlphaClearAlphaOnlyAlpha) {
  velk_bitmap b(rgba_image(3, 3, 9, 8, 7, 10));
  // ClearAlpha raises alpha from 10 to 255 and leaves the colour (9, 8, 7) as it was; Clear below
  // replaces both colour and alpha.
  b.ClearAlpha();
  EXPECT_EQ(pixel_of(b.ConvertToImage(), 1, 1), (rgba{9, 8, 7, 255}));
  velk_bitmap c(rgba_image(3, 3, 9, 8, 7, 10));
  velk_colour col = {1, 2, 3};
  c.Clear(&col);
  EXPECT_EQ(pixel_of(c.ConvertToImage(), 2, 2), (rgba{1, 2, 3, 255}));
}

TEST(Bitmap, FilledRectangleTakesCornersInAnyOrderAndClips) {
  struct {
    int x1, y1, x2, y2;
    pixel_set expected;
  } cases[] = {
      {5, 5, 2, 3, box(2, 3, 5, 5)},
      {2, 3, 5, 5, box(2, 3, 5, 5)},
      {4, 4, 4, 4, box(4, 4, 4, 4)},
      {-3, -3, 1, 0, box(0, 0, 1, 0)},
      {8, 6, 20, 30, box(8, 6, 9, 7)},
      {-5, 2, 50, 2, box(0, 2, 9, 2)},
      {10, 0, 12, 3, {}},
      {0, 8, 3, 9, {}},
      {-4, -4, -1, -1, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh black 10 x 8 bitmap, so the red set is exactly what this one
    // call drew.
    velk_bitmap b = black_bitmap(10, 8);
    // The log must stay empty at level 2 for every case, including rectangles that are clipped
    // away entirely, such as (10, 0)-(12, 3), which lies wholly right of the last column, 9.
    std::string log = capture_log(2, [&] { b.DrawFilledRectangle(c.x1, c.y1, c.x2, c.y2, &RED); });
    EXPECT_EQ(pixels_with(b.ConvertToImage(), RED), c.expected)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(log, "");
  }
  // The fill writes alpha 255.
  velk_bitmap a(rgba_image(2, 2, 0, 0, 0, 5));
  // A one-pixel fill at (0, 0) on an image with alpha 5 raises that pixel's alpha to 255, while
  // (1, 1) keeps 5.
  a.DrawFilledRectangle(0, 0, 0, 0, &RED);
  EXPECT_EQ(pixel_of(a.ConvertToImage(), 0, 0), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(a.ConvertToImage(), 1, 1), (rgba{0, 0, 0, 5}));
}

TEST(Bitmap, FilledCircleRowsFollowRadiusTimesRadiusPlusOne) {
  // Row widths centred on (5, 5): k = r * (r + 1).
  auto rows = [](std::vector<int> half_widths, int cy) {
    pixel_set out;
    // The list starts half its length above cy. With five half widths and cy 5, top is 5 - 2 = 3,
    // so the rows run from 3 to 7.
    int top = cy - static_cast<int>(half_widths.size() / 2);
    for (size_t i = 0; i < half_widths.size(); ++i)
      for (int x = 5 - half_widths[i]; x <= 5 + half_widths[i]; ++x)
        out.insert({x, top + static_cast<int>(i)});
    return out;
  };
  // Every case fits dx² + dy² ≤ r(r + 1). For radius 2 (k = 6), row dy = ±2 allows dx up to 1 and
  // rows dy = 0 or ±1 allow up to 2, giving {1, 2, 2, 2, 1}. A negative radius draws the same
  // single centre pixel as radius 0.
  struct {
    int cx, cy, radius;
    pixel_set expected;
  } cases[] = {
      {5, 5, -3, box(5, 5, 5, 5)},
      {5, 5, 0, box(5, 5, 5, 5)},
      {5, 5, 1, box(4, 4, 6, 6)},
      {5, 5, 2, rows({1, 2, 2, 2, 1}, 5)},
      {5, 5, 3, rows({1, 2, 3, 3, 3, 2, 1}, 5)},
      {5, 0, 1, box(4, 0, 6, 1)},  // clipped at the top
      {5, 15, 3, {}},             // below the bitmap
      {5, -4, 3, {}},             // above
      {-5, 5, 3, {}},             // left of it
      {14, 5, 3, {}},             // right of it
  };
  for (const auto& c : cases) {
    // Each case uses a fresh black 11 x 11 bitmap, and no case, clipped or wholly outside, may log
    // anything at level 2.
    velk_bitmap b = black_bitmap(11, 11);
    std::string log = capture_log(2, [&] { b.DrawFilledCircle(c.cx, c.cy, c.radius, &RED); });
    EXPECT_EQ(pixels_with(b.ConvertToImage(), RED), c.expected)
        << c.cx << "," << c.cy << " r" << c.radius;
    EXPECT_EQ(log, "");
  }
}

TEST(Bitmap, XGradientStepsBeforeEachColumn) {
  const velk_colour from = {0, 0, 0}, to = {255, 255, 255};
  {
    velk_bitmap b = black_bitmap(4, 2);
    // The single column gets from plus one step: 32640 >> 8 = 127. The to colour itself is
    // therefore never reached.
    b.DrawXGradientRectangle(1, 0, 1, 1, &from, &to);  // n = 2, step 127.5 -> 32640
    EXPECT_EQ(pixel_of(b.ConvertToImage(), 1, 0).r, 127);
    EXPECT_EQ(pixel_of(b.ConvertToImage(), 1, 1).g, 127);
  }
  {
    velk_bitmap b = black_bitmap(255, 1);
    b.DrawXGradientRectangle(0, 0, 254, 0, &from, &to);  // n = 256, step 255 in 8.8
    wxImage img = b.ConvertToImage();
    EXPECT_EQ(img.GetRed(0, 0), 0);
    // Column i gets from plus (i + 1) steps of 255: column 1 is 510 >> 8 = 1 and column 254 is 255
    // * 255 >> 8 = 254.
    EXPECT_EQ(img.GetRed(1, 0), 1);
    EXPECT_EQ(img.GetRed(254, 0), 254);
  }
  {
    // Clipped on the left: column 0 is one step past from, not where the clipped
    // columns would have led.
    velk_bitmap b = black_bitmap(10, 1);
    velk_colour f = {0, 100, 0}, t = {90, 100, 200};
    b.DrawXGradientRectangle(-5, 0, 3, 0, &f, &t);  // n = 10: steps 9, 0, 20
    wxImage img = b.ConvertToImage();
    // The step of 9 * 256 on red and 20 * 256 on blue gives column 0 one step (9, 20) and column 3
    // four steps (36, 80). Column 4 lies past x2 and stays black.
    EXPECT_EQ(pixel_of(img, 0, 0), (rgba{9, 100, 20, 255}));
    EXPECT_EQ(pixel_of(img, 3, 0), (rgba{36, 100, 80, 255}));
    EXPECT_EQ(pixel_of(img, 4, 0), (rgba{0, 0, 0, 255}));
  }
  {
    // Falling gradient and alpha untouched.
    velk_bitmap b(rgba_image(3, 1, 0, 0, 0, 40));
    velk_colour f = {200, 0, 0}, t = {0, 0, 0};
    // The corners are given right to left, yet column 0 still starts from f: one step of -50 gives
    // 150 and the third step gives 50, while alpha 40 is left alone.
    b.DrawXGradientRectangle(2, 0, 0, 0, &f, &t);  // n = 4, step -50
    wxImage img = b.ConvertToImage();
    EXPECT_EQ(pixel_of(img, 0, 0), (rgba{150, 0, 0, 40}));
    EXPECT_EQ(pixel_of(img, 2, 0), (rgba{50, 0, 0, 40}));
  }
}

TEST(Bitmap, YGradientStepsBeforeEachRow) {
  const velk_colour from = {0, 0, 0}, to = {0, 255, 0};
  velk_bitmap b = black_bitmap(2, 10);
  // Rows -2 to 1 are 4 rows, so n is 5. As with columns, the first visible row, 0, gets one step
  // (51), not the three that rows -2 and -1 would have led to. Row 1 gets 102, and row 2, past y2,
  // stays black.
  b.DrawYGradientRectangle(0, -2, 1, 1, &from, &to);  // n = 5, step 51 * 256; clipped at top
  wxImage img = b.ConvertToImage();
  EXPECT_EQ(pixel_of(img, 0, 0), (rgba{0, 51, 0, 255}));
  EXPECT_EQ(pixel_of(img, 1, 1), (rgba{0, 102, 0, 255}));
  EXPECT_EQ(pixel_of(img, 1, 2), (rgba{0, 0, 0, 255}));
}

TEST(Bitmap, UseAlphaMultipliesAndIgnoreAlphaCopies) {
  wxImage src_img = rgba_image(2, 1, 255, 255, 255, 255);
  src_img.SetRGB(1, 0, 200, 100, 50);
  src_img.SetAlpha(1, 0, 0);
  velk_bitmap src(src_img);

  velk_bitmap dest(rgba_image(3, 1, 9, 9, 9, 33));
  // UseAlpha multiplies each source channel by its alpha and shifts right by 8. The destination
  // keeps its own alpha, 33, and pixel (2, 0), beyond the source, keeps its colour.
  dest.DrawBitmapUseAlpha(&src, 0, 0);
  wxImage d = dest.ConvertToImage();
  EXPECT_EQ(pixel_of(d, 0, 0), (rgba{254, 254, 254, 33}));  // 255 * 255 >> 8
  EXPECT_EQ(pixel_of(d, 1, 0), (rgba{0, 0, 0, 33}));        // alpha 0 gives black
  EXPECT_EQ(pixel_of(d, 2, 0), (rgba{9, 9, 9, 33}));

  velk_bitmap half(rgba_image(1, 1, 200, 100, 50, 128));
  velk_bitmap dest2(rgba_image(1, 1, 9, 9, 9, 33));
  dest2.DrawBitmapUseAlpha(&half, 0, 0);
  // With alpha 128: 200 * 128 >> 8 = 100, 100 gives 50, and 50 gives 25.
  EXPECT_EQ(pixel_of(dest2.ConvertToImage(), 0, 0), (rgba{100, 50, 25, 33}));

  velk_bitmap dest3(rgba_image(3, 1, 9, 9, 9, 33));
  // Drawn at x 1, dest (1, 0) gets source (0, 0) with its alpha 255, and dest (2, 0) gets source
  // (1, 0) together with its alpha 0. Dest (0, 0) is untouched.
  dest3.DrawBitmapIgnoreAlpha(&src, 1, 0);
  wxImage e = dest3.ConvertToImage();
  EXPECT_EQ(pixel_of(e, 0, 0), (rgba{9, 9, 9, 33}));
  EXPECT_EQ(pixel_of(e, 1, 0), (rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel_of(e, 2, 0).a, 0);  // the source alpha is copied
}

TEST(Bitmap, BlitsClipOnEverySide) {
  // A 3 x 3 source whose pixel (x, y) has red 40 * x + 10 * y + 20.
  wxImage s(3, 3);
  s.InitAlpha();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      s.SetRGB(x, y, 40 * x + 10 * y + 20, 0, 0);
      s.SetAlpha(x, y, 255);
    }
  // In case (-1, -2), only source row 2 at columns 1 and 2 lands: red 40 + 20 + 20 = 80 at dest
  // (0, 0) and 120 at dest (1, 0). In case (3, 2), only source column 0 fits, rows 0 and 1.
  velk_bitmap src(s);
  struct {
    int x, y;
    std::vector<std::pair<std::pair<int, int>, int>> expected;  // dest pixel -> red
  } cases[] = {
      {-1, -2, {{{0, 0}, 80}, {{1, 0}, 120}}},  // lower-right part to the top-left
      {3, 2, {{{3, 2}, 20}, {{3, 3}, 30}}},     // cut at the right and bottom edges
      {4, 0, {}},
      {0, 4, {}},
      {-3, 0, {}},
  };
  for (const auto& c : cases) {
    // Mode 0 uses DrawBitmapIgnoreAlpha and mode 1 uses DrawBitmapUseAlpha; both must clip to the
    // same pixels.
    for (int mode = 0; mode < 2; ++mode) {
      velk_bitmap dest = black_bitmap(4, 4);
      if (mode == 0)
        dest.DrawBitmapIgnoreAlpha(&src, c.x, c.y);
      else
        dest.DrawBitmapUseAlpha(&src, c.x, c.y);
      wxImage d = dest.ConvertToImage();
      // Every source red is at least 20, so a nonzero red marks a written pixel. Comparing the
      // whole set catches any write outside the clipped area.
      pixel_set written;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          if (d.GetRed(x, y) != 0) written.insert({x, y});
      pixel_set expected_set;
      for (const auto& e : c.expected) {
        expected_set.insert(e.first);
        // With alpha 255, UseAlpha scales red by 255 >> 8; for example, 80 becomes 79.
        int red = mode == 0 ? e.second : (e.second * 255) >> 8;
        EXPECT_EQ(d.GetRed(e.first.first, e.first.second), red) << c.x << "," << c.y;
      }
      EXPECT_EQ(written, expected_set) << c.x << "," << c.y << " mode " << mode;
    }
  }
}

TEST(Bitmap, BlitOntoItselfCopiesTheOldPicture) {
  wxImage s(3, 1);
  s.InitAlpha();
  for (int x = 0; x < 3; ++x) {
    s.SetRGB(x, 0, 10 + x, 0, 0);
    s.SetAlpha(x, 0, 255);
  }
  velk_bitmap b(s);
  // The source and the destination are the same bitmap, shifted right by one. The result 10, 10,
  // 11 shows that each pixel takes its value from before the blit; copying left to right in place
  // would give 10, 10, 10.
  b.DrawBitmapIgnoreAlpha(&b, 1, 0);
  wxImage d = b.ConvertToImage();
  EXPECT_EQ(d.GetRed(0, 0), 10);
  EXPECT_EQ(d.GetRed(1, 0), 10);
  EXPECT_EQ(d.GetRed(2, 0), 11);
}

TEST(Bitmap, RefusedPixelAccessDrawsNothingAndReportsAtLevelTwo) {
  velk_bitmap good = black_bitmap(4, 4);
  velk_colour c = {50, 60, 70};
  struct op_case {
    const char* message;
    std::function<void(velk_bitmap&)> draw;
  };
  const op_case cases[] = {
      {"Error in velk_bitmap::ClearAlpha(), pixel data failed?\n",
       [](velk_bitmap& b) { b.ClearAlpha(); }},
      {"Error in velk_bitmap::Clear(), pixel data failed?\n", [&](velk_bitmap& b) { b.Clear(&c); }},
      {"Error in velk_bitmap::DrawFilledRectangle(), pixel data failed?\n",
       [&](velk_bitmap& b) { b.DrawFilledRectangle(0, 0, 3, 3, &c); }},
      {"Error in velk_bitmap::DrawFilledCircle(), pixel data failed?\n",
       [&](velk_bitmap& b) { b.DrawFilledCircle(1, 1, 1, &c); }},
      {"Error in velk_bitmap::DrawXGradientRectangle(), pixel data failed?\n",
       [&](velk_bitmap& b) { b.DrawXGradientRectangle(0, 0, 3, 3, &c, &c); }},
      {"Error in velk_bitmap::DrawYGradientRectangle(), pixel data failed?\n",
       [&](velk_bitmap& b) { b.DrawYGradientRectangle(0, 0, 3, 3, &c, &c); }},
      {"Error in velk_bitmap::DrawBitmapIgnoreAlpha(), pixel data dest failed?\n",
       [&](velk_bitmap& b) { b.DrawBitmapIgnoreAlpha(&good, 0, 0); }},
      {"Error in velk_bitmap::DrawBitmapUseAlpha(), pixel data dest failed?\n",
       [&](velk_bitmap& b) { b.DrawBitmapUseAlpha(&good, 0, 0); }},
      {"", [&](velk_bitmap& b) { b.SetPixel(1, 1, &c); }},
      {"Error in velk_bitmap::DrawTextGlyph(), pixel data dest failed?\n",
       [&](velk_bitmap& b) { b.DrawTextGlyph(&good, 0, 0, &c, &c); }},
      {"Error in velk_bitmap::DrawTextGlyphTransparent(), pixel data dest failed?\n",
       [&](velk_bitmap& b) { b.DrawTextGlyphTransparent(&good, 0, 0, &c); }},
      // Lines and polygons go pixel by pixel through SetPixel, which reports nothing.
      {"", [&](velk_bitmap& b) { b.DrawLine(0, 0, 3, 2, &c); }},
      {"", [&](velk_bitmap& b) { b.DrawGradientLine(0, 0, 3, 2, &c, &c); }},
      {"", [&](velk_bitmap& b) {
         // Triangle (0, 0), (3, 0), (0, 3). Even with a fill colour, DrawPolygon on the refused
         // bitmap logs nothing and leaves the pixels as they were.
         const int triangle[] = {0, 0, 3, 0, 0, 3};
         b.DrawPolygon(3, triangle, 0, 0, &c, &c);
       }},
      // Off-bitmap shapes are refused before they are clipped away.
      {"Error in velk_bitmap::DrawFilledRectangle(), pixel data failed?\n",
       [&](velk_bitmap& b) { b.DrawFilledRectangle(100, 100, 200, 200, &c); }},
  };
  for (const auto& oc : cases) {
    wxImage plain(4, 4);  // no alpha channel: 32-bit access is refused
    plain.SetRGB(wxRect(0, 0, 4, 4), 1, 2, 3);
    // Level 1 must log nothing and level 2 exactly the listed message. Either way, all 16 pixels
    // keep (1, 2, 3), so a refused call draws nothing.
    for (int level : {1, 2}) {
      velk_bitmap b(plain);
      // This assert guards the premise: if the image gained an alpha channel, access would not be
      // refused and the case would test nothing.
      ASSERT_FALSE(b.HasAlpha());
      std::string log = capture_log(level, [&] { oc.draw(b); });
      EXPECT_EQ(log, level == 2 ? oc.message : "") << oc.message;
      wxImage after = b.ConvertToImage();
      EXPECT_EQ(pixels_with(after, velk_colour{1, 2, 3}).size(), 16u) << oc.message;
    }
  }
  // A good destination with a refused source names the source.
  wxImage plain(2, 2);
  // plain has no alpha channel, so bad is refused as a source, while good, built by black_bitmap
  // with alpha, is accepted as the destination.
  velk_bitmap bad(plain);
  EXPECT_EQ(capture_log(2, [&] { good.DrawBitmapUseAlpha(&bad, 0, 0); }),
            "Error in velk_bitmap::DrawBitmapUseAlpha(), pixel data src failed?\n");
  EXPECT_EQ(capture_log(2, [&] { good.DrawBitmapIgnoreAlpha(&bad, 0, 0); }),
            "Error in velk_bitmap::DrawBitmapIgnoreAlpha(), pixel data src failed?\n");
  EXPECT_EQ(capture_log(2, [&] { good.DrawTextGlyph(&bad, 0, 0, &c, &c); }),
            "Error in velk_bitmap::DrawTextGlyph(), pixel data src failed?\n");
  // The same refused source logs nothing at level 1.
  EXPECT_EQ(capture_log(1, [&] { good.DrawTextGlyph(&bad, 0, 0, &c, &c); }), "");
}
