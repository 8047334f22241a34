// Picture programs made by the converter program run on DOSBox, a real DOS,
// and on the test machine: both must leave the same screen, palette and
// border. Each runs with -v and a short -t so that it ends by itself and
// keeps mode 13h for the screen dump.
#include <gtest/gtest.h>

#include "conversion_support.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/machine/machine.h"
#include "formats/raw_picture.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace {

// One program in the shared DOSBox session: its 8.3 name, the picture it is converted from, the
// converter options, and the keys it reads from a redirected file; no_border is set only where the
// options hold -o (GREY's "-mo"), so the border check expects no border there.
struct Case {
    std::string file;  // 8.3 name on drive C:
    sample::Picture picture;
    std::string options;  // for the converter
    std::string keys;     // typed into the picture program, from a file
    bool no_border = false;
};

// What the test machine leaves behind once the program exits: the first 64000 bytes of video
// memory (one 320 x 200 mode 13h screen, a byte per pixel), the DAC palette, the border colour if
// one was set, the final video mode and the console text.
struct MachineScreen {
    std::vector<uint8_t> video, dac;
    std::optional<uint8_t> border;
    uint8_t mode = 0;
    std::string console;
};

// Starts in text mode 03h, as DOS does, and lets one tick pass per key read so that the -t timer
// runs out on its own; the same tail and keys as the DOSBox step go in, and only the first 64000
// bytes of video memory come back.
MachineScreen run_on_machine(const std::vector<uint8_t>& program, const std::string& tail, const std::string& keys) {
    test_machine::Machine machine;
    machine.set_video_mode(0x03);
    machine.set_ticks_per_read(1);
    machine.load_com(program, tail);
    machine.push_keys(keys);
    auto result = machine.run();
    // EXPECT rather than ASSERT because the function returns a value; a run that fails still
    // yields a screen, and the comparisons that follow then fail as well.
    EXPECT_EQ(result.outcome, test_machine::Outcome::exited) << result.describe();
    auto video = machine.video_memory();
    auto dac = machine.dac();
    return {{video.begin(), video.begin() + 64000},
            {dac.begin(), dac.end()},
            machine.border_colour(),
            machine.video_mode(),
            machine.console()};
}

// Converts every case first, runs all the programs in one DOSBox session, then replays each
// program's bytes on the test machine and compares the two results dump by dump.
TEST(ConvertedPicturesOnDosbox, ShowTheSameScreenAsTheTestMachine) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    auto stub = viewer::stub_bytes();
    // A runnable stub starts with an x86 JMP (E9 near, EB short); anything else cannot run, so
    // there is nothing to compare.
    if (stub.empty() || (stub[0] != 0xE9 && stub[0] != 0xEB)) GTEST_SKIP() << "the viewer stub is a placeholder";

    // SECRET's keys are the password followed by a carriage return; LARGE is 640 x 480, so the
    // converter has to scale it before it frames it.
    const Case cases[] = {
        {"PLAIN.COM", sample::landscape(320, 200), "", ""},
        {"LARGE.COM", sample::landscape(640, 480), "-t10 -b5 -x3", ""},
        {"GREY.COM", sample::landscape(200, 150), "-mo -y2 -%", "", true},
        {"SECRET.COM", sample::landscape(320, 200), "-pMoxlar", "Moxlar\r"},
    };
    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    std::vector<std::vector<uint8_t>> programs;
    // -v keeps mode 13h for the dump and -t1 ends the display without a key, so each step returns
    // to DOS by itself.
    const std::string tail = " -v -t1";
    for (const Case& c : cases) {
        auto conversion = picture_test::convert(c.picture, c.options);
        ASSERT_EQ(conversion.exit_code, 0) << conversion.console;
        ASSERT_FALSE(conversion.program.empty()) << conversion.console;
        // The programs are kept in their own list because key files are mixed into `files`, so
        // files[i] does not line up with cases[i] but programs[i] does.
        programs.push_back(conversion.program);
        files.push_back({c.file, conversion.program});
        std::string command = c.file + tail;
        if (!c.keys.empty()) {
            // For example, "SECRET.COM" becomes "SECRET.KEY", and the step "SECRET.COM -v -t1 <
            // SECRET.KEY" feeds the password through standard input.
            std::string keys_file = c.file.substr(0, c.file.find('.')) + ".KEY";
            files.push_back({keys_file, std::vector<uint8_t>(c.keys.begin(), c.keys.end())});
            command += " < " + keys_file;
        }
        steps.push_back({command});
    }
    auto session = dosbox::run_session(files, steps);
    ASSERT_TRUE(session.completed) << session.failure;
    // One dump per step, in step order, so dumps[i] belongs to cases[i].
    ASSERT_EQ(session.dumps.size(), std::size(cases));
    std::printf("DOSBox session of %zu converted picture programs: %.1f s\n", std::size(cases), session.seconds);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file + " " + c.options);
        const dosbox::ScreenDump& dos = session.dumps[i];
        // The machine gets the same keys pushed straight into its keyboard, where DOSBox reads
        // them from the redirected file.
        MachineScreen machine = run_on_machine(programs[i], tail, c.keys);
        EXPECT_EQ(dos.exit_code, 0);
        EXPECT_EQ(dos.video_mode, 0x13);
        EXPECT_EQ(machine.mode, 0x13);
        EXPECT_EQ(dos.console, machine.console);
        EXPECT_TRUE(dos.video == machine.video) << "DOSBox and the test machine show different pixels";
        EXPECT_TRUE(std::equal(dos.dac.begin(), dos.dac.end(), machine.dac.begin(), machine.dac.end()))
            << "DOSBox and the test machine load different palettes";
        // The converted header's border colour, unless -o left the border alone.
        uint8_t border_index = programs[i][viewer::raw_header_offset + raw_picture::background_index];
        if (c.no_border) {
            EXPECT_FALSE(machine.border.has_value());
        } else {
            EXPECT_EQ(dos.border_colour, border_index);
            EXPECT_EQ(machine.border, border_index);
        }
    }
}

// Long names that share a prefix, and a device name, converted side by
// side in one folder: DOS runs each program under its short form and each
// shows its own picture.
TEST(ConvertedPicturesOnDosbox, RunUnderTheirShortForms) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    auto stub = viewer::stub_bytes();
    if (stub.empty() || (stub[0] != 0xE9 && stub[0] != 0xEB)) GTEST_SKIP() << "the viewer stub is a placeholder";

    const moxlar_test::TempFolder temp;
    const picture_test::fs::path folder = temp.path();
    // The two holiday names share their first eight characters, so a plain cut to 8.3 would give
    // them one name, and "con" is a DOS device name; each conversion must therefore pick a
    // distinct short name of its own.
    const std::pair<std::string, sample::Picture> sources[] = {{"holidaybeach.gif", sample::landscape(320, 200)},
                                                               {"holidaymountain.gif", sample::landscape(200, 150)},
                                                               {"con.gif", sample::landscape(160, 100)}};
    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    std::vector<std::vector<uint8_t>> programs;
    const std::string tail = " -v -t1";
    for (const auto& [name, picture] : sources) {
        std::string error;
        ASSERT_TRUE(sample::write_gif(picture, (folder / name).string(), error)) << error;
    }
    for (const auto& [name, picture] : sources) {
        // -n skips the MLT file; the converter picks the program's name, which is read back from
        // its report.
        const moxlar_test::ShellRun run = moxlar_test::run_shell("'" MOXLAR_BINARY "' -n " + name, folder.string());
        ASSERT_EQ(run.exit_code, 0) << name;
        const std::string& text = run.output;
        // The program's name follows the "Moxlar: " after the "Source: " line and runs up to " [";
        // in "Moxlar: X~1.COM [1,234 bytes]", for example, the 8 skipped characters are "Moxlar: "
        // and the result is "X~1.COM".
        std::size_t at = text.find("Moxlar: ", text.find("Source: "));
        ASSERT_NE(at, std::string::npos) << text;
        std::string program = text.substr(at + 8, text.find(" [", at) - at - 8);
        // Every source, the device name included, must come out under a "~" short form.
        ASSERT_NE(program.find('~'), std::string::npos) << name << " made " << program;
        programs.push_back(picture_test::read_file(folder / program));
        files.push_back({program, programs.back()});
        steps.push_back({program + tail});
    }
    // Both holiday programs must differ in name and in bytes, otherwise the second would have
    // overwritten the first.
    ASSERT_NE(files[0].name, files[1].name);
    ASSERT_TRUE(programs[0] != programs[1]);

    auto session = dosbox::run_session(files, steps);
    ASSERT_TRUE(session.completed) << session.failure;
    ASSERT_EQ(session.dumps.size(), std::size(sources));
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        SCOPED_TRACE(files[i].name);
        const dosbox::ScreenDump& dos = session.dumps[i];
        MachineScreen machine = run_on_machine(programs[i], tail, "");
        EXPECT_EQ(dos.exit_code, 0);
        EXPECT_EQ(dos.video_mode, 0x13);
        EXPECT_TRUE(dos.video == machine.video) << "DOSBox and the test machine show different pixels";
    }
    // The two holiday pictures differ in size, so equal dumps would mean that one short name ran
    // the other's program.
    EXPECT_TRUE(session.dumps[0].video != session.dumps[1].video) << "two sources show one picture";
}

}  // namespace
