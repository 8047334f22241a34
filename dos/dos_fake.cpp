#include "dos/dos_fake.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dos {

namespace {
// The folder a name is in: "" for the current one, "X:" for a drive-relative
// name ("C:PIC.GIF"), which needs that drive set up as a folder.
std::string parent_of(const std::string& upper) {
    auto cut = upper.find_last_of('\\');
    if (cut != std::string::npos) return upper.substr(0, cut);
    if (upper.size() > 2 && upper[1] == ':') return upper.substr(0, 2);
    return {};
}
}  // namespace

void FakeDos::add_file(std::string_view name, std::vector<uint8_t> bytes) {
    files_[upper_dos_name(name)] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

void FakeDos::add_file(std::string_view name, std::string_view text) {
    add_file(name, std::vector<uint8_t>(text.begin(), text.end()));
}

void FakeDos::add_directory(std::string_view name) {
    std::string upper = upper_dos_name(name);
    while (upper.size() > 1 && upper.back() == '\\' && upper[upper.size() - 2] != ':') upper.pop_back();
    directories_.insert(upper);
}

void FakeDos::queue_keys(std::string_view characters) {
    for (unsigned char c : characters) keys_.push_back(c);
}

void FakeDos::set_child(std::string_view program, ChildProgram child) {
    children_[upper_dos_name(program)] = std::move(child);
}

void FakeDos::fail_writes_after(std::string_view name, std::size_t bytes) {
    write_limits_[upper_dos_name(name)] = bytes;
}

void FakeDos::fail_reads_after(std::string_view name, std::size_t bytes, Error error) {
    read_limits_[upper_dos_name(name)] = {bytes, error};
}

void FakeDos::add_run_file(std::string_view name, std::vector<uint8_t> bytes) {
    files_[key(upper_dos_name(name))] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

bool FakeDos::exists(std::string_view name) const { return files_.count(upper_dos_name(name)) != 0; }

const std::vector<uint8_t>& FakeDos::file(std::string_view name) const {
    auto it = files_.find(upper_dos_name(name));
    if (it == files_.end()) throw std::out_of_range("no such fake file: " + std::string(name));
    return *it->second;
}

std::vector<std::string> FakeDos::file_names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files_)
        if (name.front() != passing_mark) names.push_back(name);
    return names;
}

std::optional<std::string> FakeDos::environment(std::string_view name) {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

Error FakeDos::parent_exists(const std::string& upper) const {
    std::string parent = parent_of(upper);
    if (parent.empty() || directories_.count(parent)) return Error::none;
    return Error::path_not_found;
}

Answer<Handle> FakeDos::open_handle(std::string upper, Stored bytes, OpenMode mode, bool output) {
    Handle h = next_handle_++;
    handles_[h] = OpenFile{std::move(upper), std::move(bytes), 0, mode, output, false};
    return {Error::none, h};
}

// A file made where it is named at once (truncated if it is there).
Answer<Handle> FakeDos::create_in_place(const std::string& upper) {
    Stored& bytes = files_[key(upper)];
    if (bytes)
        bytes->clear();
    else
        bytes = std::make_shared<std::vector<uint8_t>>();
    return open_handle(upper, bytes, OpenMode::read_write, false);
}

Answer<Handle> FakeDos::create(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (upper.empty()) return {Error::file_not_found, 0};
    if (failing_creates_.count(upper) || directories_.count(upper)) return {Error::access_denied, 0};
    if (is_private(upper)) return create_in_place(upper);
    if (Error e = parent_exists(upper); e != Error::none) return {e, 0};
    // Never over a file this run reads from.
    if (auto old = files_.find(upper); old != files_.end() && sources_.count(old->second))
        return {Error::access_denied, 0};
    return open_handle(upper, std::make_shared<std::vector<uint8_t>>(), OpenMode::read_write, true);
}

Answer<Handle> FakeDos::create_program_file(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (upper.empty()) return {Error::file_not_found, 0};
    if (failing_creates_.count(upper) || directories_.count(upper)) return {Error::access_denied, 0};
    if (Error e = is_private(upper) ? Error::none : parent_exists(upper); e != Error::none) return {e, 0};
    files_.erase(key(upper));  // a new file, whatever was there
    return create_in_place(upper);
}

Answer<Handle> FakeDos::open(std::string_view name, OpenMode mode) {
    std::string upper = upper_dos_name(name);
    if (directories_.count(upper)) return {Error::access_denied, 0};
    auto found = files_.find(key(upper));
    if (found == files_.end()) {
        Error e = parent_exists(upper);
        return {e == Error::none ? Error::file_not_found : e, 0};
    }
    if (mode == OpenMode::read && !is_private(upper)) sources_.insert(found->second);
    return open_handle(upper, found->second, mode, false);
}

Error FakeDos::close(Handle handle) {
    auto found = handles_.find(handle);
    if (found == handles_.end()) return Error::invalid_handle;
    OpenFile file = std::move(found->second);
    handles_.erase(found);
    if (!file.output) return Error::none;
    // A complete output replaces the file of its name; a failed one leaves it.
    if (file.failed) return Error::access_denied;
    files_[file.name] = std::move(file.bytes);
    return Error::none;
}

Answer<uint16_t> FakeDos::read(Handle handle, uint8_t* buffer, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {Error::invalid_handle, 0};
    OpenFile& f = it->second;
    if (f.mode == OpenMode::write) return {Error::access_denied, 0};
    if (auto limit = read_limits_.find(f.name); limit != read_limits_.end() && f.position + count > limit->second.first)
        return {limit->second.second, 0};
    const auto& bytes = *f.bytes;
    std::size_t available = f.position < bytes.size() ? bytes.size() - f.position : 0;
    auto n = static_cast<uint16_t>(std::min<std::size_t>(count, available));
    if (n) std::memcpy(buffer, bytes.data() + f.position, n);
    f.position += n;
    return {Error::none, n};
}

Answer<uint16_t> FakeDos::write(Handle handle, const uint8_t* data, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {Error::invalid_handle, 0};
    OpenFile& f = it->second;
    if (f.mode == OpenMode::read) return {Error::access_denied, 0};
    auto& bytes = *f.bytes;
    if (count == 0) {  // DOS truncates (or extends) the file here
        bytes.resize(f.position);
        return {Error::none, 0};
    }
    std::size_t n = count;
    if (auto limit = write_limits_.find(f.name); limit != write_limits_.end())
        n = f.position >= limit->second ? 0 : std::min<std::size_t>(n, limit->second - f.position);
    if (n < count) f.failed = true;  // the disk is full
    if (bytes.size() < f.position + n) bytes.resize(f.position + n);
    if (n) std::memcpy(bytes.data() + f.position, data, n);
    f.position += static_cast<uint32_t>(n);
    return {Error::none, static_cast<uint16_t>(n)};
}

Error FakeDos::remove(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (directories_.count(upper)) return Error::access_denied;
    if (files_.erase(key(upper))) return Error::none;
    Error e = parent_exists(upper);
    return e == Error::none ? Error::file_not_found : e;
}

Answer<uint32_t> FakeDos::seek(Handle handle, int32_t offset, SeekFrom from) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {Error::invalid_handle, 0};
    OpenFile& f = it->second;
    int64_t base = from == SeekFrom::start     ? 0
                   : from == SeekFrom::current ? f.position
                                               : static_cast<int64_t>(f.bytes->size());
    int64_t target = base + offset;
    if (target < 0) return {Error::invalid_function, 0};
    f.position = static_cast<uint32_t>(target);
    return {Error::none, f.position};
}

Error FakeDos::find_first(std::string_view name, uint8_t attributes) {
    std::string upper = upper_dos_name(name);
    found_attributes_ = 0;
    if (files_.count(key(upper))) return Error::none;
    if (directories_.count(upper)) {
        if (!(attributes & attribute_directory)) return Error::no_more_files;
        found_attributes_ = attribute_directory;
        return Error::none;
    }
    return parent_exists(upper) == Error::none ? Error::no_more_files : Error::path_not_found;
}

// True name: "." and ".." components are folded away before comparing.
bool FakeDos::same_file(std::string_view first, std::string_view second) {
    auto true_name = [](std::string_view name) {
        std::vector<std::string> parts;
        std::string upper = upper_dos_name(name);
        std::size_t at = 0;
        for (;;) {
            std::size_t cut = upper.find('\\', at);
            std::string part = upper.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (part != ".") {
                parts.push_back(part);
            }
            if (cut == std::string::npos) break;
            at = cut + 1;
        }
        return parts;
    };
    return true_name(first) == true_name(second);
}

Answer<uint8_t> FakeDos::execute(std::string_view program, const CommandTail& tail) {
    if (execute_error_ != Error::none) return {execute_error_, 0};
    std::string upper = upper_dos_name(program);
    auto file = files_.find(upper);
    if (file == files_.end()) return {Error::file_not_found, 0};
    executed_.push_back({upper, std::string(tail.view()), *file->second});
    auto child = children_.find(upper);
    if (child == children_.end()) return {Error::none, 0};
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
    ticks_ = (ticks_ + ticks_per_read_) % 0x1800B0;  // the BIOS count wraps at midnight
    return now;
}

uint16_t FakeDos::mouse_buttons() {
    if (mouse_.empty()) return 0;
    uint16_t state = mouse_.front();
    if (mouse_.size() > 1) mouse_.pop_front();
    return state;
}

uint16_t FakeDos::multiplex(uint16_t ax) {
    auto it = multiplex_.find(ax);
    return it == multiplex_.end() ? ax : it->second;
}

bool FakeDos::resize_program_block(uint16_t) { return !refuse_resize_; }

uint8_t* FakeDos::allocate(uint16_t paragraphs) {
    if (refuse_allocation_at_ > 0 && --refuse_allocation_at_ == 0) return nullptr;
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void FakeDos::release(uint8_t* block) {
    std::erase_if(blocks_, [block](const auto& b) { return b.get() == block; });
}

// --- Video ----------------------------------------------------------------------

namespace {
std::string hex_byte(unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}
}  // namespace

void FakeDos::write_char(uint8_t character) {
    console_.push_back(static_cast<char>(character));
    if (vga_.mode() == VgaState::text_40_mode) vga_.teletype(character);  // the game's screen
}

void FakeDos::set_video_mode(uint8_t mode) {
    note_video("mode " + hex_byte(mode));
    video_modes_set_.push_back(mode);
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

uint16_t FakeDos::cursor_position() { return static_cast<uint16_t>(vga_.cursor_row() << 8 | vga_.cursor_column()); }

uint16_t FakeDos::read_char_attribute() {
    TextCell cell = vga_.read_char_attribute();
    return static_cast<uint16_t>(cell.attribute << 8 | cell.character);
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
    if (retrace_hook_) retrace_hook_(*this, retrace_reads_);
    return input_status_retrace;
}

void FakeDos::name_screen(std::string_view title) { note_video("name " + std::string(title)); }

}  // namespace dos
