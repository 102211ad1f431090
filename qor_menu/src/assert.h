// Contract assertions of the menu library: on in every build, they print the
// condition and stop the host, which broke the contract.
#ifndef QORM_ASSERT_H
#define QORM_ASSERT_H

[[noreturn]] void qorm__assert_fail(const char* condition, const char* file, unsigned line, const char* function);

#define QORM_ASSERT(cond) \
    ((cond) ? (void)0 : qorm__assert_fail(#cond, __FILE__, __LINE__, __func__))

#endif
