// The converter's shared state for one process: run settings from the
// options, the file names, the per-run values stages hand on, the picture
// facts from intake, the viewer stub template with the header block copy
// behind it, and the two work buffers. Every stage receives the `Run`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "viewer/stub_layout.h"

namespace run {

// Pixels from one start of the blend's countdown to the next: one more
// than a row, so that blended pairs move along the rows; -x makes it a row,
// so that they stand in columns.
inline constexpr uint16_t blend_period_plain = 321;
inline constexpr uint16_t blend_period_interlaced = 320;  // -x

// Option settings. Start values as the fields say; a re-run after quantized
// scaling puts them all back with `RunSettings{}`.
struct RunSettings {
    uint8_t blend_tolerance = 0;  // -x, -y number, low 8 bits
    uint8_t blend_flag = 255;     // 255 off, 1 on
    uint16_t blend_period = blend_period_plain;
    bool no_mlt = false;              // -n (the MLT writer also sets it)
    bool caption = false;             // -f
    bool keep_temp_files = false;     // $
    bool no_instructions = false;     // -z
    bool uuencode = false;            // -u
    bool display = false;             // -d, -f
    uint8_t info_only = 0;            // -i: 1; later the report's errorlevel
    bool mono = false;                // -m
    bool no_border = false;           // -o
    uint16_t display_ticks = 0;       // -d: 2 x n, modulo 65,536
    bool no_mark = false;             // %
    uint8_t quantize_count = 0;       // -q
    bool resize_only = false;         // -r
    bool jpeg_source = false;         // -j, -g
    bool jpeg_to_gif_only = false;    // -g
    bool kill_gif = false;            // -k
    bool delete_com = false;          // -c
    uint16_t line_width = 32;         // -w: 36 (character pairs per MLT line)
    bool fit = false;                 // --fit: change the picture until it fits
    uint16_t top_crop_offset = 0;     // -t: 320 x n
    uint16_t bottom_crop_offset = 0;  // -b: 320 x n
    uint16_t mark_start_position = viewer::mark_start_position;
    uint16_t feed_end_position = viewer::full_picture_length;
    // The two letters of the external converter's command template.
    char quantize_letters[2] = {'a', 'a'};
};

// File names: upper-case DOS names. Fields that hold only host paths are
// not held to DOS lengths; what goes into output files keeps its DOS size.
struct FileNames {
    std::string source;            // first token, upper case
    std::string source_directory;  // up to and including the last ':' or '\'
    std::string base;              // up to the first '.'
    std::string extension;         // from the first '.', dot included
    std::string output_path;       // empty, or ends with '\'
    // Tried in this order after the name typed: source directory + base
    // name + ".MQB", then each picture extension (.GIF, .JPG, .JPEG, .JPE,
    // .JFIF, .PNG, .WEBP, .HEIC, .HEIF, .AVIF, .TIF, .TIFF, .BMP).
    std::vector<std::string> candidates;
    std::string quantized;      // output path + base + ".MQB"
    std::string mlt;            // ".MLT"
    std::string program;        // ".COM"
    std::string reduced;        // ".RIF"
    std::string uue;            // ".UUE"
    std::string made_gif;       // ".GIF"
    std::string opened_source;  // the candidate that opened
    std::string converted;      // the picture the made GIF was converted from
};

// Values one stage hands to a later one.
struct RunValues {
    // File sizes: 64 bits, as a host file may pass 4 GiB.
    uint64_t source_size = 0;
    uint64_t jpeg_size = 0;       // kept across the re-run
    uint64_t converted_size = 0;  // a PNG's or other picture's but a JPEG's; kept across the re-run
    uint64_t made_gif_size = 0;   // kept across the re-run
    uint16_t program_size = 0;    // picture program size, low 16 bits
    uint16_t mlt_excess = 0;
    // A program too big for an MLT: what became of an older MLT of the
    // same name (it would no longer match the new program).
    bool older_mlt_removed = false;
    bool older_mlt_stays = false;    // it could not be removed
    uint16_t mlt_program_bytes = 0;  // bootstrap block + encoded text
    uint32_t mlt_total_size = 0;
    uint16_t mlt_line_counter = 8;
    std::string fit_choice;  // what --fit changed, for the report; empty when nothing
};

// What intake learned about the picture.
struct PictureFacts {
    std::array<uint8_t, 1024> header_buffer{};  // first bytes of the source
    uint16_t header_bytes = 0;
    uint16_t screen_width = 0;
    uint16_t screen_height = 0;
    uint8_t screen_flags = 0;
    bool large_screen = false;
    uint8_t border_colour = 0;
    uint8_t highlight_colour = 0;
    dos::Handle raw_handle = 0;  // open from decoding to compression
    bool raw_open = false;
};

// The picture program's first 2,192 bytes: the stub template, then the
// 784-byte header block copy, written to the file in one piece.
using ProgramHead = std::array<uint8_t, viewer::program_head_size>;

struct Run {
    explicit Run(dos::Dos& machine) : dos(machine) {}

    dos::Dos& dos;
    RunSettings settings;
    FileNames names;
    RunValues values;
    PictureFacts picture;
    ProgramHead program_head{};  // filled from the stub image at start-up
    bool windows_present = false;
    bool rerun = false;
    // The command tail as typed (length byte, then all 127 bytes of text),
    // kept for the re-run: children get their tails in the live area.
    std::array<uint8_t, 1 + dos::CommandTail::capacity> saved_command_tail{};
    uint8_t* buffer_a = nullptr;  // work buffers, 65,536 bytes each
    uint8_t* buffer_b = nullptr;

    uint8_t* header_block() { return program_head.data() + viewer::raw_header_offset; }
};

inline constexpr std::size_t work_buffer_size = 65536;
inline constexpr uint16_t work_buffer_paragraphs = 4096;

}  // namespace run
