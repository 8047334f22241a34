/*
 * Turns the command tail, after options have blanked their own bytes, into every file name of the
 * run. split_command_tail upper-cases the tail in place and cuts out the source token and the
 * output path behind it. name_files splits the source into directory, base and extension, lists
 * the source candidates, checks the output directory and derives each output name from that
 * directory plus the base. Last, the base is copied into the stub template's name field.
 */
#include "converter/naming.h"

#include <algorithm>

#include "intake/picture_kinds.h"
#include "run/console.h"

namespace converter {

using run::FileNames;
using run::print_line_end;
using run::print_text;
using run::Run;

namespace {

constexpr uint8_t blank = ' ';
constexpr uint8_t lower_case_bit = 0x20;
constexpr uint8_t output_path_not_found_code = 255;

// Copies up to the first character at or below blank (DOS "copy name part").
std::string name_part(std::string_view text) {
    // The byte is compared as unsigned, so spaces and control bytes end the part while bytes above
    // 127 count as name characters; with no such byte the whole text is copied.
    auto end = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) <= blank; });
    return std::string(text.begin(), end);
}

struct Tokens {
    std::string source;
    std::string output;
};

// Upper-cases the tail in place and takes its source and output tokens.
Tokens split_command_tail(dos::CommandTail& tail) {
    Tokens tokens;
    if (tail.length == 0) return tokens;
    // One byte is held back so the NUL written next always fits, even when the stated length fills
    // the whole capacity.
    std::size_t end = std::min<std::size_t>(tail.length, dos::CommandTail::capacity - 1);
    uint8_t* text = tail.text.data();
    text[end] = 0;
    // Every later comparison and every built name sees upper case only, e.g. "a.gif out" becomes
    // "A.GIF OUT".
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<uint8_t>(text[i] & ~lower_case_bit);

    // The source token runs from the first non-blank to the next byte at or below blank, which may
    // be the NUL at the end.
    std::size_t at = 0;
    while (text[at] == blank) ++at;
    std::size_t source_start = at;
    while (text[at] > blank) ++at;
    tokens.source.assign(reinterpret_cast<const char*>(text + source_start), at - source_start);
    if (text[at] == 0) return tokens;
    text[at++] = 0;  // the source token ends in place

    while (text[at] == blank) ++at;
    // Everything from here to the end becomes the output path, so a further word stays part of it:
    // "A.GIF OUT X" gives output "OUT X".
    if (text[at] > blank) tokens.output.assign(reinterpret_cast<const char*>(text + at), end - at);
    return tokens;
}

// The output path as a directory prefix ending in "\" (or empty), after
// making sure it exists.
std::string output_directory(Run& run, std::string path) {
    // A drive alone ("D:") gets its backslash and a drive root ("D:\") is kept as is, both without
    // the existence check; any other trailing backslash is dropped so find_first is asked about
    // the folder name itself, e.g. "OUT\" is checked as "OUT" and returned as "OUT\".
    if (path.empty()) return path;
    if (path.back() == ':') return path + "\\";
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, ":\\") == 0) return path;
    if (path.back() == '\\') path.pop_back();
    // Found, and a folder: a file of that name is no output path.
    if (run.dos.find_first(path, dos::attribute_directory) != dos::Error::none ||
        !(run.dos.found_attributes() & dos::attribute_directory)) {
        print_text(run.dos, "Output path NOT found");
        print_line_end(run.dos);
        run.dos.terminate(output_path_not_found_code);
    }
    return path + "\\";
}

void fill_name_field(Run& run) {
    // Only the name's bytes are copied, with no terminator, so a shorter name leaves the rest of
    // the field as the template had it.
    uint8_t* field = run.program_head.data() + viewer::name_field;
    std::string name = name_part(run.names.base).substr(0, viewer::name_field_size);
    std::copy(name.begin(), name.end(), field);
}

}  // namespace

void name_files(Run& run) {
    Tokens tokens = split_command_tail(run.dos.command_tail());
    FileNames& n = run.names;

    n.source = tokens.source;
    // The directory ends at the last ':' or '\' and the extension starts at the first dot:
    // "D:PIC\CAT.GIF" gives "D:PIC\", "CAT" and ".GIF"; "A.B.C" gives base "A" and extension
    // ".B.C".
    std::size_t cut = n.source.find_last_of(":\\");
    n.source_directory = cut == std::string::npos ? std::string() : n.source.substr(0, cut + 1);
    std::string rest = n.source.substr(n.source_directory.size());
    std::size_t dot = rest.find('.');
    n.base = rest.substr(0, dot);
    n.extension = dot == std::string::npos ? std::string() : rest.substr(dot);

    const std::string source_stem = name_part(n.source_directory) + name_part(n.base);
    // The .MQB name heads the list, then one name per extension of each intake picture format, in
    // their order.
    n.candidates = {source_stem + extension_mqb};
    for (const intake::PictureFormat& format : intake::picture_formats())
        for (std::string_view extension : format.extensions)
            n.candidates.push_back(source_stem + std::string(extension));

    // The directory is checked before any output name is built; all outputs share one stem, e.g.
    // output "OUT" and base "CAT" give "OUT\CAT.COM".
    n.output_path = output_directory(run, tokens.output);
    std::string output_stem = n.output_path + name_part(n.base);
    n.quantized = output_stem + extension_mqb;
    n.mlt = output_stem + extension_mlt;
    n.program = output_stem + extension_com;
    n.reduced = output_stem + extension_rif;
    n.uue = output_stem + extension_uue;
    n.made_gif = output_stem + extension_gif;

    fill_name_field(run);
}

}  // namespace converter
