// The DOS layer on a POSIX host: files with case-insensitive name
// resolution, child programs through posix_spawn, the console as UTF-8 on
// standard output, the keyboard from the terminal or standard input, the
// tick clock from local time, and real 64 KB work buffers.
//
// This file and converter/main.cpp are the only places that call the host.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/video_posix.h"

namespace dos {

// The longest command tail DOS carries (the area holds 127 bytes with CR).
inline constexpr std::size_t max_command_tail_length = 126;

// True for a word starting with "/" that is a host path rather than an
// option group: it names an existing file or directory, or its part before
// the last "/" names an existing directory other than "/".
bool names_host_path(const std::string& word);

// A command-line word as the command tail carries it: option words ("-..."
// and "/..." option groups) unchanged; any other word is a name, whose "/"
// separators become DOS "\" so that naming finds its directory part.
std::string carried_word(const std::string& word);

// The command tail text: the carried words joined by single blanks. Empty
// when it would be longer than 126 characters (the caller refuses it).
std::optional<std::string> command_tail_from_words(std::span<const std::string> words);

// Splits a child's command tail into argument words the way a DOS C run-time
// does: up to the first NUL or CR, words separated by blanks and tabs,
// double quotes group, backslashes before a quote escape it.
std::vector<std::string> split_command_tail(const CommandTail& tail);

// Where a DOS name leads on the host: each component matched against what
// exists, exact spelling first, then ignoring letter case. A last component
// that matches nothing is kept as given (`exists` false). A missing folder
// on the way, or a drive prefix, is `path_not_found`.
struct HostName {
    Error error = Error::none;
    std::string path;
    bool exists = false;
};
HostName resolve_dos_name(std::string_view name);

class PosixDos : public Dos {
public:
    explicit PosixDos(std::string_view command_tail_text);
    ~PosixDos() override;
    PosixDos(const PosixDos&) = delete;
    PosixDos& operator=(const PosixDos&) = delete;

    CommandTail& command_tail() override { return tail_; }
    std::optional<std::string> environment(std::string_view name) override;
    std::string own_program_name() override;

    Result<Handle> create(std::string_view name) override;
    Result<Handle> open(std::string_view name, OpenMode mode) override;
    Error close(Handle handle) override;
    Result<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count) override;
    Result<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count) override;
    Error remove(std::string_view name) override;
    Result<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from) override;
    Error find_first(std::string_view name, uint8_t attributes) override;
    Result<Handle> create_program_file(std::string_view name) override;
    Result<uint8_t> execute(std::string_view program, const CommandTail& tail) override;

    void write_char(uint8_t character) override;
    void flush_console() override;

    bool key_waiting() override;
    std::optional<KeyWord> read_key() override;
    uint32_t tick_count() override;
    uint16_t mouse_buttons() override { return video_.mouse_buttons(); }
    uint16_t multiplex(uint16_t ax) override { return ax; }

    bool resize_program_block(uint16_t) override { return true; }
    uint8_t* allocate(uint16_t paragraphs) override;
    void release(uint8_t* block) override;

    // --- Video: the host's screen (video_posix.h) -------------------------------
    uint8_t display_combination() override { return video_.display_combination(); }
    void set_video_mode(uint8_t mode) override {
        flush_console();
        video_.set_video_mode(mode);
    }
    void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) override {
        video_.load_dac_block(first, count, rgb);
    }
    void sum_dac_to_grey(uint8_t first, uint16_t count) override { video_.sum_dac_to_grey(first, count); }
    void set_overscan(uint8_t colour) override { video_.set_overscan(colour); }
    void set_cursor_shape(uint8_t start, uint8_t end) override { video_.set_cursor_shape(start, end); }
    void set_cursor_position(uint8_t row, uint8_t column) override { video_.set_cursor_position(row, column); }
    uint16_t cursor_position() override { return video_.cursor_position(); }
    uint16_t read_char_attribute() override { return video_.read_char_attribute(); }
    void write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) override {
        video_.write_char_attribute(character, attribute, count);
    }
    void scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right) override {
        video_.scroll_down(lines, attribute, top, left, bottom, right);
    }
    uint8_t read_input_status() override { return video_.read_input_status(); }
    uint8_t* video_memory() override { return video_.video_memory(); }
    void name_screen(std::string_view title) override { video_.name_screen(title); }
    // --- end of video -------------------------------------------------------------

private:
    bool open_handle(Handle handle) const { return handles_.count(handle) != 0; }
    Result<Handle> adopt(int fd);
    // Reads what the keyboard has (waiting up to `timeout_ms`, -1 forever)
    // and turns it into key words; notes the end of input.
    void fetch_keys(int timeout_ms);
    void enter_raw_mode();
    void leave_raw_mode();

    CommandTail tail_;
    std::set<Handle> handles_;
    std::string console_;
    std::deque<KeyWord> keys_;
    bool input_ended_ = false;
    bool keyboard_is_terminal_ = false;
    bool raw_mode_ = false;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    HostVideo video_;  // the screen: window, terminal cells, frame clock
};

// BIOS keyboard word (scan code high, character low) of a typed character,
// for a US keyboard layout; scan code 0 where none applies.
KeyWord key_word_of(uint8_t character);

// Key words of bytes read from the keyboard. From a terminal, the escape
// sequences of the cursor block (ESC [ A and so on) become their BIOS scan
// codes and unknown sequences are dropped; a lone ESC is the Escape key.
std::vector<KeyWord> keys_of_input(std::string_view bytes, bool from_terminal);

}  // namespace dos
