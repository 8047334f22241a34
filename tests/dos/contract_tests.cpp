// One set of cases for the in-memory fake, the POSIX layer over a real
// folder and the browser side over a stand-in page: what the stages rely on
// from the files side of `dos::Dos` has to hold on all three, so that a
// stage tested on the fake behaves so on the host and in the web page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_browser.h"
#include "dos/dos_fake.h"
#include "dos/dos_posix.h"

namespace {

namespace fs = std::filesystem;
using dos::Error;
using dos::OpenMode;
using dos::SeekFrom;

// A machine under test and the world around it: files put there before the
// run, and what lies under a name, seen from outside the layer.
class Machine {
public:
    virtual ~Machine() = default;
    virtual dos::Dos& dos() = 0;
    // `path` in host form ("Pics/low.gif"), in the spelling it has on disk.
    virtual void put_file(const std::string& path, const std::string& bytes) = 0;
    virtual void put_folder(const std::string& path) = 0;
    // The bytes under a DOS name now, if a file is there.
    virtual std::optional<std::string> stored(const std::string& dos_name) = 0;
    // Every file there is, as upper-case DOS names, sorted.
    virtual std::vector<std::string> listing() = 0;
    // From now on, a file written past `bytes` meets a full disk.
    virtual void fill_disk_at(const std::string& dos_name, std::size_t bytes) = 0;
    // The run ends as the program leaves, whatever is still open; `dos()`
    // is not used after.
    virtual void end_run() = 0;
};

std::string dos_form(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return dos::upper_dos_name(path);
}

class FakeMachine : public Machine {
public:
    dos::Dos& dos() override { return fake_; }
    void put_file(const std::string& path, const std::string& bytes) override { fake_.add_file(dos_form(path), bytes); }
    void put_folder(const std::string& path) override { fake_.add_directory(dos_form(path)); }
    std::optional<std::string> stored(const std::string& dos_name) override {
        if (!fake_.exists(dos_name)) return std::nullopt;
        const auto& bytes = fake_.file(dos_name);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> listing() override { return fake_.file_names(); }
    void fill_disk_at(const std::string& dos_name, std::size_t bytes) override {
        fake_.fail_writes_after(dos_name, bytes);
    }
    void end_run() override {}  // the fake has nothing to leave: what is there stays

private:
    dos::FakeDos fake_;
};

// The POSIX layer in a fresh temporary folder that is the current folder.
// A full disk is the file size limit: past it, a write fails with EFBIG.
class PosixMachine : public Machine {
public:
    PosixMachine() {
        char pattern[] = "/tmp/moxlar-contract-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
        layer_ = std::make_unique<dos::PosixDos>("");
    }
    ~PosixMachine() override {
        layer_.reset();
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &old_limit_);
            ::signal(SIGXFSZ, old_signal_);
        }
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    dos::Dos& dos() override { return *layer_; }
    void end_run() override { layer_.reset(); }
    void put_file(const std::string& path, const std::string& bytes) override {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void put_folder(const std::string& path) override { fs::create_directories(path); }
    std::optional<std::string> stored(const std::string& dos_name) override {
        dos::HostName host = dos::resolve_dos_name(dos_name);
        if (host.error != Error::none || !host.exists || !fs::is_regular_file(host.path)) return std::nullopt;
        std::ifstream in(host.path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    std::vector<std::string> listing() override {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (entry.is_regular_file()) names.push_back(dos_form(fs::relative(entry.path(), folder_).string()));
        std::sort(names.begin(), names.end());
        return names;
    }
    void fill_disk_at(const std::string&, std::size_t bytes) override {
        if (!limited_) {
            ::getrlimit(RLIMIT_FSIZE, &old_limit_);
            old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
            limited_ = true;
        }
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    fs::path folder_, previous_;
    std::unique_ptr<dos::PosixDos> layer_;
    bool limited_ = false;
    rlimit old_limit_{};
    sighandler_t old_signal_ = SIG_DFL;
};

// The browser side as the web page runs it: the folder the worker hands
// over at the start, the folder it takes back at the end. While the run
// goes on, the world changes only as a program the page runs changes it:
// a file put there mid-run is left by such a program, and what is there is
// what the page would hand the next one.
class BrowserMachine : public Machine {
public:
    dos::Dos& dos() override {
        if (!layer_) layer_ = std::make_unique<dos::BrowserDos>("", page_, start_);
        return *layer_;
    }
    void put_file(const std::string& path, const std::string& bytes) override {
        if (!layer_) {
            start_[path].assign(bytes.begin(), bytes.end());
            return;
        }
        page_.left_by_program = {path, bytes};
        auto ran = layer_->execute("Z:\\PUT", dos::CommandTail{});
        if (!ran.ok()) throw std::runtime_error("the page ran nothing");
    }
    void put_folder(const std::string& path) override {
        if (layer_) throw std::logic_error("folders are put there before the run");
        start_[path + "/"];
    }
    std::optional<std::string> stored(const std::string& dos_name) override {
        for (const auto& [host, bytes] : world_now())
            if (dos_form(host) == dos::upper_dos_name(dos_name)) return std::string(bytes.begin(), bytes.end());
        return std::nullopt;
    }
    std::vector<std::string> listing() override {
        std::vector<std::string> names;
        for (const auto& [host, bytes] : world_now())
            if (host.back() != '/') names.push_back(dos_form(host));
        std::sort(names.begin(), names.end());
        return names;
    }
    void fill_disk_at(const std::string&, std::size_t bytes) override {
        dos();
        layer_->limit_file_size(bytes);
    }
    void end_run() override {
        end_ = layer_->folder();
        layer_.reset();
    }

private:
    using Folder = dos::BrowserPage::Folder;
    // The page: its one program leaves the file the test puts there.
    struct StandInPage : dos::BrowserPage {
        std::pair<std::string, std::string> left_by_program;
        std::optional<uint8_t> run_program(const std::string&, const std::vector<std::string>&,
                                           Folder& folder) override {
            folder[left_by_program.first].assign(left_by_program.second.begin(), left_by_program.second.end());
            return 0;
        }
        void show_console(std::string_view) override {}
        void show_screen(const std::vector<uint32_t>&, int, int) override {}
    };

    Folder world_now() const { return layer_ ? layer_->folder() : end_; }

    StandInPage page_;
    Folder start_, end_;
    std::unique_ptr<dos::BrowserDos> layer_;
};

struct Side {
    const char* name;
    std::function<std::unique_ptr<Machine>()> make;
};

void PrintTo(const Side& side, std::ostream* out) { *out << side.name; }

class DosContract : public ::testing::TestWithParam<Side> {
protected:
    void SetUp() override { machine_ = GetParam().make(); }
    void TearDown() override { machine_.reset(); }

    dos::Dos& dos() { return machine_->dos(); }
    Machine& world() { return *machine_; }

    // The whole file behind a handle from where it stands.
    std::string read_rest(dos::Handle handle) {
        std::string content;
        uint8_t buffer[100];
        for (;;) {
            auto got = dos().read(handle, buffer, sizeof buffer);
            if (!got.ok() || got.value == 0) break;
            content.append(reinterpret_cast<const char*>(buffer), got.value);
        }
        return content;
    }
    uint16_t write_text(dos::Handle handle, std::string_view text) {
        return dos()
            .write(handle, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()))
            .value;
    }
    // Made through the layer: created, written, closed.
    Error make_file(const std::string& name, std::string_view text) {
        auto made = dos().create(name);
        if (!made.ok()) return made.error;
        write_text(made.value, text);
        return dos().close(made.value);
    }
    std::optional<std::string> read_through_layer(const std::string& name) {
        auto opened = dos().open(name, OpenMode::read);
        if (!opened.ok()) return std::nullopt;
        std::string content = read_rest(opened.value);
        dos().close(opened.value);
        return content;
    }

    std::unique_ptr<Machine> machine_;
};

// --- Names and the DOS error codes ------------------------------------------------

struct NameCase {
    const char* name;
    Error open;
    Error create;
    Error remove;
    Error find_first;  // asked with the directory attribute
};

// The world every name case meets: a folder, a file, a file inside the folder.
void furnish(Machine& world) {
    world.put_folder("Dir");
    world.put_file("file", "x");
    world.put_file("Dir/inner.gif", "inner");
}

const NameCase name_cases[] = {
    {"MISSING.GIF", Error::file_not_found, Error::none, Error::file_not_found, Error::no_more_files},
    {"NODIR\\PIC.GIF", Error::path_not_found, Error::path_not_found, Error::path_not_found, Error::path_not_found},
    {"FILE\\PIC.GIF", Error::path_not_found, Error::path_not_found, Error::path_not_found, Error::path_not_found},
    {"D:\\PIC.GIF", Error::path_not_found, Error::path_not_found, Error::path_not_found, Error::path_not_found},
    {"C:PIC.GIF", Error::path_not_found, Error::path_not_found, Error::path_not_found, Error::path_not_found},
    {"DIR", Error::access_denied, Error::access_denied, Error::access_denied, Error::none},
    {"DIR\\INNER.GIF", Error::none, Error::none, Error::none, Error::none},
    {"DIR\\NEW.GIF", Error::file_not_found, Error::none, Error::file_not_found, Error::no_more_files},
    {"", Error::file_not_found, Error::file_not_found, Error::file_not_found, Error::no_more_files},
};

// Each call on a freshly furnished machine, so that none sees what another did.
TEST_P(DosContract, EachKindOfNameGetsTheSameErrorCodes) {
    auto fresh = [this]() -> dos::Dos& {
        machine_.reset();
        machine_ = GetParam().make();
        furnish(world());
        return dos();
    };
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\"");
        auto opened = fresh().open(c.name, OpenMode::read);
        EXPECT_EQ(opened.error, c.open);
        if (opened.ok()) dos().close(opened.value);
        EXPECT_EQ(fresh().find_first(c.name, dos::attribute_directory), c.find_first);
        auto created = fresh().create(c.name);
        EXPECT_EQ(created.error, c.create);
        if (created.ok()) {
            EXPECT_EQ(dos().close(created.value), Error::none);
        }
        EXPECT_EQ(fresh().remove(c.name), c.remove);
    }
}

TEST_P(DosContract, NamesFindFilesWhateverTheirCaseOnDisk) {
    world().put_folder("Pics");
    world().put_file("Pics/Low.Gif", "low");
    EXPECT_EQ(dos().find_first("PICS\\LOW.GIF", 0), Error::none);
    EXPECT_EQ(make_file("PICS\\LOW.GIF", "new"), Error::none);  // the same file, replaced
    EXPECT_EQ(world().listing(), std::vector<std::string>{"PICS\\LOW.GIF"});
    EXPECT_EQ(world().stored("PICS\\LOW.GIF"), "new");
}

TEST_P(DosContract, FindFirstTellsFoldersFromFiles) {
    furnish(world());
    EXPECT_EQ(dos().find_first("DIR", dos::attribute_directory), Error::none);
    EXPECT_EQ(dos().found_attributes(), dos::attribute_directory);
    EXPECT_EQ(dos().find_first("DIR", 0), Error::no_more_files);
    EXPECT_EQ(dos().find_first("FILE", dos::attribute_directory), Error::none);
    EXPECT_EQ(dos().found_attributes(), 0);  // a file, though folders were asked for too
    EXPECT_EQ(dos().find_first("FILE", 0), Error::none);
}

// --- Reading, writing, seeking -------------------------------------------------------

TEST_P(DosContract, ReadWriteAndSeekMoveOnePosition) {
    auto h = dos().create("DATA.BIN");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(write_text(h.value, "0123456789"), 10);
    EXPECT_EQ(dos().seek(h.value, 4, SeekFrom::start).value, 4u);
    uint8_t two[2] = {};
    EXPECT_EQ(dos().read(h.value, two, 2).value, 2);
    EXPECT_EQ(std::string(two, two + 2), "45");
    EXPECT_EQ(dos().seek(h.value, 0, SeekFrom::current).value, 6u);
    EXPECT_EQ(dos().seek(h.value, -3, SeekFrom::end).value, 7u);
    EXPECT_EQ(read_rest(h.value), "789");
    EXPECT_EQ(dos().read(h.value, two, 2).value, 0) << "at the end";
    auto before_start = dos().seek(h.value, -11, SeekFrom::end);
    EXPECT_EQ(before_start.error, Error::invalid_function);
    auto size = dos().file_size(h.value);
    EXPECT_EQ(size.value, 10u);
    EXPECT_EQ(dos().seek(h.value, 0, SeekFrom::current).value, 10u) << "the size leaves the position at the end";
    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(dos().seek(h.value, 12, SeekFrom::start).value, 12u);
    EXPECT_EQ(write_text(h.value, "Z"), 1);
    EXPECT_EQ(dos().close(h.value), Error::none);
    EXPECT_EQ(world().stored("DATA.BIN"), std::string("0123456789\0\0Z", 13));
}

TEST_P(DosContract, AnExistingFileOpenedForWritingIsWrittenInPlace) {
    world().put_file("data.bin", "0123456789");
    auto h = dos().open("DATA.BIN", OpenMode::write);
    ASSERT_TRUE(h.ok());
    dos().seek(h.value, 2, SeekFrom::start);
    EXPECT_EQ(write_text(h.value, "ab"), 2);
    EXPECT_EQ(world().stored("DATA.BIN"), "01ab456789") << "no copy aside: seen at once";
    EXPECT_EQ(dos().close(h.value), Error::none);
    EXPECT_EQ(dos().open("NEW.BIN", OpenMode::write).error, Error::file_not_found);
    EXPECT_EQ(dos().open("NEW.BIN", OpenMode::read_write).error, Error::file_not_found);
}

// A write of no bytes sets the file's end where the position stands: shorter
// before the end, longer (zeros) past it.
struct ZeroWriteCase {
    const char* what;
    int32_t position;
    const char* left;
    std::size_t left_size;
};

TEST_P(DosContract, AZeroByteWriteEndsTheFileAtThePosition) {
    const ZeroWriteCase cases[] = {
        {"inside", 7, "0123456", 7},
        {"at the start", 0, "", 0},
        {"at the end", 10, "0123456789", 10},
        {"past the end", 12, "0123456789\0\0", 12},
    };
    for (const ZeroWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool output : {true, false}) {
            SCOPED_TRACE(output ? "on a new output" : "on a file opened for writing");
            world().put_file("DATA.BIN", "0123456789");
            auto h = output ? dos().create("DATA.BIN") : dos().open("DATA.BIN", OpenMode::read_write);
            ASSERT_TRUE(h.ok());
            if (output) write_text(h.value, "0123456789");
            EXPECT_EQ(dos().seek(h.value, c.position, SeekFrom::start).value, static_cast<uint32_t>(c.position));
            auto none = dos().write(h.value, reinterpret_cast<const uint8_t*>("xyz"), 0);
            EXPECT_EQ(none.error, Error::none);
            EXPECT_EQ(none.value, 0);
            EXPECT_EQ(dos().seek(h.value, 0, SeekFrom::end).value, c.left_size);
            EXPECT_EQ(dos().close(h.value), Error::none);
            EXPECT_EQ(world().stored("DATA.BIN"), std::string(c.left, c.left_size));
        }
    }
}

TEST_P(DosContract, AHandleOpenedForReadingRefusesWritesAndTheOtherWayRound) {
    world().put_file("DATA.BIN", "0123456789");
    auto reading = dos().open("DATA.BIN", OpenMode::read);
    ASSERT_TRUE(reading.ok());
    EXPECT_EQ(dos().write(reading.value, reinterpret_cast<const uint8_t*>("x"), 1).error, Error::access_denied);
    EXPECT_EQ(dos().write(reading.value, reinterpret_cast<const uint8_t*>("x"), 0).error, Error::access_denied);
    dos().close(reading.value);
    auto writing = dos().open("DATA.BIN", OpenMode::write);
    ASSERT_TRUE(writing.ok());
    uint8_t byte = 0;
    EXPECT_EQ(dos().read(writing.value, &byte, 1).error, Error::access_denied);
    dos().close(writing.value);
    EXPECT_EQ(world().stored("DATA.BIN"), "0123456789");
}

TEST_P(DosContract, AClosedOrUnknownHandleIsInvalid) {
    auto h = dos().create("DATA.BIN");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos().close(h.value), Error::none);
    uint8_t byte = 0;
    for (dos::Handle handle : {h.value, dos::Handle{0}, dos::Handle{999}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(dos().close(handle), Error::invalid_handle);
        EXPECT_EQ(dos().read(handle, &byte, 1).error, Error::invalid_handle);
        EXPECT_EQ(dos().write(handle, &byte, 1).error, Error::invalid_handle);
        EXPECT_EQ(dos().seek(handle, 0, SeekFrom::start).error, Error::invalid_handle);
        EXPECT_EQ(dos().file_size(handle).error, Error::invalid_handle);
    }
}

TEST_P(DosContract, ARemovedFileStaysReadableThroughItsOpenHandle) {
    world().put_file("PIC.GIF", "GIF89a");
    auto h = dos().open("PIC.GIF", OpenMode::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos().remove("PIC.GIF"), Error::none);
    EXPECT_EQ(read_rest(h.value), "GIF89a");
    EXPECT_EQ(dos().close(h.value), Error::none);
    EXPECT_EQ(world().listing(), std::vector<std::string>{});
    EXPECT_EQ(dos().find_first("PIC.GIF", 0), Error::no_more_files);
}

// --- Outputs ------------------------------------------------------------------------------

// Until its handle is closed, an output is not under its name: a reader sees
// the file it replaces (or none), and a run that ends first leaves that file.
// (A reader opening the old file would make it a source, so the check through
// the layer opens it for reading and writing.)
TEST_P(DosContract, AnOutputAppearsUnderItsNameOnlyWhenClosed) {
    world().put_file("OLD.COM", "old");
    for (const char* name : {"NEW.COM", "OLD.COM"}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> before = world().stored(name);
        auto h = dos().create(name);
        ASSERT_TRUE(h.ok());
        EXPECT_EQ(write_text(h.value, "new program"), 11);
        EXPECT_EQ(world().stored(name), before);
        auto reader = dos().open(name, OpenMode::read_write);
        EXPECT_EQ(reader.ok(), before.has_value());
        if (reader.ok()) {
            EXPECT_EQ(read_rest(reader.value), *before);
            dos().close(reader.value);
        }
        EXPECT_EQ(dos().find_first(name, 0), before ? Error::none : Error::no_more_files);
        // The output itself reads back what was written so far.
        EXPECT_EQ(dos().seek(h.value, 0, SeekFrom::start).value, 0u);
        EXPECT_EQ(read_rest(h.value), "new program");
        EXPECT_EQ(dos().close(h.value), Error::none);
        EXPECT_EQ(world().stored(name), "new program");
        EXPECT_EQ(read_through_layer(name), "new program");
    }
    EXPECT_EQ(world().listing(), (std::vector<std::string>{"NEW.COM", "OLD.COM"})) << "nothing left aside";
}

TEST_P(DosContract, AnOutputLeftOpenAtTheEndOfTheRunNeverAppears) {
    world().put_file("PIC.COM", "old");
    auto h = dos().create("PIC.COM");
    ASSERT_TRUE(h.ok());
    write_text(h.value, "half a program");
    auto fresh = dos().create("NEW.COM");
    ASSERT_TRUE(fresh.ok());
    write_text(fresh.value, "half");
    world().end_run();
    EXPECT_EQ(world().stored("PIC.COM"), "old");
    EXPECT_EQ(world().stored("NEW.COM"), std::nullopt);
    EXPECT_EQ(world().listing(), std::vector<std::string>{"PIC.COM"}) << "nothing left aside";
}

// A full disk is a short write, not an error; the output it cut short is not
// kept: closing it reports access denied and the old file stays.
TEST_P(DosContract, AnOutputCutShortByAFullDiskIsDroppedAndTheOldFileStays) {
    world().put_file("PIC.COM", "old program");
    auto h = dos().create("PIC.COM");
    ASSERT_TRUE(h.ok());
    world().fill_disk_at("PIC.COM", 6);
    auto first = dos().write(h.value, reinterpret_cast<const uint8_t*>("0123"), 4);
    EXPECT_EQ(first.error, Error::none);
    EXPECT_EQ(first.value, 4);
    auto cut = dos().write(h.value, reinterpret_cast<const uint8_t*>("4567"), 4);
    EXPECT_EQ(cut.error, Error::none);
    EXPECT_EQ(cut.value, 2) << "as much as fitted";
    EXPECT_EQ(dos().close(h.value), Error::access_denied);
    EXPECT_EQ(world().stored("PIC.COM"), "old program");
    EXPECT_EQ(world().listing(), std::vector<std::string>{"PIC.COM"}) << "nothing left aside";

    // A scratch file is written in place: what fitted stays.
    auto scratch = dos().create("HSI-FILE.$$$");
    ASSERT_TRUE(scratch.ok());
    world().fill_disk_at("HSI-FILE.$$$", 6);
    EXPECT_EQ(write_text(scratch.value, "01234567"), 6);
    EXPECT_EQ(dos().close(scratch.value), Error::none);
    EXPECT_EQ(read_through_layer("HSI-FILE.$$$"), "012345");
}

TEST_P(DosContract, AnOutputIsNeverMadeOverTheRunsOwnSource) {
    world().put_folder("Out");
    world().put_file("pic.gif", "GIF89a");
    world().put_file("other.gif", "other");
    auto source = dos().open("PIC.GIF", OpenMode::read);
    ASSERT_TRUE(source.ok());
    EXPECT_EQ(dos().create("PIC.GIF").error, Error::access_denied);
    EXPECT_EQ(dos().close(source.value), Error::none);
    EXPECT_EQ(dos().create("pic.gif").error, Error::access_denied) << "not after it is closed either";
    EXPECT_EQ(world().stored("PIC.GIF"), "GIF89a");
    // Files only written or never opened are no sources.
    auto written = dos().open("OTHER.GIF", OpenMode::read_write);
    ASSERT_TRUE(written.ok());
    dos().close(written.value);
    EXPECT_EQ(make_file("OTHER.GIF", "replaced"), Error::none);
    EXPECT_EQ(make_file("OUT\\PIC.GIF", "elsewhere"), Error::none);
    // The source removed, its name is free again.
    EXPECT_EQ(dos().remove("PIC.GIF"), Error::none);
    EXPECT_EQ(make_file("PIC.GIF", "new"), Error::none);
    EXPECT_EQ(world().stored("PIC.GIF"), "new");
    EXPECT_EQ(world().listing(), (std::vector<std::string>{"OTHER.GIF", "OUT\\PIC.GIF", "PIC.GIF"}));
}

// Scratch files are the run's own: written where they are named at once,
// made again after being read, and a carried program file replaces any old one.
TEST_P(DosContract, ScratchFilesAreWrittenInPlaceAndMayBeMadeAgainAfterReading) {
    auto h = dos().create("HSI-FILE.$$$");
    ASSERT_TRUE(h.ok());
    write_text(h.value, "first");
    EXPECT_EQ(read_through_layer("HSI-FILE.$$$"), "first") << "seen before it is closed";
    EXPECT_EQ(dos().close(h.value), Error::none);
    auto again = dos().create("HSI-FILE.$$$");
    ASSERT_TRUE(again.ok()) << "a scratch file read back is no source";
    EXPECT_EQ(read_through_layer("HSI-FILE.$$$"), "") << "truncated at once";
    write_text(again.value, "second");
    dos().close(again.value);
    EXPECT_EQ(read_through_layer("HSI-FILE.$$$"), "second");

    for (const char* content : {"one", "two"}) {
        auto program = dos().create_program_file("$MOXLAR$.$$$");
        ASSERT_TRUE(program.ok());
        write_text(program.value, content);
        EXPECT_EQ(read_through_layer("$MOXLAR$.$$$"), content);
        EXPECT_EQ(dos().close(program.value), Error::none);
    }
    EXPECT_EQ(dos().remove("HSI-FILE.$$$"), Error::none);
    EXPECT_EQ(dos().remove("$MOXLAR$.$$$"), Error::none);
    EXPECT_EQ(dos().open("HSI-FILE.$$$", OpenMode::read).error, Error::file_not_found);
}

// The GIF made on the way under -k is read as the source and removed, and
// may be made again without counting as the run's source. It lives apart:
// a user's file of that name stays as it was and is not seen by the run.
TEST_P(DosContract, APassingFileIsNoSourceAndLeavesTheUsersFileAlone) {
    world().put_file("pic.gif", "the user's");
    dos().make_passing("PIC.GIF");
    EXPECT_EQ(dos().find_first("PIC.GIF", 0), Error::no_more_files);
    EXPECT_EQ(make_file("PIC.GIF", "made"), Error::none);
    EXPECT_EQ(read_through_layer("PIC.GIF"), "made");
    EXPECT_EQ(make_file("PIC.GIF", "made again"), Error::none);
    EXPECT_EQ(read_through_layer("PIC.GIF"), "made again");
    EXPECT_EQ(world().stored("PIC.GIF"), "the user's");
    EXPECT_EQ(world().listing(), std::vector<std::string>{"PIC.GIF"});
    EXPECT_EQ(dos().remove("PIC.GIF"), Error::none);
    EXPECT_EQ(dos().find_first("PIC.GIF", 0), Error::no_more_files);
    EXPECT_EQ(world().stored("PIC.GIF"), "the user's");
}

// --- True name --------------------------------------------------------------------------

struct SameFileCase {
    const char* first;
    const char* second;
    bool same;
};

TEST_P(DosContract, SameFileComparesTrueNames) {
    world().put_folder("Out");
    world().put_file("pic.gif", "GIF");
    world().put_file("Out/pic.gif", "GIF");
    const SameFileCase cases[] = {
        {"PIC.GIF", "PIC.GIF", true},          {"PIC.GIF", "pic.gif", true},
        {"PIC.GIF", "OUT\\..\\PIC.GIF", true}, {"OUT\\PIC.GIF", ".\\OUT\\PIC.GIF", true},
        {"PIC.GIF", "OUT\\PIC.GIF", false},    {"PIC.GIF", "PIC.COM", false},
        {"NEW.COM", "NEW.COM", true},  // neither there yet
        {"NEW.COM", "OUT\\NEW.COM", false},
    };
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        EXPECT_EQ(dos().same_file(c.first, c.second), c.same);
        EXPECT_EQ(dos().same_file(c.second, c.first), c.same);
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, DosContract,
                         ::testing::Values(Side{"Fake", [] { return std::unique_ptr<Machine>(new FakeMachine); }},
                                           Side{"Posix", [] { return std::unique_ptr<Machine>(new PosixMachine); }},
                                           Side{"Browser",
                                                [] { return std::unique_ptr<Machine>(new BrowserMachine); }}),
                         [](const ::testing::TestParamInfo<Side>& info) { return std::string(info.param.name); });

}  // namespace
