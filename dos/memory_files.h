// Files kept in memory with the rules the POSIX side keeps on a disk: the
// file half of the in-memory fake (tests) and of the browser side (the web
// page). Host-free; held to the POSIX side by the contract cases of
// tests/dos/contract_tests.cpp.
//
// - Names are DOS names (code page 437, "\" separators), found whatever
//   their letter case; a file keeps the spelling it was first given, and
//   an output that replaces it keeps that spelling too.
// - An output (`create`) is written aside and takes its name only when
//   closed after writes that all fitted; one cut short, or still open at
//   the end of the run, never appears. A file the run opened for reading
//   is never replaced.
// - Scratch files (".$$$") and passing files (`make_passing`) are the
//   run's own: written in place, never sources; a passing file lives apart
//   from a user's file of its name.
// - Each file's bytes are its identity, as an inode is on a host: a handle
//   keeps reading a removed file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace dos {

class MemoryFiles {
public:
    using Bytes = std::vector<uint8_t>;

    // --- the world around the run -----------------------------------------------
    // A file put there from outside (before the run, or by a child program):
    // a new file under `name`, replacing any of that name in any case and
    // keeping its spelling.
    void put_file(std::string_view name, Bytes bytes);
    void put_directory(std::string_view name);
    // The same for a file a child writes under a name the run handed it:
    // a passing name lands in the run's own space.
    void put_run_file(std::string_view name, Bytes bytes);
    // A file that leaves the world (removed by a child program); `passing`
    // for the run's passing file of that name.
    void drop_file(std::string_view name, bool passing);
    // Whether a file could be made under `name`: the folder it names is there.
    bool reachable(std::string_view name) const { return parent_exists(upper_dos_name(name)) == Error::none; }

    // --- failures, for tests ---------------------------------------------------------
    void fail_create(std::string_view name) { failing_creates_.insert(upper_dos_name(name)); }
    // Writes past this size fall short, as on a full disk: an output so cut
    // is dropped when closed (access denied), a scratch file keeps what fitted.
    void fail_writes_after(std::string_view name, std::size_t bytes) { write_limits_[upper_dos_name(name)] = bytes; }
    // No file grows past this, as under a host's file size limit: a write
    // beyond it falls short, as on a full disk.
    void limit_file_size(std::size_t bytes) { file_size_limit_ = bytes; }
    // Reads of this file past `bytes` fail with `error` (none before).
    void fail_reads_after(std::string_view name, std::size_t bytes, Error error) {
        read_limits_[upper_dos_name(name)] = {bytes, error};
    }

    // --- what is there ----------------------------------------------------------------
    bool exists(std::string_view name) const { return files_.count(upper_dos_name(name)) != 0; }
    // Whether the run sees a file under `name` (its passing files too).
    bool run_sees(std::string_view name) const { return files_.count(key(upper_dos_name(name))) != 0; }
    const Bytes* find(std::string_view name) const;
    // The user's files (passing files left out), upper case, sorted.
    std::vector<std::string> names() const;
    // Every file the run sees as it is spelled, with its bytes; `passing`
    // tells a passing file (spelled by its DOS name) from a user's file.
    struct Entry {
        std::string spelling;
        bool passing = false;
        const Bytes* bytes = nullptr;
    };
    std::vector<Entry> entries() const;
    // Every folder, as it is spelled.
    std::vector<std::string> folders() const;
    bool is_passing(std::string_view name) const { return passing_.count(upper_dos_name(name)) != 0; }
    // The names given to make_passing, upper case.
    std::vector<std::string> passing_names() const { return {passing_.begin(), passing_.end()}; }
    // `name` as the files and folders it leads through are spelled: a
    // file there (a passing one for `passing`) as it is spelled, a new one
    // in its folder's spelling.
    std::string spelled(std::string_view name, bool passing) const;
    std::size_t open_handles() const { return handles_.size(); }

    // --- DOS calls (dos.h) ------------------------------------------------------------
    Answer<Handle> create(std::string_view name);
    Answer<Handle> create_program_file(std::string_view name);
    Answer<Handle> open(std::string_view name, OpenMode mode);
    Error close(Handle handle);
    Answer<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count);
    Answer<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count);
    Error remove(std::string_view name);
    Answer<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from);
    Error find_first(std::string_view name, uint8_t attributes);
    uint8_t found_attributes() const { return found_attributes_; }
    bool same_file(std::string_view first, std::string_view second) const;
    void make_passing(std::string_view name) { passing_.insert(upper_dos_name(name)); }

private:
    using Stored = std::shared_ptr<Bytes>;
    struct File {
        std::string spelling;
        Stored bytes;
    };
    struct OpenFile {
        std::string name;  // upper case
        std::string spelling;
        Stored bytes;
        uint32_t position = 0;
        OpenMode mode = OpenMode::read;
        bool output = false;  // written aside, put under `name` when closed
        bool failed = false;  // a write fell short: the output is dropped
    };

    Error parent_exists(const std::string& upper) const;
    // Scratch and passing files are the run's own: written in place, never sources.
    bool is_private(const std::string& upper) const { return is_scratch_name(upper) || passing_.count(upper) != 0; }
    // Where the run's name is stored: a passing file apart from the user's
    // files (a name no DOS file can have), so it never replaces one of them.
    std::string key(const std::string& upper) const {
        return passing_.count(upper) != 0 ? passing_mark + upper : upper;
    }
    static constexpr char passing_mark = '|';
    Answer<Handle> open_handle(std::string upper, std::string spelling, Stored bytes, OpenMode mode, bool output);
    Answer<Handle> create_in_place(const std::string& upper, std::string_view spelling);
    // The spelling a file made under `name` takes: that of the file it replaces.
    std::string spelling_for(const std::string& stored_key, std::string_view name) const;

    std::map<std::string, File, std::less<>> files_;
    std::set<Stored> sources_;                                     // files the run opened for reading
    std::set<std::string, std::less<>> passing_;                   // names given to make_passing
    std::map<std::string, std::string, std::less<>> directories_;  // upper case -> spelling
    std::map<Handle, OpenFile> handles_;
    Handle next_handle_ = 5;        // 0-4 are the standard handles on DOS
    uint8_t found_attributes_ = 0;  // of the last find_first match
    std::set<std::string, std::less<>> failing_creates_;
    std::map<std::string, std::size_t, std::less<>> write_limits_;
    std::size_t file_size_limit_ = SIZE_MAX;
    std::map<std::string, std::pair<std::size_t, Error>, std::less<>> read_limits_;
};

}  // namespace dos
