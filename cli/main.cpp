/*
 * Runs cli::Main with the arguments, the standard streams and whether stderr is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return cli::Main(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
