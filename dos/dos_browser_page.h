// The page behind the browser side in the web build: calls into the page's
// worker (web/moxlar-worker.js). The working folder passes through the
// module's in-memory file system, where the worker puts the picture before
// the run, copies it to a child module and back, and takes the outputs
// from after the run.
#pragma once

#include "dos/dos_browser.h"

namespace dos {

class WorkerPage final : public BrowserPage {
public:
    // The module's working folder as the worker filled it.
    static Folder read_folder();
    // The module's working folder made to hold exactly `folder`.
    static void write_folder(const Folder& folder);

    std::optional<uint8_t> run_program(const std::string& program, const std::vector<std::string>& words,
                                       Folder& folder) override;
    void show_console(std::string_view text) override;
    void show_screen(const std::vector<uint32_t>& pixels, int width, int height) override;
};

}  // namespace dos
