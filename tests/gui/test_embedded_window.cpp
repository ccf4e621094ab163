// velk_embedded_window: sizing with its bitmap, painting from the bitmap (checked on
// the real display), and the animation registry.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <vector>

#include "gui_test_helpers.h"
#include "velk_embedded_window.h"

namespace {

// Records redraw and draw calls, paints its left half red and its right half blue,
// and answers animation ticks from a preset value.
class probe_window : public velk_embedded_window {
public:
  probe_window(wxWindow* parent, const wxSize& size, int callback_result = 1)
      : velk_embedded_window(parent, wxID_ANY, "probe", wxDefaultPosition, size, wxBORDER_NONE),
        callback_result(callback_result) {}

  // Records whether the size changed, then repaints, so the tests can count redraw calls.
  void redraw(bool size_changed) override {
    redraws.push_back(size_changed);
    repaint();
  }
  // Splits at w / 2: for width 200, columns 0-99 are red and 100-199 blue, which the screenshot
  // test checks.
  void draw(velk_bitmap* target) override {
    ++draws;
    const velk_colour red = {255, 0, 0}, blue = {0, 0, 255};
    int w = target->GetWidth(), h = target->GetHeight();
    target->DrawFilledRectangle(0, 0, w / 2 - 1, h - 1, &red);
    target->DrawFilledRectangle(w / 2, 0, w - 1, h - 1, &blue);
  }
  // A result of 0 makes the registry drop this window after the tick; the registry test relies on
  // that.
  int animation_callback(int elapsed_ms) override {
    ticks.push_back(elapsed_ms);
    return callback_result;
  }

  int callback_result;
  std::vector<bool> redraws;
  std::vector<int> ticks;
  int draws = 0;
};

// A window that keeps the library's default animation callback.
class plain_window : public velk_embedded_window {
public:
  explicit plain_window(wxWindow* parent)
      : velk_embedded_window(parent, wxID_ANY, "plain", wxDefaultPosition, wxSize(4, 4), 0) {}
  // animation_callback is not overridden, so the base version runs when this window is animated.
  void redraw(bool) override {}
  void draw(velk_bitmap*) override {}
};

class EmbeddedWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // The frame sits at (100, 100); the paint test adds this offset to find the window's pixels in
    // the screenshot.
    frame = new wxFrame(nullptr, wxID_ANY, "embedded window test", wxPoint(100, 100),
                        wxSize(200, 100));
  }
  void TearDown() override {
    // Deleting the frame deletes its child windows, and each destroyed window leaves the animation
    // registry, so an empty list shows that no test left a window registered.
    delete frame;
    EXPECT_EQ(animation_list, nullptr);
  }
  wxFrame* frame;
};

}  // namespace

TEST_F(EmbeddedWindow, BitmapFollowsTheRequestedSize) {
  probe_window* def = new probe_window(frame, wxDefaultSize);
  // A default size gives a 1 x 1 bitmap, and a new window is linked to no other animation.
  EXPECT_EQ(def->bitmap->GetWidth(), 1);
  EXPECT_EQ(def->bitmap->GetHeight(), 1);
  EXPECT_EQ(def->next_animation, nullptr);

  probe_window* w = new probe_window(frame, wxSize(30, 20));
  EXPECT_EQ(w->bitmap->GetWidth(), 30);
  EXPECT_EQ(w->bitmap->GetHeight(), 20);

  // The current size keeps the bitmap.
  velk_bitmap* before = w->bitmap;
  w->SetSize(30, 20);
  EXPECT_EQ(w->bitmap, before);
  ASSERT_EQ(w->redraws.size(), 1u);
  // Construction records no redraw; setting the current size redraws once with size_changed false.
  EXPECT_FALSE(w->redraws[0]);

  // Zero becomes 1 x 1, with a new bitmap.
  w->SetSize(0, 0);
  EXPECT_EQ(w->GetSize(), wxSize(1, 1));
  EXPECT_EQ(w->bitmap->GetWidth(), 1);
  EXPECT_EQ(w->bitmap->GetHeight(), 1);
  ASSERT_EQ(w->redraws.size(), 2u);
  EXPECT_TRUE(w->redraws[1]);

  // The four-argument form moves as well; a new bitmap has full alpha.
  w->SetSize(5, 6, 40, 12);
  EXPECT_EQ(w->GetPosition(), wxPoint(5, 6));
  EXPECT_EQ(w->GetSize(), wxSize(40, 12));
  EXPECT_EQ(w->bitmap->GetWidth(), 40);
  EXPECT_EQ(pixel_of(w->bitmap->ConvertToImage(), 39, 11).a, 255);
  EXPECT_TRUE(w->redraws.back());

  // The two-argument form keeps the position.
  w->SetSize(10, 10);
  EXPECT_EQ(w->GetPosition(), wxPoint(5, 6));

  // refresh_now asks for a redraw with a size change.
  w->refresh_now();
  EXPECT_TRUE(w->redraws.back());
  // Five redraws: the four SetSize calls and refresh_now.
  EXPECT_EQ(w->redraws.size(), 5u);
}

TEST_F(EmbeddedWindow, PaintCopiesTheDrawnBitmapToTheScreen) {
  probe_window* w = new probe_window(frame, wxSize(200, 100));
  probe_window* hidden = new probe_window(frame, wxSize(20, 20));
  hidden->Hide();
  frame->Show();
  // Waits for the first paint, then 200 ms more so the display holds the frame before the
  // screenshot.
  ASSERT_TRUE(run_events_until([&] { return w->draws > 0; }));
  run_events_for(200);
  EXPECT_EQ(hidden->draws, 0);

  wxImage shot = screenshot();
  ASSERT_TRUE(shot.IsOk());
  // Window pixel (10, 50) appears at screen (110, 150); columns 99 and 100 straddle the red-blue
  // split.
  EXPECT_EQ(pixel_of(shot, 100 + 10, 100 + 50), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(shot, 100 + 99, 100 + 99), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(shot, 100 + 100, 100 + 0), (rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel_of(shot, 100 + 199, 100 + 99), (rgba{0, 0, 255, 255}));

  // repaint leads to another draw.
  int draws = w->draws;
  w->repaint();
  EXPECT_TRUE(run_events_until([&] { return w->draws > draws; }));
}

TEST_F(EmbeddedWindow, RegistryListsOnceNewestFirstAndDropsZeroResults) {
  probe_window* b = new probe_window(frame, wxSize(4, 4), 1);
  probe_window* a = new probe_window(frame, wxSize(4, 4), 0);
  velk_embedded_window_add_animation(b);
  velk_embedded_window_add_animation(a);
  // Adding b again does not insert a second entry; a, added last, stays at the head.
  velk_embedded_window_add_animation(b);  // already listed
  EXPECT_EQ(animation_list, a);
  EXPECT_EQ(a->next_animation, b);
  EXPECT_EQ(b->next_animation, nullptr);

  probe_window* stranger = new probe_window(frame, wxSize(4, 4));
  velk_embedded_window_remove_animation(stranger);  // not listed: nothing changes
  EXPECT_EQ(animation_list, a);
  EXPECT_EQ(a->next_animation, b);

  // a returns 0, so after its tick it is unlinked; b returns 1 and stays as the only entry.
  velk_embedded_window_animate(20);
  EXPECT_EQ(a->ticks, std::vector<int>{20});
  EXPECT_EQ(b->ticks, std::vector<int>{20});
  EXPECT_EQ(animation_list, b);
  EXPECT_EQ(a->next_animation, nullptr);

  velk_embedded_window_animate(40);
  EXPECT_EQ(a->ticks.size(), 1u);
  EXPECT_EQ(b->ticks, (std::vector<int>{20, 40}));

  velk_embedded_window_remove_animation(b);
  EXPECT_EQ(animation_list, nullptr);
}

TEST_F(EmbeddedWindow, DefaultCallbackIsDroppedWithAMessage) {
  plain_window* w = new plain_window(frame);
  velk_embedded_window_add_animation(w);
  // The base animation_callback logs at level 1 and its window is dropped from the registry.
  std::string log = capture_log(1, [] { velk_embedded_window_animate(20); });
  EXPECT_EQ(log,
            "Error in velk_embedded_window::animation_callback(), this handler should never be "
            "called.\n");
  EXPECT_EQ(animation_list, nullptr);
  velk_embedded_window_add_animation(w);
  // At level 0 the same call logs nothing but still drops the window.
  EXPECT_EQ(capture_log(0, [] { velk_embedded_window_animate(20); }), "");
  EXPECT_EQ(animation_list, nullptr);
}

TEST_F(EmbeddedWindow, DestroyedWindowLeavesTheRegistry) {
  probe_window* c = new probe_window(frame, wxSize(4, 4));
  probe_window* b = new probe_window(frame, wxSize(4, 4));
  probe_window* a = new probe_window(frame, wxSize(4, 4));
  velk_embedded_window_add_animation(c);
  velk_embedded_window_add_animation(b);
  velk_embedded_window_add_animation(a);
  // Deleting a window unlinks it wherever it sits in the list.
  delete b;  // in the middle of the list
  EXPECT_EQ(animation_list, a);
  EXPECT_EQ(a->next_animation, c);
  delete a;  // at its head
  EXPECT_EQ(animation_list, c);
  velk_embedded_window_animate(20);  // only c is called
  EXPECT_EQ(c->ticks, std::vector<int>{20});
  delete c;
  EXPECT_EQ(animation_list, nullptr);
  // Animating the now empty registry calls nothing.
  velk_embedded_window_animate(20);
}
