// Start-up sequence and exit of the launcher.
#include "launcher_app.h"

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "launcher_config.h"
#include "launcher_globals.h"
#include "launcher_window.h"
#include "updater_thread.h"
#include "velk_config_dir.h"
#include "velk_files.h"
#include "velk_log.h"
#include "velk_ssl_startup.h"
#include "velk_wx_utils.h"

// A toolkit assertion must never open a dialog: it goes to the debug log.
static void log_toolkit_assertion(const wxString& file, int line, const wxString& func,
                                  const wxString& cond, const wxString& msg) {
  if (velk_log_level > 0) {
    velk_debug_printf("Toolkit assertion failed in %s (%s:%d): %s %s\n",
                      (const char*)func.utf8_str(), (const char*)file.utf8_str(), line,
                      (const char*)cond.utf8_str(), (const char*)msg.utf8_str());
  }
}

launcher_app::launcher_app() { wxSetAssertHandler(log_toolkit_assertion); }

void centre_launcher_frame(wxFrame* frame, int area_width, int area_height) {
  display_width = area_width;
  display_height = area_height;
  if (display_width <= 0) {
    if (velk_log_level > 0)
      velk_debug_printf("Error in OnInit(), got bogus screen/display xsize of %d.  Setting to 640.\n",
                        display_width);
    display_width = 640;
  }
  if (display_height <= 0) {
    if (velk_log_level > 0)
      velk_debug_printf("Error in OnInit(), got bogus screen/display ysize of %d.  Setting to 480.\n",
                        display_height);
    display_height = 480;
  }
  if (velk_log_level > 1)
    velk_debug_printf("OnInit(), got screen/display size of %d, %d.\n", display_width,
                      display_height);
  frame->Move((display_width - 480) / 2, (display_height - 300) / 2);
}

bool launcher_app::OnInit() {
  // 1. Configuration directory.
  if (!velk_client_set_up_config_directory("Quorvane")) {
    printf("Boot failed, unable to get at system config directory.\n");
    fflush(stdout);
    exit(1);
  }
  const char* cfg = velk_client_get_config_directory();

  // 2. Debug log file.
  velk_fixed_string buffer;
  buffer.append(cfg);
  buffer.append("/pellix_launcher_log.txt");
  velk_client_set_debug_logfile_name(buffer.text);

  // 3. Start banner.
  if (velk_log_level > 2)
    velk_debug_printf("--------------------------- LAUNCHER START --------------------------\n");

  // 4. TLS start-up check; a failure shows only in its own log line.
  velk_ssl_startup();

  // 5. launcher.cfg.
  load_system_config_file();

  // 6. Paths.
  update_manifest_path.append(cfg);
  update_manifest_path.append("/executables/update_manifest.lst");
  executables_path.append(cfg);
  executables_path.append("/executables");
  crash_detect_path.append(cfg);
  crash_detect_path.append("/bootname.txt");

  // 7. Command line, converted in the buffer that held the log file name.
  handle_command_line(argc, argv.GetArguments(), &buffer);

  // 8. PNG decoding.
  wxImage::AddHandler(new wxPNGHandler);

  // 9. Background picture.
  load_background_bitmap();

  // 10. Window; its main window starts the 20 ms timer.
  launcher_frame* frame = new launcher_frame("Quorvane Launcher", wxDefaultPosition, wxSize(480, 300));

  // 11. Centring on the display's client area.
  int area_width, area_height;
  wx_get_display_client_size(frame, &area_width, &area_height);
  centre_launcher_frame(frame, area_width, area_height);
  frame->Show(true);
  SetTopWindow(frame);

  // 12. Update lock; without it the timer retries.
  updater_lock_path.append(cfg);
  updater_lock_path.append("/executables/lock.tmp");
  velk_recursive_mkdir(updater_lock_path.text, 0700, nullptr);
  updater_lock_fd = velk_lock_file(updater_lock_path.text);
  if (updater_lock_fd >= 0) {
    start_executable_updater(&frame->mw);
  } else if (velk_log_level > 1) {
    velk_debug_printf("OnInit(), unable to get updater file lock.\n");
  }

  // 13.
  return true;
}

int launcher_app::OnExit() {
  if (velk_log_level > 2)
    velk_debug_printf("--------------------------- LAUNCHER EXIT --------------------------\n");
  // The window was closed while an update may run: it stops at a safe point before the
  // toolkit and the static objects that it uses go away.
  stop_executable_updater_before_exit(LAUNCHER_UPDATER_STOP_WAIT_MS, 0);
  return 0;
}
