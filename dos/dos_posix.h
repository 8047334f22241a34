// The DOS layer on a POSIX host: DOS names mapped to host names, scratch
// files in a private folder per run, outputs written beside their target and
// renamed over it when complete, child programs run from memory without a
// shell, the console as UTF-8 on standard output, the keyboard from the
// terminal or standard input, the tick clock from local time, and real
// 64 KB work buffers.
//
// The members are defined by job: start, end, clock and memory in
// machine_posix.cpp, names and files in files_posix.cpp, environment and
// children in execute_posix.cpp, console and keyboard in console_posix.cpp.
//
// The files of dos/ named *_posix and converter/main.cpp are the only
// places that call the host.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/fd.h"
#include "host/scratch_folder.h"
#include "dos/dos.h"
#include "dos/host_names_posix.h"
#include "dos/video_posix.h"

namespace dos {

class PosixDos final : public Dos {
public:
    // A layer over a plain command tail (names resolve without typed spellings).
    explicit PosixDos(std::string_view command_tail_text);
    // A layer over the tail made from the program's arguments.
    PosixDos(std::string_view command_tail_text, HostNames names);
    // Ends the run on the host: unfinished outputs are dropped, scratch
    // files still there are moved to the current folder (what "$" keeps),
    // the scratch folder goes.
    ~PosixDos() override;
    PosixDos(const PosixDos&) = delete;
    PosixDos& operator=(const PosixDos&) = delete;

    CommandTail& command_tail() override { return tail_; }
    std::optional<std::string> environment(std::string_view name) override;
    std::string installed_program_path(std::string_view name) override;
    // The converter's own program file (host path); empty when the host
    // does not say.
    static std::string own_program_name();

    Answer<Handle> create(std::string_view name) override;
    Answer<Handle> open(std::string_view name, OpenMode mode) override;
    Error close(Handle handle) override;
    Answer<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count) override;
    Answer<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count) override;
    Error remove(std::string_view name) override;
    Answer<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from) override;
    Answer<uint64_t> file_size(Handle handle) override;
    Error find_first(std::string_view name, uint8_t attributes) override;
    uint8_t found_attributes() const override { return found_attributes_; }
    bool same_file(std::string_view first, std::string_view second) override;
    Answer<Handle> create_program_file(std::string_view name) override;
    Answer<uint8_t> execute(std::string_view program, const CommandTail& tail) override;
    void make_passing(std::string_view name) override;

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

    // The private scratch folder, made on first use ("" until then).
    const std::string& scratch_folder() const { return scratch_; }

    // --- Video: the host's screen (video_posix.h) -------------------------------
    uint8_t display_combination() override { return video_.display_combination(); }
    uint8_t video_mode() override { return video_.video_mode(); }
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
    // An open DOS handle. Outputs are written to `temporary` and renamed
    // over `target` when closed after writes that all succeeded.
    struct OpenFile {
        std::string target;
        std::string temporary;
        bool failed = false;
        int guard_slot = -1;
        OpenMode mode = OpenMode::read_write;  // what DOS lets the handle do
        bool is_output() const { return !temporary.empty(); }
    };

    HostName host_name(std::string_view name);
    // A scratch name or a passing file: lives in the scratch folder.
    bool is_private(std::string_view name) const;
    std::string scratch_path(std::string_view name);
    Answer<Handle> adopt(int fd) { return adopt(fd, OpenFile{}); }
    Answer<Handle> adopt(int fd, OpenFile file);
    Answer<Handle> create_output(const HostName& host);
    void drop_output(OpenFile& file);
    std::string child_word(const std::string& word);
    void keep_scratch_files();
    // Reads what the keyboard has (waiting up to `timeout_ms`, -1 forever)
    // and turns it into key words; notes the end of input.
    void fetch_keys(int timeout_ms);
    void enter_raw_mode();
    void leave_raw_mode();

    CommandTail tail_;
    HostNames names_;
    // The current folder, absolute, taken when first needed; empty when the
    // host cannot give it (deeper than PATH_MAX).
    const std::string& working_folder();
    // A host path as the converter reaches it: made absolute under the
    // current folder when the host can take that path, else left relative.
    std::string in_working_folder(const std::string& path);
    // A host path as a child reaches it from its own working folder:
    // absolute, or, where the current folder's path is too long for the
    // host, through the current folder's descriptor, which the child
    // inherits ("/proc/self/fd/N/NAME").
    std::string child_path(const std::string& path);
    std::string working_folder_;
    bool working_folder_known_ = false;
    host::UniqueFd working_handle_;  // the current folder, opened for child_path
    std::string scratch_;
    host::ScratchFolder scratch_folder_;  // made and locked on first use
    std::map<Handle, OpenFile> files_;
    std::set<std::pair<dev_t, ino_t>> sources_;   // files opened for reading
    uint8_t found_attributes_ = 0;                // of the last find_first match
    std::map<std::string, std::string> passing_;  // upper-case DOS name -> name in the scratch folder
    std::string console_;
    // Standard output is a file or a pipe: DOS line ends leave as the
    // host's, bells are dropped. A CR waits to see whether LF follows.
    bool console_is_file_ = false;
    bool carriage_return_waiting_ = false;
    std::deque<KeyWord> keys_;
    bool input_ended_ = false;
    bool keyboard_is_terminal_ = false;
    bool raw_mode_ = false;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    HostVideo video_;  // the screen: window, terminal cells, frame clock
};

}  // namespace dos
