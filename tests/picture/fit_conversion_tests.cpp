// --fit through the converter program on pictures ImageMagick makes: the
// programs and MLT texts it writes stay under their limits and decode, the
// report names the choice truthfully, it works beside the other options, a
// picture that fits already is written as without it, and the options that
// make no program say it has nothing to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "fit_support.h"
#include "text/mlt.h"
#include "layout/mlt_layout.h"
#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace {

using fit_test::Bytes;
using fit_test::Folder;
using fit_test::read_file;
namespace fs = std::filesystem;

// Matches a whole report line and splits it: group 1 is the change made, group 2 the blending
// option (such as -x3) when a blend was chosen, groups 3 and 4 the optional top-rows and
// below-distance parts of a near-colour match, and group 5 the goal, the MLT or the COM file.
// std::regex_match needs the entire line to fit, so any extra word in the report fails the test.
const std::regex choice_line(
    R"(Moxlar: (blended with (-[xy][0-9]+)|matched near colours \(up to [0-9]+ apart)"
    R"(( in the top [0-9]+ rows(, up to [0-9]+ below)?)?\) in the compressor) to fit (the MLT|the COM file))");

// Returns the name up to its first dot, so "PLASMA.GIF" gives "PLASMA"; a name with no dot comes
// back whole, because find returns npos and substr then takes everything.
std::string base_of(const std::string& file) { return file.substr(0, file.find('.')); }

// The program an MLT text carries, as the back-converter finds it.
Bytes program_in(const Bytes& mlt) {
    auto found = unpack::find_program(mlt);
    // A failed search is recorded as a non-fatal failure carrying its message; the ternary keeps
    // problem() from being called when the search succeeded.
    EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.problem().message);
    // On failure an empty program is returned, so the caller's comparison with the written program
    // fails as well instead of reading a value that is not there.
    return found.ok() ? found.value().program : Bytes{};
}

TEST(FitConversion, PicturesOverTheLimitGetAProgramAndMltUnderItWithTheChoiceNamed) {
    // Each recipe gets a fresh folder, so files one run leaves behind cannot be taken for the next
    // recipe's output.
    for (const auto& recipe : fit_test::over_limit_pictures()) {
        SCOPED_TRACE(recipe.file);
        Folder folder;
        fit_test::make_picture(folder, recipe);
        const std::string base = base_of(recipe.file);

        // Without --fit the picture misses: too big for an MLT, or for a program.
        auto plain = fit_test::moxlar(folder, "-n", recipe.file);
        // With -n no MLT is asked for (the COM-goal test below relies on that), so this run only
        // shows the program's size without --fit.
        Bytes plain_program = read_file(folder / (base + ".COM"));
        // NOISE.GIF misses even the program limit, so no COM file is written and the console names
        // that limit; the other recipes get a COM file that is too big only for an MLT.
        if (recipe.file == "NOISE.GIF") {
            EXPECT_TRUE(plain_program.empty());
            EXPECT_NE(plain.console.find("The limit is 65250 bytes"), std::string::npos) << plain.console;
        } else {
            EXPECT_GT(plain_program.size(), text::mlt_size_limit) << plain.console;
        }
        // Removed so that the COM file read after the --fit run can only have come from that run.
        fs::remove(folder / (base + ".COM"));

        auto fitted = fit_test::moxlar(folder, "--fit", recipe.file);
        EXPECT_EQ(fitted.exit_code, 0) << fitted.console;
        Bytes program = read_file(folder / (base + ".COM"));
        Bytes mlt = read_file(folder / (base + ".MLT"));
        ASSERT_FALSE(program.empty()) << fitted.console;
        ASSERT_FALSE(mlt.empty()) << fitted.console;
        // The MLT limit is the goal here, and the MLT must carry exactly the program written
        // beside it, as the back-converter finds it.
        EXPECT_LE(program.size(), text::mlt_size_limit);
        EXPECT_EQ(program_in(mlt), program);
        // The back-converter must still decode the shrunk program into a screen.
        auto unpacked = unpack::unpack_screen(program);
        EXPECT_TRUE(unpacked.ok()) << (unpacked.ok() ? "" : unpacked.problem().message);

        // Blend and match lines are gathered together because exactly one choice of either kind
        // must be reported.
        auto choices = fit_test::lines_starting(fitted.console, "Moxlar: blended");
        auto matched = fit_test::lines_starting(fitted.console, "Moxlar: matched");
        choices.insert(choices.end(), matched.begin(), matched.end());
        ASSERT_EQ(choices.size(), 1u) << fitted.console;
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(choices[0], parts, choice_line)) << choices[0];
        // With an MLT being written, the report must name the MLT as the goal, not the COM file.
        EXPECT_EQ(parts[5], "the MLT");
        // A blending level named is the one used: that option alone makes
        // the same program.
        if (parts[2].matched) {
            fs::remove(folder / (base + ".COM"));  // kept in `program`
            // No --fit here, and -n keeps this run from writing an MLT, so only the COM file is
            // compared with the one --fit wrote.
            fit_test::moxlar(folder, "-n " + parts[2].str(), recipe.file);
            EXPECT_EQ(read_file(folder / (base + ".COM")), program) << parts[2];
        }
    }
}

TEST(FitConversion, NoiseGetsTheLeastDistanceThatFitsNotTheWidest) {
    Folder folder;
    // The third field sets ImageMagick's seed to 1, so this noise differs from the shared recipe's
    // seed 7.
    fit_test::make_picture(folder, {"NOISE.GIF", "xc: +noise Random", 1});
    auto fitted = fit_test::moxlar(folder, "--fit", "NOISE.GIF");
    EXPECT_EQ(fitted.exit_code, 0) << fitted.console;
    Bytes program = read_file(folder / "NOISE.COM");
    ASSERT_FALSE(program.empty()) << fitted.console;
    EXPECT_LE(program.size(), text::mlt_size_limit);
    // The program must land within a twentieth under the limit: a distance much wider than needed
    // would shrink it further and fail here.
    EXPECT_GE(program.size(), text::mlt_size_limit * 19 / 20) << "far under the limit: a heavier change than needed";
    auto matched = fit_test::lines_starting(fitted.console, "Moxlar: matched near colours (up to ");
    ASSERT_EQ(matched.size(), 1u) << fitted.console;
    // std::stoi reads the digits after "(up to " and stops at " apart"; the distance named must
    // stay below 442.
    EXPECT_LT(std::stoi(matched[0].substr(std::string("Moxlar: matched near colours (up to ").size())), 442)
        << matched[0];
}

TEST(FitConversion, InGreyColoursThatShowAlikeAreMatchedAndTheScreenStaysAsItWas) {
    Folder folder;
    fit_test::make_picture(folder, {"PLASMA.PNG", "plasma:fractal -attenuate 0.6 +noise Gaussian", 1});
    // Without --fit: a program, too big for an MLT.
    auto plain = fit_test::moxlar(folder, "-n -m", "PLASMA.PNG");
    // -m makes a grey program (the crop test below reads mono back from it); -n keeps this run to
    // the program alone.
    Bytes plain_program = read_file(folder / "PLASMA.COM");
    ASSERT_GT(plain_program.size(), text::mlt_size_limit) << plain.console;

    auto fitted = fit_test::moxlar(folder, "-m --fit", "PLASMA.PNG");
    EXPECT_EQ(fitted.exit_code, 0) << fitted.console;
    Bytes program = read_file(folder / "PLASMA.COM");
    ASSERT_LE(program.size(), text::mlt_size_limit) << fitted.console;
    EXPECT_FALSE(read_file(folder / "PLASMA.MLT").empty());
    auto matched = fit_test::lines_starting(fitted.console, "Moxlar: matched");
    ASSERT_EQ(matched.size(), 1u) << fitted.console;
    // Up to 0 apart means only entries that show the same grey are merged, so nothing visible may
    // change.
    EXPECT_EQ(matched[0], "Moxlar: matched near colours (up to 0 apart) in the compressor to fit the MLT");

    // Other palette entries, the same greys: the viewer shows the same screen.
    auto before = unpack::unpack_screen(plain_program);
    auto after = unpack::unpack_screen(program);
    ASSERT_TRUE(before.ok() && after.ok());
    const unpack::Screen& was = before.value().screen;
    const unpack::Screen& now = after.value().screen;
    // The palette indices must differ, or nothing was matched, yet the loop below finds the same
    // DAC colour behind every pixel.
    EXPECT_NE(was.pixels, now.pixels);
    // Each pixel's three DAC levels are looked up through its own index in each screen; the ASSERT
    // stops at the first pixel that shows otherwise.
    for (std::size_t i = 0; i < unpack::screen_pixels; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(now.dac[3 * now.pixels[i] + c], was.dac[3 * was.pixels[i] + c]) << "pixel " << i;
}

TEST(FitConversion, WithNoMltTheProgramLimitIsTheGoal) {
    Folder folder;
    // The seed is the default 7, the same noise as the shared list, which misses even the program
    // limit without --fit.
    fit_test::make_picture(folder, {"NOISE.GIF", "xc: +noise Random -colors 256"});
    auto fitted = fit_test::moxlar(folder, "-n --fit", "NOISE.GIF");
    EXPECT_EQ(fitted.exit_code, 0) << fitted.console;
    Bytes program = read_file(folder / "NOISE.COM");
    // With -n no MLT is asked for, so the search only has to bring the program under the viewer's
    // program limit.
    EXPECT_LE(program.size(), viewer::max_program_size);
    EXPECT_GT(program.size(), text::mlt_size_limit);  // no MLT asked for: no need to go further
    EXPECT_FALSE(fs::exists(folder / "NOISE.MLT"));
    auto matched = fit_test::lines_starting(fitted.console, "Moxlar: matched");
    ASSERT_EQ(matched.size(), 1u) << fitted.console;
    // The report must name the COM file as the goal.
    EXPECT_TRUE(matched[0].ends_with("to fit the COM file")) << matched[0];
}

TEST(FitConversion, WorksBesideCropsPasswordGreyAndTheMltOptions) {
    // Each case pairs its options with what check_program must read back from the fitted program
    // and how the MLT must be laid out.
    struct Case {
        std::string options;
        uint16_t top_rows, bottom_rows;
        bool mono;
        std::string password;
        uint16_t line_width;
        bool instructions;
    };
    // "-z -w" together give a line width of 36 and an MLT without instructions; every other case
    // keeps width 32 with instructions, and -% and -x2 change none of the fields checked.
    const Case cases[] = {
        {"-t10 -b20", 10, 20, false, "", 32, true}, {"-pSecret", 0, 0, false, "Secret", 32, true},
        {"-m", 0, 0, true, "", 32, true},           {"-z -w", 0, 0, false, "", 36, false},
        {"-%", 0, 0, false, "", 32, true},          {"-x2", 0, 0, false, "", 32, true},
    };
    Folder folder;
    // Some 11 KB over the limit: still over with 30 rows cropped.
    fit_test::make_picture(folder, {"BIG.GIF", "plasma:fractal -attenuate 1.0 +noise Gaussian -colors 256"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Files of the previous case are removed so that each case's reads come from its own run.
        for (const char* made : {"BIG.COM", "BIG.MLT", "BIG.MQB"}) fs::remove(folder / made);
        auto fitted = fit_test::moxlar(folder, c.options + " --fit", "BIG.GIF");
        EXPECT_EQ(fitted.exit_code, 0) << fitted.console;
        Bytes program = read_file(folder / "BIG.COM");
        Bytes mlt = read_file(folder / "BIG.MLT");
        ASSERT_FALSE(program.empty()) << fitted.console;
        EXPECT_LE(program.size(), text::mlt_size_limit);
        // The MLT must be exactly what the layout builds from the fitted program with this case's
        // width and instruction flag, so those options still reach the MLT under --fit.
        EXPECT_EQ(mlt, text::build_mlt_bytes(program, "BIG", c.line_width, c.instructions));

        // check_program reads back the crops, grey flag and password keys the fitted program
        // carries.
        auto facts = unpack::check_program(program);
        ASSERT_TRUE(facts.ok()) << facts.problem().message;
        EXPECT_EQ(facts.value().top_rows, c.top_rows);
        EXPECT_EQ(facts.value().bottom_rows, c.bottom_rows);
        EXPECT_EQ(facts.value().mono, c.mono);
        std::string keys(facts.value().password_keys.begin(), facts.value().password_keys.end());
        // The keys are the password followed by a carriage return, and none at all when no
        // password is given.
        EXPECT_EQ(keys, c.password.empty() ? "" : c.password + "\r");
        EXPECT_EQ(fit_test::lines_starting(fitted.console, "Moxlar: blended").size() +
                      fit_test::lines_starting(fitted.console, "Moxlar: matched").size(),
                  1u)
            << fitted.console;
    }
}

TEST(FitConversion, APictureThatFitsIsWrittenByteForByteAsWithoutIt) {
    // Each recipe with its options already fits the MLT, which the checks after the two runs
    // require of the plain run.
    const std::pair<fit_test::Recipe, std::string> cases[] = {
        {{"SMOOTH.GIF", "gradient:navy-orange -colors 256"}, "-w"},
        {{"SMALL.JPG", "plasma:fractal -quality 92"}, ""},
        {{"CROPPED.GIF", "plasma:fractal -colors 256"}, "-b30 -y1"},  // fits once cropped
        // Over the limit as it is, but not once quantized to 320 x 200.
        {{"BIG.GIF", "plasma:fractal -attenuate 0.3 +noise Gaussian -colors 256 -resize 640x400"}, "-q"},
    };
    for (const auto& [recipe, options] : cases) {
        SCOPED_TRACE(recipe.file + " " + options);
        const std::string base = base_of(recipe.file);
        // Index 0 holds the plain run, index 1 the --fit run; each collects the COM, MLT and GIF
        // file in that order.
        std::vector<Bytes> outputs[2];
        std::string consoles[2];
        for (int with_fit = 0; with_fit < 2; ++with_fit) {
            // A fresh folder with the same recipe and seed gives both runs an identical picture to
            // start from.
            Folder folder;
            fit_test::make_picture(folder, recipe);
            auto run = fit_test::moxlar(folder, options + (with_fit ? " --fit" : ""), recipe.file);
            EXPECT_EQ(run.exit_code, 0) << run.console;
            consoles[with_fit] = run.console;
            for (const char* extension : {".COM", ".MLT", ".GIF"})
                outputs[with_fit].push_back(read_file(folder / (base + extension)));
        }
        // The plain run must fit by itself: a COM file within the MLT limit and an MLT written.
        ASSERT_FALSE(outputs[0][0].empty()) << consoles[0];
        EXPECT_LE(outputs[0][0].size(), text::mlt_size_limit);
        EXPECT_FALSE(outputs[0][1].empty()) << consoles[0];
        // All three files are compared at once, and the console must match too, so --fit prints no
        // choice line for a picture that fits.
        EXPECT_TRUE(outputs[0] == outputs[1]) << "--fit changed a picture that fits";
        EXPECT_EQ(consoles[0], consoles[1]);
    }
}

TEST(FitConversion, OptionsThatMakeNoProgramSayItHasNothingToDo) {
    Folder folder;
    // Both pictures are made once and shared by all cases; each command carries its own source
    // name, so moxlar is given an empty source.
    fit_test::make_picture(folder, {"PIC.GIF", "plasma:fractal -colors 256"});
    fit_test::make_picture(folder, {"PHOTO.JPG", "plasma:fractal -quality 92"});
    const std::pair<std::string, std::string> cases[] = {
        {"--fit -i PIC.GIF", "-I"}, {"--fit -u PIC.GIF", "-U"}, {"--fit -g PHOTO.JPG", "-G"},
        {"--fit -s PIC.GIF", "-S"}, {"--fit -d PIC.GIF", "-D"}, {"--fit -f PIC.GIF", "-F"},
    };
    for (const auto& [command, letter] : cases) {
        SCOPED_TRACE(command);
        auto run = fit_test::moxlar(folder, command, "");
        auto notes = fit_test::lines_starting(run.console, "Moxlar: --fit has nothing to do with ");
        ASSERT_EQ(notes.size(), 1u) << run.console;
        // The note names the conflicting option in upper case, as the second field of each case
        // gives it.
        EXPECT_EQ(notes[0], "Moxlar: --fit has nothing to do with " + letter);
    }
    // None of these commands may write the picture program.
    EXPECT_FALSE(fs::exists(folder / "PIC.COM"));

    // Without a source name, as any option, it shows the help screen, which names it.
    for (const char* tail : {"--FIT", "--fit -n"}) {
        // Upper-case --FIT is checked too, and --fit beside -n, both still without a source name.
        auto help = fit_test::moxlar(folder, tail, "");
        EXPECT_NE(help.console.find("--fit finds the lightest change"), std::string::npos) << help.console;
    }
}

}  // namespace
