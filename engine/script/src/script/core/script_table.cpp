// Serialised tables: the "HDTB" writer and its bounded reader.
//
// Every read is checked against the size the caller gives: the format has no
// total length of its own, and the data comes from save files and message
// bodies that may be damaged or hostile. Errors are Lua errors raised with
// luaL_error, so nothing here keeps an object with a destructor alive.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <wylib/wyassert.h>

#include "script/script.h"
#include "script/core/script_private.h"
#include "script/script_vmath.h"

namespace wyScript
{
    namespace
    {
        // Turns a Lua table into a flat block of bytes and back. CheckTable writes the header and
        // lets WriteTable recurse through nested tables; PushTable reads the header, if there is
        // one, and lets ReadTable rebuild them. Each entry is a key type byte, a value type byte,
        // the key and then the value. Writer and reader must agree on the alignment padding, which
        // counts from the start of the whole buffer, nested tables included. On an error the
        // writer leaves a partly filled buffer behind, which must not be used.
        const char TABLE_MAGIC[4] = {'H', 'D', 'T', 'B'};
        const uint32 TABLE_VERSION = 1;
        // Four bytes of magic followed by the four-byte version.
        const uint32 HEADER_SIZE = 8;
        // The entry count is stored in 16 bits, so this is the largest it can hold.
        const uint32 MAX_ENTRIES = 65535;

        // Type bytes of keys and values (the Lua type numbers).
        const uint8 TYPE_BOOLEAN = 1;
        const uint8 TYPE_NUMBER = 3;
        const uint8 TYPE_STRING = 4;
        const uint8 TYPE_TABLE = 5;
        const uint8 TYPE_USERDATA = 7;

        // Payload sizes by userdata subtype.
        const uint32 SUBTYPE_SIZES[TABLE_SUBTYPE_COUNT] = {12, 16, 16, 64, 8, 24};

        // Formats with the C library (Lua's own formatter knows no %u or %x)
        // and raises; never returns.
        __attribute__((format(printf, 2, 3))) int Raise(lua_State* L, const char* format, ...)
        {
            // Longer messages are cut to 1279 characters.
            char text[1280];
            va_list args;
            va_start(args, format);
            vsnprintf(text, sizeof(text), format, args);
            va_end(args);
            // Passed through "%s" so that a percent sign in the finished text is not read as a
            // format again. luaL_error jumps away, which is why va_end has to come before it.
            return luaL_error(L, "%s", text);
        }

        // Bytes to the next multiple of four: offset 10 gives 2, offset 13 gives 3. The outer mask
        // turns the 4 of an offset that is already aligned into 0.
        uint32 AlignPadding(uint32 offset)
        {
            return (4 - (offset & 3)) & 3;
        }

        struct Writer
        {
            char* m_Buffer; // start of the whole buffer; alignment counts from here
        };

        // The userdata subtype of the value at index, or -1 for another kind.
        int UserdataSubtype(lua_State* L, int index)
        {
            // The result is both the stored subtype byte and the index into SUBTYPE_SIZES, so the
            // numbers must not change for existing data to stay readable.
            if (IsVector3(L, index))
                return TABLE_SUBTYPE_VECTOR3;
            if (IsVector4(L, index))
                return TABLE_SUBTYPE_VECTOR4;
            if (IsQuat(L, index))
                return TABLE_SUBTYPE_QUAT;
            if (IsMatrix4(L, index))
                return TABLE_SUBTYPE_MATRIX4;
            if (IsHash(L, index))
                return TABLE_SUBTYPE_HASH;
            if (IsURL(L, index))
                return TABLE_SUBTYPE_URL;
            return -1;
        }

        void WriteFloat(char* out, int i, float value)
        {
            // i counts floats, not bytes. memcpy works for any address, so the writer does not
            // depend on how the caller's buffer is aligned.
            memcpy(out + i * 4, &value, 4);
        }

        float ReadFloat(const char* data, int i)
        {
            float value;
            memcpy(&value, data + i * 4, 4);
            return value;
        }

        // Writes exactly SUBTYPE_SIZES[subtype] bytes, for which the caller has already checked
        // the room: three floats make 12 for a vector3, and 4 + 4 + 8 + 8 make 24 for a url. A
        // change here needs the same change in that table and in PushUserdata.
        void WriteUserdata(lua_State* L, int index, int subtype, char* out)
        {
            switch (subtype)
            {
            case TABLE_SUBTYPE_VECTOR3:
            {
                const Vectormath::Aos::Vector3* v = CheckVector3(L, index);
                for (int i = 0; i < 3; ++i)
                    WriteFloat(out, i, v->getElem(i));
                break;
            }
            case TABLE_SUBTYPE_VECTOR4:
            {
                const Vectormath::Aos::Vector4* v = CheckVector4(L, index);
                for (int i = 0; i < 4; ++i)
                    WriteFloat(out, i, v->getElem(i));
                break;
            }
            case TABLE_SUBTYPE_QUAT:
            {
                const Vectormath::Aos::Quat* q = CheckQuat(L, index);
                for (int i = 0; i < 4; ++i)
                    WriteFloat(out, i, q->getElem(i));
                break;
            }
            case TABLE_SUBTYPE_MATRIX4:
            {
                const Vectormath::Aos::Matrix4* m = CheckMatrix4(L, index);
                // Stored column by column: column 1, row 2 is float 6, at byte 24. PushUserdata
                // uses the same formula.
                for (int col = 0; col < 4; ++col)
                    for (int row = 0; row < 4; ++row)
                        WriteFloat(out, col * 4 + row, m->getElem(col, row));
                break;
            }
            case TABLE_SUBTYPE_HASH:
            {
                // Only the number is stored; the text behind a hash does not travel with it.
                uint64 value = CheckHash(L, index);
                memcpy(out, &value, sizeof(value));
                break;
            }
            case TABLE_SUBTYPE_URL:
            {
                const wyMessage::URL* url = CheckURL(L, index);
                // Each field is copied to a fixed offset, so the stored form does not depend on
                // how the struct is laid out.
                memcpy(out, &url->m_Socket, 4);
                memcpy(out + 4, &url->m_Function, 4);
                memcpy(out + 8, &url->m_Path, 8);
                memcpy(out + 16, &url->m_Fragment, 8);
                break;
            }
            default:
                WY_ASSERT(false);
            }
        }

        // Writes the table at index into [start, start + size); returns the
        // bytes used.
        uint32 WriteTable(lua_State* L, Writer* w, uint32 start, uint32 size, int index, int depth)
        {
            // index must be absolute, because the loop pushes keys and values on top of the table.
            // start and the returned size let the caller go on right behind a nested table.
            luaL_checktype(L, index, LUA_TTABLE);
            // This limit also ends the recursion for a table that contains itself, unless the
            // buffer runs out first.
            if (depth > MAX_TABLE_DEPTH)
                Raise(L, "table nested too deeply, %d levels is max", MAX_TABLE_DEPTH);
            // Each level keeps a key and a value on the Lua stack while it descends, so every
            // level has to ask for room of its own.
            if (!lua_checkstack(L, 3))
                Raise(L, "table nested too deeply for the Lua stack");
            if (size < 2)
                Raise(L, "table too large");

            char* const b = w->m_Buffer;
            // Offsets count from the start of the whole buffer, so padding comes out the same at
            // any depth. pos stays at or below end, which keeps the unsigned end - pos from
            // wrapping.
            const uint32 end = start + size;
            // Skips the two bytes of the entry count, which is known only after the loop.
            uint32 pos = start + 2;
            uint32 count = 0;

            // A nil key starts the traversal; from then on lua_next takes the previous key off the
            // stack and pushes the next pair.
            lua_pushnil(L);
            while (lua_next(L, index) != 0)
            {
                ++count;
                if (count > MAX_ENTRIES)
                    Raise(L, "too many values in table, %d is max", (int)MAX_ENTRIES);
                int key_type = lua_type(L, -2);
                int value_type = lua_type(L, -1);
                // lua_type is strict, so a number key cannot reach the lua_tolstring below. That
                // call would turn the key into a string in place and confuse lua_next.
                if (key_type != LUA_TNUMBER && key_type != LUA_TSTRING)
                    Raise(L, "keys in table must be of type number or string (found %s)", lua_typename(L, key_type));
                if (end - pos < 2)
                    Raise(L, "buffer (%d bytes) too small for table, exceeded at key for element #%d", (int)size, (int)count);
                // The Lua type numbers go into the data unchanged, and the reader compares them
                // with the TYPE_ constants.
                b[pos++] = (char)key_type;
                b[pos++] = (char)value_type;

                if (key_type == LUA_TNUMBER)
                {
                    double d = lua_tonumber(L, -2);
                    // Through int64: converting a negative double straight to an
                    // unsigned type is undefined; -1 is stored as 4294967295.
                    if (d > 4294967295.0 || d < -9223372036854775808.0)
                        Raise(L, "index out of bounds, max is %u", 4294967295u);
                    // The fraction is dropped, so a key of 1.5 is stored as 1.
                    uint32 key = (uint32)(int64)d;
                    // Seven bits per byte, lowest first, with the top bit set while more follow.
                    // 300 is written as 0xAC 0x02: its low seven bits are 44, plus the mark, and
                    // 300 >> 7 is 2. The loop runs at least once, so key 0 takes one byte; the
                    // largest key takes five.
                    do
                    {
                        if (pos >= end)
                            Raise(L, "table too large");
                        uint8 byte = key & 0x7f;
                        key >>= 7;
                        if (key)
                            byte |= 0x80;
                        b[pos++] = (char)byte;
                    } while (key);
                }
                else
                {
                    size_t length;
                    const char* key = lua_tolstring(L, -2, &length);
                    // The reader finds the end of a string by its zero byte, so a zero inside
                    // would cut the key short and shift everything behind it.
                    if (memchr(key, 0, length))
                        Raise(L, "strings in table must not contain zero bytes (key of element #%d)", (int)count);
                    // The two extra bytes are the terminator and the least a value can take. The
                    // sum is made in 64 bits so that a very long string cannot wrap it.
                    if ((uint64)end - pos < (uint64)length + 2)
                        Raise(L, "buffer (%d bytes) too small for table, exceeded at key for element #%d", (int)size, (int)count);
                    // Lua strings end in a zero, which is copied along as the terminator.
                    memcpy(b + pos, key, length + 1);
                    pos += (uint32)length + 1;
                }

                // The cases that run out of room clear this flag, so the error is raised in one
                // place below. Nested tables raise their own errors inside the recursion.
                bool fits = true;
                switch (value_type)
                {
                case LUA_TBOOLEAN:
                    if (end - pos < 1)
                    {
                        fits = false;
                        break;
                    }
                    b[pos++] = lua_toboolean(L, -1) ? 1 : 0;
                    break;
                case LUA_TNUMBER:
                {
                    uint32 pad = AlignPadding(pos);
                    // Padding and number are checked together. At offset 21 the padding is 3, so
                    // 11 bytes are needed and the number starts at 24.
                    if (end - pos < pad + 8)
                    {
                        fits = false;
                        break;
                    }
                    // Cleared so that the padding does not carry whatever the caller's buffer held
                    // before.
                    memset(b + pos, 0, pad);
                    pos += pad;
                    double value = lua_tonumber(L, -1);
                    memcpy(b + pos, &value, 8);
                    pos += 8;
                    break;
                }
                case LUA_TSTRING:
                {
                    size_t length;
                    const char* value = lua_tolstring(L, -1, &length);
                    if (memchr(value, 0, length))
                        Raise(L, "strings in table must not contain zero bytes (value of element #%d)", (int)count);
                    if ((uint64)end - pos < (uint64)length + 1)
                    {
                        fits = false;
                        break;
                    }
                    memcpy(b + pos, value, length + 1);
                    pos += (uint32)length + 1;
                    break;
                }
                case LUA_TTABLE:
                    // The nested table is the value on top, so lua_gettop gives its absolute
                    // index. It gets only the room that is left, and pos moves on by what it used.
                    pos += WriteTable(L, w, pos, end - pos, lua_gettop(L), depth + 1);
                    break;
                case LUA_TUSERDATA:
                {
                    int subtype = UserdataSubtype(L, -1);
                    if (subtype < 0)
                        Raise(L, "unsupported value type in table: %s", lua_typename(L, value_type));
                    // The padding follows the subtype byte, hence pos + 1. At offset 20 the
                    // subtype goes to 20, three zero bytes follow and the payload starts at 24.
                    uint32 pad = AlignPadding(pos + 1);
                    uint32 payload = SUBTYPE_SIZES[subtype];
                    if (end - pos < 1 + pad + payload)
                    {
                        fits = false;
                        break;
                    }
                    b[pos++] = (char)subtype;
                    memset(b + pos, 0, pad);
                    pos += pad;
                    WriteUserdata(L, lua_gettop(L), subtype, b + pos);
                    pos += payload;
                    break;
                }
                default:
                    // Functions, threads and light userdata end here.
                    Raise(L, "unsupported value type in table: %s", lua_typename(L, value_type));
                }
                if (!fits)
                    Raise(L, "buffer (%d bytes) too small for table, exceeded at value (%s) for element #%d", (int)size,
                          lua_typename(L, key_type), (int)count);
                // Removes the value but leaves the key, which lua_next needs to find the next
                // entry.
                lua_pop(L, 1);
            }

            uint16 count16 = (uint16)count;
            // Goes into the two bytes skipped at the start. An empty table is therefore just a
            // count of 0.
            memcpy(b + start, &count16, 2);
            return pos - start;
        }

        // A bounded view of the caller's bytes. The position is kept apart from it and passed by
        // pointer, so nested calls move the same one forward.
        struct Reader
        {
            const char* m_Buffer;
            uint32 m_Size;
            // 0 for data without a header; decides how number keys are decoded.
            uint32 m_Version;
        };

        void NeedBytes(lua_State* L, const Reader* r, uint32 pos, uint32 count)
        {
            // The first test is needed because alignment can move pos past the end: with 21 bytes,
            // offset 21 is padded to 24, and 21 - 24 would wrap to a huge unsigned remainder.
            if (pos > r->m_Size || r->m_Size - pos < count)
                Raise(L, "Serialized table data truncated at byte %u (%u bytes)", pos, r->m_Size);
        }

        uint8 ReadU8(lua_State* L, const Reader* r, uint32* pos)
        {
            NeedBytes(L, r, *pos, 1);
            // The cast keeps bytes from 0x80 up from turning negative where char is signed.
            return (uint8)r->m_Buffer[(*pos)++];
        }

        // Pushes the zero-terminated string at *pos.
        void PushString(lua_State* L, const Reader* r, uint32* pos)
        {
            // Also ensures that the remaining size used for the search below is at least one and
            // has not wrapped.
            NeedBytes(L, r, *pos, 1);
            const char* s = r->m_Buffer + *pos;
            // The search stops at the end of the data, so an unterminated string raises instead of
            // being read beyond it.
            const char* zero = (const char*)memchr(s, 0, r->m_Size - *pos);
            if (!zero)
                Raise(L, "Serialized table data truncated at byte %u (%u bytes)", r->m_Size, r->m_Size);
            // Lua makes its own copy, so the string does not depend on the buffer afterwards. The
            // position then moves past the terminator as well.
            lua_pushlstring(L, s, zero - s);
            *pos += (uint32)(zero - s) + 1;
        }

        void PushNumberKey(lua_State* L, const Reader* r, uint32* pos)
        {
            if (r->m_Version == 0)
            {
                // Data without a header stores number keys as two plain bytes, so they reach 65535
                // at most.
                NeedBytes(L, r, *pos, 2);
                uint16 key;
                memcpy(&key, r->m_Buffer + *pos, 2);
                *pos += 2;
                lua_pushnumber(L, key);
                return;
            }
            // Collected in 64 bits because five groups of seven make 35. The bytes 0xAC 0x02 give
            // 44 + (2 << 7) = 300.
            uint64 key = 0;
            for (int i = 0; i < 5; ++i)
            {
                uint8 byte = ReadU8(L, r, pos);
                key |= (uint64)(byte & 0x7f) << (7 * i);
                if (!(byte & 0x80))
                {
                    lua_pushnumber(L, (uint32)key);
                    return;
                }
            }
            // Reached when five bytes in a row ask for more, which the writer does not produce. A
            // sixth byte that ends the number gives the largest key whatever its bits are; one
            // that continues raises.
            if (ReadU8(L, r, pos) & 0x80)
                Raise(L, "Invalid number encoding");
            lua_pushnumber(L, 4294967295.0);
        }

        // The counterpart of WriteUserdata, with the same offsets. The caller must have checked
        // that SUBTYPE_SIZES[subtype] bytes are there.
        void PushUserdata(lua_State* L, int subtype, const char* data)
        {
            switch (subtype)
            {
            case TABLE_SUBTYPE_VECTOR3:
                PushVector3(L, Vectormath::Aos::Vector3(ReadFloat(data, 0), ReadFloat(data, 1), ReadFloat(data, 2)));
                break;
            case TABLE_SUBTYPE_VECTOR4:
                PushVector4(L, Vectormath::Aos::Vector4(ReadFloat(data, 0), ReadFloat(data, 1), ReadFloat(data, 2),
                                                        ReadFloat(data, 3)));
                break;
            case TABLE_SUBTYPE_QUAT:
                PushQuat(L, Vectormath::Aos::Quat(ReadFloat(data, 0), ReadFloat(data, 1), ReadFloat(data, 2),
                                                  ReadFloat(data, 3)));
                break;
            case TABLE_SUBTYPE_MATRIX4:
            {
                Vectormath::Aos::Matrix4 m;
                for (int col = 0; col < 4; ++col)
                    for (int row = 0; row < 4; ++row)
                        m.setElem(col, row, ReadFloat(data, col * 4 + row));
                PushMatrix4(L, m);
                break;
            }
            case TABLE_SUBTYPE_HASH:
            {
                uint64 value;
                memcpy(&value, data, sizeof(value));
                PushHash(L, value);
                break;
            }
            case TABLE_SUBTYPE_URL:
            {
                // The socket and function words come back as stored; a stale
                // socket handle is refused when the url is used.
                wyMessage::URL url;
                memcpy(&url.m_Socket, data, 4);
                memcpy(&url.m_Function, data + 4, 4);
                memcpy(&url.m_Path, data + 8, 8);
                memcpy(&url.m_Fragment, data + 16, 8);
                PushURL(L, url);
                break;
            }
            default:
                // Not reached: ReadTable refuses subtypes outside the enum before calling.
                WY_ASSERT(false);
            }
        }

        // Leaves one new table on top of the stack and moves *pos behind its data. If an error is
        // raised halfway, Lua discards the partial table with the rest of the call's stack.
        void ReadTable(lua_State* L, const Reader* r, uint32* pos, int depth)
        {
            // A nested level costs only a few bytes of input, so without a limit a small block of
            // data could drive the recursion very deep.
            if (depth > MAX_TABLE_DEPTH)
                Raise(L, "Serialized table data nested too deeply, %d levels is max", MAX_TABLE_DEPTH);
            // Room for the table, one key and one value.
            if (!lua_checkstack(L, 3))
                Raise(L, "Serialized table data nested too deeply for the Lua stack");
            lua_newtable(L);
            NeedBytes(L, r, *pos, 2);
            uint16 count;
            memcpy(&count, r->m_Buffer + *pos, 2);
            *pos += 2;
            // The count is not compared with the data size up front. Each entry reads at least its
            // two type bytes through ReadU8, so a count that is too large ends in the truncation
            // error.
            for (int i = 0; i < count; ++i)
            {
                // Remembered for the error messages, as *pos has moved on by the time they are
                // raised.
                uint32 entry = *pos;
                uint8 key_type = ReadU8(L, r, pos);
                uint8 value_type = ReadU8(L, r, pos);
                // The key is pushed before the value, the order lua_settable expects.
                if (key_type == TYPE_NUMBER)
                    PushNumberKey(L, r, pos);
                else if (key_type == TYPE_STRING)
                    PushString(L, r, pos);
                else
                    Raise(L, "Table contains invalid key type (%d) at element #%d: offset %u", key_type, i, entry);

                switch (value_type)
                {
                case TYPE_BOOLEAN:
                    // Any byte other than zero counts as true.
                    lua_pushboolean(L, ReadU8(L, r, pos) != 0);
                    break;
                case TYPE_NUMBER:
                {
                    *pos += AlignPadding(*pos);
                    // The check comes after the padding, which is skipped without looking at its
                    // bytes.
                    NeedBytes(L, r, *pos, 8);
                    double value;
                    memcpy(&value, r->m_Buffer + *pos, 8);
                    *pos += 8;
                    lua_pushnumber(L, value);
                    break;
                }
                case TYPE_STRING:
                    PushString(L, r, pos);
                    break;
                case TYPE_TABLE:
                    // The finished nested table stays on top and serves as the value of this
                    // entry.
                    ReadTable(L, r, pos, depth + 1);
                    break;
                case TYPE_USERDATA:
                {
                    uint8 subtype = ReadU8(L, r, pos);
                    // The subtype is unsigned, so this one comparison keeps it within
                    // SUBTYPE_SIZES.
                    if (subtype >= TABLE_SUBTYPE_COUNT)
                        Raise(L, "Table contains invalid UserData subtype (%s) at element #%d: offset %u",
                              lua_typename(L, key_type), i, entry);
                    *pos += AlignPadding(*pos);
                    NeedBytes(L, r, *pos, SUBTYPE_SIZES[subtype]);
                    PushUserdata(L, subtype, r->m_Buffer + *pos);
                    *pos += SUBTYPE_SIZES[subtype];
                    break;
                }
                default:
                    Raise(L, "Table contains invalid type (%s) at element #%d: offset %u", lua_typename(L, key_type), i,
                          entry);
                }
                // Takes key and value off the stack, so the table is on top again for the next
                // entry. A key that occurs twice keeps the later value. Number keys are decoded
                // from integers, so they cannot be NaN, which Lua refuses as a key.
                lua_settable(L, -3);
            }
        }
    }

    // Returns the total number of bytes used, header included. The table {[1] = 5} takes 24:
    // header 8, count 2, type bytes 2, key 1, padding 3 and number 8.
    uint32 CheckTable(lua_State* L, char* buffer, uint32 buffer_size, int index)
    {
        // Makes a relative index absolute, since WriteTable pushes values above the table.
        // Pseudo-indices such as LUA_REGISTRYINDEX keep their value.
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(L) + index + 1;
        // Only guards the header; WriteTable checks for itself that the two bytes of the count
        // fit, so an empty table needs 10 bytes.
        if (buffer_size < HEADER_SIZE + 1)
            Raise(L, "buffer (%d bytes) too small for header (%d bytes)", (int)buffer_size, (int)HEADER_SIZE);
        memcpy(buffer, TABLE_MAGIC, 4);
        memcpy(buffer + 4, &TABLE_VERSION, 4);
        Writer w;
        w.m_Buffer = buffer;
        // The start offset is HEADER_SIZE rather than a moved pointer, so that alignment still
        // counts from the start of the buffer.
        uint32 used = WriteTable(L, &w, HEADER_SIZE, buffer_size - HEADER_SIZE, index, 1);
        return HEADER_SIZE + used;
    }

    void PushTable(lua_State* L, const char* buffer, uint32 buffer_size)
    {
        // Padding is computed from offsets, so stored values are aligned in memory only if the
        // buffer itself starts on a multiple of four.
        WY_ASSERT((((intptr_t) buffer) & 3) == 0);
        Reader r;
        r.m_Buffer = buffer;
        r.m_Size = buffer_size;
        // Data that does not start with the magic is read as version 0, with the table at offset
        // 0.
        r.m_Version = 0;
        uint32 pos = 0;
        if (buffer_size >= 4 && memcmp(buffer, TABLE_MAGIC, 4) == 0)
        {
            // A buffer with the magic but fewer than eight bytes raises here, before the version
            // is read.
            NeedBytes(L, &r, 4, 4);
            memcpy(&r.m_Version, buffer + 4, 4);
            // Older versions are accepted and a newer one is refused, because its layout cannot be
            // known here.
            if (r.m_Version > TABLE_VERSION)
                Raise(L, "Unsupported serialized table data: version = 0x%x (current = 0x%x)", r.m_Version, TABLE_VERSION);
            pos = HEADER_SIZE;
        }
        // Bytes left over after the outermost table are ignored, so the buffer may be larger than
        // the data in it.
        ReadTable(L, &r, &pos, 1);
    }
}
