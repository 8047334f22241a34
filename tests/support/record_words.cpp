// A stand-in child program for tests: appends its current folder and its
// argument words, one a line, to the file named by MOXLAR_RECORD, then a
// line "--", and ends with the exit code in MOXLAR_RECORD_EXIT (default 0).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* record = std::getenv("MOXLAR_RECORD");
    if (!record) return 2;
    std::FILE* out = std::fopen(record, "a");
    if (!out) return 3;
    char folder[PATH_MAX];
    std::fprintf(out, "cwd %s\n", getcwd(folder, sizeof folder) ? folder : "?");
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fprintf(out, "--\n");
    std::fclose(out);
    const char* code = std::getenv("MOXLAR_RECORD_EXIT");
    return code ? std::atoi(code) : 0;
}
