/*
 * Prints a failed assertion to standard error, then aborts the process; it never returns.
 */
#include <stdio.h>
#include <stdlib.h>
#include "wylib/wyassert.h"

void wyAssertFail(const char* condition, const char* file, unsigned line, const char* function)
{
    fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, condition);
    fflush(stderr);
    abort();
}
