// Internal: the bounds-checked read cursor of the decoder.
//
// Every read compares what it needs with the bytes left before it moves, so
// a length is never added to a position first and a huge one cannot wrap.
// Each read returns false, and leaves the cursor where it was, when the
// input runs out.
#ifndef WY_WBX_WIRE_H
#define WY_WBX_WIRE_H

#include <string.h>
#include <wylib/byte_order.h>
#include <wylib/shared_types.h>

namespace wyWBX
{
    // Longest varint: 64 bits in 7-bit groups.
    const uint32 WBX_MAX_VARINT_BYTES = 10;

    struct InputBuffer
    {
        // A cursor over size bytes at data.
        InputBuffer(const void* data, uint32 size)
            : m_Start((const uint8*)data), m_End((const uint8*)data + size), m_Current((const uint8*)data) {}

        uint32 Left() const { return (uint32)(m_End - m_Current); }
        bool AtEnd() const { return m_Current == m_End; }
        // Distance from the start of the whole input.
        uint32 Tell() const { return (uint32)(m_Current - m_Start); }
        void Rewind() { m_Current = m_Start; }

        bool ReadVarInt64(uint64* out)
        {
            // Tags, lengths and small values are one byte.
            if (m_Current != m_End && *m_Current < 0x80)
            {
                *out = *m_Current++;
                return true;
            }
            uint64 value = 0;
            const uint8* p = m_Current;
            for (uint32 i = 0; i < WBX_MAX_VARINT_BYTES; ++i)
            {
                if (p == m_End)
                    return false;
                uint8 b = *p++;
                value |= (uint64)(b & 0x7f) << (7 * i);
                if ((b & 0x80) == 0)
                {
                    m_Current = p;
                    *out = value;
                    return true;
                }
            }
            return false; // an eleventh byte would follow
        }

        // The low 32 bits of a varint of up to ten bytes.
        bool ReadVarInt32(uint32* out)
        {
            if (m_Current != m_End && *m_Current < 0x80)
            {
                *out = *m_Current++;
                return true;
            }
            uint64 value;
            if (!ReadVarInt64(&value))
                return false;
            *out = (uint32)value;
            return true;
        }

        // A tag or a length: a varint whose value must fit 32 bits. Keeping
        // the low bits of a larger one would read 2^32 as 0, so it is
        // refused as damage.
        bool ReadVarIntU32(uint32* out)
        {
            if (m_Current != m_End && *m_Current < 0x80)
            {
                *out = *m_Current++;
                return true;
            }
            const uint8* save = m_Current;
            uint64 value;
            if (!ReadVarInt64(&value))
                return false;
            if (value >> 32)
            {
                m_Current = save;
                return false;
            }
            *out = (uint32)value;
            return true;
        }

        bool ReadTag(uint32* out) { return ReadVarIntU32(out); }

        bool ReadFixed32(uint32* out)
        {
            if (Left() < 4)
                return false;
            *out = wyByteOrder::ReadU32LE(m_Current);
            m_Current += 4;
            return true;
        }

        bool ReadFixed64(uint64* out)
        {
            if (Left() < 8)
                return false;
            *out = wyByteOrder::ReadU64LE(m_Current);
            m_Current += 8;
            return true;
        }

        bool SkipVarInt()
        {
            const uint8* p = m_Current;
            for (uint32 i = 0; i < WBX_MAX_VARINT_BYTES; ++i)
            {
                if (p == m_End)
                    return false;
                if ((*p++ & 0x80) == 0)
                {
                    m_Current = p;
                    return true;
                }
            }
            return false;
        }

        bool Skip(uint32 size)
        {
            if (size > Left())
                return false;
            m_Current += size;
            return true;
        }

        // Reads a varint length (below 2^32) and takes that many bytes: *data points at
        // them. False when the length runs past the end.
        bool ReadLengthDelimited(const uint8** data, uint32* length)
        {
            const uint8* save = m_Current;
            uint32 n;
            if (!ReadVarIntU32(&n) || n > Left())
            {
                m_Current = save;
                return false;
            }
            *data = m_Current;
            *length = n;
            m_Current += n;
            return true;
        }

        // A cursor over the next length-delimited run, keeping this input's
        // start so that positions stay offsets in the whole input.
        bool ReadSubBuffer(InputBuffer* sub)
        {
            const uint8* data;
            uint32 length;
            if (!ReadLengthDelimited(&data, &length))
                return false;
            sub->m_Start = m_Start;
            sub->m_Current = data;
            sub->m_End = data + length;
            return true;
        }

        // Skips one field value by its wire type; groups and the undefined
        // wire types 6 and 7 cannot be skipped.
        bool SkipField(uint32 wire_type)
        {
            uint64 v;
            const uint8* data;
            uint32 length;
            switch (wire_type)
            {
            case 0: return ReadVarInt64(&v);
            case 1: return Skip(8);
            case 2: return ReadLengthDelimited(&data, &length);
            case 5: return Skip(4);
            default: return false;
            }
        }

        const uint8* m_Start;   // first byte of the whole input
        const uint8* m_End;     // one past the last byte this cursor may read
        const uint8* m_Current; // next byte
    };
}

#endif
