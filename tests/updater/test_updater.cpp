// The updater object without a server: deciding, loading, paths, progress, the manifest's
// save timer, and the set-up checks of the runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "norq_updater.h"
#include "updater_test_support.h"

namespace fs = std::filesystem;

namespace {

// Two 32-character hex texts that differ; the tests compare them only as text, and they become the
// hash column of the manifest lines built below.
const char* const hash_a = "0123456789abcdef0123456789abcdef";
const char* const hash_b = "fedcba9876543210fedcba9876543210";

// Binary mode keeps every byte, including a trailing '\r', so whole-file comparisons before and
// after a load are exact.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Truncating means each call replaces the whole file, which lets a test rewrite a manifest or a
// data file between cases without leftovers.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Each test gets a fresh folder from mkdtemp, with the destination, temporary file and manifest
// paths inside it; TearDown removes the whole tree, so no file carries over from one test to the
// next.
class updater_test : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the name must be a writable array rather than a
    // pointer to a literal.
    char name[] = "/tmp/updater_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    dest = dir + "/dest";
    // The "tmp" folder is not made here; tests that need the temporary file create it or let
    // set_temporary_file make its folders.
    temp = dir + "/tmp/download.tmp";
    manifest = dir + "/manifest.txt";
  }
  void TearDown() override { fs::remove_all(dir); }

  // A manifest file of count records r0..r(count-1), each of size 4, with files on disk
  // for the first on_disk of them.
  void make_manifest(int count, int on_disk) {
    // Each record line is the hash, the size padded after ten spaces, and the name, the same
    // layout the updater writes back (see the rewrite expected below). The "# header" and blank
    // line check that such lines are skipped. For example, make_manifest(3, 1) lists r0, r1 and r2
    // but puts only a 4-byte dest/r0 on disk, so a load keeps r0 alone.
    fs::create_directories(dest);
    std::string text = "# header\n\n";
    for (int i = 0; i < count; ++i) {
      std::string name = "r" + std::to_string(i);
      text += std::string(hash_a) + "          4 " + name + "\n";
      if (i < on_disk) write_file(dest + "/" + name, "1234");
    }
    write_file(manifest, text);
  }

  // Builds a remote record with the given name, hash text and size for the updater's checks,
  // through the support header's borrowed_record.
  static norq_file_record record(const char* name, const char* hash, int size) {
    return borrowed_record(name, hash, size);
  }

  std::string dir, dest, temp, manifest;
};

// ---------------------------------------------------------------------------
// Deciding

struct compare_case {
  // Each row is a remote record, the result expected from both compare_with_manifest and
  // needs_update, and the messages expected only when verbose (none for a match).
  const char* name;
  const char* hash;
  int size;
  int result;
  std::vector<std::string> verbose_messages;
};

TEST_F(updater_test, compare_with_manifest_by_size_and_exact_hash_text) {
  make_manifest(1, 1);
  // The same digits as hash_a with its first half upper-cased: equal as a hex value, different as
  // text, so a difference here shows that hashes are compared by exact text.
  const std::string upper = "0123456789ABCDEF0123456789abcdef";
  // The messages print the size right-aligned in eight columns after one space: 4 gets seven
  // spaces of padding, while -123456789 is ten characters long, wider than the field, so it
  // follows a single space. "R0" differs from the stored "r0" only in case and is reported
  // missing, so names are matched case-sensitively.
  const compare_case cases[] = {
      {"r0", hash_a, 4, 0, {}},
      {"r0", upper.c_str(), 4, 1,
       {"Expected        4, " + upper,
        std::string("Previous        4, ") + hash_a + " - file 'r0'"}},
      {"r0", hash_a, 5, 1,
       {std::string("Expected        5, ") + hash_a,
        std::string("Previous        4, ") + hash_a + " - file 'r0'"}},
      {"r0", hash_b, -123456789, 1,
       {std::string("Expected -123456789, ") + hash_b,
        std::string("Previous        4, ") + hash_a + " - file 'r0'"}},
      {"R0", hash_a, 4, 1, {"File 'R0' missing, should update."}},
  };
  // The same cases run with verbose off and on; off must give no messages at all, while the
  // results stay the same.
  for (int verbose = 0; verbose <= 1; ++verbose) {
    norq_updater updater;
    updater_collector c;
    c.attach(&updater);
    updater.verbose = verbose;
    ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
    ASSERT_EQ(updater.load_manifest(manifest.c_str()), 1);
    for (const compare_case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + " " + k.hash + " verbose " + std::to_string(verbose));
      c.messages.clear();
      norq_file_record remote = record(k.name, k.hash, k.size);
      // With no filter callback set, needs_update returns the same 0 or 1 as the comparison.
      EXPECT_EQ(updater.compare_with_manifest(&remote), k.result);
      EXPECT_EQ(updater.needs_update(&remote), k.result);
      std::vector<std::string> expected;
      if (verbose) {
        expected = k.verbose_messages;  // once for each of the two calls
        expected.insert(expected.end(), k.verbose_messages.begin(), k.verbose_messages.end());
      }
      EXPECT_EQ(c.messages, expected);
    }
  }
}

// Records each filter call as "name=record name" so the test can check both which records reached
// the filter and what name it was given.
std::vector<std::string> filter_calls;
// Accepts "b" by returning 0 and answers 7 for any other name, so a pass-through of the filter's
// own value can be told apart from a plain 1.
int refuse_b(const char* name, const norq_file_record* record) {
  filter_calls.push_back(std::string(name) + "=" + record->name);
  return std::string(name) == "b" ? 0 : 7;
}

// r0 matches the manifest and gives 0 without the filter being asked; b and c are absent from it,
// so each would need an update and the filter's answer (0 or 7) becomes the result.
TEST_F(updater_test, filter_refuses_differing_records_and_is_not_asked_for_current_ones) {
  make_manifest(1, 1);
  norq_updater updater;
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  ASSERT_EQ(updater.load_manifest(manifest.c_str()), 1);
  updater.filter_callback = refuse_b;
  filter_calls.clear();
  norq_file_record same = record("r0", hash_a, 4);
  norq_file_record b = record("b", hash_a, 4);
  norq_file_record c = record("c", hash_a, 4);
  EXPECT_EQ(updater.needs_update(&same), 0);
  EXPECT_EQ(updater.needs_update(&b), 0);
  EXPECT_EQ(updater.needs_update(&c), 7);
  EXPECT_EQ(filter_calls, (std::vector<std::string>{"b=b", "c=c"}));
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(updater_test, load_manifest_checking_message_above_100_records_whatever_verbose_says) {
  // The "Checking" message appears only above 100 records, and verbose is left at its default
  // here: 100 records give no message, 101 give one.
  for (int count : {100, 101}) {
    // Rewrites the manifest each round; files from the first round stay in dest, which does no
    // harm because the second round lists every file again.
    make_manifest(count, count);
    norq_updater updater;
    updater_collector c;
    c.attach(&updater);
    ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
    ASSERT_EQ(updater.load_manifest(manifest.c_str()), 1);
    EXPECT_EQ(updater.entries_loaded, count);
    EXPECT_EQ(updater.entries_kept, count);
    if (count == 100) {
      EXPECT_TRUE(c.messages.empty());
    } else {
      EXPECT_EQ(c.messages, (std::vector<std::string>{"Checking 101 files for updates..."}));
    }
  }
}

// Of five records only r0, r1 and r2 get files, and r1 is then given 10 bytes against its listed
// 4, so pruning looks at the size on disk as well as presence: 5 loaded, r1, r3 and r4 dropped, 2
// kept.
TEST_F(updater_test, load_manifest_prunes_missing_files_and_reports_when_verbose) {
  make_manifest(5, 3);
  write_file(dest + "/r1", "wrong size");
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.verbose = 1;
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  ASSERT_EQ(updater.load_manifest(manifest.c_str()), 1);
  EXPECT_EQ(updater.entries_loaded, 5);
  EXPECT_EQ(updater.entries_kept, 2);
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Loaded 5 entries from current manifest file '" + manifest + "'.",
                            "Some files were deleted.  Only 2 entries remain."}));
  std::vector<std::string> names = record_names(updater.manifest);
  EXPECT_EQ(names, (std::vector<std::string>{"r0", "r2"}));
  // The dropped lines do not stay in the file: it is written again without them.
  norq_file_manifest reloaded;
  EXPECT_EQ(reloaded.load_file(manifest.c_str()), 2);
  EXPECT_STREQ(reloaded.head->name, "r0");
  EXPECT_STREQ(reloaded.head->next->name, "r2");
}

// Nothing is dropped, so the file stays byte for byte the same, including its own "# header" line
// and blank line, which a rewrite would have replaced.
TEST_F(updater_test, a_load_that_drops_nothing_leaves_the_file_alone) {
  make_manifest(2, 2);
  const std::string before = read_file(manifest);
  norq_updater updater;
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  ASSERT_EQ(updater.load_manifest(manifest.c_str()), 1);
  EXPECT_EQ(read_file(manifest), before);
}

// The file exists with the listed size, so the entry is kept, yet the comparison gives 1 both for
// a remote carrying the same marker text and for one with a real hash.
TEST_F(updater_test, an_entry_of_an_unfinished_replacement_never_matches_a_listed_build) {
  fs::create_directories(dest);
  write_file(dest + "/r0", "1234");
  write_file(manifest, std::string(norq_unknown_build_hash) + " 4 r0\n");
  norq_updater updater;
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  ASSERT_EQ(updater.load_manifest(manifest.c_str()), 1);
  ASSERT_EQ(updater.entries_kept, 1);
  norq_file_record same_text = record("r0", norq_unknown_build_hash, 4);
  EXPECT_EQ(updater.compare_with_manifest(&same_text), 1);
  norq_file_record other = record("r0", hash_a, 4);
  EXPECT_EQ(updater.compare_with_manifest(&other), 1);
}

// A missing manifest, and one that cannot be read (a folder in its place): 0, none of the
// messages of a load, and the path is kept for the run's saves.
TEST_F(updater_test, unreadable_manifest_gives_0_but_keeps_the_path_for_saving) {
  // The first round has no file at the path; the second puts a folder there. Even with verbose on,
  // neither gives a message or a record.
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "missing");
    if (folder) fs::create_directories(manifest);
    norq_updater updater;
    updater_collector c;
    c.attach(&updater);
    updater.verbose = 1;
    EXPECT_EQ(updater.load_manifest(manifest.c_str()), 0);
    ASSERT_NE(updater.manifest_path, nullptr);
    EXPECT_EQ(std::string(updater.manifest_path), manifest);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_EQ(updater.manifest.head, nullptr);
  }
}

// A damaged line costs that line alone: the load counts as a good one (with its messages
// and pruning), keeps the records before and after the line whose files are in place, and
// the file is written again at once without the damaged line and the dropped records,
// also when no record was dropped.
TEST_F(updater_test, a_damaged_line_is_a_good_load_and_the_file_is_written_without_it) {
  // In the first case, "gone" has no file and "resized" has 5 bytes against 4, so 4 records load
  // (the bad line is not counted) and 2 remain; the second case drops no record and gives only the
  // "Loaded" message, yet the file is rewritten as well.
  struct {
    const char* label;
    std::string lines;
    std::vector<std::string> messages;
    std::vector<std::string> kept;
  } cases[] = {
      {"records dropped too",
       std::string(hash_a) + " 4 gone\n" + hash_a + " 4 kept\n" + hash_a + " 4 resized\nbad line\n" + hash_a +
           " 4 after\n",
       {"Loaded 4 entries from current manifest file '" + manifest + "'.",
        "Some files were deleted.  Only 2 entries remain."},
       {"kept", "after"}},
      {"the damaged line alone", std::string(hash_a) + " 4 kept\nbad line\n" + hash_a + " 4 after\n",
       {"Loaded 2 entries from current manifest file '" + manifest + "'."},
       {"kept", "after"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The destination is rebuilt each round so that files from one case cannot affect the pruning
    // of the next.
    fs::remove_all(dest);
    fs::create_directories(dest);
    write_file(dest + "/kept", "1234");
    write_file(dest + "/resized", "12345");
    write_file(dest + "/after", "1234");
    write_file(manifest, "# header\n" + c.lines);
    norq_updater updater;
    updater_collector col;
    col.attach(&updater);
    updater.verbose = 1;
    ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
    EXPECT_EQ(updater.load_manifest(manifest.c_str()), 1);
    EXPECT_EQ(col.messages, c.messages);
    std::vector<std::string> names = record_names(updater.manifest);
    EXPECT_EQ(names, c.kept);
    // Zero means no damaged line remains in the file on disk; the failed-rewrite test below sees 1
    // here instead.
    EXPECT_EQ(updater.dropped_lines_on_disk, 0) << "the rewrite went through";
    // A rewrite replaces the file's own header with this fixed four-line header and a blank line,
    // followed by one line per kept record in load order.
    std::string expected =
        "# This is an automatically generated file - do not modify\n"
        "# It contains a list of the files currently managed by the\n"
        "# updater.  Changing or deleting it may cause your next\n"
        "# update to download far more things than it needs.\n"
        "\n";
    for (const std::string& name : c.kept) expected += std::string(hash_a) + "          4 " + name + "\n";
    EXPECT_EQ(read_file(manifest), expected);
    norq_file_manifest reloaded;
    EXPECT_EQ(reloaded.load_file(manifest.c_str()), static_cast<int>(c.kept.size()));
    // The reloaded file has no damaged line left.
    EXPECT_EQ(reloaded.damaged_lines, 0);
  }
}

// The rewrite without the damaged line fails (here every write beyond 64 bytes): the
// failure is reported, the load still counts and the run goes on with the records; the
// old file stays whole, no temporary file is left, and a new name is placed only after a
// save has rewritten the file.
TEST_F(updater_test, a_failed_rewrite_after_a_damaged_line_is_reported_and_the_run_goes_on) {
  fs::create_directories(dest);
  write_file(dest + "/kept", "1234");
  write_file(manifest, std::string("# header\nbad line\n") + hash_a + " 4 kept\n");
  const std::string before = read_file(manifest);
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  // Caps the size of any file this process writes at 64 bytes; the rewrite's fixed header alone is
  // longer than that, so the rewrite cannot complete, while the test's 58-byte manifest was
  // written before the cap.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the process by default; ignoring it
  // turns the over-limit write into a failed write that the updater must handle.
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int loaded = updater.load_manifest(manifest.c_str());
  // The cap and the signal handler are restored at once, before any check, so that test output and
  // later tests write normally.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(loaded, 1);
  // Verbose is off here, so this failure message is given whatever verbose says.
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Unable to save the manifest file without its dropped entries."}));
  ASSERT_NE(updater.manifest.head, nullptr);
  EXPECT_STREQ(updater.manifest.head->name, "kept");
  norq_file_record same = record("kept", hash_a, 4);
  // The record from after the damaged line still decides: same name, hash and size give no update.
  EXPECT_EQ(updater.needs_update(&same), 0);
  // Stays at 1: the one damaged line is still in the untouched file on disk.
  EXPECT_EQ(updater.dropped_lines_on_disk, 1);
  EXPECT_EQ(read_file(manifest), before);
  std::vector<std::string> left;
  // Only the top level of the test folder is listed: anything else beside the manifest would be a
  // leftover of the failed rewrite.
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dest", "manifest.txt"}));
}

TEST_F(updater_test, exclude_manifest_loads_and_reports_when_verbose) {
  write_file(dir + "/exclude.txt", "# skip\nx.bin\ny.bin\n");
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.verbose = 1;
  // A missing exclude file gives 0 and no message; only the successful load reports.
  EXPECT_EQ(updater.load_exclude_manifest((dir + "/missing.txt").c_str()), 0);
  EXPECT_EQ(updater.load_exclude_manifest((dir + "/exclude.txt").c_str()), 1);
  // The "# skip" line is not counted: two names are loaded.
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Loaded 2 entries from current exclude manifest file '" +
                                                  dir + "/exclude.txt'."}));
  // A null hash and zero size still match, so the exclude list is looked up by name.
  norq_file_record y = record("y.bin", nullptr, 0);
  EXPECT_EQ(updater.exclude_list.contains(&y), 1);
}

// ---------------------------------------------------------------------------
// Paths

TEST_F(updater_test, destination_and_temporary_file_are_created_and_checked) {
  norq_updater updater;
  // A fresh updater has no paths, so both checks fail, and the setters refuse a null path.
  EXPECT_EQ(updater.check_destination_path(), 0);
  EXPECT_EQ(updater.check_temporary_file(), 0);
  EXPECT_EQ(updater.set_destination_path(nullptr), 0);
  EXPECT_EQ(updater.set_temporary_file(nullptr), 0);

  EXPECT_EQ(updater.set_destination_path((dest + "/a/b").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dest + "/a/b"));
  // Masking with perms::all compares only the permission bits: the new folders are owner read,
  // write and execute, with nothing for group or others.
  EXPECT_EQ(fs::status(dest + "/a/b").permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_directories(dir + "/tmp");
  write_file(temp, "old contents");
  EXPECT_EQ(updater.set_temporary_file(temp.c_str()), 1);
  // An existing temporary file is emptied when it is set.
  EXPECT_EQ(fs::file_size(temp), 0u);  // emptied
  // Missing parent folders of the temporary file are created.
  EXPECT_EQ(updater.set_temporary_file((dir + "/new/dirs/t.tmp").c_str()), 1);
  EXPECT_TRUE(fs::is_regular_file(dir + "/new/dirs/t.tmp"));

  // A regular file in the way of a directory.
  write_file(dir + "/blocker", "x");
  // A regular file stands where a folder is needed, so the setter fails but still stores the path;
  // the run's later check then reports that path as unwriteable (see the download_files steps
  // below).
  EXPECT_EQ(updater.set_destination_path((dir + "/blocker/d").c_str()), 0);
  EXPECT_STREQ(updater.destination_path, (dir + "/blocker/d").c_str());
  EXPECT_EQ(updater.set_temporary_file((dir + "/blocker/t.tmp").c_str()), 0);
  // The temporary file is opened "wb", which fails on a directory.
  EXPECT_EQ(updater.set_temporary_file(dir.c_str()), 0);  // a directory cannot be opened "wb"
}

// ---------------------------------------------------------------------------
// Progress and the manifest's save timer

TEST_F(updater_test, file_progress_feeds_both_callbacks_and_counts_a_complete_file_once) {
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  // Worked totals: 300 bytes attempted plus 0 of the current file gives 300, plus 150 gives 450;
  // the complete file adds no report, and once bytes_attempted is 500, report_progress sends 500
  // of 1000.
  updater.bytes_total = 1000;
  updater.bytes_attempted = 300;
  norq_updater::file_progress_callback(&updater, 0, 200);
  norq_updater::file_progress_callback(&updater, 150, 200);
  norq_updater::file_progress_callback(&updater, 200, 200);  // complete: no total report
  // A completed file resets the current file's byte count, so its bytes are counted once, through
  // bytes_attempted.
  EXPECT_EQ(updater.current_file_bytes, 0.0);
  updater.bytes_attempted = 500;
  updater.report_progress();
  EXPECT_EQ(c.file_progress, (std::vector<std::pair<int, int>>{{0, 200}, {150, 200}, {200, 200}}));
  EXPECT_EQ(c.totals, (std::vector<std::pair<double, double>>{{300, 1000}, {450, 1000}, {500, 1000}}));
  EXPECT_EQ(updater.bytes_current, 500);

  // The list fetch's progress goes to the per-file callback alone.
  EXPECT_EQ(norq_updater::forward_file_progress(&updater, 7, 9), 1);
  EXPECT_EQ(c.file_progress.back(), std::make_pair(7, 9));
  EXPECT_EQ(c.totals.size(), 3u);
  updater.per_file_progress_callback = nullptr;
  // With no per-file callback it still returns 1.
  EXPECT_EQ(norq_updater::forward_file_progress(&updater, 8, 9), 1);
}

TEST_F(updater_test, dirty_manifest_is_saved_only_more_than_10_seconds_after_the_last_save) {
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.verbose = 1;
  // The file does not exist, so the load gives 0, but the path is kept for the saves below.
  EXPECT_EQ(updater.load_manifest(manifest.c_str()), 0);  // sets the save path
  norq_file_record r = record("new.bin", hash_b, 3);
  updater.manifest.add_or_update(&r);

  // Taken before the reports, so the later EXPECT_GE checks hold even if a second passes during
  // the test.
  int now = static_cast<int>(time(nullptr));
  // Clean: each report only moves the timer.
  updater.last_save_time = now - 100;
  updater.report_progress();
  EXPECT_GE(updater.last_save_time, now);
  EXPECT_FALSE(fs::exists(manifest));

  // Dirty, 10 seconds or less after the last save: nothing changes.
  updater.manifest_dirty = 1;
  // Nine seconds since the last save: the timer and the dirty flag are left as they are.
  updater.last_save_time = now - 9;
  updater.report_progress();
  EXPECT_EQ(updater.last_save_time, now - 9);
  EXPECT_EQ(updater.manifest_dirty, 1);
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_TRUE(c.messages.empty());

  // Dirty and due: saved by the report.
  updater.last_save_time = now - 11;
  updater.report_progress();
  EXPECT_EQ(updater.manifest_dirty, 0);
  EXPECT_GE(updater.last_save_time, now);
  // The new record is written in the same padded layout as the loaded lines.
  EXPECT_NE(read_file(manifest).find(std::string(hash_b) + "          3 new.bin\n"), std::string::npos);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Saving file manifest."}));
}

TEST_F(updater_test, completion_saves_a_dirty_manifest_whatever_the_time) {
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.load_manifest(manifest.c_str());
  updater.save_manifest_on_completion();  // clean: nothing
  EXPECT_FALSE(fs::exists(manifest));

  norq_file_record r = record("x", hash_a, 1);
  updater.manifest.add_or_update(&r);
  updater.manifest_dirty = 1;
  // A last save time 1000 seconds in the future would block a timed save, but completion saves
  // anyway.
  updater.last_save_time = static_cast<int>(time(nullptr)) + 1000;
  updater.save_manifest_on_completion();
  EXPECT_TRUE(fs::exists(manifest));
  EXPECT_EQ(updater.manifest_dirty, 0);
  // Verbose is off, so the save is silent; the same save with verbose on below gives the
  // completion message.
  EXPECT_TRUE(c.messages.empty());  // the message is verbose only
  updater.verbose = 1;
  updater.manifest_dirty = 1;
  updater.save_manifest_on_completion();
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Saving file manifest due to completion."}));
}

// Brackets around each message let the death tests match the whole message text on stderr.
void print_message(void*, const char* text) { fprintf(stderr, "[%s]\n", text); }

TEST_F(updater_test, manifest_that_cannot_be_saved_ends_the_process_with_code_1) {
  // The "threadsafe" style runs each death test in a freshly started copy of the test program, not
  // in a fork of the running one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent folders do not exist, so every save to this path fails; the load only keeps the
  // path.
  const std::string unwritable = dir + "/no/such/dir/manifest.txt";
  auto periodic = [&] {
    norq_updater updater;
    updater.message_callback = print_message;
    updater.load_manifest(unwritable.c_str());
    updater.manifest_dirty = 1;
    // A last save time of zero makes the timed save due at once.
    updater.last_save_time = 0;
    updater.report_progress();
    // Reached only if the failed save returned; EXPECT_EXIT fails when the statement returns
    // instead of ending the process.
    fprintf(stderr, "went on\n");
  };
  EXPECT_EXIT(periodic(), ::testing::ExitedWithCode(1),
              "\\[Error - unable to save manifest file\\.  Bailing out\\.\\]");
  auto at_completion = [&] {
    norq_updater updater;
    updater.message_callback = print_message;
    updater.load_manifest(unwritable.c_str());
    updater.manifest_dirty = 1;
    updater.save_manifest_on_completion();
    fprintf(stderr, "went on\n");
  };
  EXPECT_EXIT(at_completion(), ::testing::ExitedWithCode(1), "Bailing out");
  // With no message callback the process still ends.
  auto silent = [&] {
    norq_updater updater;
    updater.load_manifest(unwritable.c_str());
    updater.manifest_dirty = 1;
    updater.save_manifest_on_completion();
    fprintf(stderr, "went on\n");
  };
  // An empty pattern matches any output, so only the exit code is checked here.
  EXPECT_EXIT(silent(), ::testing::ExitedWithCode(1), "");
  // No manifest path was ever set: the save fails the same way.
  auto no_path = [&] {
    norq_updater updater;
    updater.message_callback = print_message;
    updater.manifest_dirty = 1;
    updater.save_manifest_on_completion();
    fprintf(stderr, "went on\n");
  };
  EXPECT_EXIT(no_path(), ::testing::ExitedWithCode(1), "Bailing out");
}

// ---------------------------------------------------------------------------
// Set-up checks of the runs

TEST_F(updater_test, download_files_refuses_to_start_without_usable_paths) {
  velk_pointer_list records;
  write_file(dir + "/blocker", "x");
  struct step {
    const char* temp;
    const char* dest;
    int result;
    const char* message;
  };
  // Nothing can be created under "blocker", because it is a regular file.
  const std::string t = temp, d = dest, bad = dir + "/blocker/x";
  // The steps follow the run's order of checks: the temporary file is checked before the
  // destination, and a missing path gives a different code from one that is set but unwriteable.
  const step steps[] = {
      {nullptr, nullptr, 1, "No temporary download filename set."},
      {bad.c_str(), nullptr, 5, "Temporary file unwriteable."},
      {t.c_str(), nullptr, 2, "No destination path set to store downloaded files."},
      {t.c_str(), bad.c_str(), 5, "Download base path appears to be unwriteable."},
  };
  for (const step& s : steps) {
    norq_updater updater;
    updater_collector c;
    c.attach(&updater);
    // A set that fails still keeps its path, which is how a bad path reaches the check that
    // returns 5.
    if (s.temp != nullptr) updater.set_temporary_file(s.temp);
    if (s.dest != nullptr) updater.set_destination_path(s.dest);
    EXPECT_EQ(updater.download_files("localhost", "/root", &records), s.result);
    EXPECT_EQ(c.messages, (std::vector<std::string>{s.message}));
  }
}

TEST_F(updater_test, update_refuses_to_start_without_its_paths_in_order) {
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  // update checks the manifest path first (3), then the temporary file (1), then the destination
  // (2); each refusal gives one message.
  EXPECT_EQ(updater.update("localhost", "/root", "list.gz"), 3);
  updater.load_manifest(manifest.c_str());
  EXPECT_EQ(updater.update("localhost", "/root", "list.gz"), 1);
  updater.set_temporary_file(temp.c_str());
  EXPECT_EQ(updater.update("localhost", "/root", "list.gz"), 2);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"No manifest filename set.",
                                                  "No temporary download filename set.",
                                                  "No destination path set to store downloaded files."}));
}

TEST_F(updater_test, empty_list_changes_nothing_and_writes_no_manifest) {
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.verbose = 1;
  updater.load_manifest(manifest.c_str());
  ASSERT_TRUE(updater.set_temporary_file(temp.c_str()));
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  velk_pointer_list records;
  // An empty list returns 0 at once: no manifest is written and nothing is counted, even with
  // verbose on.
  EXPECT_EQ(updater.download_files("localhost", "/root", &records), 0);
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_TRUE(c.messages.empty());
  EXPECT_EQ(updater.files_to_update, 0);
}

TEST_F(updater_test, unsafe_names_are_refused_before_touching_the_disk) {
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.load_manifest(manifest.c_str());
  ASSERT_TRUE(updater.set_temporary_file(temp.c_str()));
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  // A regular file where "blocker/sub/file" needs a folder, so that record fails at folder
  // creation.
  write_file(dest + "/blocker", "x");
  const char* names[] = {"../escape.bin", "/etc/escape.bin", "a/../../escape.bin", "", "blocker/sub/file"};
  std::vector<norq_file_record> records;
  velk_pointer_list list;
  for (const char* n : names) records.push_back(record(n, hash_a, 10));
  for (norq_file_record& r : records) list.append(&r);
  // Refusals and directory failures do not wait: one wait of a minute would show.
  updater.delay_ms = 60000;
  time_t start = time(nullptr);
  EXPECT_EQ(updater.download_files("localhost", "/root", &list), 0);
  EXPECT_LT(time(nullptr) - start, 60);
  // All five records fail outside the download itself, none of them reaching the server.
  EXPECT_EQ(updater.other_failures, 5);
  EXPECT_EQ(updater.download_failures, 0);
  EXPECT_EQ(updater.files_to_update, 5);
  // Worked: five records of 10 bytes each give 50 bytes to update, but no download was attempted,
  // so bytes_attempted stays 0.
  EXPECT_EQ(updater.bytes_total, 50);
  EXPECT_EQ(updater.bytes_attempted, 0);
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Unable to update file '../escape.bin' - unsafe file name.",
                            "Unable to update file '/etc/escape.bin' - unsafe file name.",
                            "Unable to update file 'a/../../escape.bin' - unsafe file name.",
                            "Unable to update file '' - unsafe file name.",
                            "Unable to update file 'blocker/sub/file' - cannot create directory."}));
  // Nothing was written outside the destination folder.
  EXPECT_FALSE(fs::exists(dir + "/escape.bin"));
  EXPECT_FALSE(fs::exists(manifest));
}

// The run's own files, laid out as the launcher has them: all in the destination folder.
TEST_F(updater_test, records_are_refused_for_unsafe_names_own_files_and_what_the_manifest_cannot_hold) {
  fs::create_directories(dest + "/sub");
  // A second path to the same folder: the lock file is named through it, and "lock.tmp" must still
  // be seen as one of the run's own files.
  fs::create_directory_symlink(dest, dir + "/link");
  norq_updater updater;
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  ASSERT_TRUE(updater.set_temporary_file((dest + "/download.tmp").c_str()));
  updater.load_manifest((dest + "/update_manifest.lst").c_str());
  updater.set_lock_file((dir + "/link/lock.tmp").c_str());  // the same folder by another path

  // record_refusal returns the reason text or null; the download loop puts "Unable to update file
  // '" and the name before it, as the messages in the next test show.
  const char* const unsafe = "' - unsafe file name.";
  const char* const cannot_hold = "' - the manifest cannot hold its record.";
  const char* const own = "' - name of one of the updater's own files.";
  const char* const unfinished = "' - its hash is the updater's mark of an unfinished replacement.";
  struct refusal_case {
    const char* name;
    int size;
    const char* why;
    const char* hash = hash_a;
  };
  // The rows show that names in subfolders, a ".bak" suffix and "Lock.tmp" (case differs) are
  // accepted; "./", a doubled slash or a trailing slash still name an own file, while ".." is
  // refused as unsafe even when it resolves inside. An own name followed by a dot and exactly six
  // letters or digits counts as own; five or seven characters, a "-", a "_" separator, a subfolder
  // or a name that is not an own file do not. Only the exact unfinished-replacement marker is
  // refused, not a text close to it.
  const refusal_case cases[] = {
      {"client", 10, nullptr},
      {"sub/client", 10, nullptr},
      {"update_manifest.lst.bak", 10, nullptr},
      {"sub/download.tmp", 10, nullptr},
      {"Lock.tmp", 10, nullptr},
      {"../client", 10, unsafe},
      {"/client", 10, unsafe},
      {"", 10, unsafe},
      {"update_manifest.lst", 10, own},
      {"download.tmp", 10, own},
      {"lock.tmp", 10, own},
      {"./lock.tmp", 10, own},
      {"sub/../lock.tmp", 10, unsafe},
      {"update_manifest.lst/", 10, own},
      {".//download.tmp", 10, own},
      {"client\r", 10, cannot_hold},
      {"client", -1, cannot_hold},
      {" client", 10, cannot_hold},
      // Shaped like the temporary file of a replacement of one of the run's own files,
      // beside it: a sweep of leftovers would remove it.
      {"update_manifest.lst.AbC123", 10, own},
      {"download.tmp.000000", 10, own},
      {"lock.tmp.zZ9aA0", 10, own},
      {"./update_manifest.lst.AbC123", 10, own},
      {"update_manifest.lst.AbC12", 10, nullptr},
      {"update_manifest.lst.AbC1234", 10, nullptr},
      {"update_manifest.lst.AbC-23", 10, nullptr},
      {"update_manifest.lst_AbC123", 10, nullptr},
      {"sub/update_manifest.lst.AbC123", 10, nullptr},
      {"bootname.txt.AbC123", 10, nullptr},
      // The text that the manifest holds for a file whose replacement was cut short.
      {"client", 10, unfinished, norq_unknown_build_hash},
      {"client", 10, nullptr, "0000000000-replacement-unfinished2"},
  };
  for (const refusal_case& c : cases) {
    norq_file_record r = record(c.name, c.hash, c.size);
    const char* why = updater.record_refusal(&r);
    EXPECT_STREQ(why, c.why) << "'" << c.name << "'";
  }
  // Without a lock file set, only the manifest and the temporary file are the run's.
  norq_updater plain;
  plain.set_destination_path(dest.c_str());
  plain.set_temporary_file((dest + "/download.tmp").c_str());
  norq_file_record lock = record("lock.tmp", hash_a, 10);
  EXPECT_EQ(plain.record_refusal(&lock), nullptr);
  norq_file_record temp_name = record("download.tmp", hash_a, 10);
  EXPECT_STREQ(plain.record_refusal(&temp_name), own);
}

TEST_F(updater_test, refused_records_touch_nothing_in_the_download_loop) {
  fs::create_directories(dest);
  const std::string lock_path = dest + "/lock.tmp", manifest_path = dest + "/update_manifest.lst";
  write_file(lock_path, "");
  write_file(manifest_path, std::string("# m\n") + hash_a + "          4 client\n");
  write_file(dest + "/client", "1234");
  const std::string manifest_before = read_file(manifest_path);
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
  ASSERT_TRUE(updater.set_temporary_file((dest + "/download.tmp").c_str()));
  ASSERT_EQ(updater.load_manifest(manifest_path.c_str()), 1);
  updater.set_lock_file(lock_path.c_str());
  const char* names[] = {"lock.tmp", "update_manifest.lst", "download.tmp", "client\r"};
  std::vector<norq_file_record> records;
  velk_pointer_list list;
  // hash_b differs from the manifest's hash_a for "client", so these records would need updates
  // unless they were refused first.
  for (const char* n : names) records.push_back(record(n, hash_b, 10));
  for (norq_file_record& r : records) list.append(&r);
  // No server is asked: the host does not even resolve.
  EXPECT_EQ(updater.download_files("nowhere.invalid", "/root", &list), 0);
  // All four records are counted as other failures and none as a download failure, so each was
  // refused before any download was tried.
  EXPECT_EQ(updater.other_failures, 4);
  EXPECT_EQ(updater.download_failures, 0);
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Unable to update file 'lock.tmp' - name of one of the updater's own files.",
                            "Unable to update file 'update_manifest.lst' - name of one of the updater's own files.",
                            "Unable to update file 'download.tmp' - name of one of the updater's own files.",
                            "Unable to update file 'client\r' - the manifest cannot hold its record."}));
  // The refusals leave the manifest, the lock file and the destination folder exactly as they
  // were.
  EXPECT_EQ(read_file(manifest_path), manifest_before);
  EXPECT_EQ(read_file(lock_path), "");
  EXPECT_FALSE(fs::exists(dest + "/client\r"));
}

}  // namespace
