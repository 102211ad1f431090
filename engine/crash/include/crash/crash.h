// wyCrash: crash reporting. At process start Init prepares a fixed-size
// record of the application's state (engine version, system description,
// user fields, loaded modules) and installs handlers for SIGSEGV, SIGBUS,
// SIGTRAP and SIGILL. When the process faults, the handler completes the
// record with the signal number and a backtrace and writes it to the dump
// file; on a later run the game reads that dump back (LoadPrevious) and
// reports it. The "crash" script module over these functions is the "Crash"
// extension of this library (registered statically; link the library as it
// is, an OBJECT library, so the registration is kept).
//
// Dump file: an 8-byte header {u32 version = DUMP_VERSION; u32 state size =
// sizeof(AppState)} followed by the AppState record, in the machine's byte
// order. Addresses are stored as 64-bit values.
//
// Not done here: symbolising beyond what the loader's tables give (the extra
// data holds one "module(symbol+offset) [address]" line per frame), or
// uploading dumps. Only the thread that calls Init gets an alternate signal
// stack, so a stack overflow on another thread ends the process without a
// dump.
//
// Threads: Init and everything else on the main thread; the fault path runs
// inside the signal handler of whichever thread faulted and is
// async-signal-safe: it neither allocates nor logs through the log (its
// messages go to standard error with write), and uses only the static records
// prepared by Init. Limits: 32 user fields of 255 characters, 128 modules,
// 64 backtrace frames, 32767 bytes of symbol text.
#ifndef WY_CRASH_H
#define WY_CRASH_H

#include <wylib/shared_types.h>

namespace wyCrash
{
    const uint32 DUMP_VERSION = 2;
    const uint32 USERDATA_SLOTS = 32;
    const uint32 USERDATA_SIZE = 256;
    const uint32 MODULES_MAX = 128;
    const uint32 MODULE_NAME_SIZE = 64;
    const uint32 BACKTRACE_MAX = 64;
    const uint32 EXTRA_MAX = 32768;
    // Longest dump path SetFilePath accepts, in bytes without the NUL.
    const uint32 FILE_PATH_MAX = 1024;
    // Signal number of a dump written on request (WriteDump).
    const int32 SIGNUM_REQUESTED = 0xDEAD;

    // The ten system fields in record order. A fixed underlying type, so
    // any number a caller passes is a value of it (and is refused).
    enum SysField : int32
    {
        SYSFIELD_ENGINE_VERSION = 0,
        SYSFIELD_ENGINE_HASH = 1,
        SYSFIELD_DEVICE_MODEL = 2,
        SYSFIELD_MANUFACTURER = 3,
        SYSFIELD_SYSTEM_NAME = 4,
        SYSFIELD_SYSTEM_VERSION = 5,
        SYSFIELD_LANGUAGE = 6,
        SYSFIELD_DEVICE_LANGUAGE = 7,
        SYSFIELD_TERRITORY = 8,
        SYSFIELD_ANDROID_BUILD_FINGERPRINT = 9,
        SYSFIELD_MAX = 10,
    };

    // The state record, written to and read from the dump as it lies in
    // memory (51,144 bytes). Texts are NUL-terminated within their fields.
    struct AppState
    {
        char m_EngineVersion[32];
        char m_EngineHash[128];             // the build's SHA1
        char m_DeviceModel[32];
        char m_Manufacturer[32];
        char m_SystemName[32];
        char m_SystemVersion[32];
        char m_Language[8];
        char m_DeviceLanguage[16];
        char m_Territory[8];
        char m_AndroidBuildFingerprint[128]; // stays empty on this platform
        char m_UserData[USERDATA_SLOTS][USERDATA_SIZE];
        char m_ModuleName[MODULES_MAX][MODULE_NAME_SIZE]; // file name part of each loaded image
        uint64 m_ModuleAddr[MODULES_MAX];   // load address of each image
        int32 m_Signum;                     // SIGNUM_REQUESTED for WriteDump
        uint32 m_PtrCount;                  // backtrace addresses stored (at most BACKTRACE_MAX)
        uint64 m_Ptr[BACKTRACE_MAX];
        char m_Extra[EXTRA_MAX];            // symbolised backtrace, one line per frame
    };

    // Handle of the loaded previous dump; 0 means none.
    typedef int32 HDump;
    const HDump HDUMP_LOADED = 1;

    // Clears the state and the dump path; with the "Torvex" application
    // support folder found: sets the default path "<folder>/_crash", fills the
    // system fields, version (at most 31 characters) and hash (at most 127)
    // and the module table, and installs the signal handlers (once per
    // process). Without the folder nothing is installed and IsInitialized is
    // false. version and hash must not be 0.
    void Init(const char* version, const char* hash);
    // True when the current state has a version text.
    bool IsInitialized();
    // Sets the dump path; 0, or -1 with an ERROR line (path kept) when path
    // is longer than FILE_PATH_MAX bytes. path must not be 0.
    int SetFilePath(const char* path);
    // The current dump path ("" before Init).
    const char* GetFilePath();
    // The default dump path ("" before Init or when Init found no folder).
    const char* GetDefaultFilePath();
    // Index 0..31: copies at most 255 characters of value into that user
    // field and returns 0; any other index: 1, nothing written. value must
    // not be 0.
    int SetUserField(int32 index, const char* value);
    // Writes the current state as a fault with signal SIGNUM_REQUESTED would.
    void WriteDump();
    // Reads the dump at the default path, else at the set path; the handle
    // or 0.
    HDump LoadPrevious();
    // Reads the dump at path; the handle or 0 (a missing file logs nothing).
    HDump LoadPreviousFn(const char* path);
    // Clears the loaded state when handle is HDUMP_LOADED.
    void Release(HDump handle);
    // Deletes the dump files at the set path and at the default path.
    void Purge();
    // The loaded state, or 0 for an invalid handle.
    AppState* Check(HDump handle);
    // The field's text, or 0 for an invalid handle or a field outside 0..9.
    const char* GetSysField(HDump handle, SysField field);
    // The user field's text, or 0 for an invalid handle or an index outside 0..31.
    const char* GetUserField(HDump handle, int32 index);
    // The module name at index, or 0 for an invalid handle, an index outside
    // 0..127 or an empty name.
    const char* GetModuleName(HDump handle, int32 index);
    // The module load address at index; 0 for an invalid handle or an index
    // outside 0..127.
    uint64 GetModuleAddr(HDump handle, int32 index);
    // The signal number; 0 for an invalid handle.
    int32 GetSignum(HDump handle);
    // min(stored count, 64); 0 for an invalid handle.
    uint32 GetBacktraceAddrCount(HDump handle);
    // The address at index below GetBacktraceAddrCount, else 0.
    uint64 GetBacktraceAddr(HDump handle, int32 index);
    // The symbol text, or 0 for an invalid handle.
    const char* GetExtraData(HDump handle);
}

#endif
