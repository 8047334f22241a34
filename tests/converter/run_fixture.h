// A run over the in-memory DOS machine, driven step by step so a test can
// look at the settings, names and stub template a step left behind.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "converter/naming.h"
#include "converter/options.h"
#include "converter/run.h"
#include "dos/dos_fake.h"
#include "formats/raw_picture.h"

namespace converter::testing {

class RunFixture : public ::testing::Test {
protected:
    dos::FakeDos machine;
    run::Run run{machine};
    std::optional<int> exit_code;  // set when the run ended

    // Start-up (its banner cleared from the console), mode choice and option
    // parsing. True when the parse handed over to file naming.
    bool parse(std::string_view tail) {
        machine.set_command_tail(tail);
        return ends_or_returns([&] {
            start_up(run);
            machine.clear_console();
            choose_mode(run);
            parse_options(run);
        });
    }

    // parse, then file naming. True when naming finished.
    bool parse_and_name(std::string_view tail) {
        return parse(tail) && ends_or_returns([&] { name_files(run); });
    }

    template <class Steps>
    bool ends_or_returns(Steps steps) {
        try {
            steps();
            return true;
        } catch (const dos::ProgramEnd& end) {
            exit_code = end.exit_code;
            return false;
        }
    }

    uint16_t stub_word(std::size_t field) const { return formats::le16(run.program_head.data(), field); }
    std::string stub_text(std::size_t field, std::size_t size) const {
        return std::string(reinterpret_cast<const char*>(run.program_head.data() + field), size);
    }
    const std::string& console() const { return machine.console(); }
};

// The help screen's first line as it reaches the console.
inline std::string help_screen_top_line() { return "\xC9" + std::string(77, '\xCD') + "\xBB\r\n"; }

}  // namespace converter::testing
