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
#include <vector>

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

namespace {

// The image that failed its last boot is passed over only for an image of another name;
// more records of its own name are no other image.
TEST(boot_skip_rule, another_name_is_needed_to_pass_over_the_failed_image) {
  struct {
    std::vector<const char*> names;
    int another;
  } cases[] = {
      {{"client_1"}, 0},
      {{"client_1", "client_1"}, 0},
      {{"client_1", "client_1", "client_1"}, 0},
      {{"client_2", "client_1"}, 1},
      {{"client_1", "client_1", "client_0"}, 1},
      {{"client_10", "client_1"}, 1},  // a longer name that starts with it is another name
      {{}, 0},
  };
  for (const auto& c : cases) {
    velk_pointer_list list;
    std::string label;
    for (const char* name : c.names) {
      list.append(const_cast<char*>(name));
      label += std::string(name) + " ";
    }
    EXPECT_EQ(boot_list_holds_another_name(&list, "client_1"), c.another) << label;
    list.release();
  }
}

// The boot step's load keeps the records around a damaged line: the images they name are
// candidates, greatest name first, and a name recorded twice stays twice.
class boot_candidates_test : public crash_detect_file_test {
protected:
  void SetUp() override {
    crash_detect_file_test::SetUp();
    saved_manifest = update_manifest_path.text;
    saved_executables = executables_path.text;
    update_manifest_path.clear();
    update_manifest_path.append((dir + "/update_manifest.lst").c_str());
    executables_path.clear();
    executables_path.append(dir.c_str());
  }
  void TearDown() override {
    update_manifest_path.clear();
    update_manifest_path.append(saved_manifest.c_str());
    executables_path.clear();
    executables_path.append(saved_executables.c_str());
    boot_candidate_list.release();
    boot_manifest.clear();
    crash_detect_file_test::TearDown();
  }
  std::vector<std::string> candidates() {
    std::vector<std::string> out;
    for (int i = 0; i < boot_candidate_list.count; ++i)
      out.push_back(static_cast<const char*>(boot_candidate_list.items[i]));
    return out;
  }
  std::string saved_manifest, saved_executables;
};

TEST_F(boot_candidates_test, records_around_damaged_lines_are_candidates) {
  const std::string h = "0123456789abcdef0123456789abcdef01234567";
  for (const char* image : {"client_3.0", "client_3.1", "client_2.9"}) std::ofstream(dir + "/" + image) << "1234";
  struct {
    const char* label;
    std::string manifest;
    std::vector<std::string> expected;
  } cases[] = {
      {"a header comment without its #",
       "# This is an automatically generated file - do not modify\nIt contains a list\n\n" + h + " 4 client_3.1\n" + h +
           " 4 client_3.0\n",
       {"client_3.1", "client_3.0"}},
      {"between the records", h + " 4 client_3.0\n" + h + " zz client_x\n" + h + " 4 client_2.9\n" + h + " 4 client_3.1\n",
       {"client_3.1", "client_3.0", "client_2.9"}},
      {"last, a name recorded twice", h + " 4 client_3.0\n" + h + " 4 client_3.0\n" + h + " 4\n",
       {"client_3.0", "client_3.0"}},
      {"damaged lines alone", "damaged\n" + h + "\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(dir + "/update_manifest.lst") << c.manifest;
    scoped_log log;
    build_boot_candidate_list();
    EXPECT_EQ(candidates(), c.expected);
    EXPECT_NE(log.text().find("Syntax error in file manifest"), std::string::npos);
  }
}

}  // namespace
