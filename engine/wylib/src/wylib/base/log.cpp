#include <atomic>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <pthread.h>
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

    wyLogCaptureHook hook = g_CaptureHook.load();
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
