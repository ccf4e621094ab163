// velk_progress_bar.
#include "velk_progress_bar.h"

velk_progress_bar::velk_progress_bar(wxWindow* parent, wxWindowID id, const wxString& name)
    : velk_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20), wxBORDER_NONE),
      shown_value(-1.0),
      value(0.0),
      fill_colour{0, 255, 0},
      rest_colour{0, 0, 0} {}

velk_progress_bar::~velk_progress_bar() {}

void velk_progress_bar::set_fill_colour(int r, int g, int b) { fill_colour = {r, g, b}; }

void velk_progress_bar::set_rest_colour(int r, int g, int b) { rest_colour = {r, g, b}; }

// Only stores; the screen changes after refresh_if_changed or another repaint.
void velk_progress_bar::set_value(double percent) { value.store(percent); }

void velk_progress_bar::set_value_and_refresh(double percent) {
  value.store(percent);
  if (value.load() != shown_value) repaint();
}

void velk_progress_bar::refresh_if_changed() {
  if (value.load() != shown_value) repaint();
}

void velk_progress_bar::redraw(bool) { repaint(); }

int velk_progress_bar::filled_columns(int w, double percent) {
  // E.g. w = 200 at 37.5 gives 75 columns; 150 percent is capped at 200.
  const double filled = static_cast<double>(w) * percent / 100.0;
  if (!(filled > 0.0)) return 0;  // negative, zero or NaN
  if (filled >= static_cast<double>(w)) return w;
  return static_cast<int>(filled);  // truncation toward zero
}

void velk_progress_bar::draw(velk_bitmap* target) {
  const wxSize size = GetSize();
  const wxSize border = GetWindowBorderSize();
  // Drawing uses the size inside the border.
  const int w = size.GetWidth() - border.GetWidth();
  const int h = size.GetHeight() - border.GetHeight();
  const double v = value.load();
  const int filled = filled_columns(w, v);
  // Columns 0 to filled - 1 get the fill colour and the rest the other, e.g. 0 to 74 and 75 to
  // 199.
  if (filled > 0) target->DrawFilledRectangle(0, 0, filled - 1, h - 1, &fill_colour);
  if (filled < w) target->DrawFilledRectangle(filled, 0, w - 1, h - 1, &rest_colour);
  // Records what was drawn so refresh_if_changed can skip unchanged values.
  shown_value = v;
}
