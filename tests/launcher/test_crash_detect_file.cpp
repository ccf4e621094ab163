// The crash-detect file is replaced whole: written beside the old one and renamed over
// it, so a full disk keeps the previous name instead of leaving an empty file.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "boot.h"
#include "launcher_globals.h"
#include "scoped_log.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

size_t entries(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class crash_detect_file_test : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/crash_detect_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    saved_path = crash_detect_path.text;
    use_path(dir + "/bootname.txt");
  }
  void TearDown() override {
    use_path(saved_path);
    fs::remove_all(dir);
  }
  void use_path(const std::string& path) {
    crash_detect_path.clear();
    crash_detect_path.append(path.c_str());
  }
  std::string dir, saved_path;
};

TEST_F(crash_detect_file_test, the_name_replaces_the_previous_one) {
  std::ofstream(dir + "/bootname.txt") << "a much longer previous name\n";
  write_crash_detect_file("client_2");
  EXPECT_EQ(read_file(dir + "/bootname.txt"), "client_2\n");
  EXPECT_EQ(entries(dir), 1u);
}

TEST_F(crash_detect_file_test, a_full_disk_keeps_the_previous_name_and_is_logged) {
  // A tmpfs of one page, filled by the previous file, in a mount namespace of this thread.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no private mount namespace (needs root)";
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k"), 0);
  std::ofstream(dir + "/bootname.txt") << "client_1\n";
  {
    scoped_log log(1);
    write_crash_detect_file("client_2");
    EXPECT_EQ(log.text(), "write_crash_detect_file(), unable to write file '" + dir +
                              "/bootname.txt': No space left on device.\n");
  }
  EXPECT_EQ(read_file(dir + "/bootname.txt"), "client_1\n");
  EXPECT_EQ(entries(dir), 1u);
  EXPECT_EQ(umount(dir.c_str()), 0);
}

}  // namespace
