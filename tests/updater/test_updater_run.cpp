// Download runs against a real HTTP server (python's http.server) on 127.0.0.1:80 in a
// private network namespace: the test runs inside tests/support/in_own_network.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "norq_updater.h"
#include "updater_test_support.h"

namespace fs = std::filesystem;
using loopback::read_file;
using loopback::write_file;

namespace {

// The updater always connects to port 80: the server takes that port in a network
// namespace of the test's own, from which nothing leaves the machine.
const bool own_network = std::getenv("IN_OWN_NETWORK") != nullptr;

const char* const old_hash = "1111111111aaaaaaaaaa1111111111";
const char* const new_hash = "2222222222bbbbbbbbbb2222222222";

std::string content(const std::string& name, size_t size) {
  std::string out;
  while (out.size() < size) out += name + ":" + std::to_string(out.size()) + ";";
  out.resize(size);
  return out;
}

class updater_run_test : public ::testing::Test {
protected:
  void SetUp() override {
    if (!own_network) GTEST_SKIP() << "not in a private network namespace (run it through tests/support/in_own_network.sh)";
    char name[] = "/tmp/updater_run_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    served = dir + "/srv";
    dest = dir + "/dest";
    temp = dir + "/download.tmp";
    manifest = dir + "/manifest.txt";
    requests = dir + "/requests.log";
    fs::create_directories(served + "/downloads");
    fs::create_directories(dest);
  }
  void TearDown() override {
    server.stop();
    if (!dir.empty()) fs::remove_all(dir);
  }

  // rules: paths answered with status 500, or PATH=HOW (see update_server.py).
  void start_server(const std::vector<std::string>& failing = {}) {
    std::vector<std::string> argv = {PYTHON3, std::string(SOURCE_DIR) + "/tests/updater/update_server.py",
                                     served, requests};
    argv.insert(argv.end(), failing.begin(), failing.end());
    ASSERT_TRUE(server.start(argv));
    ASSERT_EQ(server.read_line(), "ready");
  }

  // A file on the server under /downloads; returns its record text for the remote list.
  std::string serve(const std::string& name, size_t size) {
    fs::path path = served + "/downloads/" + name;
    fs::create_directories(path.parent_path());
    write_file(path.string(), content(name, size));
    return name;
  }

  std::vector<std::string> requested() const {
    std::vector<std::string> out;
    std::string all = read_file(requests), line;
    for (char c : all) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return out;
  }

  // Sets the updater up in the calling order of a run.
  void prepare(norq_updater* updater) {
    ASSERT_TRUE(updater->set_destination_path(dest.c_str()));
    ASSERT_TRUE(updater->set_temporary_file(temp.c_str()));
    updater->load_manifest(manifest.c_str());
  }

  std::string dir, served, dest, temp, manifest, requests;
  loopback::child server;
};

struct remote_file {
  std::string name;
  std::string hash;
  int size;
};

// The records, kept alive for a run, and the list of those that need an update.
struct remote_list {
  std::vector<remote_file> files;
  std::vector<norq_file_record> records;
  velk_pointer_list selected;

  explicit remote_list(const std::vector<remote_file>& list) : files(list) {
    for (const remote_file& f : files)
      records.push_back(borrowed_record(f.name.c_str(), f.hash.c_str(), f.size));
  }
  void select(norq_updater* updater) {
    for (norq_file_record& r : records)
      if (updater->needs_update(&r)) selected.append(&r);
  }
};

TEST_F(updater_run_test, new_changed_and_resized_files_are_fetched_and_current_ones_skipped) {
  serve("new.bin", 3000);
  serve("changed.bin", 20000);  // several pieces of at most 8192 bytes
  serve("same.bin", 10);
  serve("resized.bin", 7);
  serve("sub/dir/deep.bin", 0);
  // On disk: the unchanged file, an old changed.bin, and a resized.bin of the wrong size.
  write_file(dest + "/same.bin", content("same.bin", 10));
  write_file(dest + "/changed.bin", "old version");
  write_file(dest + "/resized.bin", "wrong size here");
  write_file(manifest, std::string("# manifest\n\n") + old_hash + "         10 same.bin\n" + old_hash +
                           "         11 changed.bin\n" + new_hash + "          7 resized.bin\n");
  start_server();

  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  EXPECT_EQ(updater.entries_loaded, 3);
  EXPECT_EQ(updater.entries_kept, 2);  // resized.bin is dropped: it must be fetched again

  const std::string h = new_hash;
  remote_list remote({{"new.bin", h, 3000},
                      {"changed.bin", h, 20000},
                      {"same.bin", old_hash, 10},
                      {"resized.bin", h, 7},
                      {"sub/dir/deep.bin", h, 0}});
  remote.select(&updater);
  ASSERT_EQ(remote.selected.count, 4);

  EXPECT_EQ(updater.download_files("127.0.0.1", "/downloads", &remote.selected), 0);
  EXPECT_EQ(requested(), (std::vector<std::string>{"/downloads/new.bin", "/downloads/changed.bin",
                                                   "/downloads/resized.bin", "/downloads/sub/dir/deep.bin"}));
  for (const char* name : {"new.bin", "changed.bin", "same.bin", "resized.bin", "sub/dir/deep.bin"})
    EXPECT_EQ(read_file(dest + "/" + name), read_file(served + "/downloads/" + name)) << name;
  EXPECT_TRUE(fs::is_regular_file(dest + "/sub/dir/deep.bin"));
  EXPECT_FALSE(fs::exists(temp));  // the last file was moved into place

  EXPECT_EQ(updater.files_to_update, 4);
  EXPECT_EQ(updater.files_updated, 4);
  EXPECT_EQ(updater.download_failures + updater.other_failures, 0);
  EXPECT_EQ(updater.bytes_total, 23007);
  EXPECT_EQ(updater.bytes_attempted, 23007);
  EXPECT_EQ(updater.bytes_updated, 23007);
  EXPECT_EQ(updater.manifest_dirty, 0);

  // Saved at the end: entries of the run first, the latest first, then the loaded ones.
  std::string saved = read_file(manifest);
  std::string expected_lines = h + "          0 sub/dir/deep.bin\n" + h + "          7 resized.bin\n" + h +
                               "       3000 new.bin\n" + old_hash + "         10 same.bin\n" + h +
                               "      20000 changed.bin\n";
  ASSERT_GE(saved.size(), expected_lines.size());
  EXPECT_EQ(saved.substr(saved.size() - expected_lines.size()), expected_lines);
  EXPECT_TRUE(c.messages.empty()) << c.messages.front();  // not verbose, nothing failed

  // Progress: per file from 0 to the announced length, totals rising to the end.
  ASSERT_FALSE(c.file_progress.empty());
  EXPECT_EQ(c.file_progress.front(), std::make_pair(0, 3000));
  EXPECT_NE(std::find(c.file_progress.begin(), c.file_progress.end(), std::make_pair(20000, 20000)),
            c.file_progress.end());
  ASSERT_FALSE(c.totals.empty());
  for (size_t i = 1; i < c.totals.size(); ++i) EXPECT_GE(c.totals[i].first, c.totals[i - 1].first);
  EXPECT_EQ(c.totals.back(), std::make_pair(23007.0, 23007.0));
  // Part of changed.bin on top of the whole of new.bin.
  EXPECT_NE(std::find_if(c.totals.begin(), c.totals.end(),
                         [](const std::pair<double, double>& t) { return t.first > 3000 && t.first < 23000; }),
            c.totals.end());

  // A second run finds nothing to do.
  norq_updater again;
  prepare(&again);
  remote_list second({{"new.bin", h, 3000}, {"changed.bin", h, 20000}, {"same.bin", old_hash, 10},
                      {"resized.bin", h, 7}, {"sub/dir/deep.bin", h, 0}});
  second.select(&again);
  EXPECT_EQ(second.selected.count, 0);
}

TEST_F(updater_run_test, server_error_keeps_the_old_file_and_its_entry_and_the_run_goes_on) {
  serve("a.bin", 100);
  serve("broken.bin", 100);
  serve("c.bin", 100);
  write_file(dest + "/broken.bin", "old copy");
  write_file(manifest, std::string("#\n") + old_hash + "          8 broken.bin\n");
  start_server({"/downloads/broken.bin"});

  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  updater.delay_ms = 1100;  // a failed download still waits
  remote_list remote({{"a.bin", new_hash, 100}, {"broken.bin", new_hash, 100}, {"c.bin", new_hash, 100}});
  remote.select(&updater);
  ASSERT_EQ(remote.selected.count, 3);
  time_t start = time(nullptr);
  EXPECT_EQ(updater.download_files("127.0.0.1", "/downloads", &remote.selected), 0);
  EXPECT_GE(time(nullptr) - start, 3);

  EXPECT_EQ(read_file(dest + "/broken.bin"), "old copy");
  EXPECT_EQ(read_file(dest + "/c.bin"), read_file(served + "/downloads/c.bin"));
  EXPECT_EQ(updater.files_updated, 2);
  EXPECT_EQ(updater.download_failures, 1);
  EXPECT_EQ(updater.other_failures, 0);
  EXPECT_EQ(updater.bytes_attempted, 300);
  EXPECT_EQ(updater.bytes_updated, 200);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Unable to update file 'broken.bin' - download failed."}));
  std::string saved = read_file(manifest);
  EXPECT_NE(saved.find(std::string(old_hash) + "          8 broken.bin\n"), std::string::npos);
  EXPECT_NE(saved.find(std::string(new_hash) + "        100 c.bin\n"), std::string::npos);
  EXPECT_EQ(saved.find(std::string(new_hash) + "        100 broken.bin"), std::string::npos);
}

TEST_F(updater_run_test, verbose_run_reports_each_step) {
  serve("one.bin", 50);
  start_server({"/downloads/two.bin"});
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.verbose = 1;
  prepare(&updater);
  c.messages.clear();
  remote_list remote({{"one.bin", new_hash, 50}, {"two.bin", new_hash, 25}});
  remote.select(&updater);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"File 'one.bin' missing, should update.",
                                                  "File 'two.bin' missing, should update."}));
  c.messages.clear();
  EXPECT_EQ(updater.download_files("127.0.0.1", "/downloads", &remote.selected), 0);
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Updating file 'one.bin'.",
                            "Starting download of file '/downloads/one.bin'.",
                            "Received         50 /         75 bytes.",
                            "Updating file 'two.bin'.",
                            "Starting download of file '/downloads/two.bin'.",
                            "Received         75 /         75 bytes.",
                            "Unable to update file 'two.bin' - download failed.",
                            "Saving file manifest due to completion.",
                        }));
}

TEST_F(updater_run_test, download_file_joins_root_and_name_with_one_slash) {
  serve("a/b.bin", 5);
  fs::create_directories(served + "/x");
  write_file(served + "/x/top.bin", "top");
  start_server();
  norq_updater updater;
  prepare(&updater);
  EXPECT_EQ(updater.download_file("127.0.0.1", "/downloads", "a/b.bin"), 1);
  EXPECT_EQ(read_file(temp), content("a/b.bin", 5));
  EXPECT_EQ(updater.download_file("127.0.0.1", "/downloads", "/a/b.bin"), 1);
  EXPECT_EQ(updater.download_file("127.0.0.1", "", "x/top.bin"), 1);
  EXPECT_EQ(read_file(temp), "top");
  EXPECT_EQ(updater.download_file("127.0.0.1", "/downloads", "missing.bin"), 0);
  EXPECT_EQ(requested(), (std::vector<std::string>{"/downloads/a/b.bin", "/downloads/a/b.bin", "/x/top.bin",
                                                   "/downloads/missing.bin"}));
}

// Each served file differs from its listed size in another way; old copies of all of them
// are on disk and in the manifest. None is installed, nothing of them is left behind, and
// the one good file of the run still arrives.
TEST_F(updater_run_test, a_download_of_another_size_than_listed_is_a_failed_download) {
  struct size_case {
    const char* name;
    size_t served;  // bytes in the served file
    const char* rule;  // how the server answers (empty: the whole file with its length)
  };
  const size_case cases[] = {
      {"longer.bin", 120, ""},
      {"shorter.bin", 80, ""},
      {"empty.bin", 0, ""},
      {"cut_without_length.bin", 100, "nolength:60"},
      {"cut_with_length.bin", 100, "cut:60"},
      {"server_error.bin", 100, "500"},
  };
  std::string manifest_text = "# before\n\n";
  std::vector<std::string> rules;
  std::vector<remote_file> listed;
  for (const size_case& c : cases) {
    serve(c.name, c.served);
    if (c.rule[0] != '\0') rules.push_back(std::string("/downloads/") + c.name + "=" + c.rule);
    write_file(dest + "/" + c.name, "old " + std::string(c.name));
    manifest_text += std::string(old_hash) + " " + std::to_string(4 + strlen(c.name)) + " " + c.name + "\n";
    listed.push_back({c.name, new_hash, 100});
  }
  serve("good.bin", 100);
  listed.push_back({"good.bin", new_hash, 100});
  write_file(manifest, manifest_text);
  start_server(rules);

  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  remote_list remote(listed);
  remote.select(&updater);
  ASSERT_EQ(remote.selected.count, 7);
  EXPECT_EQ(updater.download_files("127.0.0.1", "/downloads", &remote.selected), 0);

  std::vector<std::string> failures;
  for (const size_case& sc : cases) {
    failures.push_back(std::string("Unable to update file '") + sc.name + "' - download failed.");
    EXPECT_EQ(read_file(dest + "/" + sc.name), "old " + std::string(sc.name)) << sc.name;
    EXPECT_NE(read_file(manifest).find(std::string(old_hash) + " " + std::string(10 - std::to_string(4 + strlen(sc.name)).size(), ' ') +
                                       std::to_string(4 + strlen(sc.name)) + " " + sc.name + "\n"),
              std::string::npos)
        << sc.name;
  }
  EXPECT_EQ(c.messages, failures);
  EXPECT_EQ(updater.download_failures, 6);
  EXPECT_EQ(updater.files_updated, 1);
  EXPECT_EQ(read_file(dest + "/good.bin"), content("good.bin", 100));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 7);
  // Each body was asked for once, with no retry.
  EXPECT_EQ(requested().size(), 7u);
}

// Without a single good file nothing changes at all: the manifest file is not even rewritten.
TEST_F(updater_run_test, failed_downloads_alone_leave_image_manifest_and_folder_as_they_were) {
  serve("client", 500);
  write_file(dest + "/client", "old image");
  write_file(manifest, std::string("# before\n") + old_hash + " 9 client\n");
  start_server({"/downloads/client=nolength:200"});
  norq_updater updater;
  prepare(&updater);
  remote_list remote({{"client", new_hash, 500}});
  remote.select(&updater);
  ASSERT_EQ(updater.download_files("127.0.0.1", "/downloads", &remote.selected), 0);
  EXPECT_EQ(read_file(dest + "/client"), "old image");
  EXPECT_EQ(read_file(manifest), std::string("# before\n") + old_hash + " 9 client\n");
  EXPECT_FALSE(fs::exists(temp));
}

// A replacement of another size: listed beside the old entry on disk for the swap, the
// saved manifest ends with the new entry alone.
TEST_F(updater_run_test, a_replacement_of_another_size_ends_with_the_new_entry_alone) {
  serve("client", 300);
  write_file(dest + "/client", "old image");
  write_file(manifest, std::string("#\n") + old_hash + " 9 client\n");
  start_server();
  norq_updater updater;
  prepare(&updater);
  remote_list remote({{"client", new_hash, 300}});
  remote.select(&updater);
  ASSERT_EQ(updater.download_files("127.0.0.1", "/downloads", &remote.selected), 0);
  EXPECT_EQ(read_file(dest + "/client"), content("client", 300));
  std::string saved = read_file(manifest);
  EXPECT_NE(saved.find(std::string(new_hash) + "        300 client\n"), std::string::npos);
  EXPECT_EQ(saved.find(old_hash), std::string::npos);
  EXPECT_EQ(saved.find("client"), saved.rfind("client"));
}

// ---------------------------------------------------------------------------
// The library's own complete run

class update_run_test : public updater_run_test {
protected:
  // The remote list, gzip-compressed, at /downloads/list.txt.gz.
  void serve_list(const std::vector<remote_file>& files) {
    std::string text = "# remote list\n\n";
    for (const remote_file& f : files) text += f.hash + " " + std::to_string(f.size) + " " + f.name + "\n";
    serve_list_text(text);
  }
  // A list of these exact lines.
  void serve_list_text(const std::string& text) {
    gzFile out = gzopen((served + "/downloads/list.txt.gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
  }
};

TEST_F(update_run_test, fetches_the_list_skips_excluded_and_current_names_and_downloads_the_rest) {
  const std::string h = new_hash;
  serve("new.bin", 1234);
  serve("same.bin", 10);
  serve("excluded.bin", 99);
  serve_list({{"new.bin", h, 1234}, {"same.bin", old_hash, 10}, {"excluded.bin", h, 99}});
  write_file(dest + "/same.bin", content("same.bin", 10));
  write_file(manifest, std::string("#\n") + old_hash + " 10 same.bin\n");
  write_file(dir + "/exclude.txt", "# never touched\nexcluded.bin\n");
  start_server();

  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  ASSERT_EQ(updater.load_exclude_manifest((dir + "/exclude.txt").c_str()), 1);
  EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "list.txt.gz"), 0);

  EXPECT_EQ(requested(), (std::vector<std::string>{"/downloads/list.txt.gz", "/downloads/new.bin"}));
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Skipping file 'excluded.bin'.", "One file to update."}));
  EXPECT_EQ(updater.records_retrieved, 3);
  EXPECT_EQ(updater.files_skipped, 1);
  EXPECT_EQ(updater.files_to_update, 1);
  EXPECT_EQ(updater.files_updated, 1);
  EXPECT_EQ(read_file(dest + "/new.bin"), content("new.bin", 1234));
  EXPECT_FALSE(fs::exists(dest + "/excluded.bin"));
  EXPECT_NE(read_file(manifest).find(h + "       1234 new.bin\n"), std::string::npos);
  // The list's own download is reported through the per-file callback first.
  int list_size = static_cast<int>(fs::file_size(served + "/downloads/list.txt.gz"));
  ASSERT_GE(c.file_progress.size(), 2u);
  EXPECT_EQ(c.file_progress[0], std::make_pair(0, list_size));
  EXPECT_EQ(c.file_progress[1], std::make_pair(list_size, list_size));
}

TEST_F(update_run_test, every_name_excluded_downloads_nothing) {
  serve_list({{"x.bin", new_hash, 5}, {"y.bin", new_hash, 6}});
  write_file(dir + "/exclude.txt", "x.bin\ny.bin\n");
  start_server();
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  updater.verbose = 1;
  prepare(&updater);
  updater.load_exclude_manifest((dir + "/exclude.txt").c_str());
  c.messages.clear();
  EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "list.txt.gz"), 0);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Retrieved 2 records from remote server.",
                                                  "Skipping file 'x.bin'.", "Skipping file 'y.bin'.",
                                                  "Everything appears to be up to date already."}));
  EXPECT_EQ(updater.files_skipped, 2);
  EXPECT_EQ(updater.files_to_update, 0);
  EXPECT_EQ(requested(), (std::vector<std::string>{"/downloads/list.txt.gz"}));
  EXPECT_FALSE(fs::exists(manifest));
}

TEST_F(update_run_test, several_files_are_counted_and_a_missing_list_stops_the_run) {
  serve("p.bin", 3);
  serve("q.bin", 4);
  serve_list({{"p.bin", new_hash, 3}, {"q.bin", new_hash, 4}});
  start_server();
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "list.txt.gz"), 0);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"2 files to update."}));
  EXPECT_EQ(updater.files_updated, 2);

  c.messages.clear();
  EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "missing.txt.gz"), 4);
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Error fetching update file 'missing.txt.gz' from remote server, aborting update."}));
}

// A manifest whose record of the listed file is followed by a damaged line: the load
// counts, and the file is written again without the line before the list is fetched. With
// the file in place the run fetches only the list; with the file gone its record vouches
// for nothing, and the file is fetched again.
TEST_F(update_run_test, a_damaged_manifest_line_costs_that_line_alone) {
  serve("client", 40);
  serve_list({{"client", new_hash, 40}});
  start_server();
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "file in place" : "file gone");
    fs::remove(requests);
    fs::remove(dest + "/client");
    if (in_place) write_file(dest + "/client", content("client", 40));
    write_file(manifest, std::string("# m\n") + new_hash + "         40 client\nnot a manifest line\n");
    norq_updater updater;
    updater_collector c;
    c.attach(&updater);
    ASSERT_TRUE(updater.set_destination_path(dest.c_str()));
    ASSERT_TRUE(updater.set_temporary_file(temp.c_str()));
    EXPECT_EQ(updater.load_manifest(manifest.c_str()), 1);
    EXPECT_EQ(read_file(manifest).find("not a manifest line"), std::string::npos);
    EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "list.txt.gz"), 0);
    std::vector<std::string> wanted = {"/downloads/list.txt.gz"};
    if (!in_place) wanted.push_back("/downloads/client");
    EXPECT_EQ(requested(), wanted);
    EXPECT_EQ(updater.files_updated, in_place ? 0 : 1);
    EXPECT_EQ(read_file(dest + "/client"), content("client", 40));
    norq_file_manifest saved;
    EXPECT_EQ(saved.load_file(manifest.c_str()), 1);
    EXPECT_EQ(saved.damaged_lines, 0);
  }
}

// A list that names the run's own files, and records that the manifest could not hold:
// each is refused once, nothing of it is fetched, written or recorded, and the valid
// record of the list still arrives.
TEST_F(update_run_test, own_files_and_records_the_manifest_cannot_hold_are_refused) {
  // The launcher's layout: manifest, temporary file and lock file in the images folder.
  manifest = dest + "/update_manifest.lst";
  temp = dest + "/download.tmp";
  const std::string lock = dest + "/lock.tmp";
  write_file(lock, "");
  write_file(dest + "/client", "old image");
  write_file(manifest, std::string("# before\n") + old_hash + "          9 client\n");
  const std::string manifest_before = read_file(manifest);
  std::string long_name = "deep";  // a path of 1100 characters, in folders of 99
  while (long_name.size() < 1100) long_name += "/" + std::string(99, 'n');
  for (const char* n : {"update_manifest.lst", "download.tmp", "lock.tmp", "negative", "client", "crlf",
                        "update_manifest.lst.AbC123", "unfinished"})
    serve(n, 40);
  serve(long_name, 40);
  const std::string h = new_hash;
  std::string text = "# remote list\n";
  text += h + " 40 lock.tmp\n" + h + " 40 update_manifest.lst\n" + h + " 40 download.tmp\n";
  text += h + " -40 negative\n" + h + " 40 " + long_name + "\n" + h + " 40 crlf\r\n";
  text += h + " 40 update_manifest.lst.AbC123\n" + norq_unknown_build_hash + " 40 unfinished\n";
  text += h + " 40 client\n";
  serve_list_text(text);
  struct stat lock_before;
  ASSERT_EQ(stat(lock.c_str(), &lock_before), 0);
  start_server();

  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  updater.set_lock_file(lock.c_str());
  EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "list.txt.gz"), 0);

  const std::string own = "' - name of one of the updater's own files.";
  const std::string cannot_hold = "' - the manifest cannot hold its record.";
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Skipping file 'lock.tmp" + own, "Skipping file 'update_manifest.lst" + own,
                            "Skipping file 'download.tmp" + own, "Skipping file 'negative" + cannot_hold,
                            "Skipping file '" + long_name + cannot_hold, "Skipping file 'crlf\r" + cannot_hold,
                            "Skipping file 'update_manifest.lst.AbC123" + own,
                            "Skipping file 'unfinished' - its hash is the updater's mark of an unfinished replacement.",
                            "One file to update."}));
  EXPECT_EQ(requested(), (std::vector<std::string>{"/downloads/list.txt.gz", "/downloads/client"}));
  EXPECT_EQ(updater.other_failures, 8);
  EXPECT_EQ(updater.files_updated, 1);
  struct stat lock_after;
  ASSERT_EQ(stat(lock.c_str(), &lock_after), 0);
  EXPECT_EQ(lock_after.st_ino, lock_before.st_ino);
  EXPECT_EQ(read_file(lock), "");
  EXPECT_EQ(read_file(dest + "/client"), content("client", 40));
  std::string saved = read_file(manifest);
  EXPECT_NE(saved.find(h + "         40 client\n"), std::string::npos);
  for (const char* n : {"lock.tmp", "update_manifest.lst", "download.tmp", "negative", "crlf", "unfinished"})
    EXPECT_EQ(saved.find(std::string(" ") + n), std::string::npos) << n;
  EXPECT_FALSE(fs::exists(dest + "/update_manifest.lst.AbC123"));
  EXPECT_FALSE(fs::exists(dest + "/unfinished"));
  EXPECT_FALSE(fs::exists(dest + "/negative"));
  EXPECT_FALSE(fs::exists(dest + "/crlf\r"));
  EXPECT_FALSE(fs::exists(dest + "/deep"));
  EXPECT_NE(saved, manifest_before);
}

// A list written with CR LF line ends names every file with a carriage return at its end:
// nothing of it is taken, and the old image and manifest stay as they were.
TEST_F(update_run_test, a_list_with_cr_lf_line_ends_changes_nothing) {
  write_file(dest + "/client", "old image");
  write_file(manifest, std::string("# before\n") + old_hash + "          9 client\n");
  const std::string manifest_before = read_file(manifest);
  serve("client", 40);
  std::string text = std::string("# list\r\n") + new_hash + " 40 client\r\n";
  serve_list_text(text);
  start_server();
  norq_updater updater;
  updater_collector c;
  c.attach(&updater);
  prepare(&updater);
  EXPECT_EQ(updater.update("127.0.0.1", "/downloads", "list.txt.gz"), 0);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Skipping file 'client\r' - the manifest cannot hold its record."}));
  EXPECT_EQ(requested(), (std::vector<std::string>{"/downloads/list.txt.gz"}));
  EXPECT_EQ(read_file(dest + "/client"), "old image");
  EXPECT_EQ(read_file(manifest), manifest_before);
}

}  // namespace
