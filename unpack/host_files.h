// The tool's files on the host: the input read whole (a regular file,
// opened without blocking), and outputs written safely: each to a new file
// beside its target, renamed over the target only when complete, never
// through a symbolic link and never over the input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/safe_output.h"

namespace unpack_tool {

struct InputFile {
    std::vector<uint8_t> bytes;
    dev_t device = 0;
    ino_t inode = 0;
};

// Reads at most `limit` + 1 bytes (so a caller can tell a file over the
// limit). Returns an error message, empty on success.
std::string read_input(const std::string& path, std::size_t limit, InputFile& input);

// Why `target` may not be written: a symbolic link, not a regular file, the
// input itself, or an existing file when `replace` is false. Empty when it
// may.
std::string refuse_target(const std::string& target, const InputFile& input, bool replace);

// An output written to its temporary file beside the target
// (host/safe_output.h), waiting to be renamed.
struct StagedOutput {
    host::SafeOutput output;
};

// Writes the bytes to a new file beside the target. Returns an error
// message, empty on success (then `staged` names the temporary file).
std::string stage_output(const std::string& target, std::span<const uint8_t> bytes, StagedOutput& staged);

// Renames the temporary file over the target after checking the target
// once more (as refuse_target). Returns an error message, empty on success;
// on failure the temporary file is removed.
std::string commit_output(StagedOutput& staged, const InputFile& input, bool replace);

// Removes a staged temporary file.
void discard_output(StagedOutput& staged);

}  // namespace unpack_tool
