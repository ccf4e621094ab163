// The launcher window: launcher_frame, the top-level frame, holds launcher_mw, the
// drawn main window with the timer, the three status lines, the progress bar and
// the keys. Also the built-in background picture.
#ifndef LAUNCHER_WINDOW_H
#define LAUNCHER_WINDOW_H

#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>

#include "velk_bitmap.h"
#include "velk_embedded_window.h"
#include "velk_frame.h"
#include "velk_progress_bar.h"

// Timer ids of launcher_mw's events.
enum {
  LAUNCHER_TIMER_ID = 1,     // the 20 ms tick
  LAUNCHER_PROGRESS_ID = 2,  // progress events queued by the updater thread
};

// The decoded background picture, kept for the life of the process.
extern velk_bitmap* background_bitmap;
// Decodes the built-in picture into background_bitmap (the PNG handler must be registered).
void load_background_bitmap();

class launcher_mw : public velk_embedded_window {
public:
  launcher_mw(wxWindow* parent, wxWindowID id, const wxString& name, const wxPoint& pos,
              const wxSize& size, long style);
  ~launcher_mw() override;

  void redraw(bool size_changed) override;
  void draw(velk_bitmap* target) override;

  void update_status_text();
  void toggle_beta_test_mode();
  void toggle_options();

  void OnKeyDown(wxKeyEvent& event);
  void OnDownloadProgress(wxTimerEvent& event);
  // The 20 ms tick: lock retry and boot.
  void OnTimer(wxTimerEvent& event);
  // Updater thread: stores the percentage in the bar and queues a progress event.
  void post_download_progress(double percent);

  int options_menu_shown;  // 1 while the options text is shown; the boot waits meanwhile
  // 1 from a boot step that could start no image until the next update run starts; the
  // status line then says so instead of the update run's text.
  int no_image_started;
  wxTimer timer;           // id 1, 20 ms, repeating
  int elapsed_ms;          // 20 per tick
  wxStaticText line1;
  wxStaticText line2;
  wxStaticText line3;
  velk_progress_bar* bar;  // child window, destroyed by the toolkit with this window
  // 1 from the queuing of a progress event until its handler starts (both threads).
  std::atomic<int> progress_event_pending;
  int bar_width;  // the bar's width, fixed by the constructor before any updater thread
  // Updater thread only: the form (status text, filled columns) of the last value handed
  // over. A value whose text does not fit here is always handed over with an event.
  char posted_text[32];
  int posted_columns;

private:
  wxDECLARE_EVENT_TABLE();
};

class launcher_frame : public velk_frame {
public:
  launcher_frame(const wxString& title, const wxPoint& pos, const wxSize& size);
  ~launcher_frame() override;
  void OnClose(wxCloseEvent& event);

  launcher_mw mw;  // part of the frame: destroyed only together with it
};

#endif
