// Writes orveth-cli's man page (roff) to the file named by its one argument;
// the build runs it so the installed page matches --help.
#include <cstdio>
#include <fstream>

#include "frontends/cli/manual.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << orveth::cli::manual_roff();
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
