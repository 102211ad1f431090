#include <atomic>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include "wylib/log.h"
#include "wylib/base/log_private.h"
#include "wylib/wyassert.h"
#include "wylib/wylib.h"

namespace
{
    const uint32 MAX_LOG_FILE_BYTES = 0x1ffffff;
    const int LINE_BUFFER_SIZE = 2048;

    const char* const SEVERITY_NAMES[] = {"DEBUG", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

    std::atomic<int> g_LogLevel(WY_LOG_SEVERITY_USER_DEBUG);

    // Logging must work before any initialisation, so the lock is static.
    // It guards the file handle, the counter and the file write: a thread that
    // switches or closes the file never pulls it from under a writer.
    pthread_mutex_t g_FileLock = PTHREAD_MUTEX_INITIALIZER;
    FILE* g_LogFile = 0;
    uint32 g_TotalBytesLogged = 0;

    // Repeats: a line equal to the last one written, logged within the
    // window of its previous occurrence, is counted instead of written, and
    // one line per window reports the count while the streak lasts. One
    // script erroring every frame would otherwise fill a disk in hours.
    const uint64 REPEAT_WINDOW_US = 1000000;
    // Guards the last line and its streak; taken after the line is formatted
    // and never held across an output, so a hook or a sink may log again.
    pthread_mutex_t g_RepeatLock = PTHREAD_MUTEX_INITIALIZER;
    char g_LastLine[LINE_BUFFER_SIZE];
    int g_LastLength = 0;
    int g_LastPrefix = 0;      // bytes of "SEVERITY:DOMAIN: " in g_LastLine
    uint64 g_LastTime = 0;     // the last occurrence, written or counted
    uint64 g_ReportTime = 0;   // the last line of the streak that was written
    uint32 g_Repeats = 0;      // occurrences counted since then
    std::atomic<wyLogPrivate::Clock> g_Clock(nullptr);

    std::atomic<wyLogCaptureHook> g_CaptureHook(nullptr);
    std::atomic<void*> g_CaptureContext(nullptr);
    std::atomic<wyLogPrivate::LineSink> g_ServerSink(nullptr);

    void WriteAll(int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            ssize_t n = write(fd, data, size);
            if (n <= 0)
                return;
            data += n;
            size -= (size_t)n;
        }
    }
}

namespace wyLogPrivate
{
    void SetServerSink(LineSink sink)
    {
        g_ServerSink.store(sink);
    }
}

namespace
{
    uint64 MonotonicMicroseconds()
    {
        wyLogPrivate::Clock clock = g_Clock.load(std::memory_order_relaxed);
        if (clock)
            return clock();
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (uint64)ts.tv_sec * 1000000u + (uint64)ts.tv_nsec / 1000u;
    }

    // Writes one finished line to standard error, the file and the server.
    void Output(const char* line, int n)
    {
        pthread_mutex_lock(&g_FileLock);
        uint32 total = g_TotalBytesLogged;
        // Saturate rather than wrap: past the bound no line reaches the file again.
        total = (0xffffffffu - total < (uint32)n) ? 0xffffffffu : total + (uint32)n;
        g_TotalBytesLogged = total;
        pthread_mutex_unlock(&g_FileLock);

        WriteAll(STDERR_FILENO, line, (size_t)n);

        if (wyLib::FeaturesSupported(wyLib::FEATURE_LOG_AND_PROFILER))
        {
            pthread_mutex_lock(&g_FileLock);
            if (g_LogFile && total <= MAX_LOG_FILE_BYTES)
            {
                fwrite(line, 1, (size_t)n, g_LogFile);
                fflush(g_LogFile);
            }
            pthread_mutex_unlock(&g_FileLock);

            wyLogPrivate::LineSink sink = g_ServerSink.load();
            if (sink)
                sink(line, n);
        }
    }

    // Formats the report of the counted repeats of the last line into
    // report: its prefix, the count and the first line of its text (a
    // traceback is not repeated), always with a newline. Under g_RepeatLock.
    int FormatRepeats(char* report)
    {
        const char* text = g_LastLine + g_LastPrefix;
        int text_length = g_LastLength - g_LastPrefix;
        const char* newline = (const char*)memchr(text, '\n', (size_t)text_length);
        if (newline)
            text_length = (int)(newline - text);
        int n = snprintf(report, LINE_BUFFER_SIZE, "%.*sRepeated %u more time%s: ", g_LastPrefix, g_LastLine,
                         g_Repeats, g_Repeats == 1 ? "" : "s");
        if (n < 0)
            return 0;
        if (n > LINE_BUFFER_SIZE - 2)
            n = LINE_BUFFER_SIZE - 2;
        if (text_length > LINE_BUFFER_SIZE - 2 - n)
            text_length = LINE_BUFFER_SIZE - 2 - n;
        memcpy(report + n, text, (size_t)text_length);
        n += text_length;
        report[n++] = '\n';
        report[n] = 0;
        return n;
    }
}

namespace wyLogPrivate
{
    void SetClock(Clock clock)
    {
        g_Clock.store(clock);
    }

    void FlushRepeats()
    {
        char report[LINE_BUFFER_SIZE];
        int n = 0;
        pthread_mutex_lock(&g_RepeatLock);
        if (g_Repeats > 0)
            n = FormatRepeats(report);
        g_Repeats = 0;
        // The next line is written whole, whatever it is.
        g_LastLength = 0;
        pthread_mutex_unlock(&g_RepeatLock);
        if (n > 0)
            Output(report, n);
    }
}

void wyLogInternal(wyLogSeverity severity, const char* domain, const char* format, ...)
{
    if ((int)severity < g_LogLevel.load(std::memory_order_relaxed) || !wyLib::IsDebugMode())
        return;
    if ((unsigned)severity > WY_LOG_SEVERITY_FATAL)
        WY_ASSERT(0);

    char line[LINE_BUFFER_SIZE];
    int n = snprintf(line, sizeof(line), "%s:%s: ", SEVERITY_NAMES[severity], domain);
    if (n < 0)
        return;
    int prefix = n < LINE_BUFFER_SIZE - 1 ? n : LINE_BUFFER_SIZE - 1;
    if (n < LINE_BUFFER_SIZE - 1)
    {
        va_list args;
        va_start(args, format);
        int m = vsnprintf(line + n, sizeof(line) - (size_t)n, format, args);
        va_end(args);
        if (m > 0)
            n += m;
    }
    // A line that needs 2047 bytes or more is cut there and has no newline.
    if (n >= LINE_BUFFER_SIZE - 1)
    {
        n = LINE_BUFFER_SIZE - 1;
    }
    else
    {
        line[n++] = '\n';
    }
    line[n] = 0;

    // The capture sees every line logged: tests assert what fired, each time.
    wyLogCaptureHook hook = g_CaptureHook.load();

    char report[LINE_BUFFER_SIZE];
    int report_length = 0;
    const uint64 now = MonotonicMicroseconds();
    pthread_mutex_lock(&g_RepeatLock);
    if (n == g_LastLength && now - g_LastTime <= REPEAT_WINDOW_US &&
        memcmp(line, g_LastLine, (size_t)n) == 0)
    {
        g_LastTime = now;
        if (g_Repeats < 0xffffffffu)
            ++g_Repeats;
        if (now - g_ReportTime >= REPEAT_WINDOW_US)
        {
            report_length = FormatRepeats(report);
            g_Repeats = 0;
            g_ReportTime = now;
        }
        pthread_mutex_unlock(&g_RepeatLock);
        if (report_length > 0)
            Output(report, report_length);
        if (hook)
            hook(g_CaptureContext.load(), severity, domain, line);
        return;
    }
    // Another line, or the same after a pause: the streak ends with its count.
    if (g_Repeats > 0)
        report_length = FormatRepeats(report);
    g_Repeats = 0;
    memcpy(g_LastLine, line, (size_t)n + 1);
    g_LastLength = n;
    g_LastPrefix = prefix;
    g_LastTime = now;
    g_ReportTime = now;
    pthread_mutex_unlock(&g_RepeatLock);

    if (report_length > 0)
        Output(report, report_length);
    Output(line, n);

    if (hook)
        hook(g_CaptureContext.load(), severity, domain, line);
}

void wyLogSetlevel(wyLogSeverity severity)
{
    g_LogLevel.store((int)severity, std::memory_order_relaxed);
}

wyLogSeverity wyLogGetLevel()
{
    return (wyLogSeverity)g_LogLevel.load(std::memory_order_relaxed);
}

static void CloseLogFile()
{
    pthread_mutex_lock(&g_FileLock);
    if (g_LogFile)
    {
        fclose(g_LogFile);
        g_LogFile = 0;
    }
    pthread_mutex_unlock(&g_FileLock);
}

void wySetLogFile(const char* path)
{
    CloseLogFile();
    FILE* file = fopen(path, "wb");
    if (!file)
    {
        wyLogInternal(WY_LOG_SEVERITY_FATAL, "WYLIB", "Failed to open log-file '%s'", path);
        return;
    }
    pthread_mutex_lock(&g_FileLock);
    g_LogFile = file;
    pthread_mutex_unlock(&g_FileLock);
    wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "Writing log to: %s", path);
}

void wyLogPrivate::ResetBytesLogged()
{
    pthread_mutex_lock(&g_FileLock);
    g_TotalBytesLogged = 0;
    pthread_mutex_unlock(&g_FileLock);
}

void wyLogPrivate::CloseLogFile()
{
    ::CloseLogFile();
}

uint32 wyLogGetBytesLogged()
{
    pthread_mutex_lock(&g_FileLock);
    uint32 total = g_TotalBytesLogged;
    pthread_mutex_unlock(&g_FileLock);
    return total;
}

void wyLogSetCaptureHook(wyLogCaptureHook hook, void* context)
{
    g_CaptureContext.store(context);
    g_CaptureHook.store(hook);
}
