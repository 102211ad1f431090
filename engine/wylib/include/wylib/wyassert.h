// Contract assertions. They stay on in every build type: a violated contract
// (full container, bad index, failing platform call) stops the program with
// the condition's text, the file, the line and the function, whatever NDEBUG
// says.
#ifndef WY_ASSERT_H
#define WY_ASSERT_H

#if defined(__GNUC__)
#define WY_ASSERT_FUNCTION __PRETTY_FUNCTION__
#else
#define WY_ASSERT_FUNCTION __func__
#endif

// Writes "file:line: function: Assertion `condition' failed." to standard
// error and aborts.
[[noreturn]] void wyAssertFail(const char* condition, const char* file, unsigned line, const char* function);

#define WY_ASSERT(cond) \
    ((cond) ? (void)0 : wyAssertFail(#cond, __FILE__, __LINE__, WY_ASSERT_FUNCTION))

#endif
