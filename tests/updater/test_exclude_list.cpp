// The exclude list: file format, matching and reloading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "norq_exclude_list.h"

namespace {

// Each test gets its own empty file from mkstemp, which TearDown removes; write() truncates it, so
// one test can change the list between two loads of the same path.
class exclude_list_test : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/exclude_list_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
  }
  void TearDown() override { unlink(path.c_str()); }

  void write(const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Collects the names in list order, and checks on the way that each entry carries a name alone:
  // a null hash and size 0.
  static std::vector<std::string> names(const norq_exclude_list& list) {
    std::vector<std::string> out;
    for (const norq_file_record* e = list.head; e != nullptr; e = e->next) {
      EXPECT_EQ(e->hash, nullptr);
      EXPECT_EQ(e->size, 0);
      out.push_back(e->name);
    }
    return out;
  }

  // The lookup key is a stack record with only its name set; it borrows the caller's text and is
  // never cleared, so nothing here releases that text.
  static int contains_name(const norq_exclude_list& list, const char* name) {
    norq_file_record record;
    record.init();
    record.name = const_cast<char*>(name);
    return list.contains(&record);
  }

  std::string path;
};

TEST_F(exclude_list_test, comments_blank_lines_and_indented_comments_give_no_entries) {
  write("# comment\n\n   \n\t# indented comment\n  \t  #x\r\n\r\n");
  norq_exclude_list list;
  EXPECT_EQ(list.load_file(path.c_str()), 0);
  EXPECT_EQ(list.head, nullptr);
}

TEST_F(exclude_list_test, names_keep_file_order_inner_and_trailing_blanks) {
  // CR LF ends: the carriage return ends the line and the LF leaves an empty one.
  const char text[] =
      "first.bin\n  \tindented.bin \r\nwith inner blank.txt\nsub/dir/file#1\0after nul\nlast";
  // Subtracting one from sizeof drops the array's own terminator but keeps the NUL inside it,
  // where a std::string built from the pointer alone would stop.
  write(std::string(text, sizeof(text) - 1));
  norq_exclude_list list;
  // Six entries: the NUL ends a line as LF does, the empty line after the CR gives none, a '#'
  // past the first character is part of the name, and "last" counts without a line end.
  ASSERT_EQ(list.load_file(path.c_str()), 6);
  EXPECT_EQ(names(list), (std::vector<std::string>{"first.bin", "indented.bin ",
                                                    "with inner blank.txt", "sub/dir/file#1",
                                                    "after nul", "last"}));
  EXPECT_EQ(contains_name(list, "indented.bin "), 1);
  EXPECT_EQ(contains_name(list, "indented.bin"), 0);  // the trailing blank counts
  EXPECT_EQ(contains_name(list, "  \tindented.bin "), 0);
  EXPECT_EQ(contains_name(list, "FIRST.bin"), 0);     // case-sensitive
  EXPECT_EQ(contains_name(list, "first.bi"), 0);
  EXPECT_EQ(contains_name(list, "last"), 1);
  EXPECT_EQ(contains_name(list, "with inner blank.txt"), 1);
}

TEST_F(exclude_list_test, long_line_is_cut_to_1023_characters) {
  std::string long_name(1500, 'n');
  write(long_name + "\nnext\n");
  norq_exclude_list list;
  // Two entries, not three: the 477 characters past the cut are dropped, not read as a line of
  // their own.
  ASSERT_EQ(list.load_file(path.c_str()), 2);
  EXPECT_EQ(names(list), (std::vector<std::string>{long_name.substr(0, 1023), "next"}));
}

TEST_F(exclude_list_test, empty_list_admits_every_record) {
  norq_exclude_list list;
  EXPECT_EQ(contains_name(list, "anything"), 0);
  EXPECT_EQ(list.contains(nullptr), 0);  // an empty list does not look at the record
}

// A failed load returns -1 and leaves the entries as they were; a successful one replaces them
// rather than appending to them.
TEST_F(exclude_list_test, unopenable_file_keeps_the_list_and_reload_replaces_it) {
  write("a\nb\n");
  norq_exclude_list list;
  ASSERT_EQ(list.load_file(path.c_str()), 2);
  EXPECT_EQ(list.load_file("/nonexistent-dir/exclude.txt"), -1);
  EXPECT_EQ(list.load_file(nullptr), -1);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b"}));

  write("c\n");
  ASSERT_EQ(list.load_file(path.c_str()), 1);
  EXPECT_EQ(names(list), (std::vector<std::string>{"c"}));
  EXPECT_EQ(contains_name(list, "a"), 0);

  list.clear();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(contains_name(list, "c"), 0);
}

}  // namespace
