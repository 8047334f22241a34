#include "tests/machine/assemble.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace test_machine {

std::vector<uint8_t> assemble(std::string_view source) {
  char dir_template[] = "/tmp/moxlar-asm-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) throw std::runtime_error("cannot make a temporary folder for NASM");
  const std::string input = std::string(dir) + "/program.asm";
  const std::string output = std::string(dir) + "/program.bin";
  const std::string listing = std::string(dir) + "/errors.txt";
  std::ofstream(input) << source << '\n';
  const std::string command = std::string(MOXLAR_NASM) + " -f bin -o " + output + " " + input +
                              " 2> " + listing;
  const int status = std::system(command.c_str());
  std::ifstream errors(listing);
  std::string messages((std::istreambuf_iterator<char>(errors)), {});
  std::ifstream binary(output, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(binary)), {});
  std::remove(input.c_str());
  std::remove(output.c_str());
  std::remove(listing.c_str());
  rmdir(dir);
  if (status != 0) throw std::runtime_error("NASM failed: " + messages);
  return bytes;
}

}  // namespace test_machine
