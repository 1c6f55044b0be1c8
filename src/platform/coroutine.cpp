#include "platform/coroutine.h"

#include <cstdint>
#include <new>

#if defined(__EMSCRIPTEN__) && defined(REVIVE_WEB_JSPI)
#include <cstdlib>
#elif defined(__EMSCRIPTEN__)
#include <emscripten/fiber.h>

#include <cstdlib>
#else
#include <sys/mman.h>
#include <ucontext.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REVIVE_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define REVIVE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REVIVE_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define REVIVE_TSAN 1
#endif

#ifdef REVIVE_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef REVIVE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace revive::platform {

#if defined(__EMSCRIPTEN__) && defined(REVIVE_WEB_JSPI)

// Promise integration: the browser keeps a suspended WebAssembly stack
// itself. A coroutine is a call of its own (run_coroutine, entered by the
// glue through WebAssembly.promising); a switch is an import that returns a
// promise (web/web_library.js): a resume suspends the resumer until the
// coroutine yields or returns, a yield suspends the coroutine until the next
// resume. Whoever calls into a switch (revive_run, revive_close) must be
// entered through WebAssembly.promising too. The C stack in linear memory
// is shared by every WebAssembly stack, so each coroutine has one of its
// own and the glue moves the stack pointer at every switch.
struct coroutine {
    void (*entry)(void*) = nullptr;
    void* arg = nullptr;
    bool started = false;
    bool finished = false;
    void* stack = nullptr;
    size_t stack_bytes = 0;
};

extern "C" {
// Into the coroutine: its first run (started 0) begins at main(co) with the
// stack pointer at stack_top; returns once it yields or returns.
void web_coroutine_resume(coroutine* co, int started, void* stack_top, void (*main)(coroutine*));
// Back to the resumer; returns at the next resume.
void web_coroutine_yield(coroutine* co);
// The glue's record of the coroutine is dropped.
void web_coroutine_forget(coroutine* co);
}

namespace {

void run_coroutine(coroutine* co) {
    co->entry(co->arg);
    co->finished = true;
}

}  // namespace

coroutine* coroutine_create(void (*entry)(void*), void* arg, size_t stack_bytes) {
    coroutine* co = new (std::nothrow) coroutine;
    if (!co) return nullptr;
    co->entry = entry;
    co->arg = arg;
    co->stack_bytes = stack_bytes;
    co->stack = std::malloc(stack_bytes);
    if (!co->stack) {
        delete co;
        return nullptr;
    }
    return co;
}

void coroutine_destroy(coroutine* co) {
    if (!co) return;
    web_coroutine_forget(co);
    std::free(co->stack);
    delete co;
}

bool coroutine_resume(coroutine* co) {
    if (co->finished) return true;
    const uintptr_t top = (reinterpret_cast<uintptr_t>(co->stack) + co->stack_bytes) & ~uintptr_t(15);
    const int started = co->started;
    co->started = true;
    web_coroutine_resume(co, started, reinterpret_cast<void*>(top), run_coroutine);
    return co->finished;
}

void coroutine_yield(coroutine* co) { web_coroutine_yield(co); }

#elif defined(__EMSCRIPTEN__)

// Fibers need a C stack and an Asyncify stack of their own (-sASYNCIFY).
struct coroutine {
    emscripten_fiber_t fiber;
    emscripten_fiber_t caller;
    void (*entry)(void*) = nullptr;
    void* arg = nullptr;
    bool finished = false;
    void* c_stack = nullptr;
    void* async_stack = nullptr;
    void* caller_async_stack = nullptr;
    size_t stack_bytes = 0;
};

namespace {

constexpr size_t ASYNCIFY_STACK = 64 * 1024;

void trampoline(void* p) {
    coroutine* co = static_cast<coroutine*>(p);
    co->entry(co->arg);
    co->finished = true;
    emscripten_fiber_swap(&co->fiber, &co->caller);
}

}  // namespace

coroutine* coroutine_create(void (*entry)(void*), void* arg, size_t stack_bytes) {
    coroutine* co = new (std::nothrow) coroutine;
    if (!co) return nullptr;
    co->entry = entry;
    co->arg = arg;
    // The code assumes a stack pointer aligned to 16 (the C library's number
    // formatting goes wrong on one aligned to 8 only, which is all malloc
    // promises here); the stack's size is a multiple of 16.
    stack_bytes &= ~size_t(15);
    co->stack_bytes = stack_bytes;
    co->c_stack = std::aligned_alloc(16, stack_bytes);
    co->async_stack = std::malloc(ASYNCIFY_STACK);
    co->caller_async_stack = std::malloc(ASYNCIFY_STACK);
    if (!co->c_stack || !co->async_stack || !co->caller_async_stack) {
        coroutine_destroy(co);
        return nullptr;
    }
    emscripten_fiber_init(&co->fiber, trampoline, co, co->c_stack, stack_bytes, co->async_stack, ASYNCIFY_STACK);
    emscripten_fiber_init_from_current_context(&co->caller, co->caller_async_stack, ASYNCIFY_STACK);
    return co;
}

void coroutine_destroy(coroutine* co) {
    if (!co) return;
    std::free(co->c_stack);
    std::free(co->async_stack);
    std::free(co->caller_async_stack);
    delete co;
}

bool coroutine_resume(coroutine* co) {
    if (co->finished) return true;
    emscripten_fiber_swap(&co->caller, &co->fiber);
    return co->finished;
}

void coroutine_yield(coroutine* co) { emscripten_fiber_swap(&co->fiber, &co->caller); }

#else

struct coroutine {
    ucontext_t context;
    ucontext_t caller;
    void (*entry)(void*) = nullptr;
    void* arg = nullptr;
    bool finished = false;
    void* stack = nullptr;
    size_t stack_bytes = 0;
#ifdef REVIVE_ASAN
    void* caller_fake = nullptr;  // ASan's fake stack of each side while the other runs
    void* own_fake = nullptr;
    const void* caller_bottom = nullptr;  // the resumer's stack, as ASan reports it
    size_t caller_size = 0;
#endif
#ifdef REVIVE_TSAN
    void* tsan_fiber = nullptr;
    void* tsan_caller = nullptr;
#endif
};

namespace {

// Announces a switch to the sanitizers: from the running side to `to`.
void before_switch(coroutine* co, bool into) {
#ifdef REVIVE_ASAN
    if (into)
        __sanitizer_start_switch_fiber(&co->caller_fake, co->stack, co->stack_bytes);
    else
        __sanitizer_start_switch_fiber(co->finished ? nullptr : &co->own_fake, co->caller_bottom, co->caller_size);
#endif
#ifdef REVIVE_TSAN
    if (into) {
        co->tsan_caller = __tsan_get_current_fiber();
        __tsan_switch_to_fiber(co->tsan_fiber, 0);
    } else {
        __tsan_switch_to_fiber(co->tsan_caller, 0);
    }
#endif
    (void)co;
    (void)into;
}

// Tells the sanitizers the switch is complete, on the side that now runs.
void after_switch(coroutine* co, bool in_coroutine) {
#ifdef REVIVE_ASAN
    if (in_coroutine)
        __sanitizer_finish_switch_fiber(co->own_fake, &co->caller_bottom, &co->caller_size);
    else
        __sanitizer_finish_switch_fiber(co->caller_fake, nullptr, nullptr);
#endif
    (void)co;
    (void)in_coroutine;
}

void trampoline(unsigned hi, unsigned lo) {
    coroutine* co = reinterpret_cast<coroutine*>((uintptr_t(hi) << 32) | uintptr_t(lo));
    after_switch(co, true);
    co->entry(co->arg);
    co->finished = true;
    before_switch(co, false);
    // uc_link is not used: the switch back is made here, announced like any
    // other.
    swapcontext(&co->context, &co->caller);
}

}  // namespace

coroutine* coroutine_create(void (*entry)(void*), void* arg, size_t stack_bytes) {
    coroutine* co = new (std::nothrow) coroutine;
    if (!co) return nullptr;
    co->entry = entry;
    co->arg = arg;
    co->stack_bytes = stack_bytes;
    // Reserved, not committed: pages are taken as the stack grows.
    void* stack = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED || getcontext(&co->context) != 0) {
        if (stack != MAP_FAILED) munmap(stack, stack_bytes);
        delete co;
        return nullptr;
    }
    co->stack = stack;
    co->context.uc_stack.ss_sp = stack;
    co->context.uc_stack.ss_size = stack_bytes;
    co->context.uc_link = nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(co);
    makecontext(&co->context, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p >> 32), unsigned(p & 0xFFFFFFFFu));
#ifdef REVIVE_TSAN
    co->tsan_fiber = __tsan_create_fiber(0);
#endif
    return co;
}

void coroutine_destroy(coroutine* co) {
    if (!co) return;
#ifdef REVIVE_TSAN
    if (co->tsan_fiber) __tsan_destroy_fiber(co->tsan_fiber);
#endif
    if (co->stack) munmap(co->stack, co->stack_bytes);
    delete co;
}

bool coroutine_resume(coroutine* co) {
    if (co->finished) return true;
    before_switch(co, true);
    swapcontext(&co->caller, &co->context);
    after_switch(co, false);
    return co->finished;
}

void coroutine_yield(coroutine* co) {
    before_switch(co, false);
    swapcontext(&co->context, &co->caller);
    after_switch(co, true);
}

#endif

}  // namespace revive::platform
