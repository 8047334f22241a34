// The MLT text file writer: reads the finished picture program back,
// encodes it and writes header, bootstrap block, text and trailer.
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "run/console.h"
#include "run/exit.h"
#include "text/mlt.h"
#include "text/mlt_texts.h"

namespace text {

using run::Run;

namespace {

// One MLT file being written. Every failing file operation ends the run
// with the MLT routine's error line and the step it belongs to. The new
// program stays, and no MLT of its name beside it: neither an older one,
// which carries another picture, nor a part of this one.
class MltFileWriter {
public:
    explicit MltFileWriter(Run& run) : run_(run), dos_(run.dos) {}

    void write(uint16_t program_size) {
        MltTexts texts = make_mlt_texts(run_.names.base, program_size);

        // The older MLT goes before the new one is written, so that no end
        // of this run (a full disk, a signal, a kill) leaves it beside the
        // new program; a finished MLT takes its name again.
        remove_older_mlt(run_);
        open_program();
        create_mlt();
        if (!run_.settings.no_instructions) put(texts.header.data(), header_size, MltStep::no_digit);

        // The block's check field needs the program: it is read first.
        run::print_text(dos_, "Moxlar: Encoding: ");
        read_program(program_size);
        set_check_value(texts, mlt_check_value(run_.buffer_a, program_size));
        put(texts.block.data(), bootstrap_size, MltStep::no_digit);
        run_.values.mlt_program_bytes = bootstrap_size;
        run_.values.mlt_line_counter = line_counter_start;

        uint16_t length = encode_text(run_.buffer_a, program_size, run_.settings.line_width, run_.buffer_b,
                                      run_.values.mlt_line_counter);
        put(run_.buffer_b, length, MltStep::no_digit);
        run_.values.mlt_program_bytes = static_cast<uint16_t>(run_.values.mlt_program_bytes + length);
        for (uint16_t dot = 0; dot < length / 1024; ++dot) run::print_char(dos_, '.');
        run::print_line_end(dos_);

        set_line_count(texts, run_.values.mlt_line_counter);
        put(texts.trailer.data(), trailer_size, MltStep::no_digit);
        finish();
    }

private:
    void open_program() {
        auto opened = dos_.open(run_.names.program, dos::OpenMode::read);
        if (!opened.ok()) fail(MltStep::open_program);
        program_ = opened.value;
        auto start = dos_.seek(*program_, 0, dos::SeekFrom::start);
        if (!start.ok()) fail(MltStep::open_program);
    }

    void create_mlt() {
        auto created = dos_.create(run_.names.mlt);
        if (!created.ok()) fail(MltStep::create_mlt);
        mlt_ = created.value;
    }

    // The file must hold exactly the program the size field announces: a
    // file of another length would give a text that decodes to something else.
    void read_program(uint16_t program_size) {
        auto got = dos_.read(*program_, run_.buffer_a, program_read_limit);
        if (!got.ok()) fail(MltStep::read_program);
        if (got.value != program_size) fail(MltStep::read_program);
        dos_.close(*program_);  // opened for reading only: nothing to lose
        program_.reset();
    }

    // A write that stores fewer bytes than asked (a full disk) fails too.
    void put(const uint8_t* bytes, std::size_t count, MltStep step) {
        auto wrote = dos_.write(*mlt_, bytes, static_cast<uint16_t>(count));
        if (!wrote.ok() || wrote.value != count) fail(step);
    }

    void finish() {
        auto end = dos_.seek(*mlt_, 0, dos::SeekFrom::end);
        if (!end.ok()) fail(MltStep::no_digit);
        run_.values.mlt_total_size = end.value;
        dos::Error closed = dos_.close(*mlt_);
        mlt_.reset();
        if (closed != dos::Error::none) fail(MltStep::no_digit);
    }

    [[noreturn]] void fail(MltStep step) {
        if (program_) dos_.close(*program_);
        // Closed whole after a failed check, this run's MLT took the name: it goes too.
        if (mlt_ && dos_.close(*mlt_) == dos::Error::none) dos_.remove(run_.names.mlt);
        print_mlt_routine_error(run_, static_cast<char>(step));
        print_older_mlt(run_);
        run::error_exit(run_);
    }

    Run& run_;
    dos::Dos& dos_;
    std::optional<dos::Handle> program_;
    std::optional<dos::Handle> mlt_;
};

}  // namespace

void write_mlt_file(Run& run) {
    if (run.settings.no_mlt) return;
    uint16_t program_size = run.values.program_size;
    if (program_size > mlt_size_limit) {
        run.values.mlt_excess = static_cast<uint16_t>(program_size - mlt_size_limit);
        run.settings.no_mlt = true;
        remove_older_mlt(run);
        return;
    }
    MltFileWriter(run).write(program_size);
}

std::vector<uint8_t> build_mlt_bytes(std::span<const uint8_t> program, std::string_view base, uint16_t line_width,
                                     bool with_instructions) {
    if (program.size() > mlt_size_limit) throw std::invalid_argument("program too big for an MLT text file");
    auto n = static_cast<uint16_t>(program.size());
    MltTexts texts = make_mlt_texts(base, n);
    set_check_value(texts, mlt_check_value(program.data(), n));

    std::vector<uint8_t> encoded(encoded_length(n, line_width));
    uint16_t lines = line_counter_start;
    encoded.resize(encode_text(program.data(), n, line_width, encoded.data(), lines));
    set_line_count(texts, lines);

    // Sized once and filled in order (GCC 12 at -O3 misreads growing inserts).
    const std::size_t header_bytes = with_instructions ? texts.header.size() : 0;
    std::vector<uint8_t> file(header_bytes + texts.block.size() + encoded.size() + texts.trailer.size());
    auto at = std::copy_n(texts.header.begin(), header_bytes, file.begin());
    at = std::copy(texts.block.begin(), texts.block.end(), at);
    at = std::copy(encoded.begin(), encoded.end(), at);
    std::copy(texts.trailer.begin(), texts.trailer.end(), at);
    return file;
}

void print_mlt_routine_error(Run& run, char step) {
    run::print_text(run.dos, "Error in MLT routine at #");
    if (step != 0) run::print_char(run.dos, static_cast<uint8_t>(step));
    run::print_line_end(run.dos);
}

void mlt_routine_error(Run& run, char step) {
    print_mlt_routine_error(run, step);
    run::error_exit(run);
}

void remove_older_mlt(Run& run) {
    const dos::Error removed = run.dos.remove(run.names.mlt);
    run.values.older_mlt_removed = removed == dos::Error::none;
    run.values.older_mlt_stays = removed != dos::Error::none && removed != dos::Error::file_not_found;
}

void print_older_mlt(Run& run) {
    if (run.values.older_mlt_removed) {
        run::print_text(run.dos, "Moxlar: older ");
        run::print_text(run.dos, run.names.mlt);
        run::print_text(run.dos, " deleted");
        run::print_line_end(run.dos);
    } else if (run.values.older_mlt_stays) {
        run::print_text(run.dos, "Sorry, the older ");
        run::print_text(run.dos, run.names.mlt);
        run::print_text(run.dos, " cannot be deleted and does not match ");
        run::print_text(run.dos, run.names.program);
        run::print_line_end(run.dos);
    }
}

}  // namespace text
