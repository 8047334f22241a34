// The password prompt as a person meets it: moxlar-unpack runs in a
// terminal (a tmux pane) without -p, asks for the password, and the keys
// typed there are not echoed. Echo is back afterwards, also after Ctrl-C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/unpack/unpack_support.h"
#include "tests/viewer/picture_program.h"

namespace {

using namespace unpack_test;

// A tmux server of our own (its own socket), with one pane running a shell
// command in a folder; the server ends with the object.
class TerminalRun {
public:
    TerminalRun(const fs::path& folder, const std::string& command)
        : socket_("moxlar-unpack-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)) {
        tmux("new-session -d -x 100 -y 20 -c " + quoted(folder.string()) + " " +
             quoted("env TERM=xterm LANG=C.UTF-8 sh -c " + quoted(command) + "; sleep 60"));
    }
    ~TerminalRun() { tmux("kill-server"); }

    std::string screen() const { return tmux("capture-pane -p -t 0"); }
    // Waits up to 10 seconds for the text to show up in the pane.
    bool shows(const std::string& text) const {
        for (int tries = 0; tries < 200; ++tries) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void type(const std::string& text) const { tmux("send-keys -t 0 -l " + quoted(text)); }
    void press(const std::string& key) const { tmux("send-keys -t 0 " + key); }

private:
    // What tmux writes for these (already quoted) arguments.
    std::string tmux(const std::string& arguments) const {
        host::Launch launch{.words = {"/bin/sh", "-c", quoted(MOXLAR_TMUX) + " -L " + socket_ + " " + arguments}};
        launch.output = host::Stream::capture();
        launch.errors = host::Stream::null();
        return host::run(launch).output;
    }
    std::string socket_;
    static inline int count_ = 0;
};

struct Case {
    std::string name;
    std::string stored;  // the password as DOS keys
    std::string keys;    // typed in the terminal (UTF-8), or empty for a key press only
    std::string press;   // a key tmux sends after the typed text
    std::string exit_line;
    std::string message;
};

TEST(UnpackTerminal, AsksForThePasswordWithoutEcho) {
    if (std::string(MOXLAR_TMUX).empty()) GTEST_SKIP() << "tmux is not installed (scripts/packages.txt lists it)";
    const Case cases[] = {
        {"right password", "Secret7", "Secret7", "Enter", "exit 0", "Wrote PIC.GIF"},
        {"accented password", "caf\x82", "caf\xC3\xA9", "Enter", "exit 0", "Wrote PIC.GIF"},
        {"wrong password", "Secret7", "secret7", "Enter", "exit 5", "PIC.COM: wrong password"},
        {"Ctrl-D", "Secret7", "", "C-d", "exit 5", "PIC.COM: no password typed"},
        {"Ctrl-C", "Secret7", "Sec", "C-c", "exit 130", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer_test::ProgramSpec parts;
        parts.pixels = viewer_test::pattern_pixels(64000);
        parts.palette = viewer_test::random_palette(2);
        parts.password = c.stored;
        parts.has_password = true;
        TempFolder folder;
        write_file(folder / "PIC.COM", viewer_test::build_program(parts).bytes);
        TerminalRun terminal(folder.path(), "trap true INT; " + quoted(MOXLAR_UNPACK_BINARY) +
                                                " PIC.COM; echo \"exit $?\" > rc.txt; stty -a > stty.txt");
        ASSERT_TRUE(terminal.shows("Password for PIC.COM:")) << terminal.screen();
        if (!c.keys.empty()) terminal.type(c.keys);
        terminal.press(c.press);
        for (int tries = 0; tries < 200 && !fs::exists(folder / "stty.txt"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // stty's output complete
        const std::string shown = terminal.screen();
        const Bytes rc = read_file(folder / "rc.txt");
        EXPECT_EQ(std::string(rc.begin(), rc.end()), c.exit_line + "\n") << shown;
        if (!c.message.empty()) {
            EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        }
        if (!c.keys.empty()) {
            EXPECT_EQ(shown.find(c.keys), std::string::npos) << "the password was echoed:\n" << shown;
        }
        const Bytes stty = read_file(folder / "stty.txt");
        const std::string settings(stty.begin(), stty.end());
        EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
        EXPECT_EQ(fs::exists(folder / "PIC.GIF"), c.exit_line == "exit 0");
    }
}

}  // namespace
