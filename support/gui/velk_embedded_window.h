// A child window that paints itself from an off-screen velk_bitmap, and the
// process-wide animation registry that a periodic timer ticks.
#ifndef VELK_EMBEDDED_WINDOW_H
#define VELK_EMBEDDED_WINDOW_H

#include <wx/window.h>

#include "velk_bitmap.h"

class velk_embedded_window : public wxWindow {
public:
  velk_embedded_window(wxWindow* parent, wxWindowID id, const wxString& name, const wxPoint& pos,
                       const wxSize& size, long style);
  // Deletes the off-screen bitmap and takes the window out of the animation registry.
  ~velk_embedded_window() override;

  void Refresh(bool erase_background = true, const wxRect* rect = NULL) override;

  // Brings the picture up to date (normally by asking for a repaint).
  virtual void redraw(bool size_changed) = 0;
  // Renders the whole content into target; called by the paint handler.
  virtual void draw(velk_bitmap* target) = 0;
  // One animation tick; 0 takes the window out of the registry.
  virtual int animation_callback(int elapsed_ms);
  // Resize the window and keep the off-screen bitmap the same size. These hide
  // the toolkit's SetSize overloads of the same shapes.
  virtual void SetSize(int x, int y, int w, int h);
  virtual void SetSize(int w, int h);
  virtual void refresh_now();

  // Asks the toolkit to repaint the whole window without erasing it.
  void repaint();

  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnSize(wxSizeEvent& event);

  velk_bitmap* bitmap;                   // owned; never NULL after construction
  velk_embedded_window* next_animation;  // registry link
  int reserved_a;
  int reserved_b;
  int reserved_c;
  int reserved_d;

private:
  wxDECLARE_EVENT_TABLE();
};

// Head of the animation registry, newest first; holds plain pointers, owns nothing.
extern velk_embedded_window* animation_list;

void velk_embedded_window_add_animation(velk_embedded_window* w);
void velk_embedded_window_remove_animation(velk_embedded_window* w);
// One tick: calls every listed window newest first and drops those that return 0.
void velk_embedded_window_animate(int elapsed_ms);

#endif
