#include "core/memory.h"

#include "platform/faults.h"
#include "core/layer.h"

#include <cstdlib>

namespace revive::machine {

bool memory_init(core_layer& e, uint32_t bytes) {
    memory_free(e);
    uint32_t size = 1u << 16;
    while (size < bytes) {
        if (size >= (1u << 30)) return false;
        size <<= 1;
    }
    if (platform::fault_here(platform::fault_kind::alloc)) return false;
    auto* p = static_cast<uint8_t*>(std::calloc(size_t(size) + MEMORY_SLACK, 1));
    if (!p) return false;
    e.mem.bytes = p;
    e.mem.size = size;
    e.mem.mask = size - 1;
    e.mem.used = 16;  // offset 0 stays unused so that 0 can mean "none"
    return true;
}

void memory_free(core_layer& e) {
    std::free(e.mem.bytes);
    e.mem = machine_memory{};
}

addr memory_carve(core_layer& e, uint32_t n, uint32_t align) {
    uint32_t start = (e.mem.used + align - 1) & ~(align - 1);
    if (start < e.mem.used || uint64_t(start) + n > e.mem.size) return 0;
    e.mem.used = start + n;
    return start;
}

}  // namespace revive::machine
