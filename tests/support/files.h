// Whole files read and written as bytes or text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace moxlar_test {

using Bytes = std::vector<uint8_t>;

// The file's bytes; empty when it cannot be opened.
Bytes read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
// Throws when the file cannot be written.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

// The names of a folder's entries, sorted.
std::vector<std::string> names_in(const std::string& folder);

}  // namespace moxlar_test
