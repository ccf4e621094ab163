// Start-up steps whose real operations are not built yet. Each placeholder does the
// least that lets the start-up sequence run; it is removed when the real step lands.
#ifndef PLACEHOLDER_STEPS_H
#define PLACEHOLDER_STEPS_H

class wxArrayString;

// TLS start-up check.
int placeholder_ssl_startup();

// launcher.cfg.
void placeholder_load_system_config_file();

// Command line: logs the program name; accepts no options.
void placeholder_handle_command_line(int argc, const wxArrayString& args);

// Beta-test flag: stored only; launcher.cfg is not rewritten.
void placeholder_set_beta_test_enable(int value);

#endif
