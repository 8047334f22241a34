/*
 * Implements the test machine's DOS calls over in-memory state that the tests set up and then
 * inspect afterwards. File calls go to `MemoryFiles`. Keys, mouse states and BIOS ticks are
 * replayed from queues and counters. `execute` looks the program up among the files, records the
 * run, and calls a registered child function if there is one. Each video call is logged as a short
 * hex line before it is passed on to `VgaState`, so a test can check both the order of calls and
 * the resulting screen.
 */
#include "dos/dos_fake.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dos/bios_clock.h"

namespace dos {

void FakeDos::add_file(std::string_view name, std::string_view text) {
    // Stores the text's bytes unchanged, with no line-ending or code-page translation.
    add_file(name, std::vector<uint8_t>(text.begin(), text.end()));
}

void FakeDos::queue_keys(std::string_view characters) {
    // Each byte becomes a key word with scan code 0. Going through unsigned char keeps bytes 0x80
    // and up positive, so 0xE9 becomes 0x00E9.
    for (unsigned char c : characters) keys_.push_back(c);
}

void FakeDos::set_child(std::string_view program, ChildProgram child) {
    // Children are keyed by their upper-cased DOS name, which is the same form `execute` looks
    // them up by, so "run.com" and "RUN.COM" register the same child.
    children_[upper_dos_name(program)] = std::move(child);
}

const std::vector<uint8_t>& FakeDos::file(std::string_view name) const {
    const std::vector<uint8_t>* bytes = files_.find(name);
    if (!bytes) throw std::out_of_range("no such fake file: " + std::string(name));
    return *bytes;
}

std::optional<std::string> FakeDos::environment(std::string_view name) {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

Answer<uint8_t> FakeDos::execute(std::string_view program, const CommandTail& tail) {
    // A failure set with `fail_execute` applies before any lookup, even for programs that exist.
    if (execute_error_ != Error::none) return {execute_error_, 0};
    std::string upper = upper_dos_name(program);
    const std::vector<uint8_t>* file = files_.find(upper);
    if (!file) return {Error::file_not_found, 0};
    // The run is recorded even when no child is registered. The record copies the program file's
    // bytes as they were at this moment.
    executed_.push_back({upper, std::string(tail.view()), *file});
    auto child = children_.find(upper);
    // A program file with no registered child exits at once with code 0.
    if (child == children_.end()) return {Error::none, 0};
    // The child gets the program name as the caller spelled it, not the upper-cased key.
    return {Error::none, child->second(*this, program, tail)};
}

std::optional<KeyWord> FakeDos::read_key() {
    if (keys_.empty()) return std::nullopt;
    KeyWord k = keys_.front();
    keys_.pop_front();
    return k;
}

uint32_t FakeDos::tick_count() {
    uint32_t now = ticks_;
    // The value is read first and then advanced. With ticks one below bios_ticks_per_day and a
    // step of 2, this call returns that value and the next one returns 1. A step of 0 freezes the
    // clock.
    ticks_ = (ticks_ + ticks_per_read_) % bios_ticks_per_day;  // the BIOS count wraps at midnight
    return now;
}

uint16_t FakeDos::mouse_buttons() {
    if (mouse_.empty()) return 0;
    uint16_t state = mouse_.front();
    // The last queued state is never removed, so it repeats on every later read; an empty queue
    // reads as no buttons pressed.
    if (mouse_.size() > 1) mouse_.pop_front();
    return state;
}

uint16_t FakeDos::multiplex(uint16_t ax) {
    auto it = multiplex_.find(ax);
    // An `ax` with no answer set comes back unchanged.
    return it == multiplex_.end() ? ax : it->second;
}

bool FakeDos::resize_program_block(uint16_t) { return !refuse_resize_; }

uint8_t* FakeDos::allocate(uint16_t paragraphs) {
    // The counter only counts down while it is positive. After `refuse_allocation(2)` the first
    // call gets a block, the second gets null, and the counter then stays at 0, so every later
    // allocation succeeds.
    if (refuse_allocation_at_ > 0 && --refuse_allocation_at_ == 0) return nullptr;
    // Each paragraph is 16 bytes, and make_unique value-initializes the array, so the block starts
    // zeroed. The fake owns it until `release` or its own destruction.
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void FakeDos::release(uint8_t* block) {
    // A pointer that this fake never handed out matches nothing and is ignored.
    std::erase_if(blocks_, [block](const auto& b) { return b.get() == block; });
}

// --- Video ----------------------------------------------------------------------

namespace {
std::string hex_byte(unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Two upper-case hex digits of the low byte, for example 0x13 gives "13".
    return {digits[(value >> 4) & 15], digits[value & 15]};
}
}  // namespace

void FakeDos::write_char(uint8_t character) {
    // All output is kept in `console_`, but it reaches the simulated screen only in the 40-column
    // text mode.
    console_.push_back(static_cast<char>(character));
    if (vga_.mode() == VgaState::text_40_mode) vga_.teletype(character);  // the game's screen
}

void FakeDos::set_video_mode(uint8_t mode) {
    note_video("mode " + hex_byte(mode));
    video_modes_set_.push_back(mode);
    // The screen is copied before the mode change, so `screens_replaced` records what was on
    // display until this call.
    screens_replaced_.push_back(vga_);
    vga_.set_mode(mode);
}

void FakeDos::load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
    note_video("dac " + hex_byte(first) + " " + std::to_string(count));
    vga_.load_dac_block(first, count, rgb);
}

void FakeDos::sum_dac_to_grey(uint8_t first, uint16_t count) {
    note_video("grey " + hex_byte(first) + " " + std::to_string(count));
    vga_.sum_dac_to_grey(first, count);
}

void FakeDos::set_overscan(uint8_t colour) {
    note_video("overscan " + hex_byte(colour));
    vga_.set_overscan(colour);
}

void FakeDos::set_cursor_shape(uint8_t start, uint8_t end) {
    note_video("shape " + hex_byte(start) + " " + hex_byte(end));
    vga_.set_cursor_shape(start, end);
}

void FakeDos::set_cursor_position(uint8_t row, uint8_t column) {
    note_video("cursor " + hex_byte(row) + " " + hex_byte(column));
    vga_.set_cursor(row, column);
}

void FakeDos::write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) {
    note_video("write " + hex_byte(character) + " " + hex_byte(attribute) + " " + std::to_string(count));
    vga_.write_char_attribute(character, attribute, count);
}

void FakeDos::scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    note_video("scroll " + hex_byte(lines) + " " + hex_byte(attribute) + " " + hex_byte(top) + " " + hex_byte(left) +
               " " + hex_byte(bottom) + " " + hex_byte(right));
    vga_.scroll_down(lines, attribute, top, left, bottom, right);
}

uint8_t FakeDos::read_input_status() {
    ++retrace_reads_;
    // The hook runs after the count has gone up, so its first call sees read number 1.
    if (retrace_hook_) retrace_hook_(*this, retrace_reads_);
    return input_status_retrace;
}

void FakeDos::name_screen(std::string_view title) { note_video("name " + std::string(title)); }

}  // namespace dos
