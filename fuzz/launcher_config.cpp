// launcher.cfg over arbitrary bytes: the input is written as the file and read with the
// launcher's own loader, which rewrites the file unless it holds the built-in version.
// Checks: the stored version is a text of fewer than 1000 characters; whenever the file
// was rewritten, reading it again gives the built-in version and the same flag, and
// leaves the file as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "launcher_config.h"
#include "launcher_globals.h"
#include "velk_config_dir.h"

namespace {

std::string config_path;

// A private configuration directory for this process, removed at exit.
void set_up_directory() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/fuzz_launcher_config.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) abort();
  velk_client_config_directory = strdup(name.data());
  config_path = std::string(name.data()) + "/launcher.cfg";
  atexit([] {
    unlink(config_path.c_str());
    rmdir(velk_client_config_directory);
  });
}

std::string file_text() {
  std::string text;
  FILE* f = fopen(config_path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

void start_over() {
  beta_test_enable = 0;
  hook_free_string(&stored_launcher_version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  set_up_directory();
  FILE* f = fopen(config_path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);

  start_over();
  load_system_config_file();
  if (stored_launcher_version != nullptr) FUZZ_CHECK(strlen(stored_launcher_version) < 1000);
  std::string after = file_text();
  bool rewritten = after != std::string(reinterpret_cast<const char*>(data), size);
  bool same_version = stored_launcher_version != nullptr && strcmp(stored_launcher_version, LAUNCHER_VERSION) == 0;
  FUZZ_CHECK(rewritten == !same_version);
  if (!rewritten) return 0;

  int flag = beta_test_enable;
  start_over();
  load_system_config_file();
  FUZZ_CHECK(stored_launcher_version != nullptr && strcmp(stored_launcher_version, LAUNCHER_VERSION) == 0);
  FUZZ_CHECK(beta_test_enable == flag);
  FUZZ_CHECK(file_text() == after);
  return 0;
}
