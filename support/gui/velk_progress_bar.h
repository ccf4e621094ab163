// A thin horizontal bar split at a percentage into a done part and a remaining part.
// The value may be stored from another thread (set_value); everything else runs on
// the GUI thread.
#ifndef VELK_PROGRESS_BAR_H
#define VELK_PROGRESS_BAR_H

#include <atomic>

#include "velk_embedded_window.h"

class velk_progress_bar : public velk_embedded_window {
public:
  velk_progress_bar(wxWindow* parent, wxWindowID id, const wxString& name);
  ~velk_progress_bar() override;

  void set_fill_colour(int r, int g, int b);
  void set_rest_colour(int r, int g, int b);
  // Stores the percentage only; the one operation another thread may call.
  void set_value(double percent);
  void set_value_and_refresh(double percent);
  // Repaints when the value differs from the value last drawn.
  void refresh_if_changed();
  double get_value() const { return value.load(); }

  void redraw(bool size_changed) override;
  void draw(velk_bitmap* target) override;

  // Number of filled columns of a bar w pixels wide at percent; the percentage is
  // clamped in floating point first, so huge values fill the bar and NaN leaves it empty.
  static int filled_columns(int w, double percent);

  double shown_value;          // the value that the last draw painted
  std::atomic<double> value;   // the percentage to show, nominally 0 to 100
  velk_colour fill_colour;
  velk_colour rest_colour;
};

#endif
