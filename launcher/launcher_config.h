// launcher.cfg in the configuration directory: the beta-test flag and the version of the
// launcher that wrote the file. Read once at start, written whenever the flag changes and
// whenever the file read at start was missing, unusable or written by another version.
#ifndef LAUNCHER_CONFIG_H
#define LAUNCHER_CONFIG_H

class velk_xml_reader;

// Reads the file, sets beta_test_enable and stored_launcher_version, and rewrites the
// file unless it holds exactly the built-in version.
void load_system_config_file();
// Writes the file from the globals.
void save_system_config_file();
// Reads the children of one launcher_config element.
void read_launcher_config_block(velk_xml_reader* reader);
// Stores the flag; saves the file when the value changed.
void set_beta_test_enable(int value);
int get_beta_test_enable();
const char* get_stored_launcher_version();
const char* get_launcher_version();

#endif
