/*
 * Runs a converter child program from start to end. It checks the command line, opens the source,
 * and opens the temporary GIF after making sure the target is not the input. It then hands both to
 * the conversion and renames the GIF into place only when the conversion reports code 0. Any
 * failure prints one line naming the file concerned and returns the program's own exit code.
 */
#include "madegif/converter_program.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"
#include "host/printable.h"
#include "host/safe_output.h"
#include "madegif/output_file.h"

namespace madegif {

namespace {

int complain(const ConverterProgram& program, uint8_t code, const std::string& name, const std::string& message) {
    std::fprintf(stderr, "%s: %s: %s\n", program.name, host::printable(name).c_str(), message.c_str());
    return code;
}

}  // namespace

int run_converter_program(int argc, char** argv, const ConverterProgram& program, const Convert& convert) {
    host::install_unfinished_cleanup();
    if (argc != 3) {
        std::fputs(program.usage, stderr);
        return program.bad_command_line;
    }
    const std::string input = argv[1], output = argv[2];

    // The device and inode that open_source_stream leaves in `facts` let gif.open refuse a target
    // that is the input file itself.
    struct stat facts {};
    const host::UniqueFile source = host::open_source_stream(input, facts);
    if (!source)
        return complain(program, program.input_unreadable, input,
                        std::string("cannot be opened: ") + std::strerror(errno));

    OutputFile gif;
    switch (gif.open(output, facts.st_dev, facts.st_ino)) {
    case OutputFile::Opened::ok: break;
    case OutputFile::Opened::refused:
        return complain(program, program.output_failed, output,
                        "cannot be written (a link, a folder, no right or no room)");
    case OutputFile::Opened::is_input: return complain(program, program.output_failed, output, "is the input file");
    }

    const ConversionEnd end = convert(source.get(), gif);
    // After a failed conversion the GIF is never committed, so the OutputFile removes it when it
    // ends and the target stays as it was.
    if (end.code != 0) return complain(program, end.code, input, end.message);
    if (!gif.commit()) return complain(program, program.output_failed, output, "could not take its name");
    return 0;
}

}  // namespace madegif
