#include "tests/machine/assemble.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "host/launch.h"

namespace test_machine {

std::vector<uint8_t> assemble(std::string_view source) {
    char dir_template[] = "/tmp/moxlar-asm-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) throw std::runtime_error("cannot make a temporary folder for NASM");
    const std::string input = std::string(dir) + "/program.asm";
    const std::string output = std::string(dir) + "/program.bin";
    std::ofstream(input) << source << '\n';
    host::Launch nasm{.words = {MOXLAR_NASM, "-f", "bin", "-o", output, input}};
    nasm.errors = host::Stream::capture();
    const host::Ended ended = host::run(nasm);
    const std::string& messages = ended.errors;
    std::ifstream binary(output, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(binary)), {});
    std::remove(input.c_str());
    std::remove(output.c_str());
    rmdir(dir);
    if (ended.status() != 0) throw std::runtime_error("NASM failed: " + messages);
    return bytes;
}

}  // namespace test_machine
