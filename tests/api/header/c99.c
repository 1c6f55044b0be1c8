/* include/revive.h is valid C99 on its own (built with -std=c99 -pedantic-errors). */
#include "revive.h"

int revive_header_c99_check(void) {
    uint16_t cells[25 * 80];
    (void)cells;
    return REVIVE_OK + REVIVE_ENDED + REVIVE_WAITING + REVIVE_BUDGET + REVIVE_STEP_LIMIT + REVIVE_TIME_LIMIT +
           REVIVE_ERROR + (int)sizeof(size_t);
}
