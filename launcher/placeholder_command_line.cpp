// Placeholder: logs the program name and refuses every argument.
#include <wx/arrstr.h>

#include <cstdlib>

#include "placeholder_steps.h"
#include "velk.h"

// Every argument after the program name ends the process with code 1, so this step only lets the
// launcher run with no arguments at all.
void placeholder_handle_command_line(int argc, const wxArrayString& args) {
  for (int i = 0; i < argc; ++i) {
    const char* text = args[i].utf8_str();
    if (i == 0) {
      if (velk_log_level > 0) velk_debug_printf("Executable name '%s'.\n", text);
      continue;
    }
    if (velk_log_level > 0)
      velk_debug_printf("Sorry, unknown command line option '%s'.  Use '-h' for a list.\n", text);
    exit(1);
  }
}
