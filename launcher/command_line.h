// The launcher's command-line options: help, beta-test mode on and off, verbose updater
// messages. All output goes to the debug log.
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include "velk.h"

class wxArrayString;

// Applies the arguments from left to right; argument 0 is the program name. Each is
// converted to ASCII in buffer (emptied first) and compared by its first word. Ends the
// process with code 0 after the help and with code 1 on an unknown argument.
void handle_command_line(int argc, const wxArrayString& args, velk_fixed_string* buffer);

#endif
