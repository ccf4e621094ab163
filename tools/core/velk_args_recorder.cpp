// Test program: writes each of its arguments, argv[0] included, on a line of its own into
// the file named by the environment variable VELK_ARGS_FILE, then exits with code 0.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* out = getenv("VELK_ARGS_FILE");
  if (out == nullptr) return 2;
  FILE* f = fopen(out, "w");
  if (f == nullptr) return 3;
  for (int i = 0; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
  fclose(f);
  return 0;
}
