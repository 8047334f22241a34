// The PNG converter program: run by the converter as a child process with
// the PNG's name and the GIF's name. It writes the GIF beside its target
// and renames it over the target only when complete. Messages go to the
// error stream; the exit code says how it ended (png_to_gif.h).
#include "madegif/converter_program.h"
#include "children/pngconv/png_to_gif.h"

namespace {

using namespace pngconv;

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

constexpr madegif::ConverterProgram program{"moxlar-pngconv", usage_text, bad_command_line, input_unreadable,
                                            output_failed};

}  // namespace

int main(int argc, char** argv) {
    return madegif::run_converter_program(argc, argv, program, [](std::FILE* png, madegif::ByteSink& gif) {
        const Conversion conversion = convert_png({png, {}}, gif, default_limits());
        return madegif::ConversionEnd{conversion.code, conversion.message};
    });
}
