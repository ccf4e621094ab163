// Manifest lines, file records and the local file manifest.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scoped_log.h"
#include "updater_test_support.h"
#include "norq_manifest.h"
#include "velk.h"

namespace fs = std::filesystem;

namespace {

// Twenty characters: save_file writes it without the short-hash report that a 19-character hash
// gets, and its first ten characters are digits, which the parser checks.
const char* const hash20 = "0123456789abcdef0123";

// ---------------------------------------------------------------------------
// Line format

struct line_case {
  const char* line;
  // result is 1 when the parser accepts the line or skips it as blank or comment, and 0 on a
  // syntax error; record tells whether it hands back a record.
  int result;
  bool record;
  const char* hash;
  int size;
  const char* name;
  const char* error;  // ending of the syntax error message, or NULL
};

// The log text of a syntax error is "Syntax error in " with the source, one of these endings, a
// line feed, the line itself and another line feed.
const char* const bad_hash = " - bad or missing hash field for line:";
const char* const bad_size = " - bad or missing file size for line:";
const char* const no_name = " - missing file name for line:";

// Read from the table: leading blanks and tabs are skipped, and a '#' then makes a comment; only
// the first ten hash characters are checked ('01234A6789' fails, '0123456789zz' passes); the size
// takes its leading digits ('12kb' gives 12), a lone '+' gives 0, 'x' or '-x' fails, and overflow
// clamps to INT_MAX or INT_MIN; the name is everything after the separating blanks, including
// trailing blanks, tabs and a CR.
const line_case line_cases[] = {
    {"", 1, false, nullptr, 0, nullptr, nullptr},
    {"   \t  ", 1, false, nullptr, 0, nullptr, nullptr},
    {"\t# a comment 0123456789 1 x", 1, false, nullptr, 0, nullptr, nullptr},
    {"#0123456789 1 x", 1, false, nullptr, 0, nullptr, nullptr},
    {"0123456789", 0, false, nullptr, 0, nullptr, bad_size},
    {"0123456789 ", 0, false, nullptr, 0, nullptr, bad_size},
    {"0123456789 10", 0, false, nullptr, 0, nullptr, no_name},
    {"0123456789 10   ", 0, false, nullptr, 0, nullptr, no_name},
    {"0123456789 x name", 0, false, nullptr, 0, nullptr, bad_size},
    {"0123456789 -x name", 0, false, nullptr, 0, nullptr, bad_size},
    {"012345678 10 name", 0, false, nullptr, 0, nullptr, bad_hash},
    {"012345678", 0, false, nullptr, 0, nullptr, bad_hash},
    {"0123456789ABCDEF 10 name", 1, true, "0123456789ABCDEF", 10, "name", nullptr},
    {"01234A6789 10 name", 0, false, nullptr, 0, nullptr, bad_hash},
    {"0123456789zz 10 name", 1, true, "0123456789zz", 10, "name", nullptr},
    {"0123456789 -5 name", 1, true, "0123456789", -5, "name", nullptr},
    {"0123456789 + name", 1, true, "0123456789", 0, "name", nullptr},
    {"0123456789 12kb name", 1, true, "0123456789", 12, "name", nullptr},
    {"0123456789 99999999999 big", 1, true, "0123456789", INT_MAX, "big", nullptr},
    {"0123456789 999999999 nine", 1, true, "0123456789", 999999999, "nine", nullptr},
    {"0123456789 2147483647 ten", 1, true, "0123456789", INT_MAX, "ten", nullptr},
    {"0123456789 2147483648 over", 1, true, "0123456789", INT_MAX, "over", nullptr},
    {"0123456789 000000000012 zeros", 1, true, "0123456789", 12, "zeros", nullptr},
    {"0123456789 -99999999999 small", 1, true, "0123456789", INT_MIN, "small", nullptr},
    {"0123456789 10 name  ", 1, true, "0123456789", 10, "name  ", nullptr},
    {"0123456789 10 name\r", 1, true, "0123456789", 10, "name\r", nullptr},
    {"0123456789 10 \r", 1, true, "0123456789", 10, "\r", nullptr},
    {"0123456789\t10\tname\twith tab", 1, true, "0123456789", 10, "name\twith tab", nullptr},
    {"  0123456789abcdef   1234 dir/file name.bin", 1, true, "0123456789abcdef", 1234,
     "dir/file name.bin", nullptr},
    {"0123456789abcdef0123       1234 client_1.9", 1, true, "0123456789abcdef0123", 1234,
     "client_1.9", nullptr},
    {"\t 0123456789 7 ../outside", 1, true, "0123456789", 7, "../outside", nullptr},
};

TEST(manifest_line, format_table) {
  for (const line_case& c : line_cases) {
    SCOPED_TRACE(std::string("line '") + c.line + "'");
    scoped_log log;
    // A non-null value that the parser must overwrite: a line that gives no record has to set it
    // to null, not leave it as it was.
    norq_file_record* record = reinterpret_cast<norq_file_record*>(1);
    hook_debug_print_mask(~VELK_MSG_GIVING_UP);  // syntax errors are given up for good
    EXPECT_EQ(norq_parse_manifest_line("file manifest", c.line, &record), c.result);
    hook_debug_print_mask(0);
    if (!c.record) {
      EXPECT_EQ(record, nullptr);
    } else {
      ASSERT_NE(record, nullptr);
      EXPECT_STREQ(record->hash, c.hash);
      EXPECT_EQ(record->size, c.size);
      EXPECT_STREQ(record->name, c.name);
      EXPECT_EQ(record->next, nullptr);
      // The parsed record belongs to the caller: clear releases its texts, and delete releases the
      // record itself.
      record->clear();
      delete record;
    }
    std::string expected;
    if (c.error != nullptr)
      expected = std::string("Syntax error in file manifest") + c.error + "\n" + c.line + "\n";
    // A line that is accepted or skipped writes nothing to the log, so the expected text is then
    // empty.
    EXPECT_EQ(log.text(), expected);
  }
}

// Parsed records keep their texts in their own block; texts replaced or set from outside
// are heap copies. Both kinds are released by clear (the sanitizer build checks the frees).
TEST(manifest_line, record_texts_parsed_replaced_and_set_from_outside) {
  norq_file_record* record = nullptr;
  ASSERT_EQ(norq_parse_manifest_line("file manifest", "0123456789abcdef 5 dir/name", &record), 1);
  ASSERT_NE(record, nullptr);
  record->set_hash("fedcba9876543210fedcba");
  EXPECT_STREQ(record->hash, "fedcba9876543210fedcba");
  // The name is still the parsed text after the hash was replaced, so set_hash touches the hash
  // alone.
  EXPECT_STREQ(record->name, "dir/name");
  record->set_hash(nullptr);
  EXPECT_EQ(record->hash, nullptr);
  record->clear();
  EXPECT_EQ(record->name, nullptr);
  // clear releases the texts only; the size read from the line, 5, stays.
  EXPECT_EQ(record->size, 5);
  record->name = hook_strdup("set from outside");
  record->set_hash("0123456789");
  record->clear();
  EXPECT_EQ(record->name, nullptr);
  EXPECT_EQ(record->hash, nullptr);
  delete record;

  // A record that never came from the parser: init comes first, before name and hash are set on
  // it.
  norq_file_record* plain = new norq_file_record;
  ASSERT_NE(plain, nullptr);
  plain->init();
  plain->name = hook_strdup("plain");
  plain->set_hash("0123456789");
  plain->clear();
  delete plain;
}

TEST(manifest_line, error_names_the_source_and_null_source) {
  norq_file_record* record;
  {
    scoped_log log;
    // Leading blanks are skipped and 'zz' fails the hash check, but the logged line keeps its two
    // blanks.
    EXPECT_EQ(norq_parse_manifest_line("downloaded data", "  zz", &record), 0);
    EXPECT_EQ(log.text(), std::string("Syntax error in downloaded data") + bad_hash + "\n  zz\n");
  }
  {
    scoped_log log;
    // A null source is printed as "(null)"; the ten hash characters pass, and the missing size is
    // the error.
    EXPECT_EQ(norq_parse_manifest_line(nullptr, "0123456789", &record), 0);
    EXPECT_EQ(log.text(), std::string("Syntax error in (null)") + bad_size + "\n0123456789\n");
  }
}

// A name is refused when it is null or empty, when it starts with '/' or '\', or when a part
// between slashes of either kind is exactly '..'; a '..' inside a part and doubled slashes pass.
TEST(manifest_line, safe_names) {
  struct {
    const char* name;
    int safe;
  } cases[] = {{"client_1.9", 1}, {"dir/client", 1}, {"a..b", 1},   {"..a", 1},
               {".hidden", 1},    {"", 0},           {"/abs", 0},   {"\\abs", 0},
               {"..", 0},         {"../x", 0},       {"a/../b", 0}, {"a/..", 0},
               {"a\\..\\b", 0},   {"a//b", 1},       {nullptr, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(norq_file_name_is_safe(c.name), c.safe) << (c.name ? c.name : "(NULL)");
}

// set_hash(nullptr) empties the hash; clear releases hash and name but keeps the size.
TEST(manifest_record, set_hash_and_clear) {
  norq_file_record record;
  record.init();
  record.set_hash("abc");
  EXPECT_STREQ(record.hash, "abc");
  record.set_hash(nullptr);
  EXPECT_EQ(record.hash, nullptr);
  record.set_hash("def");
  record.name = hook_strdup("n");
  record.size = 5;
  record.clear();
  EXPECT_EQ(record.hash, nullptr);
  EXPECT_EQ(record.name, nullptr);
  EXPECT_EQ(record.size, 5);
}

// ---------------------------------------------------------------------------
// The manifest

class manifest_test : public ::testing::Test {
protected:
  // Each test gets its own folder under /tmp, and TearDown removes it with every file, pipe and
  // subfolder the test made.
  void SetUp() override {
    char name[] = "/tmp/manifest_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Loads content from a regular file, or through a named pipe (whose reads give the
  // content in the pieces that the writer wrote).
  int load(norq_file_manifest& m, const std::string& content, bool through_pipe) {
    if (!through_pipe) return m.load_file(write("loaded", content).c_str());
    std::string fifo = path("pipe");
    // The loops call load more than once with the same pipe path, so a pipe left by an earlier
    // call is removed first.
    unlink(fifo.c_str());
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN);  // a load that stops early closes the pipe on the writer
    // Opening the pipe for writing blocks until load_file opens it for reading, so the writer runs
    // on its own thread and is joined after the load.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << content; });
    int result = m.load_file(fifo.c_str());
    writer.join();
    return result;
  }

  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // name:size:hash of every record in list order
  static std::vector<std::string> listing(const norq_file_manifest& m) {
    std::vector<std::string> out;
    // Assumes that every record has a name and a hash, since each is turned into a std::string.
    for (norq_file_record* r = m.head; r != nullptr; r = r->next)
      out.push_back(std::string(r->name) + ":" + std::to_string(r->size) + ":" + r->hash);
    return out;
  }

  // A key record with only its name set; find gives the indexed record of that name, or null.
  static norq_file_record* find_name(norq_file_manifest& m, const char* name) {
    norq_file_record key;
    key.init();
    key.name = const_cast<char*>(name);
    return m.find(&key);
  }

  std::string dir;
};

// save_file writes exactly this text before the records, and a load skips it: four comment lines
// and an empty one.
const char* const header =
    "# This is an automatically generated file - do not modify\n"
    "# It contains a list of the files currently managed by the\n"
    "# updater.  Changing or deleting it may cause your next\n"
    "# update to download far more things than it needs.\n"
    "\n";

// A missing file fails with -1; the header alone is a good file of zero records.
TEST_F(manifest_test, load_missing_and_header_only) {
  norq_file_manifest m;
  EXPECT_EQ(m.load_file(path("missing").c_str()), -1);
  EXPECT_EQ(m.head, nullptr);
  EXPECT_EQ(m.load_file(write("header", header).c_str()), 0);
  EXPECT_EQ(m.head, nullptr);
}

// A damaged line costs that line alone: it is reported as the line parser reports it and
// skipped, and every good record before and after it is read, in file order and indexed.
TEST_F(manifest_test, a_damaged_line_is_reported_and_skipped_and_the_rest_is_read) {
  const std::string one = "0123456789abcdef0123 10 one\n";
  const std::string two = "0123456789abcdef0123 20 two\n";
  const std::string three = "0123456789abcdef0123 30 three\n";
  const std::string bad_size_line = "0123456789abcdef0123 zz bad";
  // The header's second line with its '#' lost: its first ten characters are not digits, so it
  // fails as a bad hash.
  const std::string lost_hash_mark = "It contains a list of the files currently managed by the";
  const std::string no_name_line = "0123456789abcdef0123 40";
  struct {
    const char* label;
    std::string content;
    std::vector<std::string> names;
    std::string log;
    // The expected damaged_lines count, one for each line that failed to parse.
    int damaged;
  } cases[] = {
      {"in the middle", one + "# a comment\n" + bad_size_line + "\n" + two + three,
       {"one", "two", "three"}, "Syntax error in file manifest" + std::string(bad_size) + "\n" + bad_size_line + "\n", 1},
      {"a header comment without its #, before every record",
       "# This is an automatically generated file - do not modify\n" + lost_hash_mark + "\n\n" + one + two,
       {"one", "two"}, "Syntax error in file manifest" + std::string(bad_hash) + "\n" + lost_hash_mark + "\n", 1},
      {"last, without a line end", one + two + no_name_line, {"one", "two"},
       "Syntax error in file manifest" + std::string(no_name) + "\n" + no_name_line + "\n", 1},
      {"two, and nothing else", bad_size_line + "\n" + no_name_line + "\n", {},
       "Syntax error in file manifest" + std::string(bad_size) + "\n" + bad_size_line + "\n" +
           "Syntax error in file manifest" + no_name + "\n" + no_name_line + "\n",
       2},
  };
  // Every case runs twice, so the splitting into lines cannot depend on how the reads are cut.
  for (bool through_pipe : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (through_pipe ? ", through a pipe" : ", from a file"));
      norq_file_manifest m;
      scoped_log log;
      hook_debug_print_mask(~VELK_MSG_GIVING_UP);
      // The load returns the count of good records only; damaged lines are not counted.
      EXPECT_EQ(load(m, std::string(header) + c.content, through_pipe), static_cast<int>(c.names.size()));
      hook_debug_print_mask(0);
      EXPECT_EQ(m.damaged_lines, c.damaged);
      std::vector<std::string> names;
      for (norq_file_record* r = m.head; r != nullptr; r = r->next) {
        names.push_back(r->name);
        // Each listed record is also in the index, and it finds itself rather than another record.
        EXPECT_EQ(find_name(m, r->name), r);
      }
      EXPECT_EQ(names, c.names);
      EXPECT_EQ(log.text(), c.log);
      // The last word of the damaged line never becomes a record.
      EXPECT_EQ(find_name(m, "bad"), nullptr);
    }
  }
  // The count is of the last load alone; a clean load gives 0 again.
  norq_file_manifest m;
  scoped_log log;
  m.load_file(write("damaged", bad_size_line + "\n").c_str());
  EXPECT_EQ(m.damaged_lines, 1);
  // m holds nothing from the damaged file, so the clean load lists one record and resets the
  // count.
  EXPECT_EQ(m.load_file(write("clean", one).c_str()), 1);
  EXPECT_EQ(m.damaged_lines, 0);
}

// Records are linked and indexed a batch of 64 at a time: damaged lines at and around the
// batch boundaries leave every other record in file order and findable.
TEST_F(manifest_test, damaged_lines_across_batches_keep_every_other_record) {
  std::string content = header;
  std::vector<std::string> expected;
  int damaged = 0;
  for (int i = 0; i < 300; ++i) {
    // Damaged lines at 0 and 299 (the two ends), 63 and 64 (either side of the first boundary),
    // 127 (the end of the second batch) and 200 (inside the fourth); 294 records stay.
    if (i == 0 || i == 63 || i == 64 || i == 127 || i == 200 || i == 299) {
      // "damaged line N" fails at the hash, because its first ten characters are not digits.
      content += "damaged line " + std::to_string(i) + "\n";
      ++damaged;
      continue;
    }
    std::string name = "file_" + std::to_string(i);
    content += std::string(hash20) + " " + std::to_string(i) + " " + name + "\n";
    expected.push_back(name + ":" + std::to_string(i) + ":" + hash20);
  }
  norq_file_manifest m;
  scoped_log log;
  hook_debug_print_mask(~VELK_MSG_GIVING_UP);
  EXPECT_EQ(m.load_file(write("batches", content).c_str()), 300 - damaged);
  hook_debug_print_mask(0);
  EXPECT_EQ(m.damaged_lines, damaged);
  EXPECT_EQ(listing(m), expected);
  // The index holds 294 entries, one for each listed record and none for a damaged line.
  EXPECT_EQ(m.index.count, 300 - damaged);
  for (norq_file_record* r = m.head; r != nullptr; r = r->next) EXPECT_EQ(find_name(m, r->name), r);
}

// A read that fails still fails the load (reported), keeping what was read before it; a
// folder in place of the file fails at its first read.
TEST_F(manifest_test, a_failed_read_still_fails_the_load) {
  // No line was read before the failure, so the list stays empty, damaged_lines stays 0, and the
  // only log line is the read error.
  fs::create_directories(path("folder.lst"));
  norq_file_manifest m;
  scoped_log log;
  hook_debug_print_mask(~VELK_MSG_GIVING_UP);
  EXPECT_EQ(m.load_file(path("folder.lst").c_str()), -1);
  hook_debug_print_mask(0);
  EXPECT_EQ(m.head, nullptr);
  EXPECT_EQ(m.damaged_lines, 0);
  EXPECT_EQ(log.text(), "Error in norq_file_manifest::load_file() - unable to read file '" + path("folder.lst") + "'.\n");
}

// Four records with sizes 0, 1234567, -3 and INT_MAX; each is added at the head, so the list, and
// the saved file, run from the last one added back to the first.
TEST_F(manifest_test, save_writes_the_format_and_loads_back_the_same_records) {
  norq_file_manifest m;
  const char* names[] = {"a", "dir/with space", "z_last", "client_1.9"};
  int sizes[] = {0, 1234567, -3, 2147483647};
  for (int i = 0; i < 4; ++i) {
    norq_file_record r = borrowed_record(names[i], hash20, sizes[i]);
    m.add_or_update(&r);
  }
  std::string file = path("saved.lst");
  EXPECT_EQ(m.save_file(file.c_str()), 1);
  // Each line is the hash, a blank, the size right-aligned in ten columns ('-3' after eight
  // blanks), a blank and the name.
  EXPECT_EQ(read(file), std::string(header) +
                            "0123456789abcdef0123 2147483647 client_1.9\n"
                            "0123456789abcdef0123         -3 z_last\n"
                            "0123456789abcdef0123    1234567 dir/with space\n"
                            "0123456789abcdef0123          0 a\n");

  norq_file_manifest back;
  EXPECT_EQ(back.load_file(file.c_str()), 4);
  // A load keeps file order, which is the order of the saved list, so both listings match record
  // for record.
  EXPECT_EQ(listing(back), listing(m));
  for (const char* n : names) EXPECT_NE(find_name(back, n), nullptr) << n;
}

TEST_F(manifest_test, short_hash_is_reported_and_written) {
  norq_file_manifest m;
  std::string h19(hash20, 19);
  norq_file_record r = borrowed_record("short", h19.c_str(), 1);
  m.add_or_update(&r);
  r = borrowed_record("exact", hash20, 1);
  m.add_or_update(&r);
  scoped_log log;
  hook_debug_print_mask(~VELK_MSG_SHORT_HASH);
  // A short hash is reported but does not fail the save.
  EXPECT_EQ(m.save_file(path("s.lst").c_str()), 1);
  hook_debug_print_mask(0);
  EXPECT_EQ(log.text(),
            "Error in norq_file_manifest::save_file(), file 'short' had short hash len of 19.\n\n");
  // The short hash is written as it is, followed by a blank and the size in ten columns.
  EXPECT_NE(read(path("s.lst")).find(h19 + "          1 short\n"), std::string::npos);
}

TEST_F(manifest_test, save_to_unwritable_path_fails) {
  norq_file_manifest m;
  scoped_log log;
  std::string file = path("no_such_dir/x.lst");
  hook_debug_print_mask(~VELK_MSG_GIVING_UP);
  // A folder that does not exist fails the save with 0 (a failed load gives -1) and writes one
  // error line.
  EXPECT_EQ(m.save_file(file.c_str()), 0);
  hook_debug_print_mask(0);
  EXPECT_EQ(log.text(),
            "Error in norq_file_manifest::save_file() - unable to save file '" + file + "'.\n");
}

TEST_F(manifest_test, add_or_update_inserts_first_and_updates_in_place) {
  std::string file = write("m", std::string(header) +
                                    "0123456789abcdef0123 10 one\n"
                                    "0123456789abcdef0123 20 two\n");
  norq_file_manifest m;
  ASSERT_EQ(m.load_file(file.c_str()), 2);
  norq_file_record r = borrowed_record("two", "ffffffffffffffffffff", 22);
  m.add_or_update(&r);
  r = borrowed_record("new", "ffffffffffffffffffff", 5);
  m.add_or_update(&r);
  // 'two' keeps its place with its new hash and its new size, 22, while 'new' goes to the head.
  EXPECT_EQ(listing(m), (std::vector<std::string>{"new:5:ffffffffffffffffffff",
                                                  "one:10:0123456789abcdef0123",
                                                  "two:22:ffffffffffffffffffff"}));
  EXPECT_EQ(find_name(m, "new"), m.head);
  EXPECT_NE(m.head->name, r.name) << "the manifest keeps its own copies";
}

TEST_F(manifest_test, remove_missing_files_drops_missing_directories_and_wrong_sizes) {
  // files/ holds right (10 bytes), sub/nested (3 bytes), wrong_size (11 bytes) and a folder named
  // a_directory; 'missing' has no file.
  fs::create_directory(path("files"));
  fs::create_directory(path("files/sub"));
  fs::create_directory(path("files/a_directory"));
  write("files/right", std::string(10, 'x'));
  write("files/sub/nested", std::string(3, 'x'));
  write("files/wrong_size", std::string(11, 'x'));
  std::string file = write("m", std::string(header) +
                                    "0123456789abcdef0123 10 right\n"
                                    "0123456789abcdef0123 10 missing\n"
                                    "0123456789abcdef0123 0 a_directory\n"
                                    "0123456789abcdef0123 10 wrong_size\n"
                                    "0123456789abcdef0123 3 sub/nested\n"
                                    "0123456789abcdef0123 -1 right\n"
                                    "0123456789abcdef0123 4 ../missing_outside\n");
  norq_file_manifest m;
  ASSERT_EQ(m.load_file(file.c_str()), 7);
  // The result is the count of records left, not removed: of seven, 'missing', 'a_directory',
  // 'wrong_size' (11 bytes against 10) and the second 'right' (size -1) go, and three stay.
  EXPECT_EQ(m.remove_missing_files(path("files").c_str()), 3);
  // The unsafe name stays as data: it is never looked up next to the folder.
  EXPECT_EQ(listing(m), (std::vector<std::string>{"right:10:0123456789abcdef0123",
                                                  "sub/nested:3:0123456789abcdef0123",
                                                  "../missing_outside:4:0123456789abcdef0123"}));
  EXPECT_EQ(find_name(m, "missing"), nullptr);
  EXPECT_EQ(find_name(m, "wrong_size"), nullptr);
  // Of the two 'right' entries, the one whose size matches the 10-byte file is kept.
  EXPECT_EQ(find_name(m, "right")->size, 10);

  // An empty base tests the names relative to the working directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(path("files/sub").c_str()), 0);
  // From files/sub, 'right' and 'sub/nested' resolve to files/sub/right and files/sub/sub/nested,
  // which do not exist; only the unsafe name is left, so the result is 1.
  EXPECT_EQ(m.remove_missing_files(""), 1);
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(listing(m), (std::vector<std::string>{"../missing_outside:4:0123456789abcdef0123"}));
}

TEST_F(manifest_test, long_lines_are_cut_to_1023_characters) {
  std::string prefix = std::string(hash20) + " 5 ";
  // The prefix takes 23 characters, so the whole line is 1500 long, and the 1023 kept characters
  // leave a name of 1000.
  std::string long_name(1500 - prefix.size(), 'n');
  std::string file = write("long", prefix + long_name + "\n" + std::string(hash20) + " 6 next\n");
  norq_file_manifest m;
  scoped_log log;
  EXPECT_EQ(m.load_file(file.c_str()), 2);
  ASSERT_NE(m.head, nullptr);
  EXPECT_EQ(strlen(m.head->name) + prefix.size(), 1023u);
  ASSERT_NE(m.head->next, nullptr);
  // The 477 characters past the cut are dropped, so the next line is read from its own start.
  EXPECT_STREQ(m.head->next->name, "next");
  EXPECT_NE(log.text().find("Warning in fget_line(), string overflow."), std::string::npos);

  // The cut falls into the hash: no size follows, a damaged line; the next line is read.
  norq_file_manifest bad;
  // A hash of 1110 characters: the cut at 1023 keeps hash text only, so the size field is missing.
  std::string long_hash = "0123456789" + std::string(1100, 'a');
  EXPECT_EQ(bad.load_file(write("long_hash", long_hash + " 5 name\n" + hash20 + " 6 next\n").c_str()), 1);
  EXPECT_EQ(bad.damaged_lines, 1);
  ASSERT_NE(bad.head, nullptr);
  EXPECT_STREQ(bad.head->name, "next");
}

TEST_F(manifest_test, crlf_file_loads_the_same_records) {
  std::string lf =
      std::string(header) + "0123456789abcdef0123 10 one\n0123456789abcdef0123 20 two\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  norq_file_manifest a, b;
  EXPECT_EQ(a.load_file(write("lf", lf).c_str()), 2);
  // Each CR ends a line, and the LF after it leaves an empty line that is skipped, so both files
  // give the same two records.
  EXPECT_EQ(b.load_file(write("crlf", crlf).c_str()), 2);
  EXPECT_EQ(listing(a), listing(b));
}

// Lines end at LF, CR or NUL, the last one also without a line end; the file is read in
// 64 KiB blocks, so put a cut long line across a block boundary as well.
TEST_F(manifest_test, line_ends_and_block_boundaries) {
  for (bool through_pipe : {false, true}) {
    SCOPED_TRACE(through_pipe ? "through a pipe" : "from a file");
    // A NUL and a CR each end a line here, with no LF after them.
    std::string content = std::string(header) + "0123456789abcdef0123 1 nul_ended" + '\0' +
                          "0123456789abcdef0123 2 cr_ended\r";
    int fillers = 0;
    // The fillers stop once the text is within 500 bytes of 64 KiB; the 1524-byte long line that
    // follows then starts in the first block and ends in the second.
    while (content.size() < 65536 - 500)
      content += std::string(hash20) + " 3 filler_" + std::to_string(fillers++) + "\n";
    std::string prefix = std::string(hash20) + " 4 ";
    content += prefix + std::string(1500, 'x') + "\n";
    content += std::string(hash20) + " 5 last_without_line_end";
    norq_file_manifest m;
    scoped_log log;
    hook_debug_print_mask(~VELK_MSG_ERROR);  // the line reader's overflow warning
    // The fillers plus four more: the NUL-ended line, the CR-ended line, the cut line and the last
    // one.
    ASSERT_EQ(load(m, content, through_pipe), fillers + 4);
    hook_debug_print_mask(0);
    std::vector<std::string> names = record_names(m);
    EXPECT_EQ(names.front(), "nul_ended");
    EXPECT_EQ(names[1], "cr_ended");
    // 1023 characters are kept, and the prefix takes 23 of them: a name of 1000 'x'.
    EXPECT_EQ(names[names.size() - 2], std::string(1023 - prefix.size(), 'x'));
    EXPECT_EQ(names.back(), "last_without_line_end");
    // There is one warning only, although the cut line crosses a block boundary, and it shows the
    // 1023 characters kept.
    EXPECT_EQ(log.text(), "Warning in fget_line(), string overflow.  String was:\n" + prefix +
                              std::string(1023 - prefix.size(), 'x') + "\n");
  }
}

// A loaded line gives what the line parser gives for it: the same record, or the same
// syntax error and a damaged line (lines with a carriage return aside: it ends a line in a
// file).
TEST_F(manifest_test, loaded_lines_follow_the_line_format) {
  for (bool through_pipe : {false, true}) {
    for (const line_case& c : line_cases) {
      // In a file a CR ends the line, so 'name\r' would load as 'name' with an empty line after
      // it, which differs from what the parser gives.
      if (strchr(c.line, '\r') != nullptr) continue;
      SCOPED_TRACE(std::string(through_pipe ? "through a pipe" : "from a file") + ", line '" +
                   c.line + "'");
      norq_file_manifest m;
      scoped_log log;
      hook_debug_print_mask(~VELK_MSG_GIVING_UP);
      int loaded = load(m, std::string(header) + c.line + "\n", through_pipe);
      hook_debug_print_mask(0);
      // Blank and comment lines give neither a record nor a damaged line.
      EXPECT_EQ(loaded, c.record ? 1 : 0);
      EXPECT_EQ(m.damaged_lines, c.result == 0 ? 1 : 0);
      if (c.record) {
        ASSERT_NE(m.head, nullptr);
        EXPECT_STREQ(m.head->hash, c.hash);
        EXPECT_EQ(m.head->size, c.size);
        EXPECT_STREQ(m.head->name, c.name);
        EXPECT_EQ(find_name(m, c.name), m.head);
      } else {
        EXPECT_EQ(m.head, nullptr);
      }
      std::string expected;
      if (c.error != nullptr)
        expected = std::string("Syntax error in file manifest") + c.error + "\n" + c.line + "\n";
      EXPECT_EQ(log.text(), expected);
    }
  }
}

TEST_F(manifest_test, load_appends_and_clear_empties_list_and_index) {
  std::string file = write("m", std::string(header) + "0123456789abcdef0123 10 one\n");
  norq_file_manifest m;
  EXPECT_EQ(m.load_file(file.c_str()), 1);
  EXPECT_EQ(m.load_file(file.c_str()), 1);
  EXPECT_EQ(listing(m).size(), 2u) << "a name listed twice gives two records";
  // clear empties the index as well as the list, so 'one' is not found until the next load indexes
  // it again.
  m.clear();
  EXPECT_EQ(m.head, nullptr);
  EXPECT_EQ(find_name(m, "one"), nullptr);
  EXPECT_EQ(m.load_file(file.c_str()), 1);
  EXPECT_NE(find_name(m, "one"), nullptr);
}

TEST_F(manifest_test, many_records_stay_findable) {
  std::string content = header;
  size_t expected_size = content.size();
  for (int i = 0; i < 5000; ++i) {
    std::string name = "file_" + std::to_string(i);
    content += std::string(hash20) + " " + std::to_string(i) + " " + name + "\n";
    // Each saved line is the 20-character hash, a blank, ten size columns (sizes up to 4999 fit in
    // them), a blank, the name and an LF.
    expected_size += 20 + 1 + 10 + 1 + name.size() + 1;
  }
  norq_file_manifest m;
  ASSERT_EQ(m.load_file(write("many", content).c_str()), 5000);
  // Every seventh name is looked up, from file_0 to file_4998, and each must have its own size.
  for (int i = 0; i < 5000; i += 7) {
    std::string n = "file_" + std::to_string(i);
    norq_file_record* r = find_name(m, n.c_str());
    ASSERT_NE(r, nullptr) << n;
    EXPECT_EQ(r->size, i);
  }
  EXPECT_EQ(m.save_file(path("again").c_str()), 1);
  EXPECT_EQ(read(path("again")).size(), expected_size);
}

// A name listed several times gives one record per line, and find gives the one that the
// same records added to the index one by one would give, across the index's doublings.
TEST_F(manifest_test, names_listed_twice_are_found_as_adds_one_by_one_find_them) {
  std::string content = header;
  // 429 of the 3000 lines (the multiples of 7) go to the forty twin names.
  const int lines = 3000;
  for (int i = 0; i < lines; ++i) {
    // Every 7th line names one of twin_0 .. twin_39 (about 11 times each).
    std::string name = i % 7 == 0 ? "twin_" + std::to_string(i % 40) : "file_" + std::to_string(i);
    content += std::string(hash20) + " " + std::to_string(i) + " " + name + "\n";
  }
  norq_file_manifest m;
  ASSERT_EQ(m.load_file(write("twins", content).c_str()), lines);
  // A second table built with the manifest's own hash and compare functions, filled by single adds
  // in list order, which is file order.
  velk_void_pointer_hash_table one_by_one(norq_file_manifest::hash_record_name,
                                          norq_file_manifest::hash_name,
                                          norq_file_manifest::record_name_equals);
  for (norq_file_record* r = m.head; r != nullptr; r = r->next) one_by_one.add(r);
  EXPECT_EQ(m.index.count, lines);
  // The capacities must be equal before the buckets can be compared one by one.
  ASSERT_EQ(m.index.capacity, one_by_one.capacity);
  // Every chain holds the same records in the same order: each name's first match too.
  for (int b = 0; b < m.index.capacity; ++b) {
    velk_void_pointer_hash_table_node* mine = m.index.buckets[b];
    velk_void_pointer_hash_table_node* theirs = one_by_one.buckets[b];
    for (; mine != nullptr && theirs != nullptr; mine = mine->next, theirs = theirs->next)
      ASSERT_EQ(mine->thing, theirs->thing) << "bucket " << b;
    ASSERT_TRUE(mine == nullptr && theirs == nullptr) << "bucket " << b;
  }
  for (int t = 0; t < 40; ++t) {
    std::string twin = "twin_" + std::to_string(t);
    norq_file_record* found = find_name(m, twin.c_str());
    ASSERT_NE(found, nullptr);
    // For a twin name, the first match in its chain decides which of its records find gives.
    EXPECT_EQ(found, one_by_one.find(twin.c_str())) << twin;
  }
  // Starting at 1 and stepping by 7 never lands on a twin line, so each of these names is listed
  // once.
  for (int i = 1; i < lines; i += 7) {
    std::string name = "file_" + std::to_string(i);
    EXPECT_EQ(find_name(m, name.c_str()), one_by_one.find(name.c_str()));
  }
}

// ---------------------------------------------------------------------------
// Records the manifest file can hold

struct fit_case {
  std::string name;
  std::string hash;
  int size;
  int fits;
};

std::vector<fit_case> fit_cases() {
  // With this 40-character hash, the room for a name is 1023 - 52 = 971 characters.
  const std::string h40 = "0123456789abcdef0123456789abcdef01234567";
  // hash, a blank, 10 size columns, a blank: the name may take the rest of 1023 characters.
  const size_t room = 1023 - (h40.size() + 1 + 10 + 1);
  // A name fails with a CR or LF anywhere, a leading blank or tab, or when empty; a size below 0
  // fails; a hash fails when shorter than ten characters, with a letter such as 'A' among its
  // first ten, or with a blank, tab, CR or LF in it. With the name 'x', a 1010-character hash
  // fills the line to exactly 1023, and 1011 is one too many.
  return {
      {"client", h40, 100, 1},
      {"dir/with space", h40, 0, 1},
      {"trailing blanks  ", h40, INT_MAX, 1},
      {"tab\tinside", h40, 7, 1},
      {"#not a comment", h40, 7, 1},
      {"\xc3\xa4nderung.bin", h40, 7, 1},
      {"client\r", h40, 7, 0},  // every name of a list with CR LF line ends
      {"a\rb", h40, 7, 0},
      {"a\nb", h40, 7, 0},
      {" leading blank", h40, 7, 0},
      {"\tleading tab", h40, 7, 0},
      {"", h40, 7, 0},
      {"negative", h40, -1, 0},
      {"negative", h40, INT_MIN, 0},
      {std::string(room, 'n'), h40, 7, 1},
      {std::string(room + 1, 'n'), h40, 7, 0},
      {std::string(room, 'n'), h40, 1000000000, 1},  // ten digits still fill 10 columns
      {"x", "0123456789" + std::string(1023 - 1 - 10 - 1 - 1 - 10, 'a'), 7, 1},
      {"x", "0123456789" + std::string(1023 - 1 - 10 - 1 - 1 - 9, 'a'), 7, 0},
      {"client", "0123456789ABCDEF", 7, 1},  // the parser checks only ten characters
      {"client", "0123456789", 7, 1},        // short, reported when saved, but read back
      {"client", "012345678", 7, 0},
      {"client", "ABCDEF0123456789", 7, 0},
      {"client", "0123456789 abc", 7, 0},
      {"client", "0123456789\tabc", 7, 0},
      {"client", "0123456789\rabc", 7, 0},
      {"client", "0123456789\nabc", 7, 0},
  };
}

// The cases are checked against the manifest itself: a record fits exactly when save_file
// and load_file bring it back unchanged (sizes below 0 aside, which are refused apart).
TEST_F(manifest_test, fits_manifest_exactly_when_save_and_load_give_the_record_back) {
  int i = 0;
  for (const fit_case& c : fit_cases()) {
    norq_file_record r = borrowed_record(c.name.c_str(), c.hash.c_str(), c.size);
    std::string label = "case " + std::to_string(i++) + " size " + std::to_string(c.size);
    scoped_log log;
    EXPECT_EQ(norq_file_record_fits_manifest(&r), c.fits) << label;
    if (c.size < 0) continue;
    norq_file_manifest m;
    m.add_or_update(&r);
    std::string file = path("round_trip");
    ASSERT_EQ(m.save_file(file.c_str()), 1);
    norq_file_manifest back;
    // A fit needs exactly one record back with the same name, hash and size; a line that is cut or
    // split changes at least one of them.
    bool same = back.load_file(file.c_str()) == 1 && back.head->name == c.name &&
                back.head->hash == c.hash && back.head->size == c.size;
    EXPECT_EQ(same, c.fits == 1) << label;
  }
  // A null name, a null hash or no record at all never fits.
  norq_file_record r = borrowed_record(nullptr, hash20, 1);
  EXPECT_EQ(norq_file_record_fits_manifest(&r), 0);
  r = borrowed_record("name", nullptr, 1);
  EXPECT_EQ(norq_file_record_fits_manifest(&r), 0);
  EXPECT_EQ(norq_file_record_fits_manifest(nullptr), 0);
}

// A record written beside the list's own entry of the same name: whichever of the two
// matches the file on disk survives a load and prune.
TEST_F(manifest_test, save_with_an_extra_record_lists_it_first_and_the_matching_entry_survives) {
  const std::string new_hash = "fedcba9876fedcba9876";
  norq_file_manifest m;
  norq_file_record old_entry = borrowed_record("client", hash20, 5);
  norq_file_record other = borrowed_record("other", hash20, 3);
  m.add_or_update(&other);
  // old_entry is added last, so it heads the list, ahead of 'other'.
  m.add_or_update(&old_entry);
  norq_file_record new_entry = borrowed_record("client", new_hash.c_str(), 9);
  std::string file = path("m.lst");
  // save_file_with writes the extra record first and then the list, and it leaves the list as it
  // was.
  ASSERT_EQ(m.save_file_with(file.c_str(), &new_entry), 1);
  EXPECT_EQ(read(file), std::string(header) + new_hash + "          9 client\n" + hash20 +
                            "          5 client\n" + hash20 + "          3 other\n");
  EXPECT_EQ(listing(m), (std::vector<std::string>{std::string("client:5:") + hash20,
                                                  std::string("other:3:") + hash20}));

  fs::create_directories(path("files"));
  write("files/other", "abc");
  for (const char* content : {"12345", "123456789"}) {
    write("files/client", content);
    norq_file_manifest back;
    ASSERT_EQ(back.load_file(file.c_str()), 3);
    // Two are left each time: 'other' (3 bytes) and the 'client' entry whose size matches, 5 for
    // the old entry and 9 for the new one.
    EXPECT_EQ(back.remove_missing_files(path("files").c_str()), 2);
    norq_file_record* kept = find_name(back, "client");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size, static_cast<int>(strlen(content)));
    EXPECT_EQ(std::string(kept->hash), strlen(content) == 5 ? std::string(hash20) : new_hash);
  }
}

TEST_F(manifest_test, failed_save_keeps_the_old_file_and_leaves_no_temporary_file) {
  norq_file_manifest m;
  norq_file_record r = borrowed_record("client", hash20, 5);
  m.add_or_update(&r);
  // A folder in place of the manifest: everything is written, the final rename fails.
  std::string file = path("m.lst");
  fs::create_directories(file);
  scoped_log log;
  hook_debug_print_mask(~VELK_MSG_GIVING_UP);
  EXPECT_EQ(m.save_file(file.c_str()), 0);
  hook_debug_print_mask(0);
  EXPECT_EQ(log.text(), "Error in norq_file_manifest::save_file() - unable to save file '" + file + "'.\n");
  EXPECT_TRUE(fs::is_directory(file));
  // The folder holds only m.lst, so the file written before the failed rename was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
