// Files, directories and lock files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core_test_support.h"
#include "velk_files.h"

using namespace core_test;

namespace {

// Uses stat, which follows symlinks, so a link to a folder counts as a directory; any stat
// failure, such as a missing path, gives false.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a dangling symlink still counts as existing; the tests use it to show that
// nothing at all was left at a path.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs each test in a fresh working directory.
class files_test : public ::testing::Test {
protected:
  // Each test gets its own temp_dir, and SetUp changes into it, so every relative path a test uses
  // lands inside that folder.
  temp_dir dir;
  std::string old_cwd;
  // The old working directory is saved before the chdir so that TearDown can return to it; an
  // ASSERT failing here stops the test before its body runs.
  void SetUp() override {
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
    old_cwd = buffer;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
  }
  // Going back to the saved directory keeps the next test from starting inside this test's folder.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd.c_str()), 0); }
};

// The cases show that only components followed by a separator are made. "a/b/c" makes a and a/b
// but not c, while the trailing slash in "d//e/" makes e too. A backslash also counts as a
// separator, so "x\\y\\" makes x and x/y and never a single entry named with a backslash. Runs of
// separators act as one.
TEST_F(files_test, recursive_mkdir_creates_every_component_a_separator_follows) {
  struct mkdir_case {
    const char* path;
    std::vector<const char*> made;      // relative to the working directory
    std::vector<const char*> not_made;
  };
  // All cases run in turn in the same folder, so the final listing adds up what every case made.
  const std::vector<mkdir_case> cases = {
      {"a/b/c", {"a", "a/b"}, {"a/b/c"}},
      {"d//e/", {"d", "d/e"}, {}},
      {"", {}, {}},
      {"name", {}, {"name"}},
      {"x\\y\\", {"x", "x/y"}, {"x\\y"}},
      {"p///q////r", {"p", "p/q"}, {"p/q/r"}},
  };
  for (const mkdir_case& c : cases) {
    SCOPED_TRACE(c.path);
    velk_fixed_string failed;
    // failed must stay empty on success; the result is 1 for each case, including the empty path
    // and a bare name.
    EXPECT_EQ(velk_recursive_mkdir(c.path, 0700, &failed), 1);
    EXPECT_STREQ(failed.text, "");
    for (const char* name : c.made) EXPECT_TRUE(is_dir(name)) << name;
    for (const char* name : c.not_made) EXPECT_FALSE(exists(name)) << name;
  }
  // Exactly four top-level names exist, so no case made an extra entry such as "name" or a name
  // containing a backslash.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a", "d", "p", "x"}));
}

// dir / "s/t/" gives an absolute path whose trailing slash makes t itself a component to create.
TEST_F(files_test, recursive_mkdir_of_absolute_path_with_existing_parents) {
  std::string target = dir / "s/t/";
  EXPECT_EQ(velk_recursive_mkdir(target.c_str(), 0700, nullptr), 1);
  EXPECT_TRUE(is_dir(dir / "s/t"));
  struct stat st;
  ASSERT_EQ(stat((dir / "s").c_str(), &st), 0);
  // Masking with 07777 keeps only the permission bits; the intermediate folder s carries the
  // requested 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Existing directories count as made.
  EXPECT_EQ(velk_recursive_mkdir(target.c_str(), 0700, nullptr), 1);
}

TEST_F(files_test, recursive_mkdir_under_a_regular_file_fails_and_names_the_path) {
  write_file("f", "x");
  velk_fixed_string failed;
  // failed already holds text, and the expected "before:f/g" shows that the failing path is
  // appended to it rather than replacing it.
  failed.append("before:");
  // 'f' exists (counts as made), 'f/g' cannot be made: ENOTDIR, even for root.
  EXPECT_EQ(velk_recursive_mkdir("f/g/h/", 0700, &failed), 0);
  EXPECT_STREQ(failed.text, "before:f/g");
  // With a null failed pointer the call still returns 0, so the out-parameter is optional.
  EXPECT_EQ(velk_recursive_mkdir("f/g/h/", 0700, nullptr), 0);
}

TEST_F(files_test, create_and_check_makes_the_folder_and_leaves_no_probe) {
  velk_fixed_string failed;
  EXPECT_EQ(velk_create_and_check_writeable_directory("n1/n2/n3", 0700, &failed), 1);
  EXPECT_STREQ(failed.text, "");
  struct stat st;
  ASSERT_EQ(stat("n1/n2/n3", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The new folder is empty afterwards, so whatever file the writability check makes there is
  // removed again.
  EXPECT_TRUE(list_dir("n1/n2/n3").empty());
  // An empty path probes the working directory.
  EXPECT_EQ(velk_create_and_check_writeable_directory("", 0700, &failed), 1);
  // Only n1 sits in the working directory, so probing the empty path also left nothing behind.
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"n1"});
}

TEST_F(files_test, create_and_check_fails_where_no_file_can_be_made) {
  // A regular file in the way fails at the directory step, for root too.
  write_file("plain", "x");
  velk_fixed_string failed;
  // failed names plain/sub, the component that could not be made below the regular file.
  EXPECT_EQ(velk_create_and_check_writeable_directory("plain/sub", 0700, &failed), 0);
  EXPECT_STREQ(failed.text, "plain/sub");
}

TEST_F(files_test, permission_cases_as_an_unprivileged_user) {
  // A folder that only root may write: nobody can neither probe it nor make below it.
  ASSERT_EQ(mkdir("readonly", 0755), 0);
  // tool() gives the helper program's path, and as_nobody() is prefixed to each command line so
  // that the helper runs as the unprivileged user.
  std::string probe = tool("files_probe");
  // Single quotes keep the path one shell word for the helper.
  command_result r = run_command(as_nobody() + probe + " check '" + (dir / "readonly") + "'");
  ASSERT_EQ(r.exit_code, 0);
  // The probe name is "xx", six characters from 0-9 and a-v, ".qqq".
  std::string prefix = "result=0 failed=" + (dir / "readonly") + "/xx";
  // compare returns 0 only when the output starts with the prefix; what follows is the varying
  // part of the probe file's name.
  ASSERT_EQ(r.output.compare(0, prefix.size(), prefix), 0) << r.output;
  std::string name = r.output.substr(prefix.size());
  // Six varying characters, then the four characters of ".qqq" and one line feed, give 11.
  ASSERT_EQ(name.size(), 6u + 5u) << name;  // six characters, ".qqq", line feed
  for (int k = 0; k < 6; ++k) {
    char c = name[k];
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'v')) << name;
  }
  EXPECT_EQ(name.substr(6), ".qqq\n");

  // The helper's mkdir fails at the first component it cannot create, readonly/a, and reports that
  // path rather than the full readonly/a/b/.
  r = run_command(as_nobody() + probe + " mkdir '" + (dir / "readonly/a/b/") + "'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "result=0 failed=" + (dir / "readonly/a") + "\n");
  // The check on a folder that cannot be made reports the folder path itself, unlike the
  // probe-name failure seen when the folder already exists.
  r = run_command(as_nobody() + probe + " check '" + (dir / "readonly/a") + "'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "result=0 failed=" + (dir / "readonly/a") + "\n");
  // Neither call left anything inside readonly.
  EXPECT_TRUE(list_dir("readonly").empty());
}

TEST_F(files_test, null_arguments_are_reported) {
  log_capture log;
  velk_file_info info;
  EXPECT_EQ(velk_recursive_mkdir(nullptr, 0700, nullptr), 0);
  EXPECT_EQ(velk_create_and_check_writeable_directory(nullptr, 0700, nullptr), 0);
  // Four failing calls give only three log lines: a null dest is reported, while a null filename
  // returns 0 without logging.
  EXPECT_EQ(velk_filename_get_file_info("x", nullptr), 0);
  EXPECT_EQ(velk_filename_get_file_info(nullptr, &info), 0);
  EXPECT_EQ(log.capture(),
            "Error in velk_recursive_mkdir(), NULL path.\n"
            "Error in velk_create_and_check_writeable_directory(), NULL path.\n"
            "Error in velk_filename_get_file_info(), NULL dest.\n");
}

TEST_F(files_test, file_info_and_queries) {
  write_file("regular", "12345");
  // utimes takes the access time first and the modification time second, so 1234567890 is the
  // mtime checked at the end.
  struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(utimes("regular", times), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  ASSERT_EQ(symlink("regular", "link"), 0);
  ASSERT_EQ(symlink("missing", "dangling"), 0);
  // The fifo is an entry that is neither a directory nor a regular file.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // A sparse file beyond 32-bit sizes.
  int fd = open("sparse", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 3221225472 is 3 GiB, above the largest signed 32-bit value, so the size field must hold it
  // without wrapping; ftruncate extends the file without writing data.
  ASSERT_EQ(ftruncate(fd, 3221225472LL), 0);
  close(fd);

  // result, is_directory, is_regular_file and size are expected from velk_filename_get_file_info;
  // exists, is_dir and is_regular are the expected returns of the three query functions.
  struct info_case {
    const char* path;
    int result, is_directory, is_regular_file;
    int64_t size;
    int exists, is_dir, is_regular;
  };
  // The link reports its target's data, and a dangling link fails like a missing path. A size of
  // -1 means the size is not checked, and 77 marks fields that must stay untouched.
  const info_case cases[] = {
      {"regular", 1, 0, 1, 5, 1, 0, 1},
      {"link", 1, 0, 1, 5, 1, 0, 1},
      {"folder", 1, 1, 0, -1, 1, 1, 0},
      {"fifo", 1, 0, 0, 0, 1, 0, 0},
      {"sparse", 1, 0, 1, 3221225472LL, 1, 0, 1},
      {"missing", 0, 77, 77, 77, 0, 0, 0},
      {"dangling", 0, 77, 77, 77, 0, 0, 0},
  };
  for (const info_case& c : cases) {
    SCOPED_TRACE(c.path);
    // Pre-filling every field with 77 lets the failing cases show that dest is left unchanged when
    // the path cannot be read.
    velk_file_info info = {77, 77, 77, 77};
    EXPECT_EQ(velk_filename_get_file_info(c.path, &info), c.result);
    EXPECT_EQ(info.is_directory, c.is_directory);
    EXPECT_EQ(info.is_regular_file, c.is_regular_file);
    // The folder's size is skipped.
    if (c.size >= 0) {
      EXPECT_EQ(info.size, c.size);
    }
    // On failure mtime must still hold 77; its real value is checked only for "regular" below.
    if (c.result == 0) {
      EXPECT_EQ(info.mtime, 77);
    }
    // velk_file_exists gives 0 for the dangling link, so unlike the lstat helper above it follows
    // links.
    EXPECT_EQ(velk_file_exists(c.path), c.exists);
    EXPECT_EQ(velk_is_directory(c.path), c.is_dir);
    EXPECT_EQ(velk_is_regular_file(c.path), c.is_regular);
  }
  velk_file_info info;
  ASSERT_EQ(velk_filename_get_file_info("regular", &info), 1);
  EXPECT_EQ(info.mtime, 1234567890);
}

TEST_F(files_test, pass_through_wrappers) {
  char buffer[PATH_MAX];
  ASSERT_NE(velk_get_working_directory(buffer, sizeof(buffer)), nullptr);
  EXPECT_EQ(std::string(buffer), dir.path);
  // A size of 0 or less gives null, and 3 bytes cannot hold the path, which getcwd reports as
  // ERANGE.
  EXPECT_EQ(velk_get_working_directory(buffer, 0), nullptr);
  EXPECT_EQ(velk_get_working_directory(buffer, -5), nullptr);
  EXPECT_EQ(velk_get_working_directory(buffer, 3), nullptr);  // too small: ERANGE

  ASSERT_EQ(mkdir("sub", 0700), 0);
  // velk_change_directory returns 0 on success and -1 on failure, the same as chdir.
  EXPECT_EQ(velk_change_directory("sub"), 0);
  EXPECT_EQ(std::string(velk_get_working_directory(buffer, sizeof(buffer))), dir / "sub");
  EXPECT_EQ(velk_change_directory("nowhere"), -1);
  // Moving back up keeps the relative names below inside the fixture folder.
  EXPECT_EQ(velk_change_directory(".."), 0);

  write_file("gone", "x");
  EXPECT_EQ(velk_delete_file("gone"), 0);
  EXPECT_FALSE(exists("gone"));
  // A second delete of the same name finds nothing and returns -1.
  EXPECT_EQ(velk_delete_file("gone"), -1);
}

// ---------------------------------------------------------------------------
// Lock files against a second process holding a real lockf lock.

const char* python_lock_holder =
    "import fcntl, os, sys\n"
    "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
    "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
    "print('held', flush=True)\n"
    "sys.stdin.read()\n";

// Tries a lockf lock of the whole file from another process: "free" or "held".
std::string probe_from_python(const std::string& path) {
  // LOCK_NB makes lockf raise OSError at once instead of waiting while another process holds the
  // lock. The file is opened without O_CREAT, so it must already exist.
  std::string script =
      "import fcntl, os, sys\n"
      "fd = os.open(sys.argv[1], os.O_RDWR)\n"
      "try:\n"
      "    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
      "    print('free')\n"
      "except OSError:\n"
      "    print('held')\n";
  // The script uses only single quotes, so double quotes keep it one shell word, and the
  // single-quoted path becomes sys.argv[1]. The returned output keeps print's line feed.
  return run_command(PYTHON3 " -c \"" + script + "\" '" + path + "'").output;
}

TEST_F(files_test, lock_is_refused_at_once_while_another_process_holds_it) {
  std::string path = dir / "lock.tmp";
  {
    // The holder creates the file, locks it and only then prints "held", so reading that line
    // first makes sure the lock is in place before velk_lock_file tries.
    child_process holder({PYTHON3, "-c", python_lock_holder, path});
    ASSERT_EQ(holder.read_line(), "held");
    // The holder keeps its lock until its input ends: a waiting lock would never return.
    EXPECT_EQ(velk_lock_file(path.c_str()), -1);
    holder.wait();  // the holder ends: its lock goes with it
  }
  int fd = velk_lock_file(path.c_str());
  ASSERT_GE(fd, 0);
  // Another process sees the lock as held, so velk_lock_file took a real lockf lock.
  EXPECT_EQ(probe_from_python(path), "held\n");
  EXPECT_EQ(velk_unlock_file(fd), 1);
  // F_GETFD fails with -1 on a closed descriptor, which shows that velk_unlock_file also closed
  // fd.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
  EXPECT_EQ(probe_from_python(path), "free\n");
}

TEST_F(files_test, lock_held_by_another_launcher_until_it_unlocks) {
  std::string path = dir / "lock.tmp";
  // In lock/hold mode the helper prints a line starting "fd=" once it holds the lock, then waits
  // for its input to end.
  child_process other({tool("files_probe"), "lock", path, "hold"});
  ASSERT_EQ(other.read_line().compare(0, 3, "fd="), 0);
  EXPECT_EQ(velk_lock_file(path.c_str()), -1);
  // Closing the child's input makes it unlock, and it prints the result of velk_unlock_file as
  // "unlock=1".
  other.close_input();
  EXPECT_EQ(other.read_line(), "unlock=1");
  int status = other.wait();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Once the other process has unlocked and exited, the lock is granted here.
  int fd = velk_lock_file(path.c_str());
  EXPECT_GE(fd, 0);
  // The file is created with mode 0600 and left empty.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(velk_unlock_file(fd), 1);
}

TEST_F(files_test, lock_failures_and_same_process_relock) {
  // A lock file inside a missing folder cannot be created and gives -1, as does a null path;
  // unlocking -1 returns 0.
  EXPECT_EQ(velk_lock_file((dir / "no/such/folder/lock").c_str()), -1);
  EXPECT_EQ(velk_lock_file(nullptr), -1);
  EXPECT_EQ(velk_unlock_file(-1), 0);
  // Locks belong to the process: a second lock from the same process is granted.
  std::string path = dir / "lock.tmp";
  int first = velk_lock_file(path.c_str());
  int second = velk_lock_file(path.c_str());
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // lockf locks owned by the same process do not conflict, so the second call succeeds with a new
  // descriptor.
  EXPECT_NE(first, second);
  EXPECT_EQ(velk_unlock_file(second), 1);
  EXPECT_EQ(probe_from_python(path), "free\n");  // closing any descriptor released it
  // first is closed directly, since its lock has already gone.
  close(first);
}

// ---------------------------------------------------------------------------
// Directory entries and replacement files

TEST_F(files_test, same_directory_entry_compares_folder_identity_and_last_component) {
  ASSERT_EQ(mkdir("d", 0700), 0);
  ASSERT_EQ(mkdir("d/sub", 0700), 0);
  ASSERT_EQ(mkdir("e", 0700), 0);
  ASSERT_EQ(symlink("d", "link"), 0);
  write_file("d/x", "x");
  const std::string abs = dir / "d/x";
  struct entry_case {
    const char* a;
    const char* b;
    int same;
  };
  // Entries compare equal when their parent folders are the same folder (link/x and d/sub/../x
  // both resolve to d) and their last components match byte for byte, so d/X differs. A trailing
  // slash is dropped, but a last component of "." or "..", an empty path, "/", a missing parent
  // folder or a null argument gives 0.
  const entry_case cases[] = {
      {"d/x", "d/x", 1},          {"d/x", "d/./x", 1},       {"d//x", "d/x", 1},
      {"d/x/", "d/x", 1},         {"link/x", "d/x", 1},      {"d/sub/../x", "d/x", 1},
      {"d/missing", "d/missing", 1},  // an entry need not exist, its folder must
      {"d/x", "d/y", 0},          {"d/x", "e/x", 0},         {"d/x", "d/X", 0},
      {"d/x", "d/xx", 0},         {"d/sub", "d/sub/.", 0},   {"", "", 0},
      {".", ".", 0},              {"d/..", "d/..", 0},       {"/", "/", 0},
      {"gone/x", "gone/x", 0},    {"d/x", nullptr, 0},
  };
  // Each pair is also checked in reverse order to show that the result does not depend on argument
  // order; the null case runs one way only.
  for (const entry_case& c : cases) {
    EXPECT_EQ(velk_same_directory_entry(c.a, c.b), c.same) << c.a << " " << (c.b ? c.b : "NULL");
    if (c.b != nullptr) {
      EXPECT_EQ(velk_same_directory_entry(c.b, c.a), c.same) << c.b << " " << c.a;
    }
  }
  // Absolute and relative forms match too; x does not exist in the fixture folder, yet the result
  // is 1 because only its folder must exist.
  EXPECT_EQ(velk_same_directory_entry(abs.c_str(), "d/x"), 1);
  EXPECT_EQ(velk_same_directory_entry("x", (dir.path + "/x").c_str()), 1);
}

// The names in the current folder, sorted.
std::vector<std::string> listing(const std::string& folder) {
  // Skips "." and "..", sorts the names and gives an empty list if the folder cannot be opened.
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(files_test, replacement_file_replaces_the_target_whole_on_commit_only) {
  write_file("target", "old content\n");
  {
    velk_replacement_file f;
    // open makes a temporary file beside the target whose name starts with "target.", leaving the
    // target untouched until commit.
    ASSERT_EQ(f.open("target"), 1);
    EXPECT_EQ(f.write("new "), 1);
    // print takes a printf-style format and returns 1 on success, like write.
    EXPECT_EQ(f.print("%s %d\n", "content", 2), 1);
    // Until the commit the old file stands, beside one temporary file.
    EXPECT_EQ(read_file("target"), "old content\n");
    EXPECT_EQ(listing(".").size(), 2u);
    EXPECT_EQ(std::string(f.temporary.text).compare(0, 7, "target."), 0);
    // commit puts the temporary file in the target's place and closes it, leaving file null.
    EXPECT_EQ(f.commit(), 1);
    EXPECT_EQ(f.file, nullptr);
  }
  EXPECT_EQ(read_file("target"), "new content 2\n");
  EXPECT_EQ(listing("."), (std::vector<std::string>{"target"}));

  // Given up, or destroyed without a commit: the target stays, the temporary file goes.
  {
    velk_replacement_file f;
    ASSERT_EQ(f.open("target"), 1);
    f.write("half");
    // After give_up, commit returns 0 because nothing is open any more.
    f.give_up();
    EXPECT_EQ(f.commit(), 0);
    // g leaves scope without a commit, and the listing below shows its temporary file was removed
    // as well.
    velk_replacement_file g;
    ASSERT_EQ(g.open("target"), 1);
    g.write("half");
  }
  EXPECT_EQ(read_file("target"), "new content 2\n");
  EXPECT_EQ(listing("."), (std::vector<std::string>{"target"}));

  // A new target is created; a folder that does not exist gives 0 and leaves nothing.
  {
    velk_replacement_file f;
    ASSERT_EQ(f.open("fresh"), 1);
    // Committing with nothing written still creates the new target, as an empty file.
    EXPECT_EQ(f.commit(), 1);
    EXPECT_EQ(read_file("fresh"), "");
    // The same object can be opened again after a commit; a failed open sets errno to ENOENT, and
    // write and commit then return 0.
    EXPECT_EQ(f.open("nowhere/target"), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(f.write("x"), 0);
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(f.open(nullptr), 0);
  }
  EXPECT_EQ(listing("."), (std::vector<std::string>{"fresh", "target"}));
}

TEST_F(files_test, replacement_file_commit_fails_when_the_rename_cannot_happen) {
  // A folder stands where the target should be: the rename fails, the folder stays and
  // no temporary file is left.
  ASSERT_EQ(mkdir("target", 0700), 0);
  velk_replacement_file f;
  ASSERT_EQ(f.open("target"), 1);
  f.write("text");
  // Renaming a file onto a folder fails with EISDIR; commit returns 0 and removes its temporary
  // file.
  EXPECT_EQ(f.commit(), 0);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(is_dir("target"));
  EXPECT_EQ(listing("."), (std::vector<std::string>{"target"}));
}

}  // namespace
