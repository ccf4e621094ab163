// Word, list, number, glob and UTF-8 handling over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "velk.h"
#include "velk_log.h"
#include "velk_utf8.h"
#include "velk_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer runs once per process and sends the library's debug log to /dev/null
  // before any call below can write to it.
  static bool quiet = (velk_client_set_debug_logfile_name("/dev/null"), true);
  (void)quiet;
  // Two NUL-terminated texts: the input split at its first NUL byte.
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\0');
  std::string a = all.substr(0, cut);
  // With no NUL byte b stays empty; for the bytes "ab\0cd\0ef", a is "ab", b is "cd\0ef", and the
  // next line trims b to "cd".
  std::string b = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  b = b.substr(0, b.find('\0'));

  words_equal(a.c_str(), b.c_str());
  word_in_list(a.c_str(), b.c_str());
  list_has_all_word_prefixes(a.c_str(), b.c_str());
  keywords_match_all_words(a.c_str(), b.c_str());
  word_abbrev_in_list(a.c_str(), b.c_str(), 2);
  int value;
  parse_int_arg(a.c_str(), &value);
  // Walks a word by word until next_arg gives null; the empty body means only the traversal itself
  // is exercised.
  for (const char* p = a.c_str(); p != nullptr; p = next_arg(p)) {
  }
  last_arg(a.c_str());
  if (a.size() < 64 && b.size() < 64) glob_match(a.c_str(), b.c_str());

  auto* out = new velk_fixed_string;
  utf8_to_ascii_append(a.c_str(), out);
  // Seven bytes, so the conversion of b is held to a small output size.
  char small[7];
  utf8_to_ascii_buffer(b.c_str(), small, sizeof(small));
  delete out;

  // Sixteen bytes, so a longer text a exercises safe_strcpy's size limit.
  char copy[16];
  safe_strcpy(copy, a.c_str(), sizeof(copy));
  return 0;
}
