// moxlar-scale: the converter's own external converter for -q and -r when
// MOXLAR= names none. Reads the HSI file the converter wrote; with sizes it
// scales the picture with the Mitchell-Netravali cubic filter (widened over
// the source area each output pixel covers) and re-quantizes it to at most
// 256 colours with Floyd-Steinberg dithering; without sizes it keeps the
// picture as it
// is; either way it writes a GIF the GIF decoder program accepts.
//
// Exit codes: formats/exit_codes.h (scaler_exit).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "madegif/gif_output.h"
#include "host/files.h"
#include "host/printable.h"
#include "host/safe_output.h"
#include "madegif/output_file.h"
#include "madegif/quantize.h"
#include "children/scaler/command_line.h"
#include "children/scaler/full_picture.h"
#include "formats/raw_picture.h"
#include "formats/hsi_file.h"
#include "children/scaler/hsi_reader.h"
#include "children/scaler/resample.h"
#include "formats/exit_codes.h"

namespace {

using enum scaler_exit::Code;

// `message` may hold a host name.
int complain(int code, const std::string& message) {
    std::fprintf(stderr, "moxlar-scale: %s\n", host::printable(message).c_str());
    return code;
}

// Reads a file's head of `head_size` bytes, then as much more as
// `needed(head)` says, never more: the file may be longer than its header
// tells (further image records) or anything at all.
template <class Needed>
bool read_bounded(const std::string& name, std::size_t head_size, Needed needed, std::vector<uint8_t>& bytes) {
    const host::UniqueFd input = host::open_regular_input(name);
    if (!input) return false;
    const int fd = input.get();
    bytes.resize(head_size);
    std::size_t have = 0, wanted = head_size;
    bool ok = true, head_read = false;
    while (have < wanted) {
        ssize_t n = ::read(fd, bytes.data() + have, wanted - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        if (have == head_size && !head_read) {
            head_read = true;
            wanted = std::max(head_size, needed(std::span<const uint8_t>(bytes)));
            bytes.resize(wanted);
        }
    }
    bytes.resize(have);
    return ok;
}

std::size_t hsi_bytes_wanted(std::span<const uint8_t> head) {
    return std::min(scaler::hsi_bytes_needed(head), hsi::pixels + scaler::max_pixels);
}

// The picture to scale: the full picture behind the HSI file when the
// converter's raw picture file beside it shows the HSI file is its reduction.
scaler::PalettePicture picture_to_scale(scaler::PalettePicture hsi_picture) {
    std::vector<uint8_t> raw;
    if (!read_bounded(scaler::raw_picture_file, raw_picture::header_block_size, scaler::raw_bytes_needed, raw))
        return hsi_picture;
    std::optional<scaler::PalettePicture> full = scaler::full_picture_behind(hsi_picture, raw);
    return full ? std::move(*full) : std::move(hsi_picture);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    std::optional<scaler::CommandLine> line = scaler::parse_command_line(words);
    if (!line)
        return complain(bad_command_line,
                        "usage: moxlar-scale [-X<letter> WIDTH -Y<letter> HEIGHT] HSI-FILE -g -o OUTPUT.GIF");

    std::vector<uint8_t> bytes;
    if (!read_bounded(line->input, hsi::pixels, hsi_bytes_wanted, bytes))
        return complain(input_unreadable, line->input + ": " + std::strerror(errno));
    scaler::HsiResult hsi_file = scaler::read_hsi(bytes);
    if (hsi_file.error != scaler::HsiError::none)
        return complain(input_unusable, line->input + ": " + scaler::hsi_error_text(hsi_file.error));
    scaler::PalettePicture& picture = hsi_file.picture;

    // The output: beside its target, never over a link or the input.
    host::install_unfinished_cleanup();
    struct stat input {};
    ::stat(line->input.c_str(), &input);
    madegif::OutputFile output;
    if (output.open(line->output, input.st_dev, input.st_ino) != madegif::OutputFile::Opened::ok)
        return complain(output_failed, line->output + ": cannot be written (a link, a folder, the input, or no room)");

    std::string failure;
    if (!line->resize) {
        // Resizing only: the picture as the converter reduced it, colours unchanged.
        failure = madegif::write_gif({picture.width, picture.height, picture.palette, 0, picture.pixels}, output);
    } else {
        scaler::RgbaPicture scaled =
            scaler::resample(picture_to_scale(std::move(picture)), line->width, line->height, scaler::Filter::mitchell);
        std::optional<madegif::QuantizedPicture> quantized =
            madegif::quantize(scaled, scaler::effort_of_letter(line->letter));
        if (!quantized) return complain(quantizing_failed, "the picture could not be quantized");
        // All 256 entries, used or not.
        failure =
            madegif::write_gif({quantized->width, quantized->height, quantized->palette, 0, quantized->pixels}, output);
    }
    if (!failure.empty()) return complain(output_failed, line->output + ": " + failure);
    return done;
}
