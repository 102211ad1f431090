/*
 * Keeps one live state record that is filled ahead of time and completed at a fault, and a second
 * record that receives a dump read back from disk. Init fills the live record, opens the symbol
 * pipe and hooks the signals last; a fault then runs from Handler through WriteCrash, Symbolise
 * and WriteDumpFile on that static storage. WriteDump enters the same path from ordinary code, and
 * g_Writer decides which thread may use it. On the reading side LoadPreviousFn validates a file
 * into the second record, and the getters reach it through Check, so a load must come before them.
 * Both sides share the AppState layout byte for byte.
 */
#include "crash/crash.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <atomic>

#include <wylib/dstrings.h>
#include <wylib/log.h>
#include <wylib/sys.h>
#include <wylib/wyassert.h>

#include "crash/crash_private.h"

namespace wyCrash
{
    // Init joins these two names with a slash to form the default dump path.
    static const char* const APP_FOLDER = "Torvex";
    static const char* const DUMP_NAME = "_crash";
    // The position in this array is also the index into g_PreviousActions, so the handler finds
    // the action to restore by the signal's place here.
    static const int SIGNALS[] = {SIGSEGV, SIGBUS, SIGTRAP, SIGILL};
    static const uint32 SIGNAL_COUNT = sizeof(SIGNALS) / sizeof(SIGNALS[0]);

    // Everything the fault path touches is here, prepared before any fault.
    static AppState g_AppState;
    // There is a single slot for loaded dumps. The getters return pointers into it, so a new load
    // or a Release changes texts fetched earlier.
    static AppState g_PreviousAppState;
    // An empty string means that no path is set. The extra byte holds the NUL of a path of exactly
    // FILE_PATH_MAX bytes.
    static char g_FilePath[FILE_PATH_MAX + 1];
    static char g_DefaultFilePath[FILE_PATH_MAX + 1];
    // Filled by InstallHandlers with the actions that were in force before ours, and put back by
    // Handler.
    static struct sigaction g_PreviousActions[SIGNAL_COUNT];
    // Static rather than local, which keeps the fault path's stack use small and lets Symbolise
    // read the frames that WriteCrash collected.
    static void* g_Frames[BACKTRACE_MAX];
    // backtrace_symbols_fd writes into this pipe and the crash path reads it
    // back: symbolising that way needs no heap. Both ends are non-blocking, so
    // a full pipe loses lines instead of hanging the faulting thread.
    static int g_SymbolPipe[2] = {-1, -1};
    // A stack overflow leaves no stack for the handler; the main thread's
    // handler runs here.
    alignas(16) static char g_AltStack[64 * 1024];
    // Room for the longest dump path plus 128 bytes for severity, domain, message, newline and
    // NUL.
    static char g_MessageLine[FILE_PATH_MAX + 128];
    // The thread that owns the crash path, 0 when none. A fault keeps it, so
    // one dump is written per process: a second thread that faults waits for
    // the first to finish (g_Writing) instead of writing over its record.
    static std::atomic<pid_t> g_Writer(0);
    static std::atomic<bool> g_Writing(false);
    // An atomic that hid a lock could deadlock here: the handler may interrupt the very code that
    // holds it.
    static_assert(std::atomic<pid_t>::is_always_lock_free, "used inside signal handlers");
    static_assert(std::atomic<bool>::is_always_lock_free, "used inside signal handlers");

    // Gives the live record itself, so a change made through the pointer ends up in the next dump.
    AppState* GetCurrentState()
    {
        return &g_AppState;
    }

    // Loops because write may accept only part of the data: if 4096 of 51144 bytes go out, the
    // next round offers the remaining 47048. A return of 0 counts as failure, so the loop cannot
    // spin without progress.
    static bool WriteAll(int fd, const void* data, size_t size)
    {
        const char* p = (const char*)data;
        while (size > 0)
        {
            ssize_t n = write(fd, p, size);
            // An interrupted call wrote nothing, so the same bytes are offered again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= (size_t)n;
        }
        return true;
    }

    // Returns the bytes actually read. End of file and a read error both show up as a short count,
    // so callers compare the result with the size they asked for.
    static size_t ReadAll(int fd, void* data, size_t size)
    {
        char* p = (char*)data;
        size_t done = 0;
        while (done < size)
        {
            ssize_t n = read(fd, p + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        return done;
    }

    // A line in the log's format. Inside a signal handler the log (which
    // formats and locks) is out of bounds, so the line is put together here
    // and written to standard error with one write.
    static void Report(wyLogSeverity severity, bool in_signal, const char* text, const char* arg = 0)
    {
        // Outside a signal handler the normal log is usable and takes over the formatting.
        if (!in_signal)
        {
            wyLogInternal(severity, WY_LOG_DOMAIN, "%s%s", text, arg ? arg : "");
            return;
        }
        // Indexed directly by the severity value, so the order must follow wyLogSeverity.
        static const char* const SEVERITY_NAMES[] = {"DEBUG", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
        size_t size = sizeof(g_MessageLine);
        wyStrlCpy(g_MessageLine, SEVERITY_NAMES[severity], size);
        wyStrlCat(g_MessageLine, ":" WY_LOG_DOMAIN ": ", size);
        wyStrlCat(g_MessageLine, text, size);
        if (arg)
            wyStrlCat(g_MessageLine, arg, size);
        wyStrlCat(g_MessageLine, "\n", size);
        WriteAll(STDERR_FILENO, g_MessageLine, strlen(g_MessageLine));
    }

    // The index must already be in range; AddModule checks it before calling. A path that ends in
    // '/' gives an empty name, which GetModuleName later treats as no module.
    void SetModule(AppState* state, uint32 index, const char* path, uint64 addr)
    {
        WY_ASSERT(index < MODULES_MAX);
        const char* name = strrchr(path, '/');
        name = name ? name + 1 : path;
        wyStrlCpy(state->m_ModuleName[index], name, MODULE_NAME_SIZE);
        state->m_ModuleAddr[index] = addr;
    }

    void ExtraBegin(ExtraWriter* writer, char* out)
    {
        writer->m_Out = out;
        writer->m_Length = 0;
        writer->m_LineStart = 0;
        writer->m_Full = false;
        // Terminated at once, so the text is valid and empty even if Symbolise returns before
        // collecting anything.
        out[0] = 0;
    }

    // Works byte by byte, so a line may be split between calls; m_LineStart remembers where the
    // current one began.
    void ExtraAppend(ExtraWriter* writer, const char* bytes, uint32 size)
    {
        for (uint32 i = 0; i < size && !writer->m_Full; ++i)
        {
            // Tested only when another byte arrives, so a text of exactly 32766 bytes still fits.
            // If a line starts at 32700 and fills the 66 bytes left, its next byte sets m_Full and
            // the length falls back to 32700, which drops that line whole.
            if (writer->m_Length >= EXTRA_TEXT_MAX)
            {
                writer->m_Full = true;
                writer->m_Length = writer->m_LineStart;
                break;
            }
            writer->m_Out[writer->m_Length++] = bytes[i];
            if (bytes[i] == '\n')
                writer->m_LineStart = writer->m_Length;
        }
    }

    // Cuts back to the last newline: after "ab\ncd" the length returns from 5 to 3. The NUL lands
    // at index 32766 at the latest, inside the 32768-byte field.
    void ExtraEnd(ExtraWriter* writer)
    {
        writer->m_Length = writer->m_LineStart;
        writer->m_Out[writer->m_Length] = 0;
    }

    // Symbolises the frames into the extra data through the pipe.
    static void Symbolise(int count, bool in_signal)
    {
        ExtraWriter writer;
        ExtraBegin(&writer, g_AppState.m_Extra);
        if (g_SymbolPipe[0] < 0)
            return;
        char chunk[512];
        // Whatever an earlier, interrupted collection left behind.
        while (read(g_SymbolPipe[0], chunk, sizeof(chunk)) > 0)
            ;
        // All lines are written before the first is read, so what the pipe can buffer limits how
        // much symbol text survives.
        backtrace_symbols_fd(g_Frames, count, g_SymbolPipe[1]);
        for (;;)
        {
            ssize_t n = read(g_SymbolPipe[0], chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            // The write end stays open in this process, so there is no end of file; an empty pipe
            // makes the non-blocking read fail, and that ends the collection.
            if (n <= 0)
                break;
            ExtraAppend(&writer, chunk, (uint32)n);
        }
        ExtraEnd(&writer);
        if (writer.m_Full)
            Report(WY_LOG_SEVERITY_ERROR, in_signal, "Not enough space to write entire stacktrace!");
    }

    // Replaces whatever dump was at the path. With an empty path, as before Init, open fails and
    // only the error is reported. If a write fails the file is removed, so a later run does not
    // find a partial dump.
    static void WriteDumpFile(bool in_signal)
    {
        int fd = open(g_FilePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            Report(WY_LOG_SEVERITY_ERROR, in_signal, "Failed to write Crashdump file.");
            return;
        }
        // Stored in native byte order; LoadPreviousFn compares both words before it accepts the
        // record.
        uint32 header[2] = {DUMP_VERSION, (uint32)sizeof(AppState)};
        if (!WriteAll(fd, header, sizeof(header)))
        {
            Report(WY_LOG_SEVERITY_ERROR, in_signal, "Failed to write Crashdump header.");
            close(fd);
            unlink(g_FilePath);
            return;
        }
        if (!WriteAll(fd, &g_AppState, sizeof(g_AppState)))
        {
            Report(WY_LOG_SEVERITY_ERROR, in_signal, "Failed to write Crashdump content.");
            close(fd);
            unlink(g_FilePath);
            return;
        }
        close(fd);
        Report(WY_LOG_SEVERITY_INFO, in_signal, "Successfully wrote Crashdump to file: ", g_FilePath);
    }

    // The common crash path: backtrace, symbols, the file. Only calls that
    // are safe inside a signal handler (backtrace was warmed at Init).
    static void WriteCrash(int signum, bool in_signal)
    {
        // The list begins with the frames of the crash path itself, ahead of the code that
        // faulted.
        int count = backtrace(g_Frames, (int)BACKTRACE_MAX);
        if (count < 0)
            count = 0;
        g_AppState.m_Signum = signum;
        g_AppState.m_PtrCount = (uint32)count;
        // Clears the unused tail too: with 20 frames, entries 20 to 63 become 0 and keep nothing
        // from an earlier WriteDump.
        for (uint32 i = 0; i < BACKTRACE_MAX; ++i)
            g_AppState.m_Ptr[i] = i < (uint32)count ? (uint64)(uintptr)g_Frames[i] : 0;
        Symbolise(count, in_signal);
        WriteDumpFile(in_signal);
    }

    // Claims the crash path by swapping 0 for the caller's thread id, which is atomic, so just one
    // of several competing threads succeeds. Releasing the claim is up to the caller: WriteDump
    // does so, Handler keeps it.
    static bool BeginWrite(pid_t self)
    {
        pid_t expected = 0;
        if (!g_Writer.compare_exchange_strong(expected, self))
            return false;
        g_Writing.store(true);
        return true;
    }

    // Puts the earlier action back, writes the dump if this thread wins the claim, then raises the
    // signal again so that the earlier action decides how the process ends. If the crash path
    // itself faults with another of the handled signals, the nested call finds its own id in
    // g_Writer and goes straight to raise, without starting a second dump or waiting for itself.
    static void Handler(int signum, siginfo_t* info, void* context)
    {
        (void)info;
        (void)context;
        // Done before anything else, so that the raise at the end reaches the previous action and
        // not this handler again.
        for (uint32 i = 0; i < SIGNAL_COUNT; ++i)
            if (SIGNALS[i] == signum)
                sigaction(signum, &g_PreviousActions[i], 0);

        pid_t self = gettid();
        if (BeginWrite(self))
        {
            WriteCrash(signum, true);
            // Cleared before the signal is raised, which lets waiting threads leave their loop.
            g_Writing.store(false);
        }
        else if (g_Writer.load() != self)
        {
            // Another thread is writing its dump: give it time to finish
            // before this signal ends the process.
            struct timespec step = {0, 10 * 1000 * 1000};
            // At most 500 steps of 10 ms, about five seconds, so a writer that hangs cannot keep
            // this thread here forever.
            for (int i = 0; i < 500 && g_Writing.load(); ++i)
                nanosleep(&step, 0);
        }
        // The signal is blocked while its handler runs, so it is delivered
        // under the restored action as soon as this returns. A fault would
        // recur by itself; a signal sent with kill or raise would not.
        raise(signum);
    }

    // Callback of dl_iterate_phdr. The data argument is an array of two pointers, the executable's
    // path and the running module count, and must be packed in that order by Init.
    static int AddModule(struct dl_phdr_info* info, size_t size, void* data)
    {
        (void)size;
        const char* exe_path = (const char*)((void**)data)[0];
        uint32* count = (uint32*)((void**)data)[1];
        // A non-zero result stops the iteration, so images past the first 128 are left out.
        if (*count >= MODULES_MAX)
            return 1;
        const char* path = info->dlpi_name ? info->dlpi_name : "";
        // The loader reports the main program first, without a name.
        if (*count == 0 && path[0] == 0)
            path = exe_path;
        // Subtracting this load address from a backtrace address inside the image gives the offset
        // to look up in its symbols. It is 0 for a main program linked at a fixed address.
        SetModule(&g_AppState, *count, path, (uint64)info->dlpi_addr);
        ++*count;
        return 0;
    }

    static void InstallHandlers()
    {
        // Each thread has its own alternate stack; this one serves the thread
        // that calls Init (the main thread), unless it has one already.
        stack_t current;
        // Passing 0 as the new stack only queries the current one; SS_DISABLE means the thread has
        // none.
        if (sigaltstack(0, &current) == 0 && (current.ss_flags & SS_DISABLE))
        {
            stack_t stack;
            stack.ss_sp = g_AltStack;
            stack.ss_size = sizeof(g_AltStack);
            stack.ss_flags = 0;
            sigaltstack(&stack, 0);
        }
        for (uint32 i = 0; i < SIGNAL_COUNT; ++i)
        {
            // Installed already (Init again): the kept previous action must
            // stay the one before ours, or a fault would come back here.
            struct sigaction current;
            if (sigaction(SIGNALS[i], 0, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
                current.sa_sigaction == Handler)
                continue;
            struct sigaction action;
            memset(&action, 0, sizeof(action));
            action.sa_sigaction = Handler;
            // SA_ONSTACK moves the handler to the alternate stack; without it the stack set up
            // above would go unused.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            // No further signals are blocked; the kernel still blocks the one being handled, on
            // which the raise in Handler relies.
            sigemptyset(&action.sa_mask);
            // Installs ours and saves the old action in one call, under the index that Handler
            // searches for.
            int r = sigaction(SIGNALS[i], &action, &g_PreviousActions[i]);
            WY_ASSERT(r == 0);
        }
    }

    // The paths and the record are cleared first, so a return along the way leaves IsInitialized
    // false. User fields and a path set before this call are lost, so SetUserField and SetFilePath
    // belong after it.
    void Init(const char* version, const char* hash)
    {
        WY_ASSERT(version != 0 && hash != 0);
        g_FilePath[0] = 0;
        g_DefaultFilePath[0] = 0;
        memset(&g_AppState, 0, sizeof(g_AppState));

        char folder[FILE_PATH_MAX + 1];
        wySys::Result r = wySys::GetApplicationSupportPath(APP_FOLDER, folder, sizeof(folder));
        if (r != wySys::RESULT_OK)
        {
            wyLogWarning("No application support folder (%d): crash reporting is off.", (int)r);
            return;
        }
        char path[FILE_PATH_MAX + 1];
        wyStrlCpy(path, folder, sizeof(path));
        wyStrlCat(path, "/", sizeof(path));
        // The result is the length the full path would need, so a value of at least the buffer
        // size means it was cut. With the 7 characters of "/_crash", a folder of 1017 characters
        // gives 1024 and fits, while 1018 gives 1025 and is refused. A slash lost in the step
        // before is caught here as well.
        if (wyStrlCat(path, DUMP_NAME, sizeof(path)) >= sizeof(path))
        {
            wyLogWarning("The crash dump path is too long: crash reporting is off.");
            return;
        }
        // Both paths start out equal; SetFilePath later changes only g_FilePath.
        wyStrlCpy(g_DefaultFilePath, path, sizeof(g_DefaultFilePath));
        wyStrlCpy(g_FilePath, path, sizeof(g_FilePath));

        wySys::SystemInfo info;
        wySys::GetSystemInfo(&info);
        AppState* s = &g_AppState;
        wyStrlCpy(s->m_EngineVersion, version, sizeof(s->m_EngineVersion));
        wyStrlCpy(s->m_EngineHash, hash, sizeof(s->m_EngineHash));
        wyStrlCpy(s->m_DeviceModel, info.m_DeviceModel, sizeof(s->m_DeviceModel));
        wyStrlCpy(s->m_Manufacturer, info.m_Manufacturer, sizeof(s->m_Manufacturer));
        wyStrlCpy(s->m_SystemName, info.m_SystemName, sizeof(s->m_SystemName));
        wyStrlCpy(s->m_SystemVersion, info.m_SystemVersion, sizeof(s->m_SystemVersion));
        wyStrlCpy(s->m_Language, info.m_Language, sizeof(s->m_Language));
        wyStrlCpy(s->m_DeviceLanguage, info.m_DeviceLanguage, sizeof(s->m_DeviceLanguage));
        wyStrlCpy(s->m_Territory, info.m_Territory, sizeof(s->m_Territory));

        char exe_path[4096];
        // readlink adds no NUL, so one byte is held back for it. On failure the path becomes empty
        // and the main program is recorded without a name.
        ssize_t n = readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
        exe_path[n > 0 ? n : 0] = 0;
        uint32 count = 0;
        void* data[2] = {exe_path, &count};
        dl_iterate_phdr(AddModule, data);

        // The first backtrace may load the unwinder library (with malloc);
        // do it now, not inside the handler.
        void* frame[1];
        backtrace(frame, 1);
        // A pipe left from an earlier Init is kept, so calling Init again does not use up more
        // descriptors.
        if (g_SymbolPipe[0] < 0 && pipe2(g_SymbolPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            g_SymbolPipe[0] = g_SymbolPipe[1] = -1;
            wyLogWarning("No pipe for crash symbols (%d): dumps hold addresses only.", errno);
        }
        // Last, so that on the first Init the record, the unwinder and the pipe are ready before a
        // signal can enter Handler.
        InstallHandlers();
    }

    // The version text doubles as the flag, so Init with an empty version still reads as not
    // initialized. Check applies the same test to a loaded dump.
    bool IsInitialized()
    {
        return g_AppState.m_EngineVersion[0] != 0;
    }

    // An empty path is accepted: dumps then fail to open their file, and Purge skips it.
    int SetFilePath(const char* path)
    {
        WY_ASSERT(path != 0);
        // A cut path would name another file, which Purge would then delete.
        if (strlen(path) > FILE_PATH_MAX)
        {
            wyLogError("Crashdump path is longer than %u bytes: %.64s...", FILE_PATH_MAX, path);
            return -1;
        }
        wyStrlCpy(g_FilePath, path, sizeof(g_FilePath));
        return 0;
    }

    const char* GetFilePath()
    {
        return g_FilePath;
    }

    const char* GetDefaultFilePath()
    {
        return g_DefaultFilePath;
    }

    int SetUserField(int32 index, const char* value)
    {
        WY_ASSERT(value != 0);
        // The negative test comes first; past it, the cast to unsigned cannot change the value.
        if (index < 0 || (uint32)index >= USERDATA_SLOTS)
            return 1;
        wyStrlCpy(g_AppState.m_UserData[index], value, USERDATA_SIZE);
        return 0;
    }

    // Returns silently when another thread holds the crash path. Unlike Handler it gives the claim
    // back, so it can be called repeatedly and a later fault still writes its own dump, over this
    // one if the path is unchanged.
    void WriteDump()
    {
        if (!BeginWrite(gettid()))
            return;
        WriteCrash(SIGNUM_REQUESTED, false);
        // Cleared before the claim is released. In the opposite order a thread that faults in
        // between could claim the path and have its g_Writing flag wiped by this store.
        g_Writing.store(false);
        g_Writer.store(0);
    }

    // Every text of a loaded state ends within its field, whatever the file held.
    static void TerminateTexts(AppState* s)
    {
        char* fields[] = {s->m_EngineVersion, s->m_EngineHash, s->m_DeviceModel, s->m_Manufacturer,
                          s->m_SystemName, s->m_SystemVersion, s->m_Language, s->m_DeviceLanguage,
                          s->m_Territory, s->m_AndroidBuildFingerprint};
        // Runs parallel to fields and must keep the same order and count. The sizes are taken from
        // the members because sizeof on the char pointers would give the size of a pointer.
        size_t sizes[] = {sizeof(s->m_EngineVersion), sizeof(s->m_EngineHash), sizeof(s->m_DeviceModel),
                          sizeof(s->m_Manufacturer), sizeof(s->m_SystemName), sizeof(s->m_SystemVersion),
                          sizeof(s->m_Language), sizeof(s->m_DeviceLanguage), sizeof(s->m_Territory),
                          sizeof(s->m_AndroidBuildFingerprint)};
        for (uint32 i = 0; i < SYSFIELD_MAX; ++i)
            fields[i][sizes[i] - 1] = 0;
        for (uint32 i = 0; i < USERDATA_SLOTS; ++i)
            s->m_UserData[i][USERDATA_SIZE - 1] = 0;
        for (uint32 i = 0; i < MODULES_MAX; ++i)
            s->m_ModuleName[i][MODULE_NAME_SIZE - 1] = 0;
        s->m_Extra[EXTRA_MAX - 1] = 0;
    }

    // Accepts a file only if it is regular, its header matches and a complete record follows;
    // bytes after the record are ignored.
    HDump LoadPreviousFn(const char* path)
    {
        WY_ASSERT(path != 0);
        // Non-blocking, so that a FIFO at the path cannot stall the start.
        int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return 0;
        struct stat st;
        // Directories, devices and FIFOs are turned away before any read.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        {
            close(fd);
            return 0;
        }
        uint32 header[2];
        if (ReadAll(fd, header, sizeof(header)) != sizeof(header))
        {
            wyLogError("Crashdump does not contain a valid header.");
            close(fd);
            return 0;
        }
        // From here on an earlier loaded dump is gone, even if this file is then refused.
        memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
        // The size check rejects a record of a different length even when the version number was
        // left unchanged.
        if (header[0] != DUMP_VERSION || header[1] != sizeof(AppState))
        {
            wyLogWarning("Crashdump version or format does not match.");
            close(fd);
            return 0;
        }
        size_t got = ReadAll(fd, &g_PreviousAppState, sizeof(g_PreviousAppState));
        close(fd);
        if (got != sizeof(g_PreviousAppState))
        {
            // A part of a record must not pass for a loaded dump.
            memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
            wyLogError("Crashdump is incomplete.");
            return 0;
        }
        TerminateTexts(&g_PreviousAppState);
        // The handle confirms a complete record, not a usable one: if its version text is empty,
        // Check still returns 0 and the getters give nothing.
        return HDUMP_LOADED;
    }

    // The default path wins if both files load. When the two paths are equal the second attempt is
    // skipped, which avoids reading the same bad file and logging about it twice.
    HDump LoadPrevious()
    {
        HDump handle = LoadPreviousFn(g_DefaultFilePath);
        if (handle == 0 && strcmp(g_FilePath, g_DefaultFilePath) != 0)
            handle = LoadPreviousFn(g_FilePath);
        return handle;
    }

    // Texts fetched earlier through this handle read as empty afterwards. Other handle values are
    // ignored.
    void Release(HDump handle)
    {
        if (handle == HDUMP_LOADED)
            memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
    }

    // Empty paths are skipped. If both paths are the same the second unlink finds nothing, and its
    // result is ignored. A dump already loaded stays readable, since it lives in memory.
    void Purge()
    {
        if (g_FilePath[0])
            unlink(g_FilePath);
        if (g_DefaultFilePath[0])
            unlink(g_DefaultFilePath);
    }

    // The gate for the getters below: it wants the right handle and a non-empty version text, so
    // after Release, which zeroes the record, the old handle no longer works.
    AppState* Check(HDump handle)
    {
        if (handle == HDUMP_LOADED && g_PreviousAppState.m_EngineVersion[0] != 0)
            return &g_PreviousAppState;
        return 0;
    }

    const char* GetSysField(HDump handle, SysField field)
    {
        AppState* s = Check(handle);
        if (!s)
            return 0;
        char* text;
        size_t size;
        switch (field)
        {
        case SYSFIELD_ENGINE_VERSION: text = s->m_EngineVersion; size = sizeof(s->m_EngineVersion); break;
        case SYSFIELD_ENGINE_HASH: text = s->m_EngineHash; size = sizeof(s->m_EngineHash); break;
        case SYSFIELD_DEVICE_MODEL: text = s->m_DeviceModel; size = sizeof(s->m_DeviceModel); break;
        case SYSFIELD_MANUFACTURER: text = s->m_Manufacturer; size = sizeof(s->m_Manufacturer); break;
        case SYSFIELD_SYSTEM_NAME: text = s->m_SystemName; size = sizeof(s->m_SystemName); break;
        case SYSFIELD_SYSTEM_VERSION: text = s->m_SystemVersion; size = sizeof(s->m_SystemVersion); break;
        case SYSFIELD_LANGUAGE: text = s->m_Language; size = sizeof(s->m_Language); break;
        case SYSFIELD_DEVICE_LANGUAGE: text = s->m_DeviceLanguage; size = sizeof(s->m_DeviceLanguage); break;
        case SYSFIELD_TERRITORY: text = s->m_Territory; size = sizeof(s->m_Territory); break;
        case SYSFIELD_ANDROID_BUILD_FINGERPRINT:
            text = s->m_AndroidBuildFingerprint;
            size = sizeof(s->m_AndroidBuildFingerprint);
            break;
        // Reached by SYSFIELD_MAX, negative numbers and whatever else is not a field.
        default: return 0;
        }
        // TerminateTexts did this at load, but Check hands out a writable record; ending the text
        // again keeps it inside its field whatever was stored since.
        text[size - 1] = 0;
        return text;
    }

    const char* GetUserField(HDump handle, int32 index)
    {
        AppState* s = Check(handle);
        if (!s || index < 0 || (uint32)index >= USERDATA_SLOTS)
            return 0;
        s->m_UserData[index][USERDATA_SIZE - 1] = 0;
        return s->m_UserData[index];
    }

    // Slots past the number of recorded modules are zeroed, so their empty name marks them as
    // unused.
    const char* GetModuleName(HDump handle, int32 index)
    {
        AppState* s = Check(handle);
        if (!s || index < 0 || (uint32)index >= MODULES_MAX || s->m_ModuleName[index][0] == 0)
            return 0;
        s->m_ModuleName[index][MODULE_NAME_SIZE - 1] = 0;
        return s->m_ModuleName[index];
    }

    // An unused slot also gives 0, so the result alone does not tell whether a module exists;
    // GetModuleName does.
    uint64 GetModuleAddr(HDump handle, int32 index)
    {
        AppState* s = Check(handle);
        if (!s || index < 0 || (uint32)index >= MODULES_MAX)
            return 0;
        return s->m_ModuleAddr[index];
    }

    // For a dump made by WriteDump this is 0xDEAD, which is 57005 in decimal.
    int32 GetSignum(HDump handle)
    {
        AppState* s = Check(handle);
        return s ? s->m_Signum : 0;
    }

    uint32 GetBacktraceAddrCount(HDump handle)
    {
        AppState* s = Check(handle);
        if (!s)
            return 0;
        // The stored count comes from the file and may be anything: 1000 becomes 64, so that a
        // loop over it stays inside m_Ptr.
        return s->m_PtrCount < BACKTRACE_MAX ? s->m_PtrCount : BACKTRACE_MAX;
    }

    uint64 GetBacktraceAddr(HDump handle, int32 index)
    {
        // The count is 0 for an invalid handle, so every index is refused here and the Check below
        // cannot return 0.
        if (index < 0 || (uint32)index >= GetBacktraceAddrCount(handle))
            return 0;
        return Check(handle)->m_Ptr[index];
    }

    // A dump written without symbols gives an empty string, while 0 means there is no loaded dump.
    const char* GetExtraData(HDump handle)
    {
        AppState* s = Check(handle);
        if (!s)
            return 0;
        s->m_Extra[EXTRA_MAX - 1] = 0;
        return s->m_Extra;
    }
}
