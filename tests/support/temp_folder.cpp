/*
 * Creates a unique folder with mkdtemp and deletes it recursively on destruction. CurrentFolder
 * also makes it the process's current directory for its lifetime and switches back afterwards.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>

namespace moxlar_test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "moxlar-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Errors are swallowed because a destructor must not throw.
    std::error_code ignored;
    // A test may have taken away the owner's rights to check a refusal.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

CurrentFolder::CurrentFolder() : previous_(fs::current_path()) { fs::current_path(path()); }

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    // This runs before the TempFolder destructor removes the folder, so the process has left it by
    // then.
    fs::current_path(previous_, ignored);
}

}  // namespace moxlar_test
