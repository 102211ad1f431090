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
// Log server (debug mode with the log feature): between wyLogInitialize and
// wyLogFinalize a thread named "log" accepts up to 16 TCP clients on
// wyLogParams::m_Address (loopback by default) and sends each of them every
// line logged while it is connected, after a greeting "0 OK\n"; a 17th gets
// "1 Too many log connections opened\n" and is closed. Nothing is read from
// clients. A client that takes more than a second to take one line is
// dropped, so it cannot hold the others up, and at most 1024 lines wait for
// the log thread: beyond that lines are not sent to clients (standard error
// and the file still get them).
#ifndef WY_LOG_H
#define WY_LOG_H

#include "wylib/shared_types.h"
#include "wylib/socket.h"

enum wyLogSeverity
{
    WY_LOG_SEVERITY_DEBUG = 0,
    WY_LOG_SEVERITY_USER_DEBUG = 1,
    WY_LOG_SEVERITY_INFO = 2,
    WY_LOG_SEVERITY_WARNING = 3,
    WY_LOG_SEVERITY_ERROR = 4,
    WY_LOG_SEVERITY_FATAL = 5,
};

// Parameters of wyLogInitialize (a null record means the defaults).
struct wyLogParams
{
    wyLogParams();
    // Log server listening address; default 127.0.0.1, and an all-zero
    // record (family 0) also means loopback; "0.0.0.0" opens it to the network.
    wySocket::Address m_Address;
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
// Resets the bytes-logged counter and, in debug mode with the log feature,
// starts the log server (failures go to standard error; logging goes on).
void wyLogInitialize(const wyLogParams* params);
// Stops the log server (lines logged before still reach its clients), then
// closes the log file.
void wyLogFinalize();
// The log server's port, 0 while it is not running.
uint16 wyLogGetPort();
// Bytes written since start or wyLogInitialize; stops at 0xffffffff.
uint32 wyLogGetBytesLogged();

// Receives every line that is written (after the threshold and the debug
// mode), exactly as written. Tests use it to assert log texts; one hook.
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
