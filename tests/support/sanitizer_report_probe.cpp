// A program that gives its build's sanitizer something to report, for the check of the
// test guard: "leak" drops a block of memory, "race" has two threads write one variable with
// no lock between them. It ends with code 0 when the sanitizer lets it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// volatile: the compiler would drop stores to a variable that nothing reads.
static volatile int shared_value;
static void* volatile dropped;

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "leak") == 0) {
    dropped = malloc(64);
    dropped = nullptr;
  } else if (argc == 2 && strcmp(argv[1], "race") == 0) {
    std::thread other([] { shared_value = 1; });
    shared_value = 2;
    other.join();
  } else {
    fprintf(stderr, "usage: sanitizer_report_probe leak|race\n");
    return 2;
  }
  printf("done\n");
  return 0;
}
