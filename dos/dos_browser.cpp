#include "dos/dos_browser.h"

#include <dirent.h>
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "dos/cp437.h"
#include "dos/screen_image.h"

// The page's side of a child run and of the console (web/moxlar-worker.js):
// the worker copies the working folder into the child's module and back.
// Returns the child's exit code, or -1 when no such program is known.
EM_JS(int, moxlar_page_execute, (const char* program, const char* const* argv, int argc), {
    const words = [];
    for (let i = 0; i < argc; ++i) words.push(UTF8ToString(HEAP32[(argv >> 2) + i]));
    return Module.moxlarExecute(UTF8ToString(program), words);
});
EM_JS(void, moxlar_page_console, (const char* text, int length), { Module.moxlarConsole(UTF8ToString(text, length)); });
// Pixels as 0xRRGGBB, row after row.
EM_JS(void, moxlar_page_screen, (const uint32_t* pixels, int width, int height),
      { Module.moxlarScreen(HEAPU32.slice(pixels >> 2, (pixels >> 2) + width * height), width, height); });

namespace dos {

namespace {

Error error_from_errno(int code) {
    switch (code) {
    case ENOENT: return Error::file_not_found;
    case ENOTDIR: return Error::path_not_found;
    case EMFILE:
    case ENFILE: return Error::too_many_open_files;
    case EBADF: return Error::invalid_handle;
    case ENOMEM: return Error::insufficient_memory;
    default: return Error::access_denied;
    }
}

bool same_letters(std::string_view a, std::string_view b) { return upper_dos_name(a) == upper_dos_name(b); }

// The entry of `folder` named `component` ignoring letter case, the exact
// spelling first; empty when none matches.
std::string find_in_folder(const std::string& folder, std::string_view component) {
    struct stat facts {};
    if (::lstat((folder + "/" + std::string(component)).c_str(), &facts) == 0) return std::string(component);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (dirent* entry = ::readdir(dir))
        if (same_letters(entry->d_name, component)) matches.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    return matches.empty() ? std::string() : matches.front();
}

}  // namespace

BrowserDos::BrowserDos(std::string_view tail) {
    tail_.assign(tail);
    ::mkdir(working_folder, 0700);
    ::chdir(working_folder);
}

BrowserDos::~BrowserDos() {
    flush_console();
    if (vga_.mode() == VgaState::graphics_mode) show_screen();
}

std::optional<std::string> BrowserDos::environment(std::string_view) {
    // An empty environment: no MOXLAR= (our scaler), no COMSPEC (no batch runs).
    return std::nullopt;
}

BrowserDos::HostPath BrowserDos::host_path(std::string_view name) const {
    HostPath found;
    if (name.size() >= 2 && name[1] == ':') {
        found.error = Error::path_not_found;
        return found;
    }
    std::string folder = working_folder;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t cut = name.find_first_of("\\/", start);
        std::string_view component = name.substr(start, cut == name.npos ? name.npos : cut - start);
        const bool last = cut == name.npos;
        if (component.empty() && !last) {
            start = cut + 1;
            continue;
        }
        std::string match = find_in_folder(folder, component);
        if (last) {
            found.exists = !match.empty();
            found.path = folder + "/" + (match.empty() ? std::string(component) : match);
            return found;
        }
        struct stat facts {};
        if (match.empty() || ::stat((folder + "/" + match).c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) {
            found.error = Error::path_not_found;
            return found;
        }
        folder += "/" + match;
        start = cut + 1;
    }
    return found;
}

Answer<Handle> BrowserDos::create(std::string_view name) {
    HostPath host = host_path(name);
    if (host.error != Error::none) return {host.error, 0};
    struct stat facts {};
    if (::stat(host.path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode)) return {Error::access_denied, 0};
    const int fd = ::open(host.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<Handle>(fd)};
}

Answer<Handle> BrowserDos::create_program_file(std::string_view name) {
    remove(name);
    return create(name);
}

Answer<Handle> BrowserDos::open(std::string_view name, OpenMode mode) {
    HostPath host = host_path(name);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    struct stat facts {};
    if (::stat(host.path.c_str(), &facts) != 0) return {error_from_errno(errno), 0};
    if (S_ISDIR(facts.st_mode)) return {Error::access_denied, 0};
    const int flags = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
    const int fd = ::open(host.path.c_str(), flags);
    if (fd < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<Handle>(fd)};
}

Error BrowserDos::close(Handle handle) { return ::close(handle) == 0 ? Error::none : error_from_errno(errno); }

Answer<uint16_t> BrowserDos::read(Handle handle, uint8_t* buffer, uint16_t count) {
    const ssize_t got = ::read(handle, buffer, count);
    if (got < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<uint16_t>(got)};
}

Answer<uint16_t> BrowserDos::write(Handle handle, const uint8_t* data, uint16_t count) {
    // A 0-byte write truncates at the current position, as on DOS.
    if (count == 0) {
        const off_t here = ::lseek(handle, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(handle, here) != 0) return {error_from_errno(errno), 0};
        return {Error::none, 0};
    }
    const ssize_t put = ::write(handle, data, count);
    if (put < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<uint16_t>(put)};
}

Error BrowserDos::remove(std::string_view name) {
    HostPath host = host_path(name);
    if (host.error != Error::none) return host.error;
    if (!host.exists) return Error::file_not_found;
    return ::unlink(host.path.c_str()) == 0 ? Error::none : error_from_errno(errno);
}

Answer<uint32_t> BrowserDos::seek(Handle handle, int32_t offset, SeekFrom from) {
    const int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(handle, offset, whence);
    if (at < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<uint32_t>(at)};
}

Error BrowserDos::find_first(std::string_view name, uint8_t attributes) {
    found_attributes_ = 0;
    HostPath host = host_path(name);
    if (host.error != Error::none) return host.error;
    struct stat facts {};
    if (!host.exists || ::stat(host.path.c_str(), &facts) != 0) return Error::no_more_files;
    if (S_ISDIR(facts.st_mode) && !(attributes & attribute_directory)) return Error::no_more_files;
    found_attributes_ = S_ISDIR(facts.st_mode) ? attribute_directory : 0;
    return Error::none;
}

bool BrowserDos::same_file(std::string_view first, std::string_view second) {
    HostPath a = host_path(first);
    HostPath b = host_path(second);
    return a.error == Error::none && b.error == Error::none && a.path == b.path;
}

// A word naming a file in the folder goes to the child as its full path, as
// the host side gives it; options and other words as they are.
std::string BrowserDos::child_word(const std::string& word) const {
    if (word.empty() || word[0] == '-') return word;
    const bool looks_like_name = word.find_first_of(".\\") != std::string::npos;
    HostPath host = host_path(word);
    if (host.error != Error::none || (!host.exists && !looks_like_name)) return word;
    return host.path;
}

Answer<uint8_t> BrowserDos::execute(std::string_view program, const CommandTail& tail) {
    // A program file in the folder is found there; the page knows the
    // programs installed beside the converter by their names.
    HostPath host = host_path(program);
    std::string file = host.error == Error::none && host.exists ? host.path : std::string(program);
    std::vector<std::string> words = split_command_tail(tail);
    for (std::string& word : words) word = child_word(word);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    flush_console();
    const int code = moxlar_page_execute(file.c_str(), argv.data(), static_cast<int>(argv.size()));
    if (code < 0) return {Error::file_not_found, 0};
    return {Error::none, static_cast<uint8_t>(code & 0xFF)};
}

void BrowserDos::write_char(uint8_t character) {
    append_cp437_as_utf8(console_, character);
    // Lines and progress dots reach the page as they come.
    if (character == '\n' || character == '.' || console_.size() >= 4096) flush_console();
}

void BrowserDos::flush_console() {
    if (console_.empty()) return;
    moxlar_page_console(console_.data(), static_cast<int>(console_.size()));
    console_.clear();
}

uint32_t BrowserDos::tick_count() {
    // Ticks since local midnight at 1,193,180 / 65,536 a second.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const auto fraction = now - std::chrono::system_clock::from_time_t(seconds);
    const double since_midnight =
        local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + std::chrono::duration<double>(fraction).count();
    return static_cast<uint32_t>(since_midnight * 1193180.0 / 65536.0);
}

uint8_t* BrowserDos::allocate(uint16_t paragraphs) {
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void BrowserDos::release(uint8_t* block) {
    std::erase_if(blocks_, [block](const auto& held) { return held.get() == block; });
}

void BrowserDos::set_video_mode(uint8_t mode) {
    if (vga_.mode() == VgaState::graphics_mode && mode != VgaState::graphics_mode) show_screen();
    vga_.set_mode(mode);
}

void BrowserDos::show_screen() {
    const PictureFrame frame = window_frame(1);
    std::vector<uint32_t> pixels;
    render_graphics(vga_, frame, pixels);
    moxlar_page_screen(pixels.data(), frame.width, frame.height);
}

uint16_t BrowserDos::cursor_position() { return static_cast<uint16_t>(vga_.cursor_row() << 8 | vga_.cursor_column()); }

uint16_t BrowserDos::read_char_attribute() {
    TextCell cell = vga_.read_char_attribute();
    return static_cast<uint16_t>(cell.attribute << 8 | cell.character);
}

}  // namespace dos
