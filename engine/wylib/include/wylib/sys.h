// wySys: platform facts and file operations: folders and files, the
// engine's read and write folders, whole-file loading, system and locale
// description, the engine's version identity and opening a URL.
//
// Linux: the application-support folder lives under $XDG_DATA_HOME (default
// ~/.local/share), the resources folder is the folder of the running
// executable, the locale comes from LC_ALL or LANG, and URLs are opened by
// running xdg-open without a shell. Advertising and device identities are
// empty. Nothing here keeps state except g_EngineInfo, written once at engine
// start before other threads read it; every function may run on any thread.
#ifndef WY_SYS_H
#define WY_SYS_H

#include "wylib/shared_types.h"

namespace wySys
{
    // 0, a POSIX error mapped by symbol, or RESULT_UNKNOWN for anything else.
    enum Result
    {
        RESULT_OK = 0,
        RESULT_PERM = -1,
        RESULT_NOENT = -2,
        RESULT_SRCH = -3,
        RESULT_INTR = -4,
        RESULT_IO = -5,
        RESULT_NXIO = -6,
        RESULT_2BIG = -7,
        RESULT_NOEXEC = -8,
        RESULT_BADF = -9,
        RESULT_CHILD = -10,
        RESULT_DEADLK = -11,
        RESULT_NOMEM = -12,
        RESULT_ACCES = -13,
        RESULT_FAULT = -14,
        RESULT_BUSY = -15,
        RESULT_EXIST = -16,
        RESULT_XDEV = -17,
        RESULT_NODEV = -18,
        RESULT_NOTDIR = -19,
        RESULT_ISDIR = -20,
        RESULT_INVAL = -21,
        RESULT_NFILE = -22,
        RESULT_MFILE = -23,
        RESULT_NOTTY = -24,
        RESULT_TXTBSY = -25,
        RESULT_FBIG = -26,
        RESULT_NOSPC = -27,
        RESULT_SPIPE = -28,
        RESULT_ROFS = -29,
        RESULT_MLINK = -30,
        RESULT_PIPE = -31,
        RESULT_UNKNOWN = -1000,
    };

    // Every text NUL-terminated and cut to its field.
    struct SystemInfo
    {
        char m_DeviceModel[32];    // empty on this platform
        char m_Manufacturer[32];   // empty on this platform
        char m_SystemName[32];     // kernel name ("Linux")
        char m_SystemVersion[32];  // kernel release
        char m_ApiVersion[32];     // empty on this platform
        char m_Language[8];        // "en" of "en_US"
        char m_DeviceLanguage[16]; // "zh-Hans" of "zh_Hans_CN"; else m_Language
        char m_Territory[8];       // "US" of "en_US"
        int32 m_GmtOffset;         // minutes east of UTC
        char m_DeviceIdent[64];    // empty on this platform
        char m_AdIdent[64];        // empty on this platform
        bool m_AdTrackingEnabled;  // false on this platform
        char* m_UserAgent;         // NULL on this platform; else heap text the caller frees
    };

    struct EngineInfo
    {
        char m_Version[32];
        char m_VersionSHA1[256];
    };

    struct EngineInfoParam
    {
        EngineInfoParam() : m_Version(""), m_VersionSHA1("") {}
        const char* m_Version;     // below 32 characters; default ""
        const char* m_VersionSHA1; // below 256 characters; default ""
    };

    struct ApplicationInfo
    {
        bool m_Installed;
    };

    enum NetworkConnectivity
    {
        NETWORK_DISCONNECTED = 0,
        NETWORK_CONNECTED = 1,
        NETWORK_CONNECTED_CELLULAR = 2,
    };

    // The engine's identity; set once by SetEngineInfo at start.
    extern EngineInfo g_EngineInfo;

    // Creates one folder; 0 or the mapped errno.
    Result Mkdir(const char* path, uint32 mode);
    // Removes an empty folder; 0 or the mapped errno.
    Result Rmdir(const char* path);
    // Deletes a file; 0 or the mapped errno.
    Result Unlink(const char* path);
    // <application-support folder>/<name> into out, creating both folders;
    // RESULT_INVAL when it does not fit. name is appended as given: callers
    // pass a fixed folder name, never outside input.
    Result GetApplicationSupportPath(const char* name, char* out, uint32 out_size);
    // The folder of the running executable into out (path_len > 0); argc and
    // argv are not used. RESULT_UNKNOWN with a FATAL line when it is unknown.
    Result GetResourcesPath(int argc, char** argv, char* out, uint32 path_len);
    // "." into out; RESULT_INVAL when it does not fit.
    Result GetLogPath(char* out, uint32 out_size);
    // True when path names any file system entry.
    bool ResourceExists(const char* path);
    // The size (low 32 bits) of a regular file; RESULT_NOENT when path is
    // missing or no regular file.
    Result ResourceSize(const char* path, uint32* out_size);
    // Reads a whole regular file into buffer; *out_size = its size on success,
    // else 0. RESULT_NOENT for no regular file, RESULT_INVAL when larger than
    // buffer_size, RESULT_IO for a short read.
    Result LoadResource(const char* path, void* buffer, uint32 buffer_size, uint32* out_size);
    // Fills info (zeroed first); logs WARNING lines for a locale without
    // territory or without text (then en_US is used).
    void GetSystemInfo(SystemInfo* info);
    // Copies g_EngineInfo.
    void GetEngineInfo(EngineInfo* info);
    // Copies the texts into g_EngineInfo; too long a text is a contract violation.
    void SetEngineInfo(EngineInfoParam& param);
    // m_Installed = false; returns 0 on this platform.
    Result GetApplicationInfo(const char* application_id, ApplicationInfo* info);
    // Runs xdg-open with url as its one argument (no shell) and waits for it;
    // 0 when it exited with 0, RESULT_UNKNOWN otherwise.
    Result OpenURL(const char* url);
    // Does nothing on this platform.
    void SetNetworkConnectivityHost(const char* host);
    // NETWORK_CONNECTED on this platform.
    NetworkConnectivity GetNetworkConnectivity();
    // Does nothing on this platform.
    void PumpMessageQueue();
}

#endif
