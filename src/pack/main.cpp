// wadpack: builds, lists and unpacks the containers the player reads.
#include <iostream>
#include <string>
#include <vector>

#include "pack/wadpack.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return pack::RunWadpack(arguments, std::cout, std::cerr);
}
