// The JPEG converter program: run by the converter as a child process with
// the JPEG's name and the GIF's name. Messages and the progress display go
// to the error stream. Exit code 0: GIF written; 2: written, but the JPEG
// library warned about corrupt data; 1: any error (usage text, files that
// cannot be opened, the library's and the program's errors, a signal).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "children/jpegconv/colour_map.h"
#include "children/jpegconv/command_line.h"
#include "children/jpegconv/jpeg_to_gif.h"
#include "host/files.h"
#include "host/printable.h"
#include "host/safe_output.h"
#include "madegif/output_file.h"

namespace {

using namespace jpegconv;
using madegif::OutputFile;

constexpr int failure = 1;

class ErrorStream final : public Console {
public:
    void line(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    void progress(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

int cannot_open(const std::string& name) {
    std::fprintf(stderr, "Can't open %s\n", host::printable(name).c_str());
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    host::install_unfinished_cleanup();
    const CommandLine line = parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (line.usage_error) {
        std::fputs(usage_text().c_str(), stderr);
        return failure;
    }
    ErrorStream console;
    if (line.trace_level > 0)
        for (const std::string& banner : library_banner()) console.line(banner);

    struct stat facts {};
    const host::UniqueFile jpeg = host::open_source_stream(line.input, facts);
    if (!jpeg) return cannot_open(line.input);

    OutputFile gif;
    switch (gif.open(line.output, facts.st_dev, facts.st_ino)) {
    case OutputFile::Opened::ok: break;
    case OutputFile::Opened::refused: return cannot_open(line.output);
    case OutputFile::Opened::is_input:
        std::fprintf(stderr, message_text(Message::output_is_input), host::printable(line.output).c_str());
        std::fputc('\n', stderr);
        return failure;
    }

    Conversion conversion;
    conversion.options = line.options;
    conversion.trace_level = line.trace_level;
    // The display redraws one line with CR: only a terminal shows it as
    // meant, so a file or a pipe (a log) gets the messages alone.
    conversion.progress_display = line.trace_level == 0 && ::isatty(STDERR_FILENO) == 1;
    if (!line.map_file.empty()) {
        switch (load_colour_map(line.map_file, conversion.map_colours)) {
        case MapLoad::loaded: break;
        case MapLoad::cannot_open:
            std::fprintf(stderr, "%s: can't open %s\n", program_name, host::printable(line.map_file).c_str());
            return failure;
        case MapLoad::invalid: console.line(message_text(Message::bad_colour_map_file)); return failure;
        }
    }

    Outcome outcome = Outcome::failed;
    try {
        outcome = convert_jpeg(conversion, {jpeg.get(), {}, static_cast<uint64_t>(facts.st_size)}, gif, console);
    } catch (const std::bad_alloc&) {
        console.line("Insufficient memory");
    }
    if (outcome != Outcome::failed && !gif.commit()) {
        std::fprintf(stderr, "Can't write %s\n", host::printable(line.output).c_str());
        outcome = Outcome::failed;
    }
    return exit_code(outcome);
}
