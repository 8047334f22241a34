// The converter's argument grammar on a host, with what the host has at
// each path given by a table instead of a disk.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "converter/command_line.h"

namespace {

using Kind = dos::HostPathKind;
using Words = std::vector<std::string>;

// A host with these paths; nothing else exists.
converter::PathKindOf host_with(std::map<std::string, Kind> paths) {
    return [paths = std::move(paths)](const std::string& path) {
        auto found = paths.find(path);
        return found == paths.end() ? Kind::none : found->second;
    };
}

TEST(ConverterArguments, SlashWordsAreOptionsUnlessTheyArePaths) {
    const auto host = host_with({{"/tmp", Kind::folder}, {"/gone", Kind::other}});
    struct Case {
        std::string word;
        bool name;
    };
    const Case cases[] = {
        {"/d", false},
        {"/nmo", false},
        {"-pa/b", false},
        {"", false},
        {"pic.gif", true},
        {"pics/pic.gif", true},
        {"/tmp", true},                   // exists
        {"/gone", true},                  // a link to nowhere is still there
        {"/srv/pictures/pic.gif", true},  // a second "/": a path, even a missing one
    };
    for (const Case& c : cases) EXPECT_EQ(converter::is_name_word(c.word, host), c.name) << c.word;
}

// The host's shell expands *.gif to -dash.gif too: a picture of that name
// is a source. Any other "-" word stays options, a file of that name or not.
TEST(ConverterArguments, DashWordsAreOptionsUnlessTheyArePicturesThere) {
    const auto host = host_with({{"-dash.gif", Kind::regular_file},
                                 {"-Shot.JPEG", Kind::regular_file},
                                 {"-k", Kind::regular_file},
                                 {"-notes.txt", Kind::regular_file},
                                 {"-pics", Kind::folder},
                                 {"-pics/a.png", Kind::regular_file},
                                 {"-link.gif", Kind::other}});
    struct Case {
        std::string word;
        bool name;
    };
    const Case cases[] = {
        {"-dash.gif", true}, {"-Shot.JPEG", true},    {"-pics/a.png", true},
        {"-k", false},       {"-notes.txt", false},                          // files, but no pictures by their names
        {"-pics", false},    {"-link.gif", false},    {"-gone.gif", false},  // nothing there
        {"-x5", false},      {"-pSecret.gif", false},
    };
    for (const Case& c : cases) EXPECT_EQ(converter::is_name_word(c.word, host), c.name) << c.word;

    const auto mask = converter::expanded_mask(Words{"-n", "-dash.gif", "-k", "-Shot.JPEG"}, host);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->options, (Words{"-n"}));
    EXPECT_EQ(mask->files, (Words{"-dash.gif", "-k", "-Shot.JPEG"}));
}

TEST(ConverterArguments, SeveralExistingSourcesAreAMaskTheShellExpanded) {
    const auto host = host_with({{"a.gif", Kind::regular_file},
                                 {"b.JPG", Kind::regular_file},
                                 {"notes.txt", Kind::regular_file},
                                 {"c.jfif", Kind::regular_file},
                                 {"d.Jpe", Kind::regular_file},
                                 {"out", Kind::folder},
                                 {"fifo.gif", Kind::other}});
    struct Case {
        Words words;
        std::optional<converter::ExpandedMask> mask;
    };
    const Case cases[] = {
        {{"-d", "/n", "a.gif", "b.JPG"}, converter::ExpandedMask{{"-d", "/n"}, {"a.gif", "b.JPG"}, {}}},
        {{"a.gif", "b.JPG", "out"}, converter::ExpandedMask{{}, {"a.gif", "b.JPG"}, {"out"}}},
        {{"a.gif", "notes.txt", "b.JPG"}, converter::ExpandedMask{{}, {"a.gif", "notes.txt", "b.JPG"}, {}}},
        {{"a.gif"}, std::nullopt},               // one source
        {{"a.gif", "out"}, std::nullopt},        // a source and its output folder
        {{"a.gif", "notes.txt"}, std::nullopt},  // PIC.GIF afile: one run that finds no output path
        // Every JPEG name is a picture's name.
        {{"c.jfif", "d.Jpe"}, converter::ExpandedMask{{}, {"c.jfif", "d.Jpe"}, {}}},
        {{"a.gif", "b.JPG", "c.gif"}, std::nullopt},  // a missing file
        {{"a.gif", "fifo.gif"}, std::nullopt},        // not a regular file
        {{"a.gif", "b.JPG", "notes.txt"}, converter::ExpandedMask{{}, {"a.gif", "b.JPG", "notes.txt"}, {}}},
    };
    for (const Case& c : cases) {
        std::optional<converter::ExpandedMask> mask = converter::expanded_mask(c.words, host);
        ASSERT_EQ(mask.has_value(), c.mask.has_value()) << testing::PrintToString(c.words);
        if (!mask) continue;
        EXPECT_EQ(mask->options, c.mask->options);
        EXPECT_EQ(mask->files, c.mask->files);
        EXPECT_EQ(mask->outputs, c.mask->outputs);
    }
}

}  // namespace
