// The GIF file a child program makes: a safe host output (host/safe_output.h,
// ".NAME.XXXXXX" beside the target, renamed over it only when complete and
// on the disk), with the GIF's own refusals: a symbolic link, a folder or
// the input file as target. The program calls
// host::install_unfinished_cleanup, so that a signal removes the unfinished
// file and ends the program by that signal.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/safe_output.h"
#include "madegif/byte_sink.h"

namespace madegif {

class OutputFile final : public ByteSink {
public:
    enum class Opened : uint8_t {
        ok,
        refused,   // cannot be made: no folder, no room, no right, or the
                   // target is a symbolic link or no regular file
        is_input,  // the target is the input file itself
    };

    OutputFile() = default;
    // An uncommitted file is removed when the OutputFile ends.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file beside `target`; `input_device` and
    // `input_inode` name the input file, which the target must not be.
    Opened open(const std::string& target, dev_t input_device, ino_t input_inode);

    bool write(const uint8_t* bytes, std::size_t count) override;
    // Puts the data on the disk and closes the file; false when they did
    // not all reach it.
    bool finish() override;
    // Renames the finished file over the target; false when that fails
    // (the temporary file is removed then).
    bool commit();

private:
    host::SafeOutput output_;
};

}  // namespace madegif
