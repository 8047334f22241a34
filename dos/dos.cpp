#include "dos/dos.h"

#include <algorithm>
#include <cstring>

namespace dos {

void CommandTail::assign(std::string_view s) {
    std::size_t n = std::min<std::size_t>(s.size(), capacity - 1);
    text.fill(0);
    std::memcpy(text.data(), s.data(), n);
    text[n] = '\r';
    length = static_cast<uint8_t>(n);
}

std::string upper_dos_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
    return out;
}

bool is_scratch_name(std::string_view name) {
    constexpr std::string_view scratch_extension = ".$$$";
    if (name.size() <= scratch_extension.size() || name.find_first_of("\\/:") != std::string_view::npos) return false;
    return name.substr(name.size() - scratch_extension.size()) == scratch_extension;
}

}  // namespace dos
