/*
 * Reports a failed assertion, flushing the message before the process aborts.
 */
#include "box2d/b2_settings.h"

#include <stdio.h>
#include <stdlib.h>

void b2AssertFail(const char* condition, const char* file, int line)
{
	fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, condition);
	fflush(stderr);
	abort();
}
