// velk_embedded_window and the animation registry.
#include <wx/dcclient.h>

#include "velk.h"
#include "velk_embedded_window.h"

// Paint, size and erase events of the toolkit go to the three handlers below.
wxBEGIN_EVENT_TABLE(velk_embedded_window, wxWindow)
  EVT_PAINT(velk_embedded_window::OnPaint)
  EVT_SIZE(velk_embedded_window::OnSize)
  EVT_ERASE_BACKGROUND(velk_embedded_window::OnEraseBackground)
wxEND_EVENT_TABLE()

velk_embedded_window* animation_list = nullptr;

velk_embedded_window::velk_embedded_window(wxWindow* parent, wxWindowID id, const wxString& name,
                                           const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style, name),
      bitmap(new velk_bitmap(size.GetWidth() > 0 ? size.GetWidth() : 1,
                             size.GetHeight() > 0 ? size.GetHeight() : 1)),
      next_animation(nullptr),
      reserved_a(0),
      reserved_b(0),
      reserved_c(0),
      reserved_d(200) {}

velk_embedded_window::~velk_embedded_window() {
  // A destroyed window must never be called by a later tick.
  velk_embedded_window_remove_animation(this);
  // Pointer cleared so any later use finds null rather than freed memory.
  delete bitmap;
  bitmap = nullptr;
}

void velk_embedded_window::Refresh(bool erase_background, const wxRect* rect) {
  wxWindow::Refresh(erase_background, rect);
}

// The default returns 0, so a window that is registered without overriding this is dropped on the
// first tick after logging.
int velk_embedded_window::animation_callback(int) {
  if (velk_log_level > 0)
    velk_debug_printf(
        "Error in velk_embedded_window::animation_callback(), this handler should never be "
        "called.\n");
  return 0;
}

// Replaces the bitmap when the requested size differs from the window's; returns
// whether it did.
static bool resize_bitmap(velk_embedded_window* win, int w, int h) {
  // Compared with the window's size, not the bitmap's; callers run this before resizing the
  // window, so the window still has its old size.
  wxSize current = win->GetSize();
  if (w == current.GetWidth() && h == current.GetHeight()) return false;
  delete win->bitmap;
  win->bitmap = new velk_bitmap(w, h);
  return true;
}

void velk_embedded_window::SetSize(int x, int y, int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  bool size_changed = resize_bitmap(this, w, h);
  // The bitmap is replaced before the window resizes, and redraw learns whether it was.
  wxWindow::SetSize(x, y, w, h);
  redraw(size_changed);
}

void velk_embedded_window::SetSize(int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  bool size_changed = resize_bitmap(this, w, h);
  wxWindow::SetSize(w, h);
  redraw(size_changed);
}

void velk_embedded_window::refresh_now() { redraw(true); }

// Unlike Refresh's default, the background is not erased; OnEraseBackground does nothing either,
// so the bitmap copy is the only painting.
void velk_embedded_window::repaint() { wxWindow::Refresh(false, NULL); }

void velk_embedded_window::OnPaint(wxPaintEvent&) {
  // The paint DC is made before the shown check, since the toolkit expects one in every paint
  // handler.
  wxPaintDC dc(this);
  if (!IsShown()) return;
  draw(bitmap);
  // The whole bitmap is copied at the top-left with no mask.
  dc.DrawBitmap(*bitmap, 0, 0, false);
}

void velk_embedded_window::OnEraseBackground(wxEraseEvent&) {}

// Toolkit size events leave the bitmap alone; only the SetSize overloads replace it.
void velk_embedded_window::OnSize(wxSizeEvent&) {}

// ---------------------------------------------------------------------------
// Animation registry.
void velk_embedded_window_add_animation(velk_embedded_window* w) {
  if (w == nullptr) return;
  // A window already listed is not added twice; new ones go to the head.
  for (velk_embedded_window* p = animation_list; p != nullptr; p = p->next_animation)
    if (p == w) return;
  w->next_animation = animation_list;
  animation_list = w;
}

void velk_embedded_window_remove_animation(velk_embedded_window* w) {
  if (w == nullptr) return;
  // Walking links instead of nodes lets removal of the head and of a later entry share the same
  // code.
  for (velk_embedded_window** link = &animation_list; *link != nullptr;
       link = &(*link)->next_animation) {
    if (*link == w) {
      *link = w->next_animation;
      // The link is cleared so the removed window holds no stale pointer into the list.
      w->next_animation = nullptr;
      return;
    }
  }
}

void velk_embedded_window_animate(int elapsed_ms) {
  velk_embedded_window* w = animation_list;
  while (w != nullptr) {
    // The successor is read first because removing w clears its link.
    velk_embedded_window* next = w->next_animation;
    if (w->animation_callback(elapsed_ms) == 0) velk_embedded_window_remove_animation(w);
    w = next;
  }
}
