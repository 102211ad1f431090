/*
 * Implements the wySys calls on POSIX and Linux: making and removing folders, finding the data,
 * resource and log paths, loading files, reading locale and system details, and opening URLs.
 * Failures come back as a Result, in several calls by way of ErrnoToResult.
 * GetApplicationSupportPath builds on GetDataHome and MakeFolders, and GetSystemInfo passes the
 * text of GetLocaleText on to FillLanguageTerritory. The state kept here between calls is
 * g_EngineInfo, which SetEngineInfo fills and GetEngineInfo copies out, without a lock.
 */
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "wylib/dstrings.h"
#include "wylib/log.h"
#include "wylib/sys.h"
#include "wylib/os/sys_private.h"
#include "wylib/wyassert.h"

extern char** environ;

namespace wySys
{
    EngineInfo g_EngineInfo;

    namespace
    {
        const char* const DEFAULT_LOCALE = "en_US";
        const uint32 PATH_SIZE = 4096;

        // Keyed by symbol: the numbers differ between platforms (EDEADLK is
        // 35 on Linux, and 11 is EAGAIN there).
        struct ErrnoResult
        {
            int m_Errno;
            Result m_Result;
        };

        // ErrnoToResult searches this from the front. An errno value without a row is logged and
        // becomes RESULT_UNKNOWN, so an error that callers must tell apart needs a row here.
        const ErrnoResult ERRNO_RESULTS[] = {
            {EPERM, RESULT_PERM}, {ENOENT, RESULT_NOENT}, {ESRCH, RESULT_SRCH}, {EINTR, RESULT_INTR},
            {EIO, RESULT_IO}, {ENXIO, RESULT_NXIO}, {E2BIG, RESULT_2BIG}, {ENOEXEC, RESULT_NOEXEC},
            {EBADF, RESULT_BADF}, {ECHILD, RESULT_CHILD}, {EDEADLK, RESULT_DEADLK}, {ENOMEM, RESULT_NOMEM},
            {EACCES, RESULT_ACCES}, {EFAULT, RESULT_FAULT}, {EBUSY, RESULT_BUSY}, {EEXIST, RESULT_EXIST},
            {EXDEV, RESULT_XDEV}, {ENODEV, RESULT_NODEV}, {ENOTDIR, RESULT_NOTDIR}, {EISDIR, RESULT_ISDIR},
            {EINVAL, RESULT_INVAL}, {ENFILE, RESULT_NFILE}, {EMFILE, RESULT_MFILE}, {ENOTTY, RESULT_NOTTY},
            {ETXTBSY, RESULT_TXTBSY}, {EFBIG, RESULT_FBIG}, {ENOSPC, RESULT_NOSPC}, {ESPIPE, RESULT_SPIPE},
            {EROFS, RESULT_ROFS}, {EMLINK, RESULT_MLINK}, {EPIPE, RESULT_PIPE},
        };

        // Creates path and its missing parents (0700, as for XDG folders).
        int MakeFolders(const char* path)
        {
            char work[PATH_SIZE];
            if (wyStrlCpy(work, path, sizeof(work)) >= sizeof(work))
                return ENAMETOOLONG;
            // Each pass cuts the path at a slash or at its end, makes that prefix and puts the
            // character back: "/home/a/.local" makes "/home", "/home/a" and "/home/a/.local".
            // Starting at index 1 keeps a leading slash from giving an empty prefix, and means
            // that path must hold at least one character.
            for (char* p = work + 1; ; ++p)
            {
                if (*p == '/' || *p == 0)
                {
                    char c = *p;
                    *p = 0;
                    if (mkdir(work, 0700) != 0 && errno != EEXIST)
                        return errno;
                    *p = c;
                    if (c == 0)
                        break;
                }
            }
            // The EEXIST accepted above may also stand for a plain file of that name, so the
            // finished path is checked once more.
            struct stat st;
            if (stat(work, &st) != 0)
                return errno;
            return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        }

        // The per-user data folder: $XDG_DATA_HOME when absolute (a relative
        // one is invalid and ignored), else $HOME/.local/share.
        bool GetDataHome(char* out, uint32 out_size)
        {
            const char* xdg = getenv("XDG_DATA_HOME");
            if (xdg && xdg[0] == '/')
                return wyStrlCpy(out, xdg, out_size) < out_size;
            const char* home = getenv("HOME");
            // home may point into this buffer, so it is declared outside the block that fills it:
            // home is still read after that block ends.
            char pw_buffer[1024];
            struct passwd pw;
            if (home == NULL || home[0] == 0)
            {
                // getpwuid_r returns 0 and leaves found null when the user has no entry, so both
                // have to be tested.
                struct passwd* found = NULL;
                if (getpwuid_r(getuid(), &pw, pw_buffer, sizeof(pw_buffer), &found) != 0 || found == NULL)
                    return false;
                home = found->pw_dir;
            }
            if (home == NULL || home[0] == 0)
                return false;
            return WY_SNPRINTF(out, out_size, "%s/.local/share", home) >= 0;
        }

        // Copies at most size - 1 characters and ends the field with a zero. text needs no
        // terminator at length, so callers can cut a piece out of a longer string. size must be at
        // least 1, or size - 1 would wrap round.
        void CopyField(char* field, size_t size, const char* text, size_t length)
        {
            if (length > size - 1)
                length = size - 1;
            memcpy(field, text, length);
            field[length] = 0;
        }
    }

    // For use right after a failed call: 0 has no row either, so it would be logged and give
    // RESULT_UNKNOWN.
    Result ErrnoToResult(int e)
    {
        for (const ErrnoResult& r : ERRNO_RESULTS)
            if (r.m_Errno == e)
                return r.m_Result;
        wyLogError("Unknown result code %d\n", e);
        return RESULT_UNKNOWN;
    }

    Result Mkdir(const char* path, uint32 mode)
    {
        // The process umask takes bits away from mode. A path that exists is a failure here
        // (RESULT_EXIST), while GetApplicationSupportPath accepts a folder that is already there.
        return mkdir(path, (mode_t)mode) == 0 ? RESULT_OK : ErrnoToResult(errno);
    }

    Result Rmdir(const char* path)
    {
        return rmdir(path) == 0 ? RESULT_OK : ErrnoToResult(errno);
    }

    Result Unlink(const char* path)
    {
        return unlink(path) == 0 ? RESULT_OK : ErrnoToResult(errno);
    }

    // Without XDG_DATA_HOME, HOME "/home/a" and name "game" give "/home/a/.local/share/game". The
    // folders are made on the way. After a failure out may hold part of the path, so it counts
    // only with RESULT_OK.
    Result GetApplicationSupportPath(const char* name, char* out, uint32 out_size)
    {
        char base[PATH_SIZE];
        if (out_size > 0)
            out[0] = 0;
        if (!GetDataHome(base, sizeof(base)))
            return RESULT_UNKNOWN;
        int e = MakeFolders(base);
        if (e != 0)
            return ErrnoToResult(e);
        // A cut path would name some other folder, so each step stops on truncation before mkdir
        // is reached.
        if (wyStrlCpy(out, base, out_size) >= out_size)
            return RESULT_INVAL;
        if (wyStrlCat(out, "/", out_size) >= out_size)
            return RESULT_INVAL;
        if (wyStrlCat(out, name, out_size) >= out_size)
            return RESULT_INVAL;
        if (mkdir(out, 0755) != 0)
        {
            if (errno != EEXIST)
                return ErrnoToResult(errno);
            // Something that is not a folder must not pass for one.
            struct stat st;
            // stat follows links, so a symbolic link to a folder is accepted.
            if (stat(out, &st) != 0 || !S_ISDIR(st.st_mode))
                return RESULT_EXIST;
        }
        return RESULT_OK;
    }

    Result GetResourcesPath(int argc, char** argv, char* out, uint32 path_len)
    {
        (void)argc;
        (void)argv;
        WY_ASSERT(path_len > 0);
        out[0] = 0;
        char exe[PATH_SIZE];
        // readlink writes no terminator, so one byte is held back for it. A result that fills the
        // other 4095 bytes may have been cut and counts as a failure.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0 || (size_t)n >= sizeof(exe) - 1)
        {
            wyLogFatal("Unable to get main bundle");
            return RESULT_UNKNOWN;
        }
        exe[n] = 0;
        char* slash = strrchr(exe, '/');
        if (slash == NULL)
        {
            wyLogFatal("Unable to locate bundle resource directory");
            return RESULT_UNKNOWN;
        }
        // Cuts off the file name: "/opt/game/run" becomes "/opt/game". For "/run" the slash is the
        // whole folder, so it stays and the result is "/".
        if (slash == exe)
            slash[1] = 0; // an executable in "/"
        else
            *slash = 0;
        wyStrlCpy(out, exe, path_len);
        return RESULT_OK;
    }

    // Gives the current working folder; out needs two bytes, for the dot and its terminator.
    Result GetLogPath(char* out, uint32 out_size)
    {
        if (wyStrlCpy(out, ".", out_size) >= out_size)
            return RESULT_INVAL;
        return RESULT_OK;
    }

    // True for folders too, whereas ResourceSize and LoadResource accept regular files only.
    bool ResourceExists(const char* path)
    {
        struct stat st;
        return stat(path, &st) == 0;
    }

    // A failed stat and anything but a regular file both give RESULT_NOENT, and *out_size is then
    // left as it was.
    Result ResourceSize(const char* path, uint32* out_size)
    {
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            return RESULT_NOENT;
        *out_size = (uint32)st.st_size;
        return RESULT_OK;
    }

    // A file larger than the buffer gives RESULT_INVAL before it is opened. *out_size stays 0 on
    // every failure, though after RESULT_IO the buffer may hold part of the data.
    Result LoadResource(const char* path, void* buffer, uint32 buffer_size, uint32* out_size)
    {
        *out_size = 0;
        struct stat st;
        if (stat(path, &st) != 0)
            return ErrnoToResult(errno);
        if (!S_ISREG(st.st_mode))
            return RESULT_NOENT;
        if ((uint64)st.st_size > buffer_size)
            return RESULT_INVAL;
        int fd;
        do
            fd = open(path, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return ErrnoToResult(errno);
        // Read exactly the size seen above: a file that grew meanwhile still
        // fits the buffer, one that shrank is a short read.
        size_t want = (size_t)st.st_size;
        size_t got = 0;
        // read may deliver less than asked, so the loop goes on from got. An interrupted call is
        // repeated; end of file or another error leaves got short of want. An empty file skips the
        // loop and succeeds with size 0.
        while (got < want)
        {
            ssize_t r = read(fd, (char*)buffer + got, want - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        close(fd);
        if (got != want)
            return RESULT_IO;
        *out_size = (uint32)want;
        return RESULT_OK;
    }

    bool GetLocaleText(char* out, uint32 out_size)
    {
        out[0] = 0;
        // An LC_ALL that is set but empty counts as unset, and LANG is asked instead.
        const char* text = getenv("LC_ALL");
        if (text == NULL || text[0] == 0)
            text = getenv("LANG");
        if (text == NULL)
            return false;
        // "de_DE.UTF-8@euro": the codeset and modifier say nothing of the
        // language or territory.
        size_t length = strcspn(text, ".@");
        CopyField(out, out_size, text, length);
        // Tested after the cut, so that "C.UTF-8", by now "C", counts as no locale too.
        if (out[0] == 0 || strcmp(out, "C") == 0 || strcmp(out, "POSIX") == 0)
        {
            out[0] = 0;
            return false;
        }
        return true;
    }

    void FillLanguageTerritory(const char* text, SystemInfo* info)
    {
        if (text == NULL || text[0] == 0)
        {
            wyLogWarning("Invalid language parameter (empty field), using default: \"%s\"", DEFAULT_LOCALE);
            text = DEFAULT_LOCALE;
        }
        // The first separator ends the language and the last one starts the territory.
        // "zh_Hans_CN" has them at 2 and 7: language "zh", device language "zh-Hans", territory
        // "CN". "de_DE" has just one, so its device language is "de".
        size_t first = strcspn(text, "-_");
        CopyField(info->m_Language, sizeof(info->m_Language), text, first);
        if (text[first] == 0)
        {
            info->m_Territory[0] = 0;
            wyStrlCpy(info->m_DeviceLanguage, info->m_Language, sizeof(info->m_DeviceLanguage));
            wyLogWarning("No territory detected in language string: \"%s\"", text);
            return;
        }
        size_t last = first;
        for (size_t i = first + 1; text[i]; ++i)
            if (text[i] == '-' || text[i] == '_')
                last = i;
        if (last != first)
        {
            CopyField(info->m_DeviceLanguage, sizeof(info->m_DeviceLanguage), text, last);
            // If CopyField cut the text before the first separator, index first is the terminator
            // or lies past the field, and must not be written.
            if (first < sizeof(info->m_DeviceLanguage) - 1)
                info->m_DeviceLanguage[first] = '-';
        }
        else
        {
            wyStrlCpy(info->m_DeviceLanguage, info->m_Language, sizeof(info->m_DeviceLanguage));
        }
        wyStrlCpy(info->m_Territory, text + last + 1, sizeof(info->m_Territory));
    }

    void GetSystemInfo(SystemInfo* info)
    {
        // Zeroed first, so that a field whose source fails below reads as empty text or 0.
        memset(info, 0, sizeof(*info));
        struct utsname uts;
        if (uname(&uts) == 0)
        {
            if (strcasecmp(uts.sysname, "iOS") == 0)
                wyStrlCpy(info->m_SystemName, "iPhone OS", sizeof(info->m_SystemName));
            else
                wyStrlCpy(info->m_SystemName, uts.sysname, sizeof(info->m_SystemName));
            wyStrlCpy(info->m_SystemVersion, uts.release, sizeof(info->m_SystemVersion));
        }
        char locale[64];
        // The result can be ignored: on false locale is empty, and FillLanguageTerritory then
        // takes DEFAULT_LOCALE.
        GetLocaleText(locale, sizeof(locale));
        FillLanguageTerritory(locale, info);

        // localtime_r need not read TZ again by itself.
        tzset();
        time_t now = time(NULL);
        struct tm local;
        // tm_gmtoff counts seconds east of UTC, the field minutes: 7200 gives 120, and -12600
        // gives -210.
        if (localtime_r(&now, &local))
            info->m_GmtOffset = (int32)(local.tm_gmtoff / 60);
    }

    void GetEngineInfo(EngineInfo* info)
    {
        *info = g_EngineInfo;
    }

    void SetEngineInfo(EngineInfoParam& param)
    {
        size_t copied = wyStrlCpy(g_EngineInfo.m_Version, param.m_Version, sizeof(g_EngineInfo.m_Version));
        WY_ASSERT(copied < sizeof(g_EngineInfo.m_Version));
        copied = wyStrlCpy(g_EngineInfo.m_VersionSHA1, param.m_VersionSHA1, sizeof(g_EngineInfo.m_VersionSHA1));
        WY_ASSERT(copied < sizeof(g_EngineInfo.m_VersionSHA1));
    }

    // Looks nothing up: every application is reported as not installed, with RESULT_OK.
    Result GetApplicationInfo(const char* application_id, ApplicationInfo* info)
    {
        (void)application_id;
        info->m_Installed = false;
        return RESULT_OK;
    }

    // Blocks until xdg-open ends, and succeeds only if it exits normally with status 0.
    Result OpenURL(const char* url)
    {
        if (url == NULL)
            return RESULT_UNKNOWN;
        // The URL is one argument of xdg-open; no shell ever sees it.
        char program[] = "xdg-open";
        char* argv[] = {program, (char*)url, NULL};
        pid_t pid;
        // posix_spawnp returns its error number instead of setting errno, so the result is
        // compared with 0.
        if (posix_spawnp(&pid, program, NULL, NULL, argv, environ) != 0)
            return RESULT_UNKNOWN;
        int status = 0;
        pid_t waited;
        // Waiting also reaps the child, which would otherwise stay as a zombie. A signal that
        // interrupts the wait must not end it early.
        do
            waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return RESULT_UNKNOWN;
        return RESULT_OK;
    }

    void SetNetworkConnectivityHost(const char* host)
    {
        (void)host;
    }

    // A fixed answer: nothing is probed, and the host given to SetNetworkConnectivityHost has no
    // effect on it.
    NetworkConnectivity GetNetworkConnectivity()
    {
        return NETWORK_CONNECTED;
    }

    void PumpMessageQueue()
    {
    }
}
