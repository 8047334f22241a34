// A fresh folder under the system's temporary folder for one test, removed
// with everything in it (even entries a test made read-only) at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moxlar_test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::filesystem::path operator/(const std::string& name) const { return std::filesystem::path(path_) / name; }
    // The names of the folder's entries, sorted.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

// A TempFolder that is the current directory while it lives; the earlier
// current directory comes back at the end.
class CurrentFolder : public TempFolder {
public:
    CurrentFolder();
    ~CurrentFolder();

private:
    std::filesystem::path previous_;
};

}  // namespace moxlar_test
