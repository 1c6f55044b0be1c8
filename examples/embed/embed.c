/* A host that embeds revive: it loads an application, queues keys, runs it
 * in slices of a step budget and prints the screen text at the end.
 *
 *     embed PROGRAM [KEYS [ARG...]]
 *
 * KEYS is a key script ("" for none); the ARGs go to the application. The
 * exit code is the application's, or 3 when it waits for a key after the
 * script ran out. Build it outside the tree with
 *
 *     cc embed.c $(pkg-config --cflags --libs revive) -o embed
 */
#include <stdio.h>
#include <stdlib.h>

#include "revive.h"

/* Instructions per slice: between slices a host would redraw its window,
 * serve its events or let another engine run. */
#define SLICE 10000

static int fail(revive *r, const char *what) {
    fprintf(stderr, "embed: %s%s\n", what, r ? revive_errmsg(r) : "");
    revive_close(r);
    return 1;
}

int main(int argc, char **argv) {
    revive *r;
    int status, exit_code;
    unsigned long slices = 0;
    size_t length;
    char *text;

    if (argc < 2) {
        fprintf(stderr, "usage: embed PROGRAM [KEYS [ARG...]]\n");
        return 2;
    }
    r = revive_open();
    if (!r) return fail(NULL, "out of memory");
    /* Settings come before the load; a runaway application ends after ten
     * million instructions (REVIVE_STEP_LIMIT, exit code 4). */
    if (revive_option(r, "max-steps", "10000000") != REVIVE_OK) return fail(r, "");
    if (revive_load(r, argv[1], argc > 3 ? argc - 3 : 0, (const char *const *)(argv + 3)) != REVIVE_OK)
        return fail(r, "");
    /* Keys may be queued at any time between runs. */
    if (argc > 2 && revive_keys(r, argv[2]) != REVIVE_OK) return fail(r, "bad key script: ");

    do {
        status = revive_run(r, SLICE);
        ++slices;
    } while (status == REVIVE_BUDGET);
    if (status == REVIVE_ERROR) return fail(r, "");
    /* REVIVE_WAITING: the application asks for a key and none is left; a
     * host with a user would queue the next key and run again. */
    exit_code = status == REVIVE_WAITING ? 3 : revive_exit_code(r);

    /* The dump's length first, then the dump itself, as with snprintf. */
    length = revive_screen_text(r, NULL, 0);
    text = malloc(length + 1);
    if (!text) {
        revive_close(r);
        return fail(NULL, "out of memory");
    }
    revive_screen_text(r, text, length + 1);
    fputs(text, stdout);
    free(text);
    fprintf(stderr, "embed: %s after %lu slices, %llu instructions, exit code %d",
            status == REVIVE_WAITING ? "waiting for a key" : "ended", slices,
            (unsigned long long)revive_steps(r), exit_code);
    if (revive_fatal_error(r)) fprintf(stderr, ", fatal error %d", revive_fatal_error(r));
    fputc('\n', stderr);
    revive_close(r);
    return exit_code;
}
