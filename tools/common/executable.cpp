/*
 * Builds an MZ executable image around a program: header, noise, the program's bytes unchanged,
 * then more noise. One random generator drives the layout and both noise areas, so the same
 * program and layout give the same file. The header goes in last because its page fields depend on
 * the final size.
 */
#include "common/executable.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/program_file.h"

namespace revive::tools {

using machine::put16;
using machine::put32;

// Overwrites the first MZ_HEADER_BYTES, so callers must keep that area free of data; a shorter
// buffer is grown first and the sizes count the growth.
void put_mz_header(std::vector<uint8_t>& exe) {
    if (exe.size() < MZ_HEADER_BYTES) exe.resize(MZ_HEADER_BYTES, 0);
    uint8_t* h = exe.data();
    const size_t size = exe.size();
    std::memset(h, 0, MZ_HEADER_BYTES);
    h[0] = 'M';
    h[1] = 'Z';
    // 1000 bytes give 488 here and 2 pages below; 1024 give 0 and 2, where 0 means that the last
    // page is full.
    put16(h + 2, uint16_t(size % 512));                        // bytes in the last page
    put16(h + 4, uint16_t(std::min<size_t>((size + 511) / 512, 0xFFFF)));  // pages
    put16(h + 6, 0);                                           // relocations
    put16(h + 8, uint16_t(MZ_HEADER_BYTES / 16));              // header paragraphs
    put16(h + 10, 0x0010);                                     // minimum extra paragraphs
    put16(h + 12, 0xFFFF);                                     // maximum extra paragraphs
    put16(h + 14, 0x0000);                                     // initial SS
    put16(h + 16, 0xFFFE);                                     // initial SP
    put16(h + 20, 0x0000);                                     // initial IP
    put16(h + 22, 0x0000);                                     // initial CS
    put16(h + 24, 0x001C);                                     // relocation table offset
}

// Fills the range with runs of 16 to 1039 bytes, the last one cut to fit, each in a randomly
// picked style.
void fill_noise(uint8_t* bytes, size_t size, std::mt19937& rng) {
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    size_t pos = 0;
    while (pos < size) {
        size_t len = std::min<size_t>(size - pos, 16 + below(1024));
        uint8_t* p = bytes + pos;
        switch (below(5)) {
            case 0:  // code and data
                for (size_t i = 0; i < len; ++i) p[i] = uint8_t(rng());
                break;
            case 1:
                std::memset(p, 0, len);
                break;
            case 2:
                std::memset(p, 0xFF, len);
                break;
            case 3:  // a table of names
                for (size_t i = 0; i < len; ++i) p[i] = below(6) == 0 ? 0 : uint8_t('A' + below(26));
                break;
            default:  // records that look like the directory's, without its frame
                std::memset(p, 0, len);
                // Only whole records are written; the rest of the run stays zero.
                for (size_t at = 0; at + run::DIR_RECORD_SIZE <= len; at += run::DIR_RECORD_SIZE) {
                    static const uint8_t kinds[] = {run::KIND_FILE, run::KIND_PROCEDURE, run::KIND_MEMBER_8,
                                                    run::KIND_MEMBER_16};
                    uint8_t* r = p + at;
                    r[0] = kinds[below(4)];
                    // At most 12 letters, so r[13] stays zero and ends the name before the field
                    // at 14.
                    int n = 1 + int(below(12));
                    for (int i = 0; i < n; ++i) r[1 + i] = uint8_t('A' + below(26));
                    put32(r + 14, 16 * below(4096));
                    put16(r + 18, uint16_t(16 * below(400)));
                    put16(r + 20, below(3) ? run::NO_RECORD : uint16_t(below(64)));
                }
                break;
        }
        pos += len;
    }
}

// Returns an empty vector, leaving placed_at untouched, when a given offset would overlap the
// header. Negative offset or tail means a random choice.
std::vector<uint8_t> wrap_in_executable(const std::vector<uint8_t>& program, const executable_layout& layout,
                                        size_t* placed_at) {
    uint32_t seed = layout.seed;
    if (seed == 0) {
        seed = 2166136261u;  // FNV-1a of the program
        for (uint8_t b : program) seed = (seed ^ b) * 16777619u;
        // Keeps the derived seed from being zero.
        seed |= 1;
    }
    std::mt19937 rng(seed);
    if (layout.offset >= 0 && size_t(layout.offset) < MZ_HEADER_BYTES) return {};
    // A given offset skips this draw, which shifts the tail and noise that follow for the same
    // seed.
    const size_t offset = layout.offset >= 0 ? size_t(layout.offset) : MZ_HEADER_BYTES + 16 * size_t(rng() % 4096);
    const size_t tail = layout.tail >= 0 ? size_t(layout.tail) : 512 + size_t(rng() % 16384);

    std::vector<uint8_t> exe(offset + program.size() + tail, 0);
    fill_noise(exe.data() + MZ_HEADER_BYTES, offset - MZ_HEADER_BYTES, rng);
    std::copy(program.begin(), program.end(), exe.begin() + std::ptrdiff_t(offset));
    fill_noise(exe.data() + offset + program.size(), tail, rng);
    put_mz_header(exe);
    if (placed_at) *placed_at = offset;
    return exe;
}

}  // namespace revive::tools
