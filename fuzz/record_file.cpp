// Record files over arbitrary bytes: the extra-description list, the key/value list and
// the line, field and row readers, each with a buffer of exactly the size it is given
// (so a write past it is caught). The first byte chooses the readers' buffer size.
// Checks: every reader stays within its buffer and reports what it stored; the texts of a
// list come from distinct input bytes (no text is taken twice, none from a stale buffer:
// the stack below is filled with junk first); a list read from the input and written out
// again reads back unchanged.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "velk_records.h"

namespace {

// Leaves a stretch of the stack below the caller full of bytes that are no NUL.
__attribute__((noinline)) void fill_stack_below() {
  char junk[65536];
  memset(junk, 0xA5, sizeof(junk));
  asm volatile("" : : "r"(junk) : "memory");
}

size_t text_bytes(const extra_desc* list) {
  size_t n = 0;
  for (const extra_desc* d = list; d != nullptr; d = d->next)
    for (const char* t : {d->a_text, d->s_text, d->l_text})
      if (t != nullptr) n += strlen(t);
  return n;
}

std::string describe(const extra_desc* list, int* count) {
  std::string out;
  *count = 0;
  for (const extra_desc* d = list; d != nullptr; d = d->next) {
    ++*count;
    out += "[" + std::to_string(d->num0) + " " + std::to_string(d->num1) + " " + std::to_string(d->num2) + " " +
           std::to_string(d->num3);
    out += std::string(" a=") + (d->a_text ? d->a_text : "-");
    out += std::string(" s=") + (d->s_text ? d->s_text : "-");
    out += std::string(" l=") + (d->l_text ? d->l_text : "-") + "]";
  }
  return out;
}

FILE* stream_of(const std::string& bytes) {
  // fmemopen of no bytes fails on some C libraries: an empty input gets a temporary file.
  if (bytes.empty()) return tmpfile();
  return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
}

typedef int (*text_reader)(FILE*, char*, int);

void read_all(const std::string& bytes, text_reader reader, int size) {
  FILE* f = stream_of(bytes);
  if (f == nullptr) return;
  std::vector<char> buffer(static_cast<size_t>(size));
  for (int calls = 0; calls < 10000; ++calls) {
    int r = reader(f, buffer.data(), size);
    if (r == 0) break;
    FUZZ_CHECK(r >= 1 && r <= size);
    // The result counts what was stored; NUL bytes may stand inside a tag.
    FUZZ_CHECK(buffer[static_cast<size_t>(r - 1)] == '\0');
  }
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  int buffer_size = 1 + in.byte() % 40;
  std::string bytes = in.rest_bytes();

  // An extra-description list: what was read is written out and read back unchanged.
  FILE* f = stream_of(bytes);
  if (f == nullptr) return 0;
  extra_desc* list = nullptr;
  fill_stack_below();
  int count = fget_extra_list(f, &list);
  fclose(f);
  FUZZ_CHECK(text_bytes(list) <= bytes.size());
  int listed = 0;
  std::string first = describe(list, &listed);
  FUZZ_CHECK(count == listed);
  char* written = nullptr;
  size_t written_size = 0;
  FILE* out = open_memstream(&written, &written_size);
  fput_extra_list(out, list);
  fclose(out);
  std::string again_text(written, written_size);
  free(written);
  f = stream_of(again_text);
  extra_desc* again = nullptr;
  int again_count = fget_extra_list(f, &again);
  fclose(f);
  int again_listed = 0;
  FUZZ_CHECK(describe(again, &again_listed) == first);
  FUZZ_CHECK(again_count == count);
  extra_desc_free_list(&again);

  // Copying keeps every record.
  extra_desc* copy = nullptr;
  extra_desc_copy_list(&copy, list);
  int copied = 0;
  FUZZ_CHECK(describe(copy, &copied) == first);
  extra_desc_free_list(&copy);
  extra_desc_free_list(&list);

  // A key/value list.
  f = stream_of(bytes);
  fget_key_value_list(f, &list);
  for (const extra_desc* d = list; d != nullptr; d = d->next) FUZZ_CHECK(d->s_text != nullptr && d->l_text != nullptr);
  extra_desc_free_list(&list);
  fclose(f);

  // The readers one after the other over the whole input, with a small buffer.
  read_all(bytes, fget_line, buffer_size);
  read_all(bytes, fget_tag, buffer_size);
  read_all(bytes, fget_long, buffer_size);
  read_all(bytes, fget_key_line, buffer_size);
  // These two may stop without reading anything; they are called a bounded number of times.
  for (text_reader reader : {fget_semicolon_text, fget_tilde_text}) {
    f = stream_of(bytes);
    std::vector<char> buffer(static_cast<size_t>(buffer_size));
    for (int calls = 0; calls < 64 && !feof(f); ++calls) {
      int r = reader(f, buffer.data(), buffer_size);
      FUZZ_CHECK(r >= 1 && r <= buffer_size);
      FUZZ_CHECK(buffer[static_cast<size_t>(r - 1)] == '\0');
    }
    fclose(f);
  }

  // Rows of numbers: tags name the rows.
  f = stream_of(bytes);
  int values[25];
  char chars[25];
  char tag[32];
  for (int calls = 0; calls < 200 && fget_tag(f, tag, sizeof(tag)) != 0; ++calls) {
    if (tag[0] == '\0') continue;
    int r = calls % 2 ? fget_int_row(f, tag + 1, values, 25) : fget_char_row(f, tag + 1, chars, 25);
    FUZZ_CHECK(r == 0 || r == 1);
  }
  fclose(f);
  f = stream_of(bytes);
  int block[12];
  double dblock[12];
  for (int calls = 0; calls < 64 && !feof(f); ++calls) {
    int n = calls % 2 ? fget_block(f, block) : fget_dblock(f, dblock);
    FUZZ_CHECK(n >= 0 && n <= 12);
    if (n == 0 && !feof(f)) fgetc(f);  // past a character that is no number
  }
  fclose(f);
  return 0;
}
