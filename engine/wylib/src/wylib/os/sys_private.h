// Internals of wySys that its tests reach.
#ifndef WY_SYS_PRIVATE_H
#define WY_SYS_PRIVATE_H

#include "wylib/sys.h"

namespace wySys
{
    // The Result of errno value e, by symbol; logs ERROR for RESULT_UNKNOWN.
    Result ErrnoToResult(int e);
    // The locale text from LC_ALL, else LANG, without codeset or modifier;
    // false (out empty) when unset, empty, "C" or "POSIX".
    bool GetLocaleText(char* out, uint32 out_size);
    // Splits a locale text ("zh_Hans_CN") into the language fields of info.
    void FillLanguageTerritory(const char* text, SystemInfo* info);
}

#endif
