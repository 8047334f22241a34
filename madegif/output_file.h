// The GIF file a child program makes: written to "NAME.XXXXXX" beside the
// target and renamed over it only when complete and on the disk, so that a
// failed or interrupted conversion leaves whatever file the target was. The
// interrupt, termination and hang-up signals remove the unfinished file and
// end the program with exit code 1.
#pragma once

#include <sys/types.h>

#include <string>

#include "madegif/byte_sink.h"

namespace madegif {

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the program's life.
void install_signal_cleanup();

class OutputFile final : public ByteSink {
public:
    enum class Opened : uint8_t {
        ok,
        refused,   // cannot be made: no folder, no room, no right, or the
                   // target is a symbolic link or no regular file
        is_input,  // the target is the input file itself
    };

    OutputFile() = default;
    ~OutputFile();  // an uncommitted file is removed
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
    void discard();

    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    bool made_ = false;
};

}  // namespace madegif
