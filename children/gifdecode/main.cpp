// The GIF decoder program: run by the converter as a child process with the
// GIF's name as its one argument. It writes the raw picture file
// "MXLR-RAW.$$$" in the current directory and ends with the decode result as
// its exit code (0 and 15 mean success to the converter).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/files.h"
#include "children/gifdecode/file_io.h"
#include "children/gifdecode/gif_decoder.h"
#include "formats/grouped_number.h"
#include "formats/raw_picture.h"

namespace {

constexpr char usage_text[] = "\r\nUsage: moxlar-gifdecode filename [no extension] creates filename.$$$\r\n";
constexpr char no_raw_file_text[] = "Cannot open temporary file - Disk full?\r\n";
constexpr formats::GroupedNumber most_pixels = formats::grouped_number(raw_picture::max_screen_pixels);

void print(const char* text) { host::write_all(STDOUT_FILENO, text); }

// Opens the GIF for reading: a regular file only (a directory cannot be
// opened, as on DOS), through a link as the user named it.
int open_source(const char* name) { return host::open_regular_input(name, host::Links::follow).release(); }

}  // namespace

int main(int argc, char** argv) {
    using gifdecode::DecodeEnd;

    const int gif_fd = argc > 1 ? open_source(argv[1]) : -1;
    if (gif_fd < 0) {
        print(usage_text);
        return gifdecode::exit_code(DecodeEnd::cannot_open_source);
    }
    const int raw_fd = host::create_file(raw_picture::file_name, 0600, host::IfExists::truncate).release();
    if (raw_fd < 0) {
        print(no_raw_file_text);
        return gifdecode::exit_code(DecodeEnd::cannot_create_raw_file);
    }

    gifdecode::FileSource source(gif_fd);
    gifdecode::FileSink sink(raw_fd);
    DecodeEnd result = gifdecode::decode_gif(source, sink);
    ::close(gif_fd);
    // A raw picture file that did not reach the disk in full is no success.
    const bool converted = result == DecodeEnd::converted || result == DecodeEnd::converted_with_more_data;
    if (::close(raw_fd) != 0 && converted) result = DecodeEnd::raw_file_write_failed;
    if (result == DecodeEnd::raw_file_write_failed) print(no_raw_file_text);
    if (result == DecodeEnd::screen_too_large) {
        print("Screen of more than ");
        print(most_pixels.text);
        print(" pixels: too large to convert\r\n");
    }
    return gifdecode::exit_code(result);
}
