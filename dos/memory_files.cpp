/*
 * Keeps DOS files and folders in maps keyed by upper-case name and serves DOS calls on them
 * through numbered handles. A file's bytes sit in a shared_ptr that its map entry and every handle
 * open on it share, so a handle keeps reading a file after it is removed. `create` writes into
 * fresh bytes, and `close` puts them under the name only if no write fell short. Scratch and
 * passing names go through `create_in_place` and are written straight into the stored bytes. `key`
 * stores passing names under a '|' prefix, apart from user files, and read-mode opens record the
 * bytes in `sources_` so that `create` refuses to replace them.
 */
#include "dos/memory_files.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dos {

namespace {
// The folder a name is in: "" for the current one, "X:" for a drive-relative
// name ("C:PIC.GIF"), which needs that drive set up as a folder.
std::string parent_of(const std::string& upper) {
    auto cut = upper.find_last_of('\\');
    if (cut != std::string::npos) return upper.substr(0, cut);
    // With no backslash, a drive prefix such as "C:PIC.GIF" yields "C:". A bare "C:" has size 2
    // and falls through to the current folder.
    if (upper.size() > 2 && upper[1] == ':') return upper.substr(0, 2);
    return {};
}
}  // namespace

// --- The world ------------------------------------------------------------------------

std::string MemoryFiles::spelling_for(const std::string& stored_key, std::string_view name) const {
    // The lookup uses the stored key, so a passing key with its mark finds the passing file's
    // spelling and not the user file's spelling.
    auto old = files_.find(stored_key);
    return old != files_.end() ? old->second.spelling : std::string(name);
}

void MemoryFiles::put_file(std::string_view name, Bytes bytes) {
    std::string upper = upper_dos_name(name);
    // The plain upper name is the key, not `key()`, so a file put here always lands among the
    // user's files even when its name was made passing.
    files_[upper] = File{spelling_for(upper, name), std::make_shared<Bytes>(std::move(bytes))};
}

void MemoryFiles::put_run_file(std::string_view name, Bytes bytes) {
    // Unlike `put_file`, this goes through `key()`, so a passing name is stored under the mark.
    std::string stored = key(upper_dos_name(name));
    files_[stored] = File{spelling_for(stored, name), std::make_shared<Bytes>(std::move(bytes))};
}

void MemoryFiles::drop_file(std::string_view name, bool passing) {
    std::string upper = upper_dos_name(name);
    // The caller picks the space explicitly instead of going through `key()`, so either file of a
    // passing name can be dropped.
    files_.erase(passing ? passing_mark + upper : upper);
}

void MemoryFiles::put_directory(std::string_view name) {
    std::string upper = upper_dos_name(name);
    while (upper.size() > 1 && upper.back() == '\\' && upper[upper.size() - 2] != ':') upper.pop_back();
    // The spelling is the given name cut to the trimmed length. `emplace` keeps the first spelling
    // when a folder is given twice.
    directories_.emplace(upper, std::string(name).substr(0, upper.size()));
}

std::string MemoryFiles::spelled(std::string_view name, bool passing) const {
    std::string upper = upper_dos_name(name);
    if (auto file = files_.find(passing ? passing_mark + upper : upper); file != files_.end())
        return file->second.spelling;
    // Walks backwards from the last backslash, so the deepest known folder wins. With folder
    // "C:\GAMES" spelled "C:\Games", "c:\games\pic.gif" gives "C:\Games" + "\pic.gif". The loop
    // stops before index 0, so a leading "\" is never looked up as an empty folder.
    for (std::size_t cut = upper.find_last_of('\\'); cut != std::string::npos && cut > 0;
         cut = upper.find_last_of('\\', cut - 1)) {
        if (auto folder = directories_.find(upper.substr(0, cut)); folder != directories_.end())
            return folder->second + std::string(name.substr(cut));
    }
    return std::string(name);
}

const MemoryFiles::Bytes* MemoryFiles::find(std::string_view name) const {
    // The plain upper name is looked up, so only user files are found here, never passing ones.
    auto it = files_.find(upper_dos_name(name));
    return it == files_.end() ? nullptr : it->second.bytes.get();
}

std::vector<std::string> MemoryFiles::names() const {
    std::vector<std::string> out;
    for (const auto& [name, file] : files_)
        if (name.front() != passing_mark) out.push_back(name);
    return out;
}

std::vector<std::string> MemoryFiles::folders() const {
    std::vector<std::string> out;
    for (const auto& [upper, spelling] : directories_) out.push_back(spelling);
    return out;
}

std::vector<MemoryFiles::Entry> MemoryFiles::entries() const {
    std::vector<Entry> out;
    for (const auto& [name, file] : files_)
        out.push_back({file.spelling, name.front() == passing_mark, file.bytes.get()});
    return out;
}

// --- Files ------------------------------------------------------------------------------

Error MemoryFiles::parent_exists(const std::string& upper) const {
    std::string parent = parent_of(upper);
    // An empty parent means the current folder, which always counts as present.
    if (parent.empty() || directories_.count(parent)) return Error::none;
    return Error::path_not_found;
}

Answer<Handle> MemoryFiles::open_handle(std::string upper, std::string spelling, Stored bytes, OpenMode mode,
                                        bool output) {
    // Handles count up from 5 and are not reused by this code.
    Handle h = next_handle_++;
    handles_[h] = OpenFile{std::move(upper), std::move(spelling), std::move(bytes), 0, mode, output, false};
    return {Error::none, h};
}

// A file made where it is named at once (truncated if it is there).
Answer<Handle> MemoryFiles::create_in_place(const std::string& upper, std::string_view spelling) {
    // `operator[]` makes an empty entry when none exists, so null bytes mean a new file. Clearing
    // existing bytes also empties them for every handle already open on that file.
    File& file = files_[key(upper)];
    if (file.bytes) {
        file.bytes->clear();
    } else {
        file.bytes = std::make_shared<Bytes>();
        file.spelling = std::string(spelling);
    }
    // `output` is false because writes already land in the stored bytes, so `close` has nothing to
    // install.
    return open_handle(upper, file.spelling, file.bytes, OpenMode::read_write, false);
}

Answer<Handle> MemoryFiles::create(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (upper.empty()) return {Error::file_not_found, 0};
    if (failing_creates_.count(upper) || directories_.count(upper)) return {Error::access_denied, 0};
    // Private names skip both the folder check and the source check.
    if (is_private(upper)) return create_in_place(upper, name);
    if (Error e = parent_exists(upper); e != Error::none) return {e, 0};
    // Never over a file this run reads from.
    if (auto old = files_.find(upper); old != files_.end() && sources_.count(old->second.bytes))
        return {Error::access_denied, 0};
    // The fresh bytes stay out of `files_` until `close`, and the old file stays visible
    // meanwhile.
    return open_handle(upper, std::string(name), std::make_shared<Bytes>(), OpenMode::read_write, true);
}

Answer<Handle> MemoryFiles::create_program_file(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (upper.empty()) return {Error::file_not_found, 0};
    if (failing_creates_.count(upper) || directories_.count(upper)) return {Error::access_denied, 0};
    // Private names skip the folder check, as in `create`.
    if (Error e = is_private(upper) ? Error::none : parent_exists(upper); e != Error::none) return {e, 0};
    // Erasing first makes `create_in_place` allocate new bytes rather than clear the old ones, so
    // handles still open on the old file keep its content.
    files_.erase(key(upper));  // a new file, whatever was there
    return create_in_place(upper, name);
}

Answer<Handle> MemoryFiles::open(std::string_view name, OpenMode mode) {
    std::string upper = upper_dos_name(name);
    if (directories_.count(upper)) return {Error::access_denied, 0};
    auto found = files_.find(key(upper));
    if (found == files_.end()) {
        Error e = parent_exists(upper);
        // A missing file reports file_not_found when its folder exists, else the folder's error.
        return {e == Error::none ? Error::file_not_found : e, 0};
    }
    // Only read-mode opens of non-private files mark sources. A read_write open does not.
    if (mode == OpenMode::read && !is_private(upper)) sources_.insert(found->second.bytes);
    return open_handle(upper, found->second.spelling, found->second.bytes, mode, false);
}

Error MemoryFiles::close(Handle handle) {
    auto found = handles_.find(handle);
    if (found == handles_.end()) return Error::invalid_handle;
    // The entry is moved out before erasing, so the bytes outlive the map node.
    OpenFile file = std::move(found->second);
    handles_.erase(found);
    if (!file.output) return Error::none;
    // A complete output replaces the file of its name; a failed one leaves it.
    if (file.failed) return Error::access_denied;
    // Output handles come only from `create` for names that are not private, so the plain upper
    // name is the key. `spelling_for` keeps a replaced file's spelling.
    files_[file.name] = File{spelling_for(file.name, file.spelling), std::move(file.bytes)};
    return Error::none;
}

Answer<uint16_t> MemoryFiles::read(Handle handle, uint8_t* buffer, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {Error::invalid_handle, 0};
    OpenFile& f = it->second;
    if (f.mode == OpenMode::write) return {Error::access_denied, 0};
    // A read whose end would pass the limit fails whole. With limit 100, position 90 and count 20,
    // 110 > 100 returns the set error and 0 bytes.
    if (auto limit = read_limits_.find(f.name); limit != read_limits_.end() && f.position + count > limit->second.first)
        return {limit->second.second, 0};
    const auto& bytes = *f.bytes;
    // A position past the end, reached by seeking, reads 0 bytes without error.
    std::size_t available = f.position < bytes.size() ? bytes.size() - f.position : 0;
    auto n = static_cast<uint16_t>(std::min<std::size_t>(count, available));
    if (n) std::memcpy(buffer, bytes.data() + f.position, n);
    f.position += n;
    return {Error::none, n};
}

Answer<uint16_t> MemoryFiles::write(Handle handle, const uint8_t* data, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {Error::invalid_handle, 0};
    OpenFile& f = it->second;
    if (f.mode == OpenMode::read) return {Error::access_denied, 0};
    auto& bytes = *f.bytes;
    if (count == 0) {  // DOS truncates (or extends) the file here
        // Value-initialising `resize` zero-fills when the position is past the end.
        bytes.resize(f.position);
        return {Error::none, 0};
    }
    std::size_t limit = file_size_limit_;
    if (auto named = write_limits_.find(f.name); named != write_limits_.end()) limit = std::min(limit, named->second);
    // The tighter of the global and per-name limits applies. With limit 100, position 90 and count
    // 20, n is 10 and the write is marked failed below.
    std::size_t n = f.position >= limit ? 0 : std::min<std::size_t>(count, limit - f.position);
    // Memory that runs out is a full disk too.
    try {
        // Growth reaches the write's end, and a gap left by seeking past the end is zero-filled.
        if (bytes.size() < f.position + n) bytes.resize(f.position + n);
    } catch (const std::bad_alloc&) {
        // When allocation fails, only bytes that already exist from the position onward are
        // overwritten.
        n = bytes.size() > f.position ? bytes.size() - f.position : 0;
        n = std::min<std::size_t>(n, count);
    }
    // For an output this drops the file at `close`, while a file written in place keeps what
    // fitted.
    if (n < count) f.failed = true;  // the disk is full
    if (n) std::memcpy(bytes.data() + f.position, data, n);
    f.position += static_cast<uint32_t>(n);
    return {Error::none, static_cast<uint16_t>(n)};
}

Error MemoryFiles::remove(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (directories_.count(upper)) return Error::access_denied;
    // Erasing by key removes the passing file when the name is passing. Handles still open keep
    // the bytes.
    if (files_.erase(key(upper))) return Error::none;
    Error e = parent_exists(upper);
    return e == Error::none ? Error::file_not_found : e;
}

Answer<uint32_t> MemoryFiles::seek(Handle handle, int32_t offset, SeekFrom from) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {Error::invalid_handle, 0};
    OpenFile& f = it->second;
    // The offset is signed relative to the base. Any target past the end is allowed, while a
    // negative one is refused and leaves the position unchanged.
    int64_t base = from == SeekFrom::start     ? 0
                   : from == SeekFrom::current ? f.position
                                               : static_cast<int64_t>(f.bytes->size());
    int64_t target = base + offset;
    if (target < 0) return {Error::invalid_function, 0};
    f.position = static_cast<uint32_t>(target);
    return {Error::none, f.position};
}

Error MemoryFiles::find_first(std::string_view name, uint8_t attributes) {
    std::string upper = upper_dos_name(name);
    // The value is reset first, so a failed search leaves 0.
    found_attributes_ = 0;
    // Matching is by exact name; no wildcard expansion happens here. A file matches whatever
    // attributes were asked for.
    if (files_.count(key(upper))) return Error::none;
    if (directories_.count(upper)) {
        // A folder matches only when the directory attribute is asked for.
        if (!(attributes & attribute_directory)) return Error::no_more_files;
        found_attributes_ = attribute_directory;
        return Error::none;
    }
    // A missing name in an existing folder is no_more_files, and a missing folder is
    // path_not_found.
    return parent_exists(upper) == Error::none ? Error::no_more_files : Error::path_not_found;
}

// True name: "." and ".." components are folded away before comparing.
bool MemoryFiles::same_file(std::string_view first, std::string_view second) const {
    // "A\B\..\.\C" gives the parts A and C, and so does "a\c". A ".." at the top is simply
    // dropped. Drives and current folders are not resolved, so "C:\A" and "\A" differ.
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

}  // namespace dos
