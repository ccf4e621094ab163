// Placeholder for the 20 ms tick: counts the time and ticks the animation registry;
// the lock retry and the boot are not done yet.
#include "launcher_globals.h"
#include "launcher_window.h"

void launcher_mw::OnTimer(wxTimerEvent&) {
  if (!launcher_mw_constructed) {
    if (velk_log_level > 0) velk_debug_printf("launcher_mw::OnTimer() - constructor not finished?\n");
    return;
  }
  elapsed_ms += 20;
  velk_embedded_window_animate(20);
}
