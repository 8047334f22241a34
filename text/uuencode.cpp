// The uuencoder (option -u): reads the source in 21,000-byte pieces and
// writes each 45-byte line the moment it is complete, so files of any length
// need no more memory than one piece and one line.
#include "text/uuencode.h"

#include <array>
#include <vector>

#include "run/console.h"
#include "run/exit.h"

namespace text {

namespace uue {

std::string header_name(std::string_view base, std::string_view extension) {
    std::string name = std::string(base) + std::string(extension);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return name;
}

std::string header_lines(std::string_view name) {
    std::string field(name);
    if (field.size() < section_name_field) field.append(section_name_field - field.size(), ' ');
    std::string lines;
    lines.append(section_line_start).append(field).append(section_line_end).append("\r\n");
    lines.append("\r\n");
    lines.append(begin_line_start).append(name).append("\r\n");
    return lines;
}

std::size_t encode_line(const uint8_t* bytes, std::size_t count, uint8_t* line) {
    std::size_t at = 0;
    line[at++] = character_of(static_cast<uint8_t>(count));
    for (std::size_t i = 0; i < count; i += 3) {
        // A last group of one or two bytes is filled with zero bits.
        const uint8_t a = bytes[i];
        const uint8_t b = i + 1 < count ? bytes[i + 1] : 0;
        const uint8_t c = i + 2 < count ? bytes[i + 2] : 0;
        line[at++] = character_of(a >> 2);
        line[at++] = character_of(static_cast<uint8_t>((a & 0x03) << 4 | b >> 4));
        line[at++] = character_of(static_cast<uint8_t>((b & 0x0F) << 2 | c >> 6));
        line[at++] = character_of(c & 0x3F);
    }
    line[at++] = '\r';
    line[at++] = '\n';
    return at;
}

}  // namespace uue

namespace {

using run::Run;

constexpr uint8_t failure_code = 255;

[[noreturn]] void end_with_message(Run& run, std::string_view message) {
    run::print_text(run.dos, message);
    run::print_line_end(run.dos);
    run.dos.terminate(failure_code);
}

// Writes all of `size` bytes; a short write (a full disk) counts as a failure.
bool write_all(dos::Dos& dos, dos::Handle handle, const uint8_t* data, std::size_t size) {
    auto written = dos.write(handle, data, static_cast<uint16_t>(size));
    return written.ok() && written.value == size;
}

// The UUE file being written: a failure after its creation removes it.
class UueWriter {
public:
    UueWriter(Run& run, dos::Handle source, dos::Handle handle) : run_(run), source_(source), handle_(handle) {}

    void write_header(std::string_view header) {
        if (!write_all(run_.dos, handle_, reinterpret_cast<const uint8_t*>(header.data()), header.size()))
            fail("Error writing output header");
    }

    // Takes source bytes; every full line leaves at once.
    void take(const uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            pending_[pending_count_++] = bytes[i];
            if (pending_count_ == uue::bytes_per_line) write_pending();
        }
    }

    // The last short line, the closing lines, and the close.
    void finish() {
        if (pending_count_ > 0) write_pending();
        if (!write_all(run_.dos, handle_, reinterpret_cast<const uint8_t*>(uue::end_lines.data()),
                       uue::end_lines.size()))
            fail("Error writing to output file");
        if (run_.dos.close(handle_) != dos::Error::none) {
            run_.dos.remove(run_.names.uue);
            end_with_message(run_, "Error writing to output file");
        }
    }

    [[noreturn]] void fail(std::string_view message) {
        run_.dos.close(source_);
        run_.dos.close(handle_);
        run_.dos.remove(run_.names.uue);
        end_with_message(run_, message);
    }

private:
    void write_pending() {
        std::array<uint8_t, uue::full_line_size> line;
        const std::size_t size = uue::encode_line(pending_.data(), pending_count_, line.data());
        pending_count_ = 0;
        if (!write_all(run_.dos, handle_, line.data(), size)) fail("Error writing to output file");
    }

    Run& run_;
    dos::Handle source_;
    dos::Handle handle_;
    std::array<uint8_t, uue::bytes_per_line> pending_{};
    std::size_t pending_count_ = 0;
};

// An existing UUE file is replaced only when the user says so.
void ask_before_overwriting(Run& run) {
    auto existing = run.dos.open(run.names.uue, dos::OpenMode::read_write);
    if (!existing.ok()) return;
    run.dos.close(existing.value);
    run::print_text(run.dos, run.names.uue);
    run::print_text(run.dos, " exists. Overwrite? [yn] ");
    run::ask_yes_no(run);
    run::print_line_end(run.dos);
}

}  // namespace

void uuencode_file(Run& run) {
    run::print_line_end(run.dos);
    run::print_text(run.dos, "MOXLAR V" MOXLAR_VERSION " UUEncoder");
    run::print_line_end(run.dos);

    auto source = run.dos.open(run.names.source, dos::OpenMode::read);
    if (!source.ok()) end_with_message(run, run.names.source + " not found");

    ask_before_overwriting(run);
    auto created = run.dos.create(run.names.uue);
    if (!created.ok()) {
        run.dos.close(source.value);
        end_with_message(run, "Error creating output file");
    }

    UueWriter writer(run, source.value, created.value);
    writer.write_header(uue::header_lines(uue::header_name(run.names.base, run.names.extension)));
    run::print_text(run.dos, "UUEncoding ");
    run::print_text(run.dos, run.names.source);
    run::print_line_end(run.dos);

    std::vector<uint8_t> piece(uue::read_piece_size);
    for (;;) {
        run::print_char(run.dos, '.');
        auto got = run.dos.read(source.value, piece.data(), uue::read_piece_size);
        if (!got.ok()) writer.fail("Error reading input file");
        writer.take(piece.data(), got.value);
        if (got.value < uue::read_piece_size) break;
    }
    writer.finish();
    run.dos.close(source.value);

    run::print_line_end(run.dos);
    run::print_text(run.dos, "File UUEncoded as ");
    run::print_text(run.dos, run.names.uue);
    run::print_line_end(run.dos);
    run.dos.terminate(0);
}

}  // namespace text
