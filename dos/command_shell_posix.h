// The command shell stand-in on a POSIX host: lists folders with the
// layer's name resolution and starts the converter's own program file once
// per file, from the current folder (never through a shell).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace dos::command_shell {

// The layer's mapping of a DOS name to the host path of an existing file
// or folder; empty when it names nothing.
using HostPathOf = std::function<std::optional<std::string>(std::string_view dos_name)>;

// Starts `program` with these argument words in the current folder, without
// a shell, and waits. Its exit code (128 + signal when a signal ended it);
// an error when it cannot be started.
Answer<uint8_t> run_program(const std::string& program, const std::vector<std::string>& words);

// Runs the FOR line of `tail` with `converter` (the converter's own program
// file). Every word that names an existing file or folder reaches the
// converter as its host path; a matched file as its own host path, taken
// from the folder listing, never as a mask, and never as options ("./-k"
// for a file named -k). The result is the shell's code (the highest of the
// runs; see run_for_line).
Answer<uint8_t> run_on_host(const CommandTail& tail, const std::string& converter, const HostPathOf& host_path_of);

// The converter once per file, in the order given: the option words, the
// file (as a name, "./-k" for -k), the output words. For a mask the host's
// shell has already expanded into several files. Returns the highest exit
// code of the runs (0 for none).
uint8_t run_converter_for_each(const std::string& converter, std::span<const std::string> files,
                               std::span<const std::string> options, std::span<const std::string> outputs);

}  // namespace dos::command_shell
