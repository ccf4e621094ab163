// The launcher's settings file.
#include "launcher_config.h"

#include <cstdio>
#include <cstring>

#include "launcher_globals.h"
#include "velk.h"
#include "velk_config_dir.h"
#include "velk_records.h"
#include "velk_words.h"
#include "velk_xml.h"

// The path of launcher.cfg, or false when there is no configuration directory.
static bool compose_config_path(velk_fixed_string* path) {
  const char* directory = velk_client_get_config_directory();
  if (directory == nullptr) return false;
  path->append(directory);
  path->append("/launcher.cfg");
  return true;
}

// Reads tags until read_tag stops returning 1. Tags it does not know are skipped, so newer files
// still load.
void read_launcher_config_block(velk_xml_reader* reader) {
  char tag[1000];
  while (reader->read_tag(tag, sizeof(tag)) == 1) {
    if (words_equal(tag, "launcher_version")) {
      // A text that the reader refuses is kept as the raw text it stored.
      char text[1000];
      // Emptied first, so if read_data stores nothing the kept version is empty. That never equals
      // LAUNCHER_VERSION, so load_system_config_file rewrites the file.
      text[0] = '\0';
      reader->read_data(text, sizeof(text));
      // Frees the copy from an earlier launcher_version tag, so a repeated tag keeps only the last
      // value.
      hook_free_string(&stored_launcher_version);
      stored_launcher_version = hook_strdup(text);
    } else if (words_equal(tag, "beta_test_enable")) {
      // Read into a plain int and stored in one assignment, because the atomic flag is also read
      // by the updater thread.
      int value = beta_test_enable;
      reader->read_data(&value);
      beta_test_enable = value;
    } else {
      reader->skip_data();
    }
  }
}

void load_system_config_file() {
  velk_fixed_string path;
  if (!compose_config_path(&path)) {
    if (velk_log_level > 0) velk_debug_printf("Unable to load system config - no config file directory.\n");
    return;
  }
  if (velk_log_level > 2)
    velk_debug_printf("load_system_config_file() - using core config file name '%s'.\n", path.text);
  FILE* file = fopen(path.text, "rb");
  if (file == nullptr) {
    if (velk_log_level > 0)
      velk_debug_printf("Unable to load system config - cannot open config file '%s'.\n", path.text);
  } else {
    char line[1000];
    line[0] = '\0';
    // The first line is the XML header, checked by check_xml_header_string before any tag is read.
    fget_line(file, line, sizeof(line));
    {
      // The reader lives in its own block, so it is destroyed before the file it reads is closed.
      velk_xml_file_reader reader(file);
      if (!reader.check_xml_header_string(line)) {
        if (velk_log_level > 0) velk_debug_printf("Warning in load_system_config_file() - bad XML header, bailing.\n");
      } else {
        char tag[1000];
        while (reader.read_tag(tag, sizeof(tag)) == 1) {
          if (words_equal(tag, "launcher_config")) {
            read_launcher_config_block(&reader);
          } else {
            if (velk_log_level > 0) velk_debug_printf("load_system_config_file() got unknown tag '%s'\n", tag);
            reader.skip_data();
          }
        }
      }
    }
    fclose(file);
  }
  // Every other case ends in a rewrite: no file, a bad header, or another version. For example, a
  // file written by version "1.096" is rewritten with LAUNCHER_VERSION and the beta flag just
  // read.
  if (stored_launcher_version != nullptr && strcmp(stored_launcher_version, LAUNCHER_VERSION) == 0) return;
  save_system_config_file();
}

static void report_write_failure(const char* path) {
  if (velk_log_level > 0)
    velk_debug_printf("Error in save_system_config_file(), unable to write to system config file '%s'.\n", path);
}

void save_system_config_file() {
  velk_fixed_string path;
  if (!compose_config_path(&path)) {
    if (velk_log_level > 0) velk_debug_printf("Unable to save system config - no config file directory.\n");
    return;
  }
  // Mode "wb" truncates the old file at once, so a write that fails after this leaves it empty or
  // partial.
  FILE* file = fopen(path.text, "wb");
  if (file == nullptr) {
    if (velk_log_level > 0)
      velk_debug_printf("Unable to save system config - cannot open config file '%s'.\n", path.text);
    return;
  }
  velk_xml_file_writer writer(file);
  // The sink answers a failed write with a negative count: that is no line written.
  if (writer.write_header() <= 0) {
    report_write_failure(path.text);
    fclose(file);
    return;
  }
  if (velk_log_level > 2) velk_debug_printf("Saving system config to file '%s'.\n", path.text);
  writer.write_tag("launcher_config", 1, nullptr);
  writer.write_tag("launcher_version", 0, nullptr);
  writer.write_string(LAUNCHER_VERSION);
  writer.end_tag(nullptr, 0);
  writer.write_tag("beta_test_enable", 0, nullptr);
  char flag[100];
  // Any non-zero flag is written as its own number, for example 1 or 5.
  snprintf(flag, sizeof(flag), "%d", static_cast<int>(beta_test_enable));
  writer.write_string(flag);
  writer.end_tag(nullptr, 0);
  writer.end_tag(nullptr, 1);
  writer.write_newline();
  // The stream is buffered: a full disk shows only when it is flushed and closed.
  bool failed = fflush(file) != 0 || ferror(file) != 0;
  if (fclose(file) != 0) failed = true;
  if (failed) report_write_failure(path.text);
  // Flushes every open output stream, so the log lines above reach their files.
  fflush(nullptr);
}

void set_beta_test_enable(int value) {
  // The exchange reads the old value and stores the new one in one indivisible step. Only a real
  // change saves, so "-b" while beta is already on writes nothing.
  int old_value = beta_test_enable.exchange(value);
  if (old_value != value) save_system_config_file();
}

int get_beta_test_enable() { return beta_test_enable; }

const char* get_stored_launcher_version() { return stored_launcher_version; }

const char* get_launcher_version() { return LAUNCHER_VERSION; }
