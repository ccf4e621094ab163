// Command-line options of the launcher.
#include "command_line.h"

#include <wx/arrstr.h>

#include <cstdlib>

#include "launcher_config.h"
#include "launcher_globals.h"
#include "velk_words.h"
#include "velk_wx_utils.h"

// The buffer is shared by every argument, so it is emptied before each conversion and holds only
// the current argument's text.
static void convert_argument(const wxArrayString& args, int index, velk_fixed_string* buffer) {
  buffer->clear();
  wx_string_to_ascii(args[index], buffer);
}

// Argument 0 is shown as the program name in the syntax line. The text appears only when logging
// is on, but the process exits with code 0 either way.
static void print_help_and_exit(const wxArrayString& args, velk_fixed_string* buffer) {
  convert_argument(args, 0, buffer);
  if (velk_log_level > 0) {
    velk_debug_printf("Syntax:\n");
    velk_debug_printf("%s [-h] [-b] [-u] [-v]\n", buffer->text);
    velk_debug_printf("\n");
    velk_debug_printf("Options are:\n");
    velk_debug_printf("  -h   - this help screen\n");
    velk_debug_printf("  -b   - switch to beta test mode\n");
    velk_debug_printf("  -u   - switch out of beta test mode\n");
    velk_debug_printf("  -v   - more verbose debug printing\n");
    velk_debug_printf("\n");
  }
  exit(0);
}

// Word_in_list matches any word of its list, so "-b" and "--beta" both count. Arguments act in
// order: "-b -u" ends with beta off after two saves of launcher.cfg, and "-b -x" saves beta on,
// then exits with code 1.
void handle_command_line(int argc, const wxArrayString& args, velk_fixed_string* buffer) {
  for (int i = 0; i < argc; ++i) {
    convert_argument(args, i, buffer);
    if (i == 0) {
      if (velk_log_level > 0) velk_debug_printf("Executable name '%s'.\n", buffer->text);
    } else if (word_in_list(buffer->text, "-h --help")) {
      print_help_and_exit(args, buffer);
    } else if (word_in_list(buffer->text, "-b --beta")) {
      if (velk_log_level > 0) velk_debug_printf("Forcing beta test mode.\n");
      set_beta_test_enable(1);
    } else if (word_in_list(buffer->text, "-u --unbeta")) {
      if (velk_log_level > 0) velk_debug_printf("Forcing non-beta test mode.\n");
      set_beta_test_enable(0);
    } else if (word_in_list(buffer->text, "-v --verbose")) {
      if (velk_log_level > 0) velk_debug_printf("Setting verbose printing mode.\n");
      verbose_mode = 1;
    } else {
      if (velk_log_level > 0)
        velk_debug_printf("Sorry, unknown command line option '%s'.  Use '-h' for a list.\n", buffer->text);
      exit(1);
    }
  }
}
