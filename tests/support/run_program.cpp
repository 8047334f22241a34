#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace moxlar_test {

namespace {

void set_bound(int resource, rlim_t value) {
    if (value == 0) return;
    const rlimit bound{value, value};
    if (::setrlimit(resource, &bound) != 0) ::_exit(126);
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunBounds& bounds) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        set_bound(RLIMIT_AS, bounds.address_space_bytes);
        set_bound(RLIMIT_CPU, bounds.cpu_seconds);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1], null}) ::close(fd);
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.output, &run.errors};
    int open_ends = 2;
    while (open_ends > 0) {
        if (::poll(ends, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || !(ends[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(ends[i].fd);
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds_of = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, int error_fd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (error_fd >= 0) {
            ::dup2(error_fd, STDERR_FILENO);
            ::close(error_fd);
        }
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

Outcome run_converter(const std::string& program, const TempFolder& folder, const std::vector<std::string>& arguments) {
    const ProgramRun run = run_program(program, arguments, folder.path());
    Outcome result{run.exit_code, {}, run.errors};
    std::size_t start = 0;
    for (std::size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.lines.push_back(line);
    }
    return result;
}

std::vector<std::string> last(const Outcome& run, std::size_t count) {
    if (run.lines.size() < count) return run.lines;
    return {run.lines.end() - static_cast<long>(count), run.lines.end()};
}

bool has_line(const Outcome& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

void imagemagick(const std::vector<std::string>& arguments, const std::string& directory) {
    const ProgramRun run = run_program(IMAGEMAGICK_CONVERT, arguments, directory);
    ASSERT_EQ(run.exit_code, 0) << "convert failed: " << run.errors;
}

ShellRun run_shell(const std::string& command, const std::string& directory, const std::string& input) {
    std::string line = command + " <" + quoted(input) + " 2>&1";
    if (!directory.empty()) line = "cd " + quoted(directory) + " && " + line;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    ShellRun run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace moxlar_test
