// Picture programs (viewer stub, raw picture header, palette, compressed
// stream) run on DOSBox, a real DOS, and on the real-mode test machine
// (tests/machine): both must leave the same screen, and that screen must be
// the picture. Each program runs with -v and a short -t so that it ends by
// itself and keeps mode 13h for the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "intake/raw_picture.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/machine/machine.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t row_bytes = raw_picture::frame_width;
constexpr std::uint8_t mode_13h = 0x13;
constexpr std::uint8_t text_mode = 0x03;

// A picture to show: its pixels (only the rows kept after cropping), its
// palette and border colour index, and the stub fields that change per case.
struct Picture {
  std::uint16_t top_rows = 0;     // cropped off the top
  std::uint16_t bottom_rows = 0;  // cropped off the bottom
  std::uint8_t border_index = 0;
  bool mono = false;
  std::string password;           // empty: none
  Bytes pixels;                   // (200 - top - bottom) rows of 320
  Bytes palette;                  // 768 values 0..63
};

// A 320-pixel-wide picture with stripes, a gradient and some noise, so that
// the stream holds short and long strings and codes of every width.
Bytes test_pixels(std::size_t rows, std::uint32_t seed) {
  Bytes pixels(rows * row_bytes);
  std::uint32_t noise = seed;
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < row_bytes; ++x) {
      noise = noise * 1103515245u + 12345u;
      std::uint8_t value;
      if (y % 50 < 20) value = static_cast<std::uint8_t>(x / 10 + y % 7);      // bands
      else if (y % 50 < 40) value = static_cast<std::uint8_t>((x + y) & 0xFF);  // gradient
      else value = static_cast<std::uint8_t>(noise >> 24);                     // noise
      pixels[y * row_bytes + x] = value;
    }
  return pixels;
}

Bytes test_palette(std::uint32_t seed) {
  Bytes palette(raw_picture::palette_size);
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + i / 3) % 64);
  return palette;
}

void put_word(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

Bytes compress(const Bytes& pixels);  // the test-side LZW encoder, below

// Stub with its fields filled in, header, palette, stream.
Bytes picture_program(const Picture& picture) {
  const auto stub = viewer::stub_bytes();
  Bytes program(stub.begin(), stub.end());
  const std::string password = picture.password.empty() ? "" : picture.password + "\r";
  std::copy(password.begin(), password.end(), program.begin() + viewer::password_field);
  put_word(program, viewer::picture_offset_field,
           static_cast<std::uint16_t>(picture.top_rows * row_bytes));
  put_word(program, viewer::picture_length_field, static_cast<std::uint16_t>(picture.pixels.size()));
  program[viewer::mono_flag_field] = picture.mono ? 1 : 0;

  Bytes header(raw_picture::header_size, 0);
  header[0] = 'Q';
  header[1] = 'Z';
  raw_picture::put_word(header.data(), raw_picture::screen_width, raw_picture::frame_width);
  raw_picture::put_word(header.data(), raw_picture::screen_height, raw_picture::frame_height);
  header[raw_picture::background_index] = picture.border_index;
  raw_picture::put_word(header.data(), raw_picture::row_width, raw_picture::frame_width);
  raw_picture::put_word(header.data(), raw_picture::row_count, raw_picture::frame_height);
  program.insert(program.end(), header.begin(), header.end());
  program.insert(program.end(), picture.palette.begin(), picture.palette.end());
  const Bytes stream = compress(picture.pixels);
  program.insert(program.end(), stream.begin(), stream.end());
  return program;
}

// The whole screen the picture should leave after a fresh mode set.
Bytes expected_video(const Picture& picture) {
  Bytes video(dosbox::video_size, 0);
  std::copy(picture.pixels.begin(), picture.pixels.end(),
            video.begin() + static_cast<std::ptrdiff_t>(picture.top_rows * row_bytes));
  return video;
}

// What the test machine shows for the same program and command line.
struct MachineScreen {
  std::uint8_t mode = 0;
  std::uint8_t border = 0;
  Bytes video;
  Bytes dac;
  std::string console;
};

MachineScreen run_on_machine(const Bytes& program, const std::string& tail, const std::string& keys) {
  test_machine::Machine machine;
  machine.set_video_mode(text_mode);
  machine.set_ticks_per_read(1);  // the timed wait ends after a few clock reads
  machine.load_com(program, tail);
  machine.push_keys(keys);
  const auto result = machine.run();
  EXPECT_EQ(result.outcome, test_machine::Outcome::exited) << result.describe();
  MachineScreen screen;
  screen.mode = machine.video_mode();
  screen.border = machine.border_colour().value_or(0);
  const auto video = machine.video_memory();
  screen.video.assign(video.begin(), video.begin() + dosbox::video_size);
  const auto dac = machine.dac();
  screen.dac.assign(dac.begin(), dac.end());
  screen.console = machine.console();
  return screen;
}

struct Case {
  const char* name;
  Picture picture;
  std::string command_tail;  // after the program name
  std::string keys;          // fed to DOS key input, empty for none
  bool shows_picture;
  bool shows_grey;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

Picture plain_picture() {
  Picture picture;
  picture.pixels = test_pixels(raw_picture::frame_height, 1);
  picture.palette = test_palette(1);
  picture.border_index = 9;
  return picture;
}
Picture cropped_picture() {
  Picture picture;
  picture.top_rows = 10;
  picture.bottom_rows = 5;
  picture.pixels = test_pixels(raw_picture::frame_height - 15, 2);
  picture.palette = test_palette(2);
  picture.border_index = 200;
  return picture;
}
Picture password_picture() {
  Picture picture = plain_picture();
  picture.password = "OpenSesame";
  return picture;
}
Picture mono_picture() {
  Picture picture = plain_picture();
  picture.mono = true;
  return picture;
}

const Case cases[] = {
    {"Plain", plain_picture(), " -v -t1", "", true, false},
    {"Cropped", cropped_picture(), " -v -t1", "", true, false},
    {"RightPassword", password_picture(), " -v -t1", "OpenSesame\r", true, false},
    {"WrongPassword", password_picture(), " -v -t1", "Openx\r", false, false},
    {"PasswordWithoutEnter", password_picture(), " -v -t1", "OpenSesameX", false, false},
    {"Mono", mono_picture(), " -v -t1", "", true, true},
    {"MonoBackToColour", mono_picture(), " -vm -t1", "", true, false},
};

class PictureProgramOnDosbox : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dosbox::dosbox_available())
        << "DOSBox is not installed; scripts/test installs the Debian package dosbox";
    if (stub_is_placeholder())
      GTEST_SKIP() << "the viewer stub is still the placeholder that only exits";
  }
  // The placeholder stub that lets the converter build before the viewer
  // lands starts by ending the program: mov ax, 4C00h / int 21h.
  static bool stub_is_placeholder() {
    const auto stub = viewer::stub_bytes();
    const std::uint8_t ends_at_once[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    return stub.size() >= sizeof ends_at_once &&
           std::equal(std::begin(ends_at_once), std::end(ends_at_once), stub.begin());
  }
};

TEST_P(PictureProgramOnDosbox, ShowsTheSameScreenAsTheTestMachine) {
  const Case& c = GetParam();
  const Bytes program = picture_program(c.picture);
  ASSERT_LE(program.size(), viewer::max_program_size);

  std::vector<dosbox::DosFile> files = {{"PIC.COM", program}};
  std::string command = "PIC.COM" + c.command_tail;
  if (!c.keys.empty()) {
    files.push_back({"KEYS.TXT", Bytes(c.keys.begin(), c.keys.end())});
    command += " < KEYS.TXT";
  }
  const auto result = dosbox::run_session(files, {{command}});
  ASSERT_TRUE(result.completed) << result.failure;
  const dosbox::ScreenDump& dos = result.dumps.at(0);
  const MachineScreen machine = run_on_machine(program, c.command_tail, c.keys);

  EXPECT_EQ(dos.exit_code, 0);
  EXPECT_EQ(dos.console, machine.console);
  EXPECT_EQ(dos.console, c.picture.password.empty() ? "" : "Ready: ");
  ASSERT_EQ(dos.video_mode, machine.mode);
  if (!c.shows_picture) {
    EXPECT_EQ(dos.video_mode, text_mode) << "a refused password must leave text mode";
    return;
  }
  EXPECT_EQ(dos.video_mode, mode_13h);
  EXPECT_EQ(dos.border_colour, machine.border);
  EXPECT_EQ(dos.border_colour, c.picture.border_index);
  EXPECT_TRUE(dos.video == machine.video) << "DOSBox and the test machine show different pixels";
  EXPECT_TRUE(dos.video == expected_video(c.picture)) << "DOSBox does not show the picture";
  EXPECT_TRUE(std::equal(dos.dac.begin(), dos.dac.end(), machine.dac.begin(), machine.dac.end()))
      << "DOSBox and the test machine load different palettes";
  const bool dac_is_palette = std::equal(dos.dac.begin(), dos.dac.end(), c.picture.palette.begin());
  EXPECT_EQ(dac_is_palette, !c.shows_grey);
  if (c.shows_grey)
    for (std::size_t i = 0; i < dos.dac.size(); i += 3) {
      EXPECT_EQ(dos.dac[i], dos.dac[i + 1]) << "entry " << i / 3 << " is not grey";
      EXPECT_EQ(dos.dac[i], dos.dac[i + 2]) << "entry " << i / 3 << " is not grey";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureProgramOnDosbox, ::testing::ValuesIn(cases), case_name);

}  // namespace
