// Host names and DOS names on a POSIX host (see host_names_posix.h).
#include "dos/host_names_posix.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "dos/cp437.h"
#include "dos/names83.h"

namespace dos {

namespace {

// The drive letters handed out for folders a DOS line cannot carry.
constexpr char first_drive = 'D';
constexpr char last_drive = 'Z';

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::pair<dev_t, ino_t>> folder_id(const std::string& folder) {
    struct stat info;
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

std::string dos_separators(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string absolute_folder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.empty() ? "." : folder.c_str(), resolved)) return resolved;
    if (!folder.empty() && folder[0] == '/') return folder;
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? std::string(here) + "/" + folder : folder;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

HostPathKind host_path_kind(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode)) return HostPathKind::regular_file;
        if (S_ISDIR(info.st_mode)) return HostPathKind::folder;
        return HostPathKind::other;
    }
    return exists(path) ? HostPathKind::other : HostPathKind::none;
}

std::optional<std::string> HostNames::carry_option(const std::string& word) {
    auto carried = utf8_to_cp437(word);
    if (!carried) refusal_ = "Sorry, \"" + word + "\" holds a character a DOS keyboard cannot type";
    return carried;
}

std::string HostNames::drive_for(const std::string& host_folder) {
    std::string folder = absolute_folder(host_folder);
    for (const auto& [letter, path] : drives_)
        if (path == folder) return std::string{letter, ':'};
    for (char letter = first_drive; letter <= last_drive; ++letter) {
        if (drives_.count(letter)) continue;
        drives_[letter] = folder;
        return std::string{letter, ':'};
    }
    return dos_separators(host_folder);  // no letter left: carried as it is
}

// The short form of a long component, by the rule of dos/README.md: its
// cut-extension form when the folder lets it, else `stem~N.extension`.
std::string HostNames::short_form(const std::string& host_folder, const std::string& component) {
    std::vector<std::string> entries = folder_entries(host_folder);
    auto id = folder_id(host_folder);
    auto in_folder = [&](const std::string& dos_name) {
        std::string host_form = cp437_to_utf8(dos_name);
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& entry) { return same_ignoring_case(entry, host_form); });
    };
    auto taken = [&](const std::string& dos_name, const std::string& long_name) {
        if (in_folder(dos_name)) return true;
        if (!id) return false;
        auto alias = aliases_.find({id->first, id->second, dos_name});
        return alias != aliases_.end() && alias->second != long_name;
    };
    auto give = [&](const std::string& dos_name) {
        if (id) aliases_[{id->first, id->second, dos_name}] = component;
        return dos_name;
    };

    if (auto cut = cut_extension_form(component); cut && !taken(*cut, component)) return give(*cut);

    // The names of the folder that take hashed forms, this one among them,
    // with their own stems.
    std::map<std::string, std::string> hashed{{component, short_parts(component).stem}};
    for (const std::string& entry : entries) {
        if (entry == component || carriable_component(entry)) continue;
        if (auto cut = cut_extension_form(entry); cut && !in_folder(*cut)) continue;
        hashed.emplace(entry, short_parts(entry).stem);
    }
    std::map<std::string, unsigned> stem_count;
    for (const auto& [name, stem] : hashed) ++stem_count[stem];
    auto twinned = [&](const std::string& name) { return stem_count[hashed.at(name)] > 1; };

    // Alone with its stem: ~1. Twinned: the twin stem and ~2, which no name
    // had while it stood alone. Names that share that one too take 2, 3, ...
    // in byte order. A number is skipped when a file of the folder has that
    // exact name, or this run gave it to another name.
    const StemKind kind = twinned(component) ? StemKind::twin : StemKind::own;
    const ShortParts own = short_parts(component, kind);
    std::vector<std::string> sharing;  // in byte order, as the map keeps them
    for (const auto& [name, stem] : hashed) {
        const bool shares =
            name == component ||
            (kind == StemKind::own ? stem == own.stem : twinned(name) && short_parts(name, kind).stem == own.stem);
        if (shares) sharing.push_back(name);
    }
    unsigned number = kind == StemKind::own ? 0 : 1;
    for (const std::string& name : sharing) {
        ShortParts parts = name == component ? own : short_parts(name, kind);
        for (;;) {
            std::string candidate = numbered_short_name(parts, ++number);
            if (taken(candidate, name)) continue;
            if (name != component) break;
            return give(candidate);
        }
    }
    return {};  // not reached: the component is among the names
}

std::string HostNames::carry_name(const std::string& word, bool force_drive) {
    std::string core = word;
    bool trailing_separator = false;
    while (core.size() > 1 && core.back() == '/') {
        core.pop_back();
        trailing_separator = true;
    }
    if (core == "/") return "\\";
    std::size_t cut = core.rfind('/');
    std::string folder = cut == std::string::npos ? std::string() : core.substr(0, cut + 1);
    std::string last = cut == std::string::npos ? core : core.substr(cut + 1);

    std::string dos;
    if (!folder.empty()) {
        auto carried = exact_cp437(folder);
        if (!force_drive && carried && carriable_folder(folder))
            dos = dos_separators(*carried);
        else
            dos = drive_for(folder) + "\\";
    }

    auto id = folder_id(folder);
    // A mask is matched later and never gets a short form; a name that is
    // an existing file is that file, "*" and "?" included (a short form).
    if (has_wildcard(last) && !exists(folder + last)) {
        dos += utf8_to_cp437(last).value_or(last);
    } else if (carriable_component(last)) {
        std::string carried = *exact_cp437(last);
        dos += carried;
        if (id) {
            typed_[{id->first, id->second, upper_dos_name(carried)}] = last;
            if (carried.find('.') == std::string::npos)
                typed_stems_[{id->first, id->second, upper_dos_name(carried)}] = last;
        }
    } else {
        std::string alias = short_form(folder, last);
        dos += alias;
        if (id && alias.find('.') == std::string::npos) {
            // Typed without an extension: the candidates with one find the long name.
            typed_stems_[{id->first, id->second, alias}] = last;
        }
    }
    if (trailing_separator) dos += "\\";
    // The converter reads a word that starts with a switch character as
    // options: a name such as -dash.gif goes into the tail as .\-dash.gif.
    if (!dos.empty() && (dos[0] == '-' || dos[0] == '/')) dos.insert(0, ".\\");
    return dos;
}

std::optional<std::string> HostNames::carry_words(std::span<const std::string> words, const IsName& is_name) {
    struct Carried {
        std::string dos;
        bool name = false;
        std::size_t folder_length = 0;
    };
    std::vector<Carried> carried;
    for (const std::string& word : words) {
        if (!is_name(word)) {
            auto option = carry_option(word);
            if (!option) return std::nullopt;
            carried.push_back({*option, false, 0});
            continue;
        }
        std::size_t cut = word.rfind('/');
        carried.push_back({carry_name(word, false), true, cut == std::string::npos ? 0 : cut});
    }
    auto joined = [&] {
        std::string text;
        for (const Carried& c : carried) text += (text.empty() ? "" : " ") + c.dos;
        return text;
    };
    // Too long: the longest folders give way to drive letters first.
    std::vector<std::size_t> order(carried.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return carried[a].folder_length > carried[b].folder_length; });
    for (std::size_t i : order) {
        if (joined().size() <= max_command_tail_length) break;
        if (carried[i].name && carried[i].folder_length > 0) carried[i].dos = carry_name(words[i], true);
    }
    std::string text = joined();
    if (text.size() > max_command_tail_length) {
        refusal_ = command_line_too_long;
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> HostNames::match_component(const std::string& folder, std::string_view dos_component) const {
    std::string component(dos_component);
    if (component == "." || component == "..") return component;
    std::string key = upper_dos_name(component);
    auto id = folder_id(folder);
    if (id) {
        for (const auto* table : {&aliases_, &typed_}) {
            auto found = table->find({id->first, id->second, key});
            if (found != table->end() && exists(folder + found->second)) return found->second;
        }
    }
    std::string host = cp437_to_utf8(component);

    // A name typed without extension leads its candidates to the entries of
    // the same spelling, whatever the case of their extension.
    std::size_t dot = key.rfind('.');
    if (id && dot != std::string::npos) {
        auto stem = typed_stems_.find({id->first, id->second, key.substr(0, dot)});
        if (stem != typed_stems_.end()) {
            std::string wanted = stem->second + host.substr(host.rfind('.'));
            for (const std::string& entry : folder_entries(folder))
                if (same_ignoring_case(entry, wanted) && entry.compare(0, stem->second.size(), stem->second) == 0)
                    return entry;
        }
    }
    if (exists(folder + host)) return host;
    // Otherwise any case, the first in byte order.
    for (const std::string& entry : folder_entries(folder))
        if (same_ignoring_case(entry, host)) return entry;
    return std::nullopt;
}

HostName HostNames::resolve(std::string_view name) const {
    if (name.empty()) return {Error::file_not_found, {}, false};
    std::string path;
    if (name.size() >= 2 && name[1] == ':') {
        auto drive = drives_.find(fold(name[0]));
        if (drive == drives_.end()) return {Error::path_not_found, {}, false};
        path = drive->second == "/" ? "/" : drive->second + "/";
        name.remove_prefix(2);
    } else if (name[0] == '\\' || name[0] == '/') {
        path = "/";
    }

    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (i > start) components.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    if (components.empty()) return {Error::none, path.empty() ? "." : path, true};

    for (std::size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        auto match = match_component(path, components[i]);
        std::string candidate = path + (match ? *match : cp437_to_utf8(components[i]));
        if (last) return {Error::none, candidate, match.has_value()};
        if (!match || !is_directory(candidate)) return {Error::path_not_found, {}, false};
        path = candidate + "/";
    }
    return {Error::path_not_found, {}, false};  // not reached
}

HostName resolve_dos_name(std::string_view dos_name) {
    static const HostNames none;
    return none.resolve(dos_name);
}

}  // namespace dos
