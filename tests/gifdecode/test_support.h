// Temporary folders and child processes for the decoder program's tests.
#pragma once

#include <string>
#include <vector>

namespace gifdecode_tests {

// A fresh folder under the system's temporary folder, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProgramRun {
    int exit_code = -1;  // -1: did not end normally
    std::string output;  // standard output
};

// Runs `program` with `arguments` in folder `directory`, without a shell, and
// waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

}  // namespace gifdecode_tests
