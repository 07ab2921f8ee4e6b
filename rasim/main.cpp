// orv-rasim: a local RA service for development, demos and end-to-end tests of the tool.
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return orv::rasim::RunCommandLine(args, std::cin, std::cout, std::cerr);
}
