// The "sys" module: save files, the save folder, settings, raw resources,
// system, engine and network facts, URL opening and the error handler hook.
// Thin bindings: every argument is checked first, then wySys, wySocket,
// wyConfigFile or wyResource does the work.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <resource/resource.h>
#include <wylib/dstrings.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/socket.h>
#include <wylib/sys.h>
#include <wylib/wyassert.h>

#include "script/script.h"
#include "script/core/script_private.h"

namespace wyScript
{
    // One buffer for every save and load (main thread only); aligned so that
    // PushTable may read it.
    alignas(16) static char g_saveload[SAVE_LOAD_BUFFER_SIZE];
    // Makes each temporary save name unique within the process.
    static int g_TempFileCounter = 0;

    static const uint32 PATH_SIZE = 1024;
    static const int MAX_IFADDRS = 16;

    __attribute__((format(printf, 2, 3))) static int Raise(lua_State* L, const char* format, ...)
    {
        char text[PATH_SIZE + 256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        return luaL_error(L, "%s", text);
    }

    static bool WriteAll(int fd, const char* data, uint32 size)
    {
        while (size > 0)
        {
            ssize_t n = write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= (uint32)n;
        }
        return true;
    }

    // Opens temp_path for writing and takes its lock: a save holds the
    // lock on its temporary file until the rename, so that another save of
    // the same file (in another process) knows the file is live. -1 when the
    // file cannot be made or another save holds it.
    static int OpenLockedTemp(const char* temp_path)
    {
        // Not truncated before the lock is ours: it could be a live save's.
        int fd = open(temp_path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            return -1;
        struct stat held, named;
        // A stale-file sweep may have removed the name between the open and
        // the lock; then the file held is no longer the one named.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || lstat(temp_path, &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino || ftruncate(fd, 0) != 0)
        {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Writes data to temp_path, flushes it to the disk and renames it to
    // path, so that path holds either its old content or all of the new
    // one, also after a crash or a power loss. On failure temp_path is gone.
    static bool WriteFileDurably(const char* temp_path, const char* path, const char* data, uint32 size)
    {
        int fd = OpenLockedTemp(temp_path);
        if (fd < 0)
            return false;
        bool ok = WriteAll(fd, data, size) && fsync(fd) == 0;
        // Renamed while the lock is held, so a sweep never takes it for stale.
        if (ok && rename(temp_path, path) != 0)
            ok = false;
        if (!ok)
            unlink(temp_path);
        if (close(fd) != 0)
            ok = false;
        return ok;
    }

    // Removes the temporary files "<name>.torvextmp_*" that earlier saves
    // of the file at path left behind: those no save holds the lock of. A
    // save killed mid-write leaves its file, and the kernel drops its lock.
    static void RemoveStaleTempFiles(const char* path)
    {
        char folder[PATH_SIZE];
        wyStrlCpy(folder, path, sizeof(folder));
        char* slash = strrchr(folder, '/');
        const char* name = path;
        if (slash)
        {
            name = path + (slash - folder) + 1;
            if (slash == folder)
                slash[1] = 0; // the root folder
            else
                *slash = 0;
        }
        else
        {
            wyStrlCpy(folder, ".", sizeof(folder));
        }
        char prefix[PATH_SIZE];
        int n = snprintf(prefix, sizeof(prefix), "%s.torvextmp_", name);
        if (n <= 0 || (uint32)n >= sizeof(prefix))
            return;
        DIR* dir = opendir(folder);
        if (!dir)
            return;
        while (struct dirent* entry = readdir(dir))
        {
            if (strncmp(entry->d_name, prefix, (size_t)n) != 0)
                continue;
            int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0)
                continue;
            struct stat held, named;
            // Only a regular file that is still the one of this name, and
            // whose lock no live save holds.
            if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                unlinkat(dirfd(dir), entry->d_name, 0);
            close(fd);
        }
        closedir(dir);
    }

    static int Sys_Save(lua_State* L)
    {
        luaL_checktype(L, 2, LUA_TTABLE);
        // One byte short of the buffer: sys.load refuses a file that fills
        // the whole buffer, and every save must load again.
        uint32 size = CheckTable(L, g_saveload, SAVE_LOAD_BUFFER_SIZE - 1, 2);
        const char* filename = luaL_checkstring(L, 1);

        char temp_path[PATH_SIZE];
        int length = snprintf(temp_path, sizeof(temp_path), "%s.torvextmp_%x_%d", filename,
                              wyHashBufferNoReverse32(filename, (uint32)strlen(filename)), g_TempFileCounter);
        ++g_TempFileCounter;
        if (length < 0 || (uint32)length >= sizeof(temp_path))
            Raise(L, "Could not write to the file %s. Path too long.", filename);
        RemoveStaleTempFiles(filename);
        if (!WriteFileDurably(temp_path, filename, g_saveload, size))
            Raise(L, "Could not write to the file %s.", filename);

        lua_pushboolean(L, 1);
        return 1;
    }

    static int Sys_Load(lua_State* L)
    {
        const char* filename = luaL_checkstring(L, 1);
        FILE* file = fopen(filename, "rb");
        if (!file)
        {
            lua_newtable(L);
            return 1;
        }
        size_t size = fread(g_saveload, 1, SAVE_LOAD_BUFFER_SIZE, file);
        bool failed = ferror(file) != 0;
        fclose(file);
        if (failed)
            Raise(L, "Could not read from the file %s.", filename);
        if (size == SAVE_LOAD_BUFFER_SIZE)
            Raise(L, "File size exceeding size limit of %dkb: %s.", (int)(SAVE_LOAD_BUFFER_SIZE / 1024), filename);
        PushTable(L, g_saveload, (uint32)size);
        return 1;
    }

    // A name that stays inside the folder it is appended to: not empty, no
    // "/", not "." or "..".
    static bool IsPlainName(const char* name)
    {
        return name[0] != 0 && strchr(name, '/') == 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
    }

    static int Sys_GetSaveFile(lua_State* L)
    {
        const char* application_id = luaL_checkstring(L, 1);
        const char* file_name = luaL_checkstring(L, 2);
        // Either could otherwise name (and, for the id, create) a folder
        // outside the save folder.
        if (!IsPlainName(application_id))
            Raise(L, "Invalid application id '%s': it must be a plain name (no '/', not '.' or '..').", application_id);
        if (!IsPlainName(file_name))
            Raise(L, "Invalid save file name '%s': it must be a plain name (no '/', not '.' or '..').", file_name);
        char path[PATH_SIZE];
        wySys::Result r = wySys::GetApplicationSupportPath(application_id, path, sizeof(path));
        if (r != wySys::RESULT_OK)
            Raise(L, "Unable to locate application support path (%d)", (int)r);
        const char* filename = luaL_checkstring(L, 2);
        const char* save_home = getenv("WY_SAVE_HOME");
        if (save_home)
            wyStrlCpy(path, save_home, sizeof(path));
        wyStrlCat(path, "/", sizeof(path));
        wyStrlCat(path, filename, sizeof(path));
        lua_pushstring(L, path);
        return 1;
    }

    static int Sys_GetConfig(lua_State* L)
    {
        const char* key = luaL_checkstring(L, 1);
        const char* default_value = luaL_optstring(L, 2, 0);
        Context* context = GetContext(L);
        const char* value = 0;
        if (context && context->m_ConfigFile)
            value = wyConfigFile::GetString(context->m_ConfigFile, key, default_value);
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }

    static int Sys_OpenURL(lua_State* L)
    {
        const char* url = luaL_checkstring(L, 1);
        lua_pushboolean(L, wySys::OpenURL(url) == wySys::RESULT_OK);
        return 1;
    }

    static int Sys_LoadResource(lua_State* L)
    {
        const char* path = luaL_checkstring(L, 1);
        Context* context = GetContext(L);
        void* buffer = 0;
        uint32 size = 0;
        wyResource::Result r = wyResource::RESULT_RESOURCE_NOT_FOUND;
        if (context && context->m_ResourceFactory)
            r = wyResource::GetRaw(context->m_ResourceFactory, path, &buffer, &size);
        if (r != wyResource::RESULT_OK)
        {
            wyLogWarning("Failed to load resource: %s (%d)", path, (int)r);
            lua_pushnil(L);
        }
        else
        {
            lua_pushlstring(L, (const char*)buffer, size);
            free(buffer);
        }
        return 1;
    }

    static void SetStringField(lua_State* L, const char* key, const char* value)
    {
        lua_pushstring(L, value);
        lua_setfield(L, -2, key);
    }

    static int Sys_GetSysInfo(lua_State* L)
    {
        wySys::SystemInfo info;
        wySys::GetSystemInfo(&info);
        lua_newtable(L);
        SetStringField(L, "device_model", info.m_DeviceModel);
        SetStringField(L, "manufacturer", info.m_Manufacturer);
        SetStringField(L, "system_name", info.m_SystemName);
        SetStringField(L, "system_version", info.m_SystemVersion);
        SetStringField(L, "api_version", info.m_ApiVersion);
        SetStringField(L, "language", info.m_Language);
        SetStringField(L, "device_language", info.m_DeviceLanguage);
        SetStringField(L, "territory", info.m_Territory);
        lua_pushinteger(L, info.m_GmtOffset);
        lua_setfield(L, -2, "gmt_offset");
        SetStringField(L, "device_ident", info.m_DeviceIdent);
        SetStringField(L, "ad_ident", info.m_AdIdent);
        lua_pushboolean(L, info.m_AdTrackingEnabled);
        lua_setfield(L, -2, "ad_tracking_enabled");
        SetStringField(L, "user_agent", info.m_UserAgent ? info.m_UserAgent : "");
        free(info.m_UserAgent);
        return 1;
    }

    static int Sys_GetEngineInfo(lua_State* L)
    {
        wySys::EngineInfo info;
        wySys::GetEngineInfo(&info);
        lua_newtable(L);
        SetStringField(L, "version", info.m_Version);
        SetStringField(L, "version_sha1", info.m_VersionSHA1);
        return 1;
    }

    static int Sys_GetApplicationInfo(lua_State* L)
    {
        const char* application_id = luaL_checkstring(L, 1);
        wySys::ApplicationInfo info;
        info.m_Installed = false;
        bool installed = wySys::GetApplicationInfo(application_id, &info) == wySys::RESULT_OK && info.m_Installed;
        lua_newtable(L);
        lua_pushboolean(L, installed);
        lua_setfield(L, -2, "installed");
        return 1;
    }

    void PushIfAddresses(lua_State* L, const wySocket::IfAddr* addresses, uint32 count, bool placeholder_mac)
    {
        lua_createtable(L, (int)count, 0);
        for (uint32 i = 0; i < count; ++i)
        {
            const wySocket::IfAddr& a = addresses[i];
            lua_newtable(L);
            char name[sizeof(a.m_Name) + 1];
            memcpy(name, a.m_Name, sizeof(a.m_Name));
            name[sizeof(a.m_Name)] = 0;
            SetStringField(L, "name", name);
            if (a.m_Flags & wySocket::IfAddr::FLAGS_INET)
            {
                char* text = wySocket::AddressToIPString(a.m_Address);
                if (text)
                {
                    SetStringField(L, "address", text);
                    free(text);
                }
            }
            if (a.m_Flags & wySocket::IfAddr::FLAGS_LINK)
            {
                const uint8* m = a.m_MacAddress;
                char mac[18];
                snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
                SetStringField(L, "mac", mac);
            }
            else if (placeholder_mac)
            {
                SetStringField(L, "mac", "02:00:00:00:00:00");
            }
            lua_pushboolean(L, (a.m_Flags & wySocket::IfAddr::FLAGS_UP) != 0);
            lua_setfield(L, -2, "up");
            lua_pushboolean(L, (a.m_Flags & wySocket::IfAddr::FLAGS_RUNNING) != 0);
            lua_setfield(L, -2, "running");
            lua_rawseti(L, -2, (int)i + 1);
        }
    }

    static int Sys_GetIfaddrs(lua_State* L)
    {
        wySocket::IfAddr addresses[MAX_IFADDRS];
        uint32 count = 0;
        wySocket::GetIfAddresses(addresses, MAX_IFADDRS, &count);
        bool missing_link = false;
        for (uint32 i = 0; i < count; ++i)
            missing_link |= !(addresses[i].m_Flags & wySocket::IfAddr::FLAGS_LINK);
        // Newer Android systems hide hardware addresses behind a fixed one.
        bool placeholder_mac = false;
        if (missing_link)
        {
            wySys::SystemInfo info;
            wySys::GetSystemInfo(&info);
            placeholder_mac = strcmp(info.m_SystemName, "Android") == 0 && atoi(info.m_ApiVersion) > 22;
            free(info.m_UserAgent);
        }
        PushIfAddresses(L, addresses, count, placeholder_mac);
        return 1;
    }

    static int Sys_SetErrorHandler(lua_State* L)
    {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_pushliteral(L, "debug");
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1))
        {
            lua_pushliteral(L, "__error_handler");
            lua_pushvalue(L, 1);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
        return 0;
    }

    static int Sys_SetConnectivityHost(lua_State* L)
    {
        wySys::SetNetworkConnectivityHost(luaL_checkstring(L, 1));
        return 0;
    }

    static int Sys_GetConnectivity(lua_State* L)
    {
        lua_pushnumber(L, (lua_Number)wySys::GetNetworkConnectivity());
        return 1;
    }

    static const Binding SYS_FUNCTIONS[] = {
        Bind<Sys_Save>("save"),
        Bind<Sys_Load>("load"),
        Bind<Sys_GetSaveFile>("get_save_file"),
        Bind<Sys_GetConfig>("get_config"),
        Bind<Sys_OpenURL>("open_url"),
        Bind<Sys_LoadResource>("load_resource"),
        Bind<Sys_GetSysInfo>("get_sys_info"),
        Bind<Sys_GetEngineInfo>("get_engine_info"),
        Bind<Sys_GetApplicationInfo>("get_application_info"),
        Bind<Sys_GetIfaddrs>("get_ifaddrs"),
        Bind<Sys_SetErrorHandler>("set_error_handler"),
        Bind<Sys_SetConnectivityHost>("set_connectivity_host"),
        Bind<Sys_GetConnectivity>("get_connectivity"),
    };

    void InitializeSys(lua_State* L)
    {
        OpenModule(L, "sys", SYS_FUNCTIONS);
        lua_pushnumber(L, wySys::NETWORK_DISCONNECTED);
        lua_setfield(L, -2, "NETWORK_DISCONNECTED");
        lua_pushnumber(L, wySys::NETWORK_CONNECTED);
        lua_setfield(L, -2, "NETWORK_CONNECTED");
        lua_pushnumber(L, wySys::NETWORK_CONNECTED_CELLULAR);
        lua_setfield(L, -2, "NETWORK_CONNECTED_CELLULAR");
        lua_pop(L, 1);
    }
}
