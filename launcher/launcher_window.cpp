// The launcher window: frame, main window, background picture, status lines, keys
// and the progress event.
#include "launcher_window.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstdio>
#include <cstdlib>

#include "launcher_config.h"
#include "launcher_globals.h"
#include "launcher_resources.h"
#include "updater_thread.h"
#include "velk.h"
#include "velk_config_dir.h"
#include "velk_files.h"

velk_bitmap* background_bitmap = nullptr;

void load_background_bitmap() {
  wxMemoryInputStream stream(background_png, background_png_size);
  wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
  // The built-in picture always decodes; should it not, the bitmap stays invalid
  // (drawing it then reports a refused pixel access) instead of tripping the toolkit.
  velk_bitmap* decoded = image.IsOk() ? new velk_bitmap(image) : new velk_bitmap(0, 0);
  delete background_bitmap;
  background_bitmap = decoded;
}

// ---------------------------------------------------------------------------
wxBEGIN_EVENT_TABLE(launcher_mw, velk_embedded_window)
  EVT_TIMER(LAUNCHER_TIMER_ID, launcher_mw::OnTimer)
  EVT_TIMER(LAUNCHER_PROGRESS_ID, launcher_mw::OnDownloadProgress)
  EVT_KEY_DOWN(launcher_mw::OnKeyDown)
wxEND_EVENT_TABLE()

launcher_mw::launcher_mw(wxWindow* parent, wxWindowID id, const wxString& name,
                         const wxPoint& pos, const wxSize& size, long style)
    : velk_embedded_window(parent, id, name, pos, size, style),
      options_menu_shown(0),
      no_image_started(0),
      timer(this, LAUNCHER_TIMER_ID),
      elapsed_ms(0),
      bar(nullptr),
      progress_event_pending(0),
      bar_width(0),
      posted_text(),
      posted_columns(-1) {
  line1.Create(this, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
               wxStaticTextNameStr);
  line2.Create(this, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
               wxStaticTextNameStr);
  line3.Create(this, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
               wxStaticTextNameStr);
  // After the lines, so they do not inherit an opaque background.
  SetBackgroundColour(*wxBLACK);

  bar = new velk_progress_bar(this, wxID_ANY, "Downloader progress bar");
  bar->set_rest_colour(32, 32, 32);
  bar->set_fill_colour(128, 128, 128);
  bar->SetSize(10, 280, 460, 10);
  bar->Show();
  bar_width = bar->GetSize().GetWidth() - bar->GetWindowBorderSize().GetWidth();

  line1.SetSize(10, 230, 460, 15);
  line2.SetSize(10, 245, 460, 15);
  line3.SetSize(10, 260, 460, 15);

  options_menu_shown = 0;
  elapsed_ms = 0;
  launcher_mw_constructed = 1;
  attach_progress_window(this);
  timer.Start(20, wxTIMER_CONTINUOUS);
  SetFocus();
}

// First of all, before the bar and the lines go: from here on the updater thread leaves
// this window alone.
launcher_mw::~launcher_mw() { detach_progress_window(this); }

void launcher_mw::redraw(bool) { repaint(); }

void launcher_mw::draw(velk_bitmap* target) { target->DrawBitmapUseAlpha(background_bitmap, 0, 0); }

static wxString to_toolkit_string(const char* text) {
  wxString s = wxString::FromUTF8(text);
  if (s.empty() && text[0] != '\0') s = wxString(text, wxConvISO8859_1);
  return s;
}

void launcher_mw::update_status_text() {
  line1.SetForegroundColour(*wxWHITE);
  line2.SetForegroundColour(*wxWHITE);
  line3.SetForegroundColour(*wxWHITE);

  const bool beta = beta_test_enable != 0;
  velk_fixed_string text1, text2, text3;
  if (beta) {
    text1.append("Config Dir: ");
    text1.append(velk_client_get_config_directory());
  }
  if (options_menu_shown == 0) {
    text2.append(beta ? "(beta test mode - press 'escape' for options)"
                      : "(press 'escape' for options)");
    const double percent = bar->get_value();
    if (no_image_started) {
      text3.append("Sorry, no valid executables found - cannot start game.");
    } else if (percent > 0.0) {
      char buffer[256];
      snprintf(buffer, sizeof buffer, "Downloading - %.1f%%", percent);
      text3.append(buffer);
    } else if (updater_thread_started) {
      text3.append("Checking for updates...");
    }
  } else {
    text2.append("Launcher Version: ");
    text2.append(LAUNCHER_VERSION);
    if (beta) text2.append(" - beta test mode enabled");
    text3.append(beta ? "Press 'escape' to continue, 'b' to leave BETA TEST mode."
                      : "Press 'escape' to continue, 'b' to enter BETA TEST mode.");
  }
  line1.SetLabel(to_toolkit_string(text1.text));
  line2.SetLabel(to_toolkit_string(text2.text));
  line3.SetLabel(to_toolkit_string(text3.text));
}

void launcher_mw::toggle_options() {
  options_menu_shown = options_menu_shown ? 0 : 1;
  update_status_text();
}

void launcher_mw::toggle_beta_test_mode() {
  set_beta_test_enable(beta_test_enable == 0 ? 1 : 0);
  update_status_text();
  if (updater_thread_finished) {
    updater_lock_fd = velk_lock_file(updater_lock_path.text);
    if (updater_lock_fd >= 0) {
      if (velk_log_level > 1) velk_debug_printf("OnTimer(), late start of updater thread.\n");
      start_executable_updater(this);
    }
  }
}

void launcher_mw::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
      options_menu_shown = options_menu_shown ? 0 : 1;
      update_status_text();
      break;
    case 'B':
      toggle_beta_test_mode();
      break;
    case 'Q':
      // A running update stops at a safe point first (no file being replaced, no
      // manifest half written), so the exit never cuts it at a bad moment.
      stop_executable_updater_before_exit(LAUNCHER_UPDATER_STOP_WAIT_MS, 0);
      exit(0);
    default:
      break;
  }
  event.Skip();
}

void launcher_mw::OnDownloadProgress(wxTimerEvent&) {
  // Cleared before the value is read: a value stored after this point queues a new event.
  progress_event_pending = 0;
  bar->refresh_if_changed();
  update_status_text();
}

// ---------------------------------------------------------------------------
launcher_frame::launcher_frame(const wxString& title, const wxPoint& pos, const wxSize& size)
    : velk_frame(NULL, wxID_ANY, title, pos, size,
                 wxCLIP_CHILDREN | wxWANTS_CHARS | wxFRAME_TOOL_WINDOW),
      mw(this, wxID_ANY, title, pos, size, wxBORDER_NONE) {
  Bind(wxEVT_CLOSE_WINDOW, &launcher_frame::OnClose, this);
}

launcher_frame::~launcher_frame() {}

// Closed from outside (the window manager's close button): no tick, and so no boot, may
// follow; the toolkit deletes the frame when it is next idle and ends its loop.
void launcher_frame::OnClose(wxCloseEvent&) {
  mw.timer.Stop();
  Destroy();
}
