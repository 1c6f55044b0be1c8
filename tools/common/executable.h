// Synthetic executables that carry a program file inside them, as the
// applications of the original platform carry their header and directory: a
// minimal MZ header, noise, the program file at some offset, more noise. For
// trying the loader's search (docs/file-formats.md) and for its tests.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace revive::tools {

// The MZ header written: 28 bytes of fields and 4 zero bytes (two paragraphs).
inline constexpr size_t MZ_HEADER_BYTES = 32;

struct executable_layout {
    int64_t offset = -1;  // where the program file starts, >= MZ_HEADER_BYTES; -1: a paragraph boundary from the seed
    int64_t tail = -1;    // bytes of noise after the program file; -1: from the seed
    uint32_t seed = 0;    // the noise and the chosen sizes; 0: derived from the program bytes
};

// The executable, or an empty vector when the layout's offset is below
// MZ_HEADER_BYTES. `placed_at` receives the program file's offset.
std::vector<uint8_t> wrap_in_executable(const std::vector<uint8_t>& program, const executable_layout& layout,
                                        size_t* placed_at = nullptr);

// Fills `size` bytes with the kinds of content an executable holds: random
// bytes, runs of zeros and of 0xFF, tables of upper-case names, and runs of
// records that look like directory records.
void fill_noise(uint8_t* bytes, size_t size, std::mt19937& rng);

// Writes the MZ header at the start of `exe`, sized for its current length
// (at least MZ_HEADER_BYTES).
void put_mz_header(std::vector<uint8_t>& exe);

}  // namespace revive::tools
