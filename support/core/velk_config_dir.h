// The per-user configuration directory: chosen once at start-up from a short list of
// candidates, created with mode 0700 and proven writeable.
#ifndef VELK_CONFIG_DIR_H
#define VELK_CONFIG_DIR_H

// The chosen path (a heap copy, never released), NULL until a set-up succeeds.
extern char* velk_client_config_directory;

// Tries HOME + "/." + base, "." + base, "/tmp/" + base and base, and keeps the first that
// can be created and written and is a private directory of the effective user. 1 or 0.
int velk_client_set_up_config_directory(const char* base);
// The stored path, or NULL before a successful set-up.
const char* velk_client_get_config_directory();
// Makes the configuration directory the working directory. 1 or 0.
int velk_client_cd_to_config_directory();
// Creates and checks one candidate and reports it, with " [FAIL]" when it fails. 1 or 0.
int check_config_directory_candidate(const char* path);

#endif
