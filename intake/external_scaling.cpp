// Quantized scaling (-q) and resizing (-r) through the external converter:
// the decoded picture goes to the HSI file "HSI-FILE.$$$" (reduced by
// sampling to at most 640 x 480 first), and the external converter makes a
// GIF of it: the quantized picture file (.MQB) at the fit-to-screen size for
// -q, or the reduced picture file (.RIF) for -r. The run sequence then
// converts the .MQB in a second pass, or ends after -r.
//
// The program run is the value of MOXLAR= when it names one; otherwise
// (unset or empty) our own scaling program, installed beside the
// converter's program file.
#include <algorithm>
#include <array>
#include <string>

#include "formats/raw_picture.h"
#include "formats/hsi_file.h"
#include "formats/hsi_reduction.h"
#include "intake/intake.h"
#include "intake/intake_io.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake {

namespace {

using run::Run;
namespace raw = raw_picture;

// One dot for every 20 rows still to be written.
inline constexpr uint32_t rows_per_dot = 20;
inline constexpr uint16_t copy_piece_size = 8192;
// The raw palette holds 6-bit values; the HSI file 8-bit ones.
inline constexpr uint8_t palette_scale = 4;

// The external converter's command tail: 100 characters behind its length
// byte, then CR. Positions as counted from 1 after the length byte.
namespace converter_tail {
inline constexpr std::size_t length = 100;
inline constexpr std::size_t x_option = 2;   // "-X" and the letter
inline constexpr std::size_t width = 5;      // 4 places, right-aligned
inline constexpr std::size_t y_option = 10;  // "-Y" and the letter
inline constexpr std::size_t height = 13;    // 4 places, right-aligned
inline constexpr std::size_t size_field = 4;
inline constexpr std::size_t sizes_end = 16;  // blank with -r from 1 to here
inline constexpr std::size_t input = 18;      // "HSI-FILE.$$$"
inline constexpr std::size_t switches = 30;   // " -g -o "
inline constexpr std::string_view switches_text = " -g -o ";
inline constexpr std::size_t output = 37;                        // the output name, blanks to 100
inline constexpr std::size_t output_size = length - output + 1;  // 64

static_assert(width == x_option + 3 && y_option == width + size_field + 1);
static_assert(height == y_option + 3 && sizes_end == height + size_field - 1);
static_assert(input == sizes_end + 2 && switches == input + std::string_view(hsi::file_name).size());
static_assert(output == switches + switches_text.size());
}  // namespace converter_tail

// Our scaling program's file, beside the converter's own.
inline constexpr std::string_view scaler_program_name = "moxlar-scale";

struct Size {
    uint32_t width;
    uint32_t height;
};

class ExternalScaling {
public:
    explicit ExternalScaling(Run& run) : run_(run), dos_(run.dos) {}
    void scale();

private:
    std::string program_to_run();
    void read_header_block();
    void plan_reduction();
    void write_hsi_file();
    void copy_pixels();
    void sample_pixels();
    void build_tail();
    void run_converter(const std::string& program);

    [[noreturn]] void fail(std::string_view message);
    [[noreturn]] void fail_writing(dos::Error error);
    void remove_scratch_files();
    void print_size(Size size);

    Run& run_;
    dos::Dos& dos_;
    std::array<uint8_t, raw::header_block_size> header_{};
    Size source_{};
    bool reduce_ = false;
    hsi::Reduction reduction_{};
    Size hsi_size_{};
    dos::Handle hsi_handle_ = 0;
    bool hsi_open_ = false;
};

std::string ExternalScaling::program_to_run() {
    // An empty value names no program: as unset (a shell's "MOXLAR=" clears it).
    std::optional<std::string> named = dos_.environment("MOXLAR");
    if (named && !named->empty()) return *named;
    return dos_.installed_program_path(scaler_program_name);
}

void ExternalScaling::read_header_block() {
    auto got = detail::read_fully(dos_, run_.picture.raw_handle, header_.data(), raw::header_block_size);
    if (!got.ok()) detail::report_raw_header_error(run_, got.error);
    for (std::size_t i = 0; i < raw::palette_size; ++i)
        header_[raw::palette + i] = static_cast<uint8_t>(header_[raw::palette + i] * palette_scale);
    source_ = {formats::le16(header_.data(), raw::screen_width), formats::le16(header_.data(), raw::screen_height)};
}

void ExternalScaling::plan_reduction() {
    reduce_ = hsi::needs_reduction(source_.width, source_.height);
    if (!reduce_) {
        hsi_size_ = source_;
        return;
    }
    // f of 0, or a picture without pixels: nothing sensible to reduce.
    std::optional<hsi::Reduction> reduction = hsi::reduction_for(source_.width, source_.height);
    if (!reduction) fail("How did we get here?");
    reduction_ = *reduction;
    hsi_size_ = {reduction_.width, reduction_.height};

    run::print_text(dos_, "Moxlar: Scaling from ");
    print_size(source_);
    run::print_text(dos_, " to ");
    print_size(hsi_size_);
}

void ExternalScaling::write_hsi_file() {
    std::array<uint8_t, hsi::pixels> head{};
    std::copy(hsi::signature_text.begin(), hsi::signature_text.end(), head.begin() + hsi::signature);
    formats::put_be16(head.data(), hsi::version, hsi::version_number);
    formats::put_be16(head.data(), hsi::width, static_cast<uint16_t>(hsi_size_.width));
    formats::put_be16(head.data(), hsi::height, static_cast<uint16_t>(hsi_size_.height));
    formats::put_be16(head.data(), hsi::palette_entries, hsi::full_palette);
    std::copy_n(header_.begin() + raw::palette, raw::palette_size, head.begin() + hsi::palette);

    auto created = dos_.create(hsi::file_name);
    if (!created.ok()) fail_writing(created.error);
    hsi_handle_ = created.value;
    hsi_open_ = true;
    auto written = dos_.write(hsi_handle_, head.data(), static_cast<uint16_t>(head.size()));
    if (!written.ok() || written.value != head.size()) fail_writing(written.error);

    if (reduce_)
        sample_pixels();
    else
        copy_pixels();

    hsi_open_ = false;
    if (dos::Error closed = dos_.close(hsi_handle_); closed != dos::Error::none) fail_writing(closed);
    dos_.close(run_.picture.raw_handle);
    run_.picture.raw_open = false;
}

// Without reduction the pixels go across as they are, and whatever follows
// them in the raw picture file (further image records) with them.
void ExternalScaling::copy_pixels() {
    uint8_t* piece = run_.buffer_b;
    for (;;) {
        auto got = dos_.read(run_.picture.raw_handle, piece, copy_piece_size);
        if (!got.ok()) fail_writing(got.error);
        if (got.value == 0) return;
        auto written = dos_.write(hsi_handle_, piece, got.value);
        if (!written.ok() || written.value != got.value) fail_writing(written.error);
    }
}

// With reduction: one sampled source row at a time, read into work buffer B
// (any 16-bit width fits), sampled into work buffer A, written out.
void ExternalScaling::sample_pixels() {
    const hsi::Reduction& r = reduction_;
    const dos::Handle raw_handle = run_.picture.raw_handle;
    uint8_t* row = run_.buffer_b;
    uint8_t* out = run_.buffer_a;
    const auto width = static_cast<uint16_t>(source_.width);
    for (uint32_t j = 0; j < r.height; ++j) {
        if (j > 0 &&
            detail::seek_to(dos_, raw_handle, raw::pixels + r.source_row(j) * source_.width) != dos::Error::none)
            fail("Error reading input file");
        auto got = detail::read_fully(dos_, raw_handle, row, width);
        if (!got.ok() || got.value != width) fail("Error reading input file");
        for (uint32_t i = 0; i < r.width; ++i) out[i] = row[r.source_column(i)];
        auto written = dos_.write(hsi_handle_, out, static_cast<uint16_t>(r.width));
        if (!written.ok() || written.value != r.width) fail_writing(written.error);
        if ((r.height - j) % rows_per_dot == 0) run::print_char(dos_, '.');
    }
    run::print_line_end(dos_);
}

void ExternalScaling::build_tail() {
    namespace t = converter_tail;
    const std::string& output = run_.settings.resize_only ? run_.names.reduced : run_.names.quantized;
    if (output.size() > t::output_size) fail("Sorry, the output name is longer than 64 characters");

    dos::CommandTail& tail = dos_.command_tail();
    tail.text.fill(' ');
    auto place = [&](std::size_t position, std::string_view text) {
        std::copy(text.begin(), text.end(), tail.text.begin() + (position - 1));
    };
    if (!run_.settings.resize_only) {
        const FitSize target =
            fit_to_screen(static_cast<uint16_t>(hsi_size_.width), static_cast<uint16_t>(hsi_size_.height));
        const char* letters = run_.settings.quantize_letters;
        auto right_aligned = [](uint16_t value) {
            std::string digits = std::to_string(value);
            return std::string(t::size_field - std::min(digits.size(), t::size_field), ' ') + digits;
        };
        place(t::x_option, std::string("-X") + letters[0]);
        place(t::width, right_aligned(target.width));
        place(t::y_option, std::string("-Y") + letters[1]);
        place(t::height, right_aligned(target.height));

        run::print_text(dos_, "Moxlar: Quantizing image from ");
        print_size(hsi_size_);
        run::print_text(dos_, " to ");
        print_size({target.width, target.height});
        run::print_line_end(dos_);
    }
    place(t::input, hsi::file_name);
    place(t::switches, t::switches_text);
    place(t::output, output);
    tail.text[t::length] = '\r';
    tail.length = static_cast<uint8_t>(t::length);
}

void ExternalScaling::run_converter(const std::string& program) {
    const dos::CommandTail& tail = dos_.command_tail();
    run::print_text(dos_, "ALCHEMY ");
    for (std::size_t i = 0; i < converter_tail::length; ++i) run::print_char(dos_, tail.text[i]);
    run::print_char(dos_, '\r');

    // The child gets the memory of both work buffers.
    for (uint8_t** buffer : {&run_.buffer_b, &run_.buffer_a}) {
        dos_.release(*buffer);
        *buffer = nullptr;
    }
    // Whatever the converter leaves under the output's name must be made by
    // this run: an older file of that name goes first.
    const std::string& output = run_.settings.resize_only ? run_.names.reduced : run_.names.quantized;
    if (dos::Error removed = dos_.remove(output);
        removed != dos::Error::none && removed != dos::Error::file_not_found) {
        run::print_line_end(dos_);
        fail("Sorry, the older " + output + " cannot be removed");
    }
    dos_.flush_console();
    auto ran = dos_.execute(program, tail);
    if (!ran.ok()) {
        dos_.fast_write_char(static_cast<uint8_t>('0' + static_cast<uint8_t>(ran.error)));
        fail(" = DOS EXEC error. Please check MOXLAR= in environment");
    }
    // A converter that failed, or wrote nothing, is not reported as a success.
    if (ran.value != 0) {
        run::print_line_end(dos_);
        run::print_text(dos_, "Sorry, the external converter failed [Code ");
        run::print_decimal(dos_, ran.value);
        fail("]");
    }
    if (dos_.find_first(output, 0) != dos::Error::none) {
        run::print_line_end(dos_);
        fail("Sorry, the external converter wrote no " + output);
    }
    remove_scratch_files();
}

void ExternalScaling::scale() {
    const std::string program = program_to_run();
    read_header_block();
    plan_reduction();
    write_hsi_file();
    build_tail();
    run_converter(program);
}

void ExternalScaling::remove_scratch_files() {
    if (run_.settings.keep_temp_files) return;
    dos_.remove(hsi::file_name);
    dos_.remove(raw::file_name);
}

// The failure end: scratch files go unless kept, and the run ends at once.
void ExternalScaling::fail(std::string_view message) {
    run::print_text(dos_, message);
    run::print_line_end(dos_);
    if (hsi_open_) dos_.close(hsi_handle_);
    if (run_.picture.raw_open) dos_.close(run_.picture.raw_handle);
    run_.picture.raw_open = false;
    remove_scratch_files();
    dos_.terminate(run::failure_exit_code);
}

void ExternalScaling::fail_writing(dos::Error error) {
    dos_.fast_write_char(static_cast<uint8_t>('0' + static_cast<uint8_t>(error)));
    fail(" Error writing raw file. Disk full?");
}

void ExternalScaling::print_size(Size size) {
    run::print_decimal(dos_, static_cast<uint16_t>(size.width));
    run::print_text(dos_, "x");
    run::print_decimal(dos_, static_cast<uint16_t>(size.height));
}

}  // namespace

void scale_externally(Run& run) { ExternalScaling(run).scale(); }

}  // namespace intake
