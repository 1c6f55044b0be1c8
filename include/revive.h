/* revive: the embedding interface.
 *
 * One engine is one object (a `revive *`); a program may hold several.
 * Different engines may run in different threads at the same time; one
 * engine is used by one thread at a time. No C++ exception, signal or exit
 * crosses this interface: every fault of an application or of its files is
 * a status.
 *
 * Valid C99 and C++; needs no other project header. */
#ifndef REVIVE_H
#define REVIVE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct revive revive; /* one engine */

enum {
    REVIVE_OK = 0,         /* the call did what it was asked */
    REVIVE_ENDED = 1,      /* the application has ended: revive_exit_code */
    REVIVE_WAITING = 2,    /* it waits for a key and no key is queued */
    REVIVE_BUDGET = 3,     /* this call's step budget is used up */
    REVIVE_STEP_LIMIT = 4, /* the max-steps option ended the run */
    REVIVE_TIME_LIMIT = 5, /* the timeout option ended the run */
    REVIVE_ERROR = -1      /* misuse or an unusable file: revive_errmsg */
};

/* A new engine with default settings; NULL only when out of memory. */
revive *revive_open(void);

/* Frees the engine and everything it holds; NULL is allowed. */
void revive_close(revive *r);

/* The library's version, e.g. "0.1.0" (static storage). */
const char *revive_version(void);

/* The reason of the last REVIVE_ERROR on this engine ("" when none). The
 * text stays valid until the next call on the engine. */
const char *revive_errmsg(const revive *r);

/* Before revive_load: one setting of the run, named and written as the
 * command line's long option without the dashes ("clock", "memory",
 * "max-steps", "timeout"). An unknown name or a malformed value is
 * REVIVE_ERROR and changes nothing. */
int revive_option(revive *r, const char *name, const char *value);

/* Loads the program file at `program` and its companions (code and message
 * file by the command line's naming rule); argv[0..argc-1] are the
 * application's arguments 1 to argc. REVIVE_OK, or REVIVE_ERROR with the
 * reason the command line prints. The start-up runs inside the first
 * revive_run. */
int revive_load(revive *r, const char *program, int argc, const char *const *argv);

/* As revive_load, from memory: `name` stands for the path; `code` and
 * `messages` may be NULL when the application has none. The buffers are
 * copied; the caller may free them on return. */
int revive_load_buffers(revive *r, const char *name,
                        const void *program, size_t program_size,
                        const void *code, size_t code_size,
                        const void *messages, size_t messages_size,
                        int argc, const char *const *argv);

/* Runs at most `steps` instructions (0: no budget). Returns REVIVE_ENDED,
 * REVIVE_WAITING, REVIVE_BUDGET, REVIVE_STEP_LIMIT, REVIVE_TIME_LIMIT or
 * REVIVE_ERROR. After REVIVE_WAITING or REVIVE_BUDGET the next call goes on
 * exactly where the run stopped. A fatal error ends the application
 * (REVIVE_ENDED, exit code 1, revive_fatal_error). */
int revive_run(revive *r, uint64_t steps);

/* Appends keys in key-script notation to the engine's queue; a malformed
 * script queues nothing and is REVIVE_ERROR. Allowed at any time between
 * runs. */
int revive_keys(revive *r, const char *script);

/* Appends one 16-bit PC key code (scan code high, character low). */
int revive_key(revive *r, uint16_t code);

/* The application's exit code once it has ended (4 and 5 after the step
 * and time limits). */
int revive_exit_code(const revive *r);

/* The message number of the fatal error that ended the application (30000
 * + n for fatal error n, as the screen shows it), 0 when none. */
int revive_fatal_error(const revive *r);

/* Instructions executed so far by this engine's application. */
uint64_t revive_steps(const revive *r);

/* The 2,000 screen cells row by row (character in the low byte, colour
 * attribute in the high byte) and the cursor's row and column; row and col
 * may be NULL. */
void revive_screen(const revive *r, uint16_t cells[25 * 80], int *row, int *col);

/* The screen dump (25 lines, UTF-8) into buf: writes at most `size` bytes
 * including a terminating zero and returns the length of the whole dump, as
 * snprintf does (buf may be NULL when size is 0). */
size_t revive_screen_text(const revive *r, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* REVIVE_H */
