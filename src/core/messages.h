// The message file: fixed 80-byte records located through the message index
// built into the program, and argument expansion. The console shows them
// (console::show_message).
#pragma once
#include "core/layers.h"
#include <array>
#include <cstdint>
#include <vector>

namespace revive::run {

inline constexpr int MESSAGE_RECORD = 80;

// Message numbers in the order of the message file's records: entry i is the
// record at offset 80 * (i + 1). Ends with the sentinel -10000.
inline constexpr std::array<int16_t, 178> MESSAGE_INDEX = {
    93, 2038, 94, 112, -19, -15, -3, 24, 10, 2047, 8, 9, 2056, 2037, 193, 196, 380, 197, -18, 55,
    308, 57, 198, 48, 50, 493, 540, 49, -2, 41, -1, 2049, 32, 7, 31, -5, 19, 2249, 2058, 337,
    43, 748, -10, 247, 68, -11, 61, 150, 84, 274, 500, 2061, 2050, -13, 99, 96, 91, 95, 2033, 98,
    739, 2158, 60, 342, 118, 122, 14, 79, 400, 450, 546, 137, -999, 147, 639, 451, 543, 651, 186, 453,
    454, -14, -16, 2262, 2263, 2086, 2088, 30050, 30052, 30053, 30054, 30055, 30056, 30057, 30058, 30060, 30061, 81, -21, 2045,
    56, 310, 78, 149, 2153, 362, 138, 446, 440, 555, 498, 444, 556, 47, 673, 672, 669, 2195, 334, 480,
    44, 485, 486, 2077, -60, 0, 2180, 2131, 662, 271, -20, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2177, 2269, 2270, 2065, 2073, 207, 732, 747, 561, 562,
    2179, 2004, 2178, 2044, 85, 20, 30008, -31, 30000, 30001, 30002, 30003, 30004, 30005, 30006, 30007, 398, -10000,
};
static_assert(MESSAGE_INDEX.back() == -10000);

// Record index of the first occurrence of n, or -1.
constexpr int message_record(int n) {
    for (int i = 0; MESSAGE_INDEX[i] != -10000; ++i)
        if (MESSAGE_INDEX[i] == n) return i;
    return -1;
}
static_assert(message_record(0) == 125, "message 0 lies at entry 125");

// The open message file and the arguments of the next message.
struct message_state {
    struct arg_slot {
        const char* text = "";
        int length = 0;
    };
    int message_fd = -1;
    char arg_buffer[80];
    int arg_fill = 0;
    arg_slot args[8];
    int continuation_record = -1;
    // A message file given in memory (in_memory) instead of the descriptor.
    bool in_memory = false;
    std::vector<uint8_t> memory;
};

bool open_message_file(core_layer& e, const char* path);
// The message file's bytes from memory (copied).
void open_message_memory(core_layer& e, const std::vector<uint8_t>& bytes);
void close_message_file(core_layer& e);
void set_message_arg(core_layer& e, int slot, const char* text);
// Expanded text of message n into out (80 bytes); true when a continuation
// record follows.
bool read_message(core_layer& e, int n, char* out);
// The 80-byte record at `record` (0 = the first message record) into out;
// false when nothing could be read.
bool read_record(core_layer& e, int record, uint8_t* out);

}  // namespace revive::run
