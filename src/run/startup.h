// Start-up and the run of the main module.
#pragma once
#include "core/layers.h"
#include <cstdint>
#include <string>
#include <vector>

namespace revive::run {

struct program_file;

struct startup_options {
    std::string program;            // PROGRAM exactly as given
    std::vector<std::string> args;  // application arguments 1, 2, ...
    uint32_t free_memory = 400000;  // what the arena sizing finds free
    // The companions from memory instead of files next to the program
    // (nullptr: the application has none).
    bool from_memory = false;
    const std::vector<uint8_t>* code = nullptr;
    const std::vector<uint8_t>* messages = nullptr;
};

// The start-up sequence from the screen onwards, for a validated program
// file. Ends the program (program_end) on the start-up failures.
void start_up(engine& e, const program_file& pf, const startup_options& options);

// Runs the main module; returns only through program_end.
[[noreturn]] void run_main_module(engine& e);

}  // namespace revive::run
