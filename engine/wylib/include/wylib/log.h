// Logging: one entry point for every library.
//
// wyLogInternal writes one line, "SEVERITY:DOMAIN: text\n", to standard error,
// to the log file once one is set (at most 33554431 bytes logged in all) and
// to the log server's clients while it runs. Lines below the threshold
// (default 1) or outside debug mode are dropped. A line is at most 2047 bytes;
// a longer one is cut there and carries no newline. Any thread; each line is
// written with one write call, and the log file handle is guarded so that a
// writer never uses a closed file.
//
// Repeats are collapsed: a line equal to the last one written (severity,
// domain and text), logged within a second of its previous occurrence, is
// counted instead of written. While such a streak lasts, one line a second
// reports the count so far; when another line comes, the line returns after
// a pause of more than a second, or wyLogFinalize runs, the rest of the count
// is reported. A report is "SEVERITY:DOMAIN: Repeated N more times: " and the
// first line of the text (a traceback after it is not repeated), N counting
// the repeats since the line before it of that streak. Standard
// error, the log file, the log server and the bytes-logged count all see the
// collapsed lines; only consecutive repeats collapse.
//
// The log server that sends lines to TCP clients is in wylib/log_server.h.
#ifndef WY_LOG_H
#define WY_LOG_H

#include "wylib/shared_types.h"

enum wyLogSeverity
{
    WY_LOG_SEVERITY_DEBUG = 0,
    WY_LOG_SEVERITY_USER_DEBUG = 1,
    WY_LOG_SEVERITY_INFO = 2,
    WY_LOG_SEVERITY_WARNING = 3,
    WY_LOG_SEVERITY_ERROR = 4,
    WY_LOG_SEVERITY_FATAL = 5,
};

// Logs one line; severity above 5 is a contract violation.
void wyLogInternal(wyLogSeverity severity, const char* domain, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Sets the threshold: lines of lower severity are dropped.
void wyLogSetlevel(wyLogSeverity severity);
// The current threshold.
wyLogSeverity wyLogGetLevel();
// Closes an open log file, then opens path truncated; logs the outcome.
void wySetLogFile(const char* path);
// Bytes written since start or wyLogInitialize; stops at 0xffffffff.
uint32 wyLogGetBytesLogged();

// Receives every line that is logged (after the threshold and the debug
// mode), each repeat too, but no report of repeats: tests assert which line
// fired each time, also where the outputs collapse it. One hook.
typedef void (*wyLogCaptureHook)(void* context, wyLogSeverity severity, const char* domain, const char* line);
void wyLogSetCaptureHook(wyLogCaptureHook hook, void* context);

// Library code logs through these; each library's build sets WY_LOG_DOMAIN.
#ifndef WY_LOG_DOMAIN
#define WY_LOG_DOMAIN "WYLIB"
#endif
#define wyLogDebug(format, ...) wyLogInternal(WY_LOG_SEVERITY_DEBUG, WY_LOG_DOMAIN, format, ##__VA_ARGS__)
#define wyLogUserDebug(format, ...) wyLogInternal(WY_LOG_SEVERITY_USER_DEBUG, WY_LOG_DOMAIN, format, ##__VA_ARGS__)
#define wyLogInfo(format, ...) wyLogInternal(WY_LOG_SEVERITY_INFO, WY_LOG_DOMAIN, format, ##__VA_ARGS__)
#define wyLogWarning(format, ...) wyLogInternal(WY_LOG_SEVERITY_WARNING, WY_LOG_DOMAIN, format, ##__VA_ARGS__)
#define wyLogError(format, ...) wyLogInternal(WY_LOG_SEVERITY_ERROR, WY_LOG_DOMAIN, format, ##__VA_ARGS__)
#define wyLogFatal(format, ...) wyLogInternal(WY_LOG_SEVERITY_FATAL, WY_LOG_DOMAIN, format, ##__VA_ARGS__)

#endif
