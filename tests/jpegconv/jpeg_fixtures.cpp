// Test JPEGs, the independent library decode and program runs.
#include "jpeg_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace jpeg_fixtures {

// ImageMagick renders a plasma fractal with the fixed seed 7, so each call with equal arguments
// gives the same picture; the extra options come after the pattern so they act on it before it is
// written.
Bytes make_jpeg(const TempFolder& folder, const std::string& name, int width, int height,
                const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"-seed", "7", "-size", std::to_string(width) + "x" + std::to_string(height),
                                          "plasma:fractal"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(name);
    imagemagick(arguments, folder.path());
    return read_file(folder.file(name));
}

// Exiftool rewrites the file in place with the given Orientation and EXIF byte order; for a phone,
// camera tags and a small thumbnail made from the stored picture are added.
void tag_orientation(const TempFolder& folder, const std::string& name, int orientation, const std::string& byte_order,
                     bool phone) {
    std::vector<std::string> arguments = {"-q", "-n", "-overwrite_original", "-ExifByteOrder=" + byte_order,
                                          "-Orientation=" + std::to_string(orientation)};
    if (phone) {
        // A phone's preview: a small JPEG of the picture as stored.
        const std::string preview = name + ".preview.jpg";
        // The thumbnail is made before the tag is written, so it shows the picture as stored.
        imagemagick({name, "-thumbnail", "160x160", "-quality", "70", preview}, folder.path());
        arguments.insert(arguments.end(), {"-Make=MOXLAR", "-Model=Test phone", "-Software=Camera 1.0",
                                           "-DateTimeOriginal=2024:05:01 12:00:00", "-ThumbnailImage<=" + preview});
    }
    arguments.push_back(name);
    const ProgramRun run = run_program(EXIFTOOL_PROGRAM, arguments, folder.path());
    // ASSERT returns from this function on failure, so the preview file is not removed then.
    ASSERT_EQ(run.exit_code, 0) << "exiftool failed: " << run.errors;
    if (phone) std::filesystem::remove(folder.file(name + ".preview.jpg"));
}

// Maps a pixel of the picture as seen to the stored pixel it comes from; orientation 3 on a 4 by 3
// picture maps seen (0, 0) to {3, 2}, the opposite corner.
Position stored_position(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
    case 2: return {width - 1 - x, y};               // first row at the top, first column at the right
    case 3: return {width - 1 - x, height - 1 - y};  // bottom, right
    case 4: return {x, height - 1 - y};              // bottom, left
    case 5: return {y, x};                           // first row at the left, first column at the top
    case 6: return {y, height - 1 - x};              // right, top
    case 7: return {width - 1 - y, height - 1 - x};  // right, bottom
    case 8: return {width - 1 - y, x};               // left, bottom
    default: return {x, y};                          // top, left
    }
}

namespace {

// Each pixel of the seen picture with its stored pixel: `copy(seen
// offset, stored offset)`, in pixels.
template <class Copy>
void walk_seen(int width, int height, int orientation, Copy copy) {
    // Orientations 5 to 8 swap the sides, so a stored 4 by 3 picture is seen as 3 by 4.
    const bool swapped = orientation >= 5;
    const int seen_width = swapped ? height : width, seen_height = swapped ? width : height;
    for (int y = 0; y < seen_height; ++y)
        for (int x = 0; x < seen_width; ++x) {
            const Position at = stored_position(orientation, x, y, width, height);
            // Both offsets are in pixels, row by row; the callers multiply by bytes per pixel.
            copy(std::size_t(y) * std::size_t(seen_width) + std::size_t(x),
                 std::size_t(at.row) * std::size_t(width) + std::size_t(at.column));
        }
}

}  // namespace

// The result has the same byte count as the input; only the arrangement of pixels changes.
Bytes seen_picture(const Bytes& pixels, int width, int height, int bytes, int orientation) {
    Bytes seen(pixels.size());
    const auto n = std::size_t(bytes);
    walk_seen(width, height, orientation, [&](std::size_t to, std::size_t from) {
        std::copy_n(pixels.begin() + long(from * n), n, seen.begin() + long(to * n));
    });
    return seen;
}

// The stored sides are the seen ones swapped back for orientations 5 to 8, and the same walk is
// used with the copy reversed, so each seen pixel goes back to its stored place.
Bytes stored_picture(const Bytes& seen, int seen_width, int seen_height, int bytes, int orientation) {
    const bool swapped = orientation >= 5;
    const int width = swapped ? seen_height : seen_width, height = swapped ? seen_width : seen_height;
    Bytes stored(seen.size());
    const auto n = std::size_t(bytes);
    walk_seen(width, height, orientation, [&](std::size_t from, std::size_t to) {
        std::copy_n(seen.begin() + long(from * n), n, stored.begin() + long(to * n));
    });
    return stored;
}

// The options act before the raw 8-bit RGB output, which goes to a side file that is read and then
// deleted.
Bytes imagemagick_rgb(const TempFolder& folder, const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const std::string out = name + ".rgb";
    arguments.insert(arguments.end(), {"-depth", "8", "rgb:" + out});
    imagemagick(arguments, folder.path());
    Bytes rgb = read_file(folder.file(out));
    std::filesystem::remove(folder.file(out));
    return rgb;
}

namespace {

// JPEG markers the scan splicing looks for.
constexpr uint8_t marker_lead = 0xFF;
constexpr uint8_t start_of_scan = 0xDA;
constexpr uint8_t end_of_image = 0xD9;
constexpr uint8_t first_restart = 0xD0, last_restart = 0xD7;
constexpr uint8_t frame_markers[] = {0xC0, 0xC1, 0xC2};
// In a segment: the 2-byte length after the marker; in a frame header the
// height and width (high byte first) 3 and 5 bytes behind the length.
constexpr std::size_t length_size = 2;
constexpr std::size_t frame_height_offset = 3, frame_width_offset = 5;
constexpr uint8_t refine_first_bit = 0x10;  // Ah 1, Al 0

// Big-endian, and it counts its own two bytes but not the marker: bytes 0x00 0x11 give 17, so the
// segment ends 19 bytes after the marker; at() throws on a truncated file.
std::size_t segment_length(const Bytes& jpeg, std::size_t marker_at) {
    return std::size_t{jpeg.at(marker_at + 2)} << 8 | jpeg.at(marker_at + 3);
}

// Where the entropy-coded data that starts at `at` ends: at the first
// marker that is neither a stuffed 0xFF nor a restart marker.
std::size_t end_of_entropy_data(const Bytes& jpeg, std::size_t at) {
    // 0xFF 0x00 is a stuffed data byte and restart markers sit inside the data, so both are passed
    // over; with no other marker the data run to the file's end.
    for (; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] != marker_lead) continue;
        const uint8_t next = jpeg[at + 1];
        if (next != 0 && (next < first_restart || next > last_restart)) return at;
    }
    return jpeg.size();
}

// The spans [start of its marker, end of its data) of every scan.
std::vector<std::pair<std::size_t, std::size_t>> scans_of(const Bytes& jpeg) {
    std::vector<std::pair<std::size_t, std::size_t>> scans;
    // Segments are walked from their lengths, so this stops at the end of image, at a byte that is
    // not a marker, or near the file's end.
    std::size_t at = 2;  // behind the start of image
    while (at + 3 < jpeg.size() && jpeg[at] == marker_lead && jpeg[at + 1] != end_of_image) {
        // Two marker bytes plus the length give the segment's end; for a scan it is where its
        // entropy-coded data begin.
        const std::size_t header_end = at + 2 + segment_length(jpeg, at);
        if (jpeg[at + 1] != start_of_scan) {
            at = header_end;
            continue;
        }
        const std::size_t data_end = end_of_entropy_data(jpeg, header_end);
        scans.emplace_back(at, data_end);
        // The next segment starts right behind a scan's data.
        at = data_end;
    }
    return scans;
}

// Big-endian, as JPEG stores its words; at() throws past the end.
void put_word(Bytes& bytes, std::size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value >> 8);
    bytes.at(at + 1) = static_cast<uint8_t>(value);
}

}  // namespace

namespace {

// `samples` (`width` x `height` of `in`) compressed by the library as
// `stored`, with Adobe's segment or without.
Bytes compress(int width, int height, const Bytes& samples, J_COLOR_SPACE in, int components, J_COLOR_SPACE stored,
               bool adobe_marker, int quality) {
    // Writes into a buffer the library allocates; the result is copied out and the buffer freed
    // with std::free.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // the library's own exit: these settings cannot fail
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = in;
    jpeg_set_defaults(&cinfo);
    // Set after the defaults, which pick a stored colour space from the input space and would
    // otherwise overwrite this choice.
    jpeg_set_colorspace(&cinfo, stored);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t row_size = std::size_t(width) * std::size_t(components);
    // `samples` must hold width times components bytes for each row, fed one row at a time.
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is not const; it only reads these rows.
        auto* row = const_cast<JSAMPLE*>(samples.data() + row_size * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return jpeg;
}

}  // namespace

Bytes exact_rgb_jpeg(int width, int height, const Bytes& rgb) {
    // Stored as RGB with no colour transform, at quality 100.
    return compress(width, height, rgb, JCS_RGB, 3, JCS_RGB, true, 100);
}

Bytes cmyk_jpeg(int width, int height, const Bytes& cmyk, InkJpeg kind) {
    // YCCK with the Adobe segment, CMYK with it, or CMYK without, at quality 92.
    return compress(width, height, cmyk, JCS_CMYK, 4, kind == InkJpeg::ycck_adobe ? JCS_YCCK : JCS_CMYK,
                    kind != InkJpeg::cmyk_without_adobe, 92);
}

// Walks the header segments until the first scan and returns the transform byte of an APP14
// segment whose data start with "Adobe", or -1 when there is none.
int adobe_transform(const Bytes& jpeg) {
    // APP14: "Adobe", version (2 bytes), two flag words, the transform.
    constexpr uint8_t app14 = 0xEE;
    // Marker 2, length 2, then "Adobe" 5, version 2 and the two flag words 4: the transform sits
    // 15 bytes behind the marker.
    constexpr std::size_t transform_offset = 2 + length_size + 11;
    for (std::size_t at = 2; at + 3 < jpeg.size() && jpeg[at] == marker_lead && jpeg[at + 1] != start_of_scan;
         at += 2 + segment_length(jpeg, at))
        if (jpeg[at + 1] == app14 && at + transform_offset < jpeg.size() &&
            std::equal(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at) + 9, "Adobe"))
            return jpeg[at + transform_offset];
    return -1;
}

// Every sample has the same value, so the picture is one flat colour and only the coding varies.
Bytes flat_jpeg(int width, int height, bool grey, bool progressive, FlatCoding coding) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // the library's own exit: these settings cannot fail
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Component 0 is luminance; dropping its factors to 1 leaves every component at full
    // resolution.
    if (coding.full_chroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
    // Four entries suffice: one DC scan plus one scan for each of at most three components.
    jpeg_scan_info script[4] = {};
    if (progressive) {
        const int components = cinfo.num_components;
        // Script entries start zeroed, so the first scan has Ss and Se 0: the DC coefficients of
        // every component together.
        script[0].comps_in_scan = components;
        for (int c = 0; c < components; ++c) script[0].component_index[c] = c;
        for (int s = 1; s <= components; ++s) {
            script[s].comps_in_scan = 1;
            // With three components, scans 1, 2 and 3 carry components 2, 1 and 0.
            script[s].component_index[0] = components - s;  // luminance (component 0) last
            script[s].Ss = 1;
            script[s].Se = 63;
        }
        cinfo.scan_info = script;
        cinfo.num_scans = components + 1;
    } else if (coding.scan_a_component) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            script[c].comps_in_scan = 1;
            script[c].component_index[0] = c;
            // Ss stays 0 and Se is 63: all coefficients of one component in each sequential scan.
            script[c].Se = 63;
        }
        cinfo.scan_info = script;
        cinfo.num_scans = cinfo.num_components;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // One row of constant samples is reused for every line.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(cinfo.input_components), 0x60);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return jpeg;
}

// Only the first SOF0, SOF1 or SOF2 header is changed and the scan data are left as they are; the
// height sits behind the marker, length and precision byte, 5 bytes after the marker.
Bytes with_claimed_size(Bytes jpeg, uint16_t width, uint16_t height) {
    for (std::size_t at = 2; at + 3 < jpeg.size() && jpeg[at] == marker_lead; at += 2 + segment_length(jpeg, at)) {
        if (std::find(std::begin(frame_markers), std::end(frame_markers), jpeg[at + 1]) == std::end(frame_markers))
            continue;
        put_word(jpeg, at + 2 + frame_height_offset, height);
        put_word(jpeg, at + 2 + frame_width_offset, width);
        return jpeg;
    }
    // Thrown when the segment walk ends without finding a frame header.
    throw std::runtime_error("no frame header");
}

// Adds copies of the last scan, header and data, until the file holds `scans` scans; with `scans`
// no larger than the count found, nothing is added, and everything after the last scan follows the
// copies unchanged.
Bytes with_repeated_last_scan(const Bytes& jpeg, int scans, bool refining) {
    const auto found = scans_of(jpeg);
    if (found.empty()) throw std::runtime_error("no scan");
    const auto [start, end] = found.back();
    Bytes repeat(jpeg.begin() + static_cast<long>(start), jpeg.begin() + static_cast<long>(end));
    // The scan header's last byte: successive approximation, high bit
    // position (Ah) in the upper half, low (Al) in the lower.
    if (refining) repeat.at(2 + segment_length(jpeg, start) - 1) = refine_first_bit;
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(end));
    for (int copies = scans - static_cast<int>(found.size()); copies > 0; --copies)
        out.insert(out.end(), repeat.begin(), repeat.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(end), jpeg.end());
    return out;
}

// Counts scans the way with_repeated_last_scan finds them.
int scan_count(const Bytes& jpeg) { return static_cast<int>(scans_of(jpeg).size()); }

namespace {

// One decode's library state; it lives in the caller's frame, which the jump
// back never leaves.
struct Failure {
    // Sized by the library's maximum message length so the formatted error always fits.
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr library;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installed as the library's error exit, which must not return: it formats the message and jumps
// back to decode's setjmp.
void fail(j_common_ptr cinfo) {
    auto* failure = reinterpret_cast<Failure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

// The library's calls, between setjmp and the jump back: plain locals only.
// `out` is filled by the caller's frame, which the jump never leaves.
bool decode(const Bytes* jpeg, bool quantize, int colours, bool dither, const std::vector<std::array<uint8_t, 3>>* map,
            Decoded* out, Failure* failure) {
    jpeg_decompress_struct& cinfo = failure->cinfo;
    cinfo.err = jpeg_std_error(&failure->library);
    failure->library.error_exit = fail;
    // After the jump, setjmp returns nonzero, so the decompressor is destroyed and false returned;
    // fields already filled in `out` stay as set.
    if (setjmp(failure->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg->data(), jpeg->size());
    jpeg_read_header(&cinfo, TRUE);
    // Read before decompression starts: the component count, progressive mode and luminance
    // sampling of the file as coded.
    out->jpeg_components = cinfo.num_components;
    out->progressive = cinfo.progressive_mode;
    out->h_sampling = cinfo.comp_info[0].h_samp_factor;
    out->v_sampling = cinfo.comp_info[0].v_samp_factor;
    // Only RGB output is quantised; greyscale and CMYK come out unquantised.
    if (quantize && cinfo.out_color_space == JCS_RGB) {
        // The library's defaults, stated.
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = colours;
        cinfo.two_pass_quantize = TRUE;
        cinfo.dither_mode = dither ? JDITHER_FS : JDITHER_NONE;
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.do_fancy_upsampling = TRUE;
        if (map) {
            const auto count = static_cast<JDIMENSION>(map->size());
            // The map is allocated in the image pool, freed with the decompressor; row c of the
            // library's map holds component c of every colour.
            cinfo.colormap = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, count, 3);
            for (JDIMENSION i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) cinfo.colormap[c][i] = (*map)[i][std::size_t(c)];
            cinfo.actual_number_of_colors = static_cast<int>(count);
        }
    }
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->components = cinfo.output_components;
    // False when nothing was quantised, so the colour map stays empty.
    if (cinfo.quantize_colors) {
        out->colormap.resize(3 * static_cast<std::size_t>(cinfo.actual_number_of_colors));
        for (int i = 0; i < cinfo.actual_number_of_colors; ++i)
            for (int c = 0; c < 3; ++c) out->colormap[3 * i + c] = cinfo.colormap[c][i];
    }
    // A quantised row holds one index per pixel, an RGB row three bytes per pixel.
    const std::size_t row_size = cinfo.output_width * static_cast<std::size_t>(cinfo.output_components);
    out->pixels.resize(row_size * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels.data() + row_size * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Defaults to 256 colours with dithering and no fixed map; on failure `error` holds the library's
// message.
Decoded decode_with(const Bytes& jpeg, bool quantize, int colours = 256, bool dither = true,
                    const std::vector<std::array<uint8_t, 3>>* map = nullptr) {
    Decoded decoded;
    Failure failure{};
    decoded.ok = decode(&jpeg, quantize, colours, dither, map, &decoded, &failure);
    if (!decoded.ok) decoded.error = failure.message;
    return decoded;
}

}  // namespace

// The library's own choice of up to 256 colours, dithered.
Decoded decode_quantized(const Bytes& jpeg) { return decode_with(jpeg, true); }
Decoded decode_quantized(const Bytes& jpeg, int colours, bool dither) {
    return decode_with(jpeg, true, colours, dither);
}
// Quantises to the given colours instead of choosing them.
Decoded decode_mapped(const Bytes& jpeg, const std::vector<std::array<uint8_t, 3>>& map, bool dither) {
    return decode_with(jpeg, true, 256, dither, &map);
}
// No quantisation: the output colour space as the library picks it.
Decoded decode_plain(const Bytes& jpeg) { return decode_with(jpeg, false); }

}  // namespace jpeg_fixtures
