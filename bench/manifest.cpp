// Local manifest: load, find and save at 10k, 100k and 1M records, in records per second,
// and std::unordered_map finding the same names.
// Manifest files are written once into $MANIFEST_BENCH_DIR (default /tmp) and reused, so
// bench/manifest_vs_awk.sh can time other tools on the very same files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "norq_manifest.h"

namespace {

std::string bench_dir() {
  const char* dir = getenv("MANIFEST_BENCH_DIR");
  return dir != nullptr ? dir : "/tmp";
}

std::string record_name(int i) {
  char name[64];
  snprintf(name, sizeof(name), "client_files/part_%03d/file_%07d.bin", i % 1000, i);
  return name;
}

// The manifest file of n records, written on first use.
std::string manifest_file(int n) {
  std::string path = bench_dir() + "/manifest_bench_" + std::to_string(n) + ".lst";
  FILE* probe = fopen(path.c_str(), "rb");
  if (probe != nullptr) {
    fclose(probe);
    return path;
  }
  norq_file_manifest m;
  for (int i = n - 1; i >= 0; --i) {
    char hash[41];
    snprintf(hash, sizeof(hash), "%08x%08x%04x", i * 2654435761u, i ^ 0x5bd1e995u, i & 0xffff);
    std::string name = record_name(i);
    norq_file_record r;
    r.init();
    r.name = &name[0];
    r.hash = hash;
    r.size = (i * 7919) % 50000000;
    m.add_or_update(&r);  // new entries go first, so the file lists them from 0 up
  }
  m.save_file(path.c_str());
  return path;
}

void manifest_load(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string path = manifest_file(n);
  for (auto _ : state) {
    norq_file_manifest* m = new norq_file_manifest;
    int count = m->load_file(path.c_str());
    benchmark::DoNotOptimize(count);
    state.PauseTiming();
    if (count != n) state.SkipWithError("wrong record count");
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void manifest_find(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  norq_file_manifest m;
  m.load_file(manifest_file(n).c_str());
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(record_name(i));
  std::vector<norq_file_record> keys(n);
  for (int i = 0; i < n; ++i) {
    keys[i].init();
    keys[i].name = &names[i][0];
  }
  for (auto _ : state) {
    int found = 0;
    for (const norq_file_record& key : keys) found += m.find(&key) != nullptr;
    if (found != n) state.SkipWithError("record not found");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The standard map over the same names, found in the same order: the growth from 100k to
// 1M records that bench/manifest_find_growth.sh holds the manifest's find against.
void unordered_map_find(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(record_name(i));
  std::vector<norq_file_record> records(n);
  std::unordered_map<std::string, norq_file_record*> map;
  for (int i = 0; i < n; ++i) map.emplace(names[i], &records[i]);
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : names) found += map.find(name) != map.end();
    if (found != n) state.SkipWithError("record not found");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void manifest_save(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  norq_file_manifest m;
  m.load_file(manifest_file(n).c_str());
  std::string out = bench_dir() + "/manifest_bench_saved_" + std::to_string(n) + ".lst";
  for (auto _ : state) {
    if (!m.save_file(out.c_str())) state.SkipWithError("save failed");
  }
  remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(manifest_load)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(manifest_find)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(unordered_map_find)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(manifest_save)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
