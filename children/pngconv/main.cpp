// The PNG converter program: run by the converter as a child process with
// the PNG's name and the GIF's name. It writes the GIF beside its target
// and renames it over the target only when complete. Messages go to the
// error stream; the exit code says how it ended (png_to_gif.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/files.h"
#include "host/printable.h"
#include "host/safe_output.h"
#include "madegif/output_file.h"
#include "children/pngconv/png_to_gif.h"

namespace {

using namespace pngconv;

constexpr char program_name[] = "moxlar-pngconv";

constexpr char usage_text[] =
    "moxlar-pngconv: the PNG converter program of MOXLAR\n"
    "Converts a .PNG image file to a .GIF file\n"
    "Usage: moxlar-pngconv INFILE.PNG OUTFILE.GIF\n"
    "\n"
    "A palette PNG keeps its palette; a picture of at most 256 colours keeps\n"
    "its colours; any other is reduced to 256 colours with dithering.\n"
    "Transparent pixels take the PNG's background colour (bKGD), else black.\n"
    "The GIF is written beside OUTFILE.GIF and takes its place when complete.\n"
    "\n"
    "Exit codes: 0 written, 1 usage, 2 input unreadable, 3 not a usable PNG,\n"
    "4 picture too large, 5 GIF not written, 6 out of memory.\n";

int complain(ExitCode code, const std::string& name, const std::string& message) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, host::printable(name).c_str(), message.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    host::install_unfinished_cleanup();
    if (argc != 3) {
        std::fputs(usage_text, stderr);
        return bad_command_line;
    }
    const std::string input = argv[1], output = argv[2];

    struct stat facts {};
    const host::UniqueFile png = host::open_source_stream(input, facts);
    if (!png) return complain(input_unreadable, input, std::string("cannot be opened: ") + std::strerror(errno));

    madegif::OutputFile gif;
    switch (gif.open(output, facts.st_dev, facts.st_ino)) {
    case madegif::OutputFile::Opened::ok: break;
    case madegif::OutputFile::Opened::refused:
        return complain(output_failed, output, "cannot be written (a link, a folder, no right or no room)");
    case madegif::OutputFile::Opened::is_input: return complain(output_failed, output, "is the input file");
    }

    const Conversion conversion = convert_png({png.get(), {}}, gif, default_limits());
    if (conversion.code != converted) return complain(conversion.code, input, conversion.message);
    if (!gif.commit()) return complain(output_failed, output, "could not take its name");
    return converted;
}
