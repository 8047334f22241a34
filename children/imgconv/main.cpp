// The picture converter program: run by the converter as a child process
// with the picture's name and the GIF's name. The format is known by the
// file's content, never by its name. It writes the GIF beside its target
// and renames it over the target only when complete. Messages go to the
// error stream; the exit code says how it ended (image_to_gif.h).
#include "children/imgconv/image_to_gif.h"
#include "madegif/converter_program.h"

namespace {

using namespace imgconv;

constexpr char usage_text[] =
    "moxlar-imgconv: the picture converter program of MOXLAR\n"
    "Converts a WebP, HEIC, AVIF, TIFF or BMP image file to a .GIF file\n"
    "Usage: moxlar-imgconv INFILE OUTFILE.GIF\n"
    "\n"
    "The format is known by the file's content, whatever its name. A palette\n"
    "TIFF or BMP keeps its palette; a picture of at most 256 colours keeps its\n"
    "colours; any other is reduced to 256 colours with dithering. Transparent\n"
    "pixels take an animation's background colour, else black. Of an\n"
    "animation the first frame is taken, of a TIFF the first page; a picture\n"
    "is turned upright as its orientation says.\n"
    "The GIF is written beside OUTFILE.GIF and takes its place when complete.\n"
    "\n"
    "Exit codes: 0 written, 1 usage, 2 input unreadable, 3 damaged or\n"
    "truncated, 4 picture too large, 5 GIF not written, 6 out of memory,\n"
    "7 not a format or a kind of one that can be read.\n";

constexpr madegif::ConverterProgram program{"moxlar-imgconv", usage_text, bad_command_line, input_unreadable,
                                            output_failed};

}  // namespace

int main(int argc, char** argv) {
    return madegif::run_converter_program(argc, argv, program, [](std::FILE* picture, madegif::ByteSink& gif) {
        const Conversion conversion = convert_image({picture, {}}, gif, default_limits());
        return madegif::ConversionEnd{conversion.code, conversion.message};
    });
}
