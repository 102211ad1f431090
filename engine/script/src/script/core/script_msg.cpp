// The "url" userdata and msg.url: message addresses in scripts, resolved
// against the running script instance; msg.post, which sends to them.
#include <stdio.h>
#include <string.h>

#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/versioned_handle.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    // Gives scripts an address value of socket, path hash and fragment hash, and sends messages to
    // such addresses. A script argument goes through the index form of ResolveURL or through
    // URLFromParts, which fill the pieces the caller left out from the running instance's own
    // address; PushURL then copies the result into a userdata. Msg_Post resolves receiver and
    // sender in one step, writes the body into a local buffer and hands it to the message layer.
    // Failures leave as Lua errors, except in the text form of ResolveURL, which returns parse and
    // lookup failures as results. InitializeMsg has to run first, because PushURL takes the
    // metatable it stores in the registry.
    static const char* const URL_TYPE_NAME = "url";
    static const char* const MSG_LIB_NAME = "msg";
    // Text form buffer: the text is cut at 63 characters.
    static const uint32 URL_TEXT_SIZE = 64;
    // Longest path or fragment text in a URL's text form.
    static const int URL_PART_TEXT_MAX = 31;
    // Stands for a socket without name and for hashes whose text is unknown.
    static const char* const UNKNOWN_TEXT = "<unknown>";

    // Copies the address into Lua-owned memory, so later changes to the caller's URL do not reach
    // the script's value. The metatable comes from the registry slot that InitializeMsg fills;
    // before that call the slot holds nil and the new userdata would stay untyped.
    void PushURL(lua_State* L, const wyMessage::URL& url)
    {
        wyMessage::URL* data = (wyMessage::URL*)lua_newuserdata(L, sizeof(wyMessage::URL));
        *data = url;
        lua_rawgeti(L, LUA_REGISTRYINDEX, URL_METATABLE_KEY);
        lua_setmetatable(L, -2);
    }

    // The keyed comparison comes first as the short way; a value it does not recognise still gets
    // the check by type name.
    bool IsURL(lua_State* L, int index)
    {
        return HasKeyedMetatable(L, index, URL_METATABLE_KEY) || IsUserType(L, index, URL_TYPE_NAME);
    }

    // luaL_typerror does not return, so a caller only gets a pointer to an accepted value. The
    // memory belongs to Lua and lasts only while the userdata is reachable.
    wyMessage::URL* CheckURL(lua_State* L, int index)
    {
        if (!IsURL(L, index))
            luaL_typerror(L, index, URL_TYPE_NAME);
        return (wyMessage::URL*)lua_touserdata(L, index);
    }

    // Socket handles in URLs can come from scripts and from posted payloads;
    // one without a version was never handed out, and the message layer
    // treats such a handle as a caller's fault, so it is answered here.
    static bool IsLiveSocket(wyMessage::HSocket socket)
    {
        // Handle 0 skips the version test and is left to IsSocketValid.
        if (socket != 0 && wyVersionedHandle::Version(socket) == 0)
            return false;
        return wyMessage::IsSocketValid(socket);
    }

    void URLToString(const wyMessage::URL& url, char* buffer, uint32 size)
    {
        WY_ASSERT(buffer != 0 && size > 0);
        // A URL can outlive its socket, so the name is looked up only for a live handle; others
        // print as the unknown text.
        const char* socket = IsLiveSocket(url.m_Socket) ? wyMessage::GetSocketName(url.m_Socket) : 0;
        // snprintf returns the length it wanted to write, not the length it wrote, so n can reach
        // or pass size. The later steps test n against size first, since size - n is unsigned and
        // would wrap to a huge limit.
        int n = snprintf(buffer, size, "%s:", socket ? socket : UNKNOWN_TEXT);
        if (url.m_Path != 0 && n >= 0 && (uint32)n < size)
        {
            const char* path = wyHashReverse64(url.m_Path, 0);
            // The cap keeps a long path from using up the room of the fragment. A path and
            // fragment of 31 characters each take 63 with the '#', so the socket name and colon in
            // front push the end of the fragment out of a 64-byte buffer.
            n += snprintf(buffer + n, size - n, "%.*s", URL_PART_TEXT_MAX, path ? path : UNKNOWN_TEXT);
        }
        if (url.m_Fragment != 0 && n >= 0 && (uint32)n < size)
        {
            const char* fragment = wyHashReverse64(url.m_Fragment, 0);
            snprintf(buffer + n, size - n, "#%.*s", URL_PART_TEXT_MAX, fragment ? fragment : UNKNOWN_TEXT);
        }
    }

    // Copies the socket piece of a parsed URL into a name buffer of
    // MAX_SOCKET_NAME_LENGTH + 1 bytes (ParseURL bounds the piece).
    static void SocketName(const wyMessage::StringURL& parts, char* name)
    {
        // The piece is a pointer and a length inside the parsed text, not a terminated string, so
        // it is copied and closed with a zero before it can serve as a name.
        WY_ASSERT(parts.m_SocketSize <= wyMessage::MAX_SOCKET_NAME_LENGTH);
        memcpy(name, parts.m_Socket, parts.m_SocketSize);
        name[parts.m_SocketSize] = 0;
    }

    // Resolves text against a default address the caller supplies and returns parse and socket
    // failures as results, so that the caller can word the error. With the default main:/a#s, "#t"
    // gives main:/a#t, "/b" gives main:/b without fragment, and "other:/b" takes nothing from the
    // default.
    wyMessage::Result ResolveURL(lua_State* L, const char* text, wyMessage::URL* out_url, wyMessage::URL* default_url)
    {
        WY_ASSERT(text != 0 && out_url != 0 && default_url != 0);
        // Only the "#" case writes m_Function, so the other paths rely on the caller having reset
        // the URL.
        WY_ASSERT(out_url->m_Function == 0);
        if (strcmp(text, "#") == 0)
        {
            *out_url = *default_url;
            return wyMessage::RESULT_OK;
        }
        // "." is the own object without its fragment, where "#" is the complete own address.
        if (strcmp(text, ".") == 0)
        {
            out_url->m_Socket = default_url->m_Socket;
            out_url->m_Path = default_url->m_Path;
            out_url->m_Fragment = 0;
            return wyMessage::RESULT_OK;
        }

        wyMessage::StringURL parts;
        wyMessage::Result result = wyMessage::ParseURL(text, &parts);
        if (result != wyMessage::RESULT_OK)
            return result;

        if (parts.m_Socket)
        {
            char name[wyMessage::MAX_SOCKET_NAME_LENGTH + 1];
            SocketName(parts, name);
            // The lookup writes straight into out_url, so after a failed result the caller must
            // not use its contents.
            result = wyMessage::GetSocket(name, &out_url->m_Socket);
            if (result != wyMessage::RESULT_OK)
                return result;
            // With an explicit socket the running instance says nothing about the path: it is
            // hashed as written, and a missing path becomes 0 instead of the default one.
            out_url->m_Path = parts.m_PathSize > 0 ? wyHashBuffer64(parts.m_Path, parts.m_PathSize) : 0;
        }
        else
        {
            out_url->m_Socket = default_url->m_Socket;
            if (parts.m_PathSize > 0)
            {
                uint64 path = 0;
                // Without a socket the path may be relative, so it goes through ResolvePath, which
                // needs the Lua state to find the running instance.
                ResolvePath(L, parts.m_Path, parts.m_PathSize, path);
                out_url->m_Path = path;
            }
            else
            {
                out_url->m_Path = default_url->m_Path;
            }
        }

        // The default fragment is taken over only when neither socket nor path was given.
        // Otherwise the fragment of the running instance would be attached to a different object.
        if (parts.m_FragmentSize > 0)
            out_url->m_Fragment = wyHashBuffer64(parts.m_Fragment, parts.m_FragmentSize);
        else if (parts.m_Socket || parts.m_PathSize > 0)
            out_url->m_Fragment = 0;
        else
            out_url->m_Fragment = default_url->m_Fragment;
        return wyMessage::RESULT_OK;
    }

    // The current instance's URL, or all zero without one.
    static void DefaultURL(lua_State* L, wyMessage::URL* url)
    {
        // The reset comes first so that whatever GetURL does not fill in stays zero.
        wyMessage::ResetURL(*url);
        GetURL(L, url);
    }

    // Raises the error of a failed socket lookup by name.
    static void RaiseSocketError(lua_State* L, const char* name, wyMessage::Result result)
    {
        // Each branch ends in luaL_error, which jumps out of the calling C function. Callers
        // therefore carry on after this call without testing anything.
        if (result == wyMessage::RESULT_INVALID_SOCKET_NAME)
            luaL_error(L, "The socket '%s' is invalid.", name);
        else if (result == wyMessage::RESULT_SOCKET_NOT_FOUND)
            luaL_error(L, "The socket '%s' could not be found.", name);
        else
            luaL_error(L, "Error when checking socket '%s': %d.", name, (int)result);
    }

    // An absolute address: "socket:/path[#fragment]" with a socket part.
    static bool IsAbsoluteText(const char* text, wyMessage::StringURL* parts)
    {
        // The order of the tests matters: the pieces are read only after a successful parse, and
        // the first path character only when there is one.
        return wyMessage::ParseURL(text, parts) == wyMessage::RESULT_OK && parts->m_SocketSize > 0 &&
               parts->m_PathSize > 0 && parts->m_Path[0] == '/';
    }

    // The entry for script arguments, used by msg.url and msg.post. It returns only RESULT_OK,
    // since failures are raised. When out_default_url is given, it receives the running instance's
    // address, which msg.post uses as sender.
    wyMessage::Result ResolveURL(lua_State* L, int index, wyMessage::URL* out_url, wyMessage::URL* out_default_url)
    {
        WY_ASSERT(out_url != 0);
        // The index is made absolute because later calls may push values, which would shift what a
        // relative index means. With three values on the stack, -1 becomes 3.
        if (index < 0)
            index = lua_gettop(L) + index + 1;

        wyMessage::StringURL parts;
        // Game object calls name their instances by hash far most often.
        if (HasKeyedMetatable(L, index, HASH_METATABLE_KEY))
        {
            // A bare hash names only a path, so the socket comes from the running instance and the
            // fragment is cleared.
            wyMessage::URL default_url;
            DefaultURL(L, &default_url);
            out_url->m_Socket = default_url.m_Socket;
            out_url->m_Function = 0;
            // The metatable test above has settled the type, so the value is read directly without
            // the second check CheckHash would make.
            out_url->m_Path = *(const uint64*)lua_touserdata(L, index);
            out_url->m_Fragment = 0;
            if (out_default_url)
                *out_default_url = default_url;
        }
        else if (IsURL(L, index))
        {
            *out_url = *(const wyMessage::URL*)lua_touserdata(L, index);
            // A complete address does not depend on the running instance, which is looked up only
            // if the caller wants the default as well.
            if (out_default_url)
                DefaultURL(L, out_default_url);
        }
        else if (lua_isstring(L, index) && IsAbsoluteText(lua_tostring(L, index), &parts))
        {
            char name[wyMessage::MAX_SOCKET_NAME_LENGTH + 1];
            SocketName(parts, name);
            // Built in a local, so that out_url is written only once the socket has been found.
            wyMessage::URL url;
            wyMessage::ResetURL(url);
            wyMessage::Result result = wyMessage::GetSocket(name, &url.m_Socket);
            if (result != wyMessage::RESULT_OK)
                RaiseSocketError(L, name, result);
            // The path starts with '/', so it is hashed as it stands and ResolvePath is not
            // needed.
            url.m_Path = wyHashBuffer64(parts.m_Path, parts.m_PathSize);
            url.m_Fragment = parts.m_FragmentSize > 0 ? wyHashBuffer64(parts.m_Fragment, parts.m_FragmentSize) : 0;
            *out_url = url;
            if (out_default_url)
                DefaultURL(L, out_default_url);
        }
        else
        {
            // What is left depends on the running instance or is of a wrong type, so the default
            // is fetched once for all the branches below.
            wyMessage::URL default_url;
            DefaultURL(L, &default_url);
            if (lua_isnoneornil(L, index))
            {
                *out_url = default_url;
            }
            else if (lua_isstring(L, index))
            {
                // The text lives inside the Lua string at index, and that stack slot keeps it
                // alive for the error messages. A number is accepted too, as lua_isstring is true
                // for it and lua_tostring turns it into text in place.
                const char* text = lua_tostring(L, index);
                wyMessage::URL url;
                // The text form asserts that m_Function is 0, so the reset must come before the
                // call.
                wyMessage::ResetURL(url);
                wyMessage::Result result = ResolveURL(L, text, &url, &default_url);
                switch (result)
                {
                case wyMessage::RESULT_OK:
                    break;
                case wyMessage::RESULT_MALFORMED_URL:
                    // luaL_error does not return; the cast only satisfies the return type.
                    return (wyMessage::Result)luaL_error(
                        L, "Could not parse '%s' because the URL is invalid (should be [socket:][path][#fragment]).",
                        text);
                case wyMessage::RESULT_INVALID_SOCKET_NAME:
                    return (wyMessage::Result)luaL_error(L, "The socket name in '%s' is invalid.", text);
                case wyMessage::RESULT_SOCKET_NOT_FOUND:
                    return (wyMessage::Result)luaL_error(L, "The socket in '%s' could not be found.", text);
                default:
                    return (wyMessage::Result)luaL_error(L, "Error when resolving the URL '%s': %d.", text,
                                                         (int)result);
                }
                *out_url = url;
            }
            else if (IsHash(L, index))
            {
                // Catches hashes that IsHash accepts although their metatable is not the keyed
                // one; the result is the same as in the first branch.
                out_url->m_Socket = default_url.m_Socket;
                out_url->m_Function = 0;
                out_url->m_Path = CheckHash(L, index);
                out_url->m_Fragment = 0;
            }
            else
            {
                // Raises, so out_url is not left unset for a caller that goes on.
                luaL_typerror(L, index, URL_TYPE_NAME);
            }
            if (out_default_url)
                *out_default_url = default_url;
        }
        return wyMessage::RESULT_OK;
    }

    // msg.url(socket, path, fragment)
    static void URLFromParts(lua_State* L, wyMessage::URL* url)
    {
        // A nil piece is taken from the running instance only when the pieces before it are nil as
        // well. So msg.url(nil, nil, "s") is the own object with fragment s, while msg.url(nil,
        // "b", nil) has no fragment.
        wyMessage::URL default_url;
        DefaultURL(L, &default_url);
        wyMessage::ResetURL(*url);

        bool socket_nil = lua_isnil(L, 1);
        if (socket_nil)
        {
            url->m_Socket = default_url.m_Socket;
        }
        else if (lua_type(L, 1) == LUA_TNUMBER)
        {
            // A number is taken as a handle without a lookup; Msg_Post and URLToString test it
            // when the URL is used. The lua_type tests keep handles and names apart, so the string
            // "12" is looked up as a name.
            url->m_Socket = (wyMessage::HSocket)lua_tointeger(L, 1);
        }
        else if (lua_type(L, 1) == LUA_TSTRING)
        {
            const char* name = lua_tostring(L, 1);
            wyMessage::Result result = wyMessage::GetSocket(name, &url->m_Socket);
            if (result != wyMessage::RESULT_OK)
                RaiseSocketError(L, name, result);
        }
        else
        {
            // Not a name at all: reported as an invalid name, named by its type.
            lua_pushfstring(L, "<%s>", luaL_typename(L, 1));
            // The pushed text may stay on the stack, since the error unwinds it.
            RaiseSocketError(L, lua_tostring(L, -1), wyMessage::RESULT_INVALID_SOCKET_NAME);
        }

        bool path_nil = lua_isnil(L, 2);
        if (path_nil)
        {
            // A socket alone is a valid address with path 0. A socket with a fragment but no path
            // is refused, because the fragment would belong to no object.
            if (socket_nil)
                url->m_Path = default_url.m_Path;
            else if (!lua_isnil(L, 3))
                luaL_error(L, "Can't resolve id with specified socket and fragment.");
        }
        else if (lua_isstring(L, 2))
        {
            // A numeric path is converted to text in place by lua_tolstring, and the explicit
            // length lets the hash cover the entire Lua string.
            size_t length = 0;
            const char* path = lua_tolstring(L, 2, &length);
            if (socket_nil)
            {
                // Empty text stands for the own path, but it does not count as nil further down:
                // msg.url(nil, "", nil) gives the own path without the own fragment.
                if (length == 0)
                    url->m_Path = default_url.m_Path;
                else
                    ResolvePath(L, path, (uint32)length, url->m_Path);
            }
            else
            {
                // With a socket given the path is hashed as written, like the socket case of the
                // text form, and not resolved against the running instance.
                url->m_Path = wyHashBuffer64(path, (uint32)length);
            }
        }
        else
        {
            // Anything that is neither nil nor text has to be a hash; CheckHash raises otherwise.
            url->m_Path = CheckHash(L, 2);
        }

        if (lua_isnil(L, 3))
        {
            // In the other nil cases the fragment stays 0 from the reset at the start.
            if (socket_nil && path_nil)
                url->m_Fragment = default_url.m_Fragment;
        }
        else if (lua_isstring(L, 3))
        {
            size_t length = 0;
            const char* fragment = lua_tolstring(L, 3, &length);
            url->m_Fragment = wyHashBuffer64(fragment, (uint32)length);
        }
        else
        {
            url->m_Fragment = CheckHash(L, 3);
        }
    }

    static int URL_new(lua_State* L)
    {
        // The argument count is taken before resolving, which may push values. Zero or one
        // argument goes to ResolveURL, where a missing one means the own address; two arguments
        // are refused.
        int top = lua_gettop(L);
        wyMessage::URL url;
        wyMessage::ResetURL(url);
        if (top <= 1)
            ResolveURL(L, 1, &url, 0);
        else if (top == 3)
            URLFromParts(L, &url);
        else
            return luaL_error(L,
                              "Only %s.%s(), %s.%s(\"[socket:][path][#fragment]\") or %s.%s(socket, path, fragment) "
                              "is supported.",
                              MSG_LIB_NAME, URL_TYPE_NAME, MSG_LIB_NAME, URL_TYPE_NAME, MSG_LIB_NAME, URL_TYPE_NAME);
        // Drops whatever resolving left above the arguments, so the URL is the single result on
        // top.
        lua_settop(L, top);
        PushURL(L, url);
        return 1;
    }

    static int URL_gc(lua_State* L)
    {
        // A URL owns nothing that needs releasing; clearing it makes a finalised userdata read as
        // an address with no pieces.
        wyMessage::URL* url = CheckURL(L, 1);
        memset(url, 0, sizeof(*url));
        return 0;
    }

    static int URL_tostring(lua_State* L)
    {
        wyMessage::URL* url = CheckURL(L, 1);
        char text[URL_TEXT_SIZE];
        URLToString(*url, text, sizeof(text));
        // lua_pushfstring copies the text, so the local buffer may end with the call. The result
        // looks like "url: [main:/a#s]".
        lua_pushfstring(L, "%s: [%s]", URL_TYPE_NAME, text);
        return 1;
    }

    static int URL_concat(lua_State* L)
    {
        // Only text on the left of a URL is supported: "to " .. url gives "to [main:/a#s]", while
        // a URL as left operand fails this check.
        const char* left = luaL_checkstring(L, 1);
        wyMessage::URL* url = CheckURL(L, 2);
        char text[URL_TEXT_SIZE];
        URLToString(*url, text, sizeof(text));
        lua_pushfstring(L, "%s[%s]", left, text);
        return 1;
    }

    static int RaiseOnlyFields(lua_State* L)
    {
        // Shared by reading and writing, so an unknown field raises in both directions instead of
        // yielding nil or being dropped.
        return luaL_error(L, "%s.%s only has fields socket, path, fragment.", MSG_LIB_NAME, URL_TYPE_NAME);
    }

    static int URL_index(lua_State* L)
    {
        wyMessage::URL* url = CheckURL(L, 1);
        // Only a real string is read as key: lua_tostring gives null for a boolean or a table,
        // which strcmp must not receive.
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
        if (strcmp(key, "socket") == 0)
        {
            // The handle is exposed as a plain number, the form that assignment and msg.url take
            // back; 0 reads as nil.
            if (url->m_Socket != 0)
                lua_pushnumber(L, url->m_Socket);
            else
                lua_pushnil(L);
        }
        else if (strcmp(key, "path") == 0 || strcmp(key, "fragment") == 0)
        {
            // The key is known to be one of two words here, so its first letter decides.
            uint64 value = key[0] == 'p' ? url->m_Path : url->m_Fragment;
            if (value != 0)
                PushHash(L, value);
            else
                lua_pushnil(L);
        }
        else
        {
            return RaiseOnlyFields(L);
        }
        return 1;
    }

    // Reads a path or fragment assignment: text, hash or nil.
    static uint64 CheckIdValue(lua_State* L, int index, const char* error)
    {
        // Zero marks an unset piece, which URL_index reads back as nil.
        if (lua_isnil(L, index))
            return 0;
        if (IsHash(L, index))
            return CheckHash(L, index);
        if (lua_isstring(L, index))
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            // The text is hashed as written. Assigning "b" to path stores the hash of "b", whereas
            // msg.url(nil, "b", nil) would resolve it against the running instance first.
            return wyHashBuffer64(text, (uint32)length);
        }
        return (uint64)luaL_error(L, "%s", error);
    }

    static int URL_newindex(lua_State* L)
    {
        wyMessage::URL* url = CheckURL(L, 1);
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
        if (strcmp(key, "socket") == 0)
        {
            if (lua_type(L, 3) == LUA_TNUMBER)
            {
                // The handle is tested before it is stored, so a refused assignment leaves the URL
                // as it was.
                wyMessage::HSocket socket = (wyMessage::HSocket)lua_tointeger(L, 3);
                if (!IsLiveSocket(socket))
                    return luaL_error(L, "Could not find the socket in %d.", (int)lua_tointeger(L, 3));
                url->m_Socket = socket;
            }
            else if (lua_type(L, 3) == LUA_TSTRING)
            {
                // The lookup fills a local for the same reason: after a failure the URL keeps its
                // old socket.
                wyMessage::HSocket socket = 0;
                if (wyMessage::GetSocket(lua_tostring(L, 3), &socket) != wyMessage::RESULT_OK)
                    return luaL_error(L, "Could not find the socket '%s'.", lua_tostring(L, 3));
                url->m_Socket = socket;
            }
            else if (lua_isnil(L, 3))
            {
                url->m_Socket = 0;
            }
            else
            {
                return luaL_error(L, "Invalid type for socket, must be number, string or nil.");
            }
        }
        else if (strcmp(key, "path") == 0)
        {
            url->m_Path = CheckIdValue(L, 3, "Invalid type for path, must be hash, string or nil.");
        }
        else if (strcmp(key, "fragment") == 0)
        {
            url->m_Fragment = CheckIdValue(L, 3, "Invalid type for fragment, must be hash, string or nil.");
        }
        else
        {
            return RaiseOnlyFields(L);
        }
        return 0;
    }

    static int URL_eq(lua_State* L)
    {
        // m_Function is left out, so two URLs that differ only there are equal. Lua calls __eq
        // only for two userdata, so comparing a URL with a string is false without getting here.
        wyMessage::URL* a = CheckURL(L, 1);
        wyMessage::URL* b = CheckURL(L, 2);
        lua_pushboolean(L, a->m_Socket == b->m_Socket && a->m_Path == b->m_Path && a->m_Fragment == b->m_Fragment);
        return 1;
    }

    // Largest message body msg.post writes, as a WBX block or a serialised table.
    static const uint32 POST_BUFFER_SIZE = 2048;

    // msg.post(receiver, message_id [, message]): a message id that names a
    // WBX type sends the table as that message (an empty table without
    // message), any other id sends the serialised table, or no body.
    static int Msg_Post(lua_State* L)
    {
        // Counted before anything is pushed, since it later tells a missing message from one that
        // was passed.
        const int args = lua_gettop(L);
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyMessage::ResetURL(receiver);
        wyMessage::ResetURL(sender);
        // One call gives both ends: the receiver from argument 1 and, as its default address, the
        // running instance as sender. Without an instance the sender stays all zero.
        ResolveURL(L, 1, &receiver, &sender);

        uint64 message_id;
        // A number is hashed by its text, so the ids 5 and "5" are the same message.
        if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)
            message_id = wyHashString64(lua_tostring(L, 2));
        else
            message_id = CheckHash(L, 2);

        // Tested before any body is built, because the message layer treats a handle without
        // version as the caller's fault. The error can still name both ends, as URLToString copes
        // with dead sockets.
        if (!IsLiveSocket(receiver.m_Socket))
        {
            const char* id_text = wyHashReverse64(message_id, 0);
            char sender_text[URL_TEXT_SIZE];
            char receiver_text[URL_TEXT_SIZE];
            URLToString(sender, sender_text, sizeof(sender_text));
            URLToString(receiver, receiver_text, sizeof(receiver_text));
            return luaL_error(L, "Could not send message '%s' from '%s' to '%s'.", id_text ? id_text : UNKNOWN_TEXT,
                              sender_text, receiver_text);
        }

        // One buffer serves both kinds of body, of which a call writes at most one.
        alignas(16) char buffer[POST_BUFFER_SIZE];
        uint32 size = 0;
        const wyWBX::Descriptor* descriptor = 0;
        // Without a script context the type lookup is skipped, and the id is treated as one that
        // names no type.
        if (GetContext(L) != 0)
            descriptor = wyWBX::GetDescriptorFromHash(message_id);
        if (descriptor)
        {
            if (args < 3)
            {
                // An empty table stands in for the missing message, so CheckWBX handles absent
                // fields as it would for a table from the script. It sits on top, hence index -1,
                // and is popped afterwards.
                lua_newtable(L);
                size = CheckWBX(L, descriptor, buffer, sizeof(buffer), -1);
                lua_pop(L, 1);
            }
            else
            {
                // Tested before the argument's type, so an oversized message type is reported as
                // such whatever was passed.
                if (descriptor->m_Size > POST_BUFFER_SIZE)
                    return luaL_error(L, "The message is too large to be sent (%d bytes, max is %d).",
                                      (int)descriptor->m_Size, (int)POST_BUFFER_SIZE);
                // An explicit nil counts as an argument, so msg.post(receiver, id, nil) raises
                // here rather than sending an empty message.
                luaL_checktype(L, 3, LUA_TTABLE);
                size = CheckWBX(L, descriptor, buffer, sizeof(buffer), 3);
            }
        }
        else if (args >= 3)
        {
            // An empty table still has a body, 8 bytes of header and 2 of entry count, so it
            // differs from a post without a message, whose size stays 0.
            size = CheckTable(L, buffer, sizeof(buffer), 3);
        }

        // The descriptor pointer travels with the message and is 0 for a serialised table or no
        // body. With size 0 the body pointer is null as well, so the unset buffer is not passed
        // on.
        wyMessage::Result r = wyMessage::Post(&sender, &receiver, message_id, 0, (uintptr)descriptor,
                                              size ? buffer : 0, size, 0);
        if (r == wyMessage::RESULT_SOCKET_FULL || r == wyMessage::RESULT_OUT_OF_MEMORY)
        {
            // A flood of posts (a handler posting two per message, say) ends
            // here, where the script can see it, instead of in the allocator.
            const char* id_text = wyHashReverse64(message_id, 0);
            char receiver_text[URL_TEXT_SIZE];
            URLToString(receiver, receiver_text, sizeof(receiver_text));
            if (r == wyMessage::RESULT_SOCKET_FULL)
                return luaL_error(L, "Could not send message '%s' to '%s': its socket holds %u bytes of messages, "
                                     "the most it may queue.", id_text ? id_text : UNKNOWN_TEXT, receiver_text,
                                  wyMessage::GetMaxQueuedBytes());
            return luaL_error(L, "Could not send message '%s' to '%s': out of memory.",
                              id_text ? id_text : UNKNOWN_TEXT, receiver_text);
        }
        // For the remaining failures only the receiving socket is named.
        if (r != wyMessage::RESULT_OK)
        {
            const char* name = wyMessage::GetSocketName(receiver.m_Socket);
            return luaL_error(L, "Could not send message to %s.", name ? name : UNKNOWN_TEXT);
        }
        return 0;
    }

    void InitializeMsg(lua_State* L)
    {
        // The bindings are static, so the arrays stay valid after this function has returned.
        static const Binding meta[] = {
            Bind<URL_gc>("__gc"),
            Bind<URL_tostring>("__tostring"),
            Bind<URL_concat>("__concat"),
            Bind<URL_index>("__index"),
            Bind<URL_newindex>("__newindex"),
            Bind<URL_eq>("__eq"),
        };
        // The type has to be registered before its metatable can be fetched by name. lua_rawseti
        // then pops it into the slot that PushURL and IsURL read.
        RegisterType(L, URL_TYPE_NAME, BindingList(), meta);
        luaL_getmetatable(L, URL_TYPE_NAME);
        lua_rawseti(L, LUA_REGISTRYINDEX, URL_METATABLE_KEY);
        static const Binding msg_functions[] = {
            Bind<URL_new>("url"),
            Bind<Msg_Post>("post"),
        };
        RegisterModule(L, MSG_LIB_NAME, msg_functions);
    }
}
