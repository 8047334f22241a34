// In-memory DOS machine for tests: files, folders, console, keys, clock,
// mouse, memory and child programs, each settable and each able to fail.
// Its files are a `MemoryFiles`, the file half it shares with the browser
// side.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/memory_files.h"
#include "dos/vga_state.h"

namespace dos {

class FakeDos : public Dos {
public:
    // What a child program does when `execute` runs it. Receives the fake,
    // the program file's name and the command tail; returns its exit code.
    using ChildProgram = std::function<uint8_t(FakeDos&, std::string_view program, const CommandTail&)>;

    struct ExecRecord {
        std::string program;
        std::string tail;                    // length-counted text of the tail
        std::vector<uint8_t> program_bytes;  // the program file when it ran
    };

    // --- setup --------------------------------------------------------------
    void set_command_tail(std::string_view text) { tail_.assign(text); }
    void set_environment(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }
    void add_file(std::string_view name, std::vector<uint8_t> bytes) { files_.put_file(name, std::move(bytes)); }
    void add_file(std::string_view name, std::string_view text);
    void add_directory(std::string_view name) { files_.put_directory(name); }
    // Keys as BIOS words, scan code 0. Once the queue is empty, no key will
    // ever come: read_key reports end of input.
    void queue_keys(std::string_view characters);
    void queue_key(KeyWord key) { keys_.push_back(key); }
    // No one can type at all (the web page's converter).
    void remove_keyboard() { keyboard_present_ = false; }
    void set_ticks(uint32_t ticks) { ticks_ = ticks; }
    void set_ticks_per_read(uint32_t step) { ticks_per_read_ = step; }
    void queue_mouse_buttons(uint16_t state) { mouse_.push_back(state); }
    void set_multiplex_answer(uint16_t ax_in, uint16_t ax_out) { multiplex_[ax_in] = ax_out; }
    void refuse_resize(bool refuse) { refuse_resize_ = refuse; }
    // Refuse the n-th allocation from now (1 = the next one); 0 = never.
    void refuse_allocation(int nth) { refuse_allocation_at_ = nth; }
    void set_largest_free_paragraphs(uint16_t paragraphs) { largest_free_ = paragraphs; }
    void set_child(std::string_view program, ChildProgram child);
    void fail_execute(Error error) { execute_error_ = error; }
    void fail_create(std::string_view name) { files_.fail_create(name); }
    // Writes past this size fall short, as on a full disk: an output so cut
    // is dropped when closed (access denied), a scratch file keeps what fitted.
    void fail_writes_after(std::string_view name, std::size_t bytes) { files_.fail_writes_after(name, bytes); }
    // Reads of this file past `bytes` fail with `error` (none before).
    void fail_reads_after(std::string_view name, std::size_t bytes, Error error) {
        files_.fail_reads_after(name, bytes, error);
    }

    // The display combination call's answer (AL): a VGA unless set otherwise.
    void set_display_combination(uint8_t answer) { display_answer_ = answer; }
    // Every read of port 3DAh reports a vertical retrace, so each read is a
    // frame. The hook runs at each read, with its number (1 = the first).
    using RetraceHook = std::function<void(FakeDos&, uint32_t read)>;
    void on_retrace(RetraceHook hook) { retrace_hook_ = std::move(hook); }

    // --- inspection -----------------------------------------------------------
    // The screen, and the video calls that changed it in order, in hex:
    // "mode 13", "dac 00 256", "grey 00 256", "overscan 07", "shape 5F 1F",
    // "cursor 03 03" (row, column), "write 41 0F 1" (character, attribute,
    // count), "scroll 01 00 02 0E 15 17" (lines, attribute, top, left,
    // bottom, right), "name PIC.GIF". Reads are not listed.
    VgaState& vga() { return vga_; }
    const VgaState& vga() const { return vga_; }
    const std::vector<std::string>& video_calls() const { return video_calls_; }
    // The screen as each mode set found it (what was shown until then).
    const std::vector<VgaState>& screens_replaced() const { return screens_replaced_; }
    uint32_t retrace_reads() const { return retrace_reads_; }

    const std::string& console() const { return console_; }
    void clear_console() { console_.clear(); }
    // A file a carried program writes under a name from its tail: a passing
    // name lands in the run's own space, as the host's child writes it into
    // the scratch folder.
    void add_run_file(std::string_view name, std::vector<uint8_t> bytes) {
        files_.put_run_file(name, std::move(bytes));
    }
    // Whether the run sees a file under `name` (its passing files too).
    bool run_sees(std::string_view name) const { return files_.run_sees(name); }
    bool exists(std::string_view name) const { return files_.exists(name); }
    const std::vector<uint8_t>& file(std::string_view name) const;  // throws if absent
    std::vector<std::string> file_names() const { return files_.names(); }
    const std::vector<ExecRecord>& executed() const { return executed_; }
    std::size_t open_handles() const { return files_.open_handles(); }
    std::size_t keys_left() const { return keys_.size(); }
    // Every video mode set through the BIOS, in order.
    const std::vector<uint8_t>& video_modes_set() const { return video_modes_set_; }

    // --- Dos ------------------------------------------------------------------
    CommandTail& command_tail() override { return tail_; }
    std::optional<std::string> environment(std::string_view name) override;
    // The converter lives in "/fake".
    std::string installed_program_path(std::string_view name) override { return "/fake/" + std::string(name); }
    Answer<Handle> create(std::string_view name) override { return files_.create(name); }
    Answer<Handle> open(std::string_view name, OpenMode mode) override { return files_.open(name, mode); }
    Error close(Handle handle) override { return files_.close(handle); }
    Answer<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count) override {
        return files_.read(handle, buffer, count);
    }
    Answer<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count) override {
        return files_.write(handle, data, count);
    }
    Error remove(std::string_view name) override { return files_.remove(name); }
    Answer<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from) override {
        return files_.seek(handle, offset, from);
    }
    Error find_first(std::string_view name, uint8_t attributes) override { return files_.find_first(name, attributes); }
    uint8_t found_attributes() const override { return files_.found_attributes(); }
    bool same_file(std::string_view first, std::string_view second) override { return files_.same_file(first, second); }
    Answer<Handle> create_program_file(std::string_view name) override { return files_.create_program_file(name); }
    Answer<uint8_t> execute(std::string_view program, const CommandTail& tail) override;
    void make_passing(std::string_view name) override { files_.make_passing(name); }
    void write_char(uint8_t character) override;
    bool key_waiting() override { return !keys_.empty(); }
    bool keyboard_present() override { return keyboard_present_; }
    std::optional<KeyWord> read_key() override;
    uint32_t tick_count() override;
    uint16_t mouse_buttons() override;
    uint16_t multiplex(uint16_t ax) override;
    bool resize_program_block(uint16_t paragraphs) override;
    uint8_t* allocate(uint16_t paragraphs) override;
    void release(uint8_t* block) override;
    uint16_t largest_free_paragraphs() override { return largest_free_; }
    std::size_t blocks_held() const { return blocks_.size(); }

    uint8_t display_combination() override { return display_answer_; }
    uint8_t video_mode() override { return vga_.mode(); }
    void set_video_mode(uint8_t mode) override;
    void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) override;
    void sum_dac_to_grey(uint8_t first, uint16_t count) override;
    void set_overscan(uint8_t colour) override;
    void set_cursor_shape(uint8_t start, uint8_t end) override;
    void set_cursor_position(uint8_t row, uint8_t column) override;
    uint16_t cursor_position() override { return vga_.cursor_word(); }
    uint16_t read_char_attribute() override { return vga_.char_attribute_word(); }
    void write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) override;
    void scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right) override;
    uint8_t read_input_status() override;
    uint8_t* video_memory() override { return vga_.memory(); }
    void name_screen(std::string_view title) override;

private:
    MemoryFiles files_;
    CommandTail tail_;
    std::map<std::string, std::string, std::less<>> env_;
    std::string console_;
    std::deque<KeyWord> keys_;
    bool keyboard_present_ = true;
    uint32_t ticks_ = 0;
    uint32_t ticks_per_read_ = 0;
    std::deque<uint16_t> mouse_;
    std::map<uint16_t, uint16_t> multiplex_;
    bool refuse_resize_ = false;
    int refuse_allocation_at_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    uint16_t largest_free_ = 0xFFFF;
    std::map<std::string, ChildProgram, std::less<>> children_;
    Error execute_error_ = Error::none;
    std::vector<ExecRecord> executed_;
    std::vector<uint8_t> video_modes_set_;
    void note_video(std::string call) { video_calls_.push_back(std::move(call)); }
    VgaState vga_;
    uint8_t display_answer_ = display_combination_vga;
    RetraceHook retrace_hook_;
    uint32_t retrace_reads_ = 0;
    std::vector<std::string> video_calls_;
    std::vector<VgaState> screens_replaced_;
};

}  // namespace dos
