// velk_progress_bar: the split of the bar, clamping, change detection, the value
// stored from another thread, and the painted bar on the real display.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cmath>
#include <limits>
#include <thread>

#include "gui_test_helpers.h"
#include "velk_progress_bar.h"

namespace {

// Counts the paints that reach the bar.
class counting_bar : public velk_progress_bar {
public:
  counting_bar(wxWindow* parent, const wxString& name) : velk_progress_bar(parent, wxID_ANY, name) {}
  void draw(velk_bitmap* target) override {
    ++draws;
    velk_progress_bar::draw(target);
  }
  int draws = 0;
};

class ProgressBar : public ::testing::Test {
protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "progress bar test", wxPoint(200, 300),
                        wxSize(480, 40));
    // A second child keeps the frame from stretching the bar over its whole area.
    new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(1, 1));
    bar = new counting_bar(frame, "test bar");
    bar->set_rest_colour(32, 32, 32);
    bar->set_fill_colour(128, 128, 128);
    bar->SetSize(10, 20, 460, 10);
  }
  void TearDown() override { delete frame; }

  // Number of leading columns of the bar's bitmap in the fill colour after draw.
  int drawn_fill(double percent) {
    bar->set_value(percent);
    bar->draw(bar->bitmap);
    wxImage img = bar->bitmap->ConvertToImage();
    int n = 0;
    for (int x = 0; x < img.GetWidth(); ++x) {
      rgba top = pixel_of(img, x, 0), bottom = pixel_of(img, x, img.GetHeight() - 1);
      bool fill = top == rgba{128, 128, 128, 255};
      bool rest = top == rgba{32, 32, 32, 255};
      EXPECT_TRUE(fill || rest) << "column " << x << " " << top;
      EXPECT_EQ(top, bottom);
      if (fill) {
        EXPECT_EQ(n, x) << "fill after rest at " << x;
        ++n;
      }
    }
    return n;
  }

  wxFrame* frame;
  counting_bar* bar;
};

}  // namespace

TEST(ProgressBarColumns, PercentageIsClampedInFloatingPoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    int w;
    double percent;
    int filled;
  } cases[] = {
      {460, 0.0, 0},     {460, 100.0, 460}, {460, 50.0, 230},  {460, 33.3, 153},
      {1, 99.9, 0},      {460, -5.0, 0},    {460, 150.0, 460}, {460, 1e12, 460},
      {460, 1e308, 460}, {460, -1e308, 0},  {460, inf, 460},   {460, -inf, 0},
      {460, nan, 0},     {460, -0.1, 0},    {460, 99.99, 459}, {0, 50.0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velk_progress_bar::filled_columns(c.w, c.percent), c.filled)
        << c.w << " at " << c.percent;
}

TEST_F(ProgressBar, StartsWithItsDefaults) {
  velk_progress_bar* fresh = new velk_progress_bar(frame, wxID_ANY, "fresh");
  EXPECT_EQ(fresh->shown_value, -1.0);
  EXPECT_EQ(fresh->get_value(), 0.0);
  EXPECT_EQ(fresh->fill_colour.g, 255);
  EXPECT_EQ(fresh->rest_colour.r, 0);
  EXPECT_EQ(fresh->GetSize(), wxSize(20, 20));
  EXPECT_EQ(fresh->bitmap->GetWidth(), 20);
  EXPECT_EQ(fresh->GetName(), "fresh");
  EXPECT_EQ(bar->bitmap->GetWidth(), 460);
  EXPECT_EQ(bar->bitmap->GetHeight(), 10);
}

TEST_F(ProgressBar, DrawSplitsTheBarAtThePercentage) {
  EXPECT_EQ(drawn_fill(0.0), 0);
  EXPECT_EQ(bar->shown_value, 0.0);
  EXPECT_EQ(drawn_fill(100.0), 460);
  EXPECT_EQ(drawn_fill(50.0), 230);
  EXPECT_EQ(drawn_fill(33.3), 153);
  EXPECT_EQ(bar->shown_value, 33.3);
  EXPECT_EQ(drawn_fill(-5.0), 0);
  EXPECT_EQ(drawn_fill(150.0), 460);
  EXPECT_EQ(drawn_fill(1e12), 460);
  EXPECT_EQ(drawn_fill(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_TRUE(std::isnan(bar->shown_value));
}

TEST_F(ProgressBar, RepaintsOnlyWhenTheValueChangedAndNeverFromAnotherThread) {
  frame->Show();
  // Right after construction the value (0) differs from the shown value (-1).
  bar->refresh_if_changed();
  ASSERT_TRUE(run_events_until([&] { return bar->shown_value == 0.0; }));
  run_events_for(100);

  // After that paint an unchanged value asks for nothing.
  const int draws = bar->draws;
  bar->refresh_if_changed();
  bar->set_value_and_refresh(0.0);
  run_events_for(150);
  EXPECT_EQ(bar->draws, draws);

  // A value stored from another thread is not painted by itself.
  std::thread worker([&] { bar->set_value(50.0); });
  worker.join();
  run_events_for(150);
  EXPECT_EQ(bar->shown_value, 0.0);
  EXPECT_EQ(bar->get_value(), 50.0);

  bar->refresh_if_changed();
  ASSERT_TRUE(run_events_until([&] { return bar->shown_value == 50.0; }));

  // The screen shows 230 columns of fill and the rest in the rest colour.
  wxImage shot = screenshot();
  ASSERT_TRUE(shot.IsOk());
  const int left = 200 + 10, top = 300 + 20;
  EXPECT_EQ(pixel_of(shot, left, top), (rgba{128, 128, 128, 255}));
  EXPECT_EQ(pixel_of(shot, left + 229, top + 9), (rgba{128, 128, 128, 255}));
  EXPECT_EQ(pixel_of(shot, left + 230, top), (rgba{32, 32, 32, 255}));
  EXPECT_EQ(pixel_of(shot, left + 459, top + 9), (rgba{32, 32, 32, 255}));

  // set_value_and_refresh paints at once when the value differs.
  bar->set_value_and_refresh(75.0);
  ASSERT_TRUE(run_events_until([&] { return bar->shown_value == 75.0; }));
}
