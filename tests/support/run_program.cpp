/*
 * Wraps the host launch library for tests. run_program builds a Launch with null input and
 * captured output and errors, waits for it, and copies the Ended figures into a ProgramRun.
 * start_program instead hands back a running Child. run_converter and imagemagick are built on
 * run_program. run_shell passes one command line to sh, with quoted input redirection and errors
 * merged into the output.
 */
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace moxlar_test {

namespace {

std::vector<std::string> words_of(const std::string& program, const std::vector<std::string>& arguments) {
    // The program itself is the first word, as argv[0].
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunBounds& bounds) {
    // The initializer sets only the words and the folder; the remaining Launch fields keep their
    // defaults unless set below.
    host::Launch launch{.words = words_of(program, arguments), .folder = directory};
    launch.input = host::Stream::null();
    launch.output = host::Stream::capture();
    launch.errors = host::Stream::capture();
    launch.address_space_bytes = bounds.address_space_bytes;
    launch.cpu_seconds = bounds.cpu_seconds;
    const host::Ended ended = host::run(launch);
    ProgramRun run;
    // A launch that never started reports 127, as a shell does for a command it cannot run.
    run.exit_code = ended.started() ? ended.exit_code : 127;
    run.signal = ended.signal;
    run.output = ended.output;
    run.errors = ended.errors;
    run.seconds = ended.seconds;
    run.cpu_seconds = ended.cpu_seconds;
    run.peak_kib = ended.peak_kib;
    return run;
}

host::Child start_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, int error_fd) {
    host::Launch launch{.words = words_of(program, arguments), .folder = directory};
    // Without a descriptor, standard error stays at the Launch default.
    if (error_fd >= 0) launch.errors = host::Stream::descriptor(error_fd);
    return host::Child(launch);
}

Outcome run_converter(const std::string& program, const TempFolder& folder, const std::vector<std::string>& arguments) {
    const ProgramRun run = run_program(program, arguments, folder.path());
    Outcome result{run.exit_code, {}, run.errors};
    std::size_t start = 0;
    // Only LF-terminated lines are kept, so any text after the last LF is dropped. A trailing CR
    // is stripped so that CR LF output compares equal too.
    for (std::size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.lines.push_back(line);
    }
    return result;
}

std::vector<std::string> last(const Outcome& run, std::size_t count) {
    if (run.lines.size() < count) return run.lines;
    // Here count is at most the size, so the signed offset cannot pass begin; a count of 0 gives
    // an empty vector.
    return {run.lines.end() - static_cast<long>(count), run.lines.end()};
}

bool has_line(const Outcome& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

void imagemagick(const std::vector<std::string>& arguments, const std::string& directory) {
    const ProgramRun run = run_program(IMAGEMAGICK_CONVERT, arguments, directory);
    // ASSERT returns only from this helper; the calling test carries on unless it checks for a
    // fatal failure.
    ASSERT_EQ(run.exit_code, 0) << "convert failed: " << run.errors;
}

ShellRun run_shell(const std::string& command, const std::string& directory, const std::string& input) {
    // Only the input path is quoted here; the command is used as given. 2>&1 follows the input
    // redirection, so errors join the captured output.
    host::Launch launch{.words = {"/bin/sh", "-c", command + " <" + quoted(input) + " 2>&1"}, .folder = directory};
    launch.output = host::Stream::capture();
    const host::Ended ended = host::run(launch);
    if (!ended.started()) throw std::runtime_error("cannot start sh in " + directory);
    // status() is used rather than exit_code, so that a command ended by signal n reads as 128 +
    // n.
    return {ended.status(), ended.output};
}

std::string quoted(const std::string& word) {
    std::string out = "'";
    // Each single quote becomes '\'' (close the quote, escaped quote, reopen), so it's gives
    // 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace moxlar_test
