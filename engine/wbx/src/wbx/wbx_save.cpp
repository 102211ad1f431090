// Encoding of WBX structures into the protocol-buffer wire format.
//
// There is no presence tracking: every non-repeated field is written, zeros
// and defaults included; only null strings are left out. A nested message
// needs its length before its bytes: one sizing pass first records the size
// of every sub-message in the order they are written, then the writing pass
// takes them in turn. Each sub-message is sized once, so the cost stays in
// proportion to the encoding however deep the nesting. Encoding into an
// array needs no sizing pass: it keeps one byte for a sub-message's length
// and moves the sub-message's bytes up in the rare case the length needs more.

#include <stdio.h>
#include <string.h>
#include <wylib/byte_order.h>

#include "wbx/wbx_codec.h"
#include "wbx/wbx_private.h"

namespace wyWBX
{
    // A byte view laid over any repeated member, whatever its element type: m_Data then steps in
    // bytes while m_ArrayCount still counts elements, so callers multiply by ElementSize
    // themselves. It relies on every RepeatedField having the same layout.
    typedef RepeatedField<uint8> RawRepeatedField;

    // Sends seven bits a byte, lowest group first, with the top bit set on all but the last byte:
    // 300 goes out as AC 02. The bytes are gathered first so that the whole varint is one Write.
    bool OutputStream::WriteVarInt64(uint64 value)
    {
        // Ten bytes are enough for 64 bits at seven bits a byte; nine would hold only 63.
        uint8 bytes[10];
        uint32 n = 0;
        while (value >= 0x80)
        {
            bytes[n++] = (uint8)(value | 0x80);
            value >>= 7;
        }
        bytes[n++] = (uint8)value;
        return Write(bytes, n);
    }

    bool OutputStream::WriteVarInt32(uint32 value)
    {
        return WriteVarInt64(value);
    }

    // A negative value is widened to 64 bits first, so -1 takes ten bytes, as the wire format
    // wants for int32; a reader that takes the field as int64 then still sees -1.
    bool OutputStream::WriteVarInt32SignExtended(int32 value)
    {
        if (value < 0)
            return WriteVarInt64((uint64)(int64)value);
        return WriteVarInt32((uint32)value);
    }

    // The wire type fills the low three bits and the field number the rest: field 1,
    // length-delimited, is 0A. From field 16 on the tag needs a second byte.
    bool OutputStream::WriteTag(uint32 number, WireType wire_type)
    {
        return WriteVarInt32((number << 3) | (uint32)wire_type);
    }

    bool OutputStream::WriteFixed32(uint32 value)
    {
        uint8 bytes[4];
        wyByteOrder::WriteU32LE(bytes, value);
        return Write(bytes, 4);
    }

    bool OutputStream::WriteFixed64(uint64 value)
    {
        uint8 bytes[8];
        wyByteOrder::WriteU64LE(bytes, value);
        return Write(bytes, 8);
    }

    bool OutputStream::WriteFloat(float value)
    {
        uint32 bits;
        // Copying the bits keeps the value exact, NaN payloads and negative zero included, and
        // breaks no aliasing rule.
        memcpy(&bits, &value, 4);
        return WriteFixed32(bits);
    }

    bool OutputStream::WriteDouble(double value)
    {
        uint64 bits;
        memcpy(&bits, &value, 8);
        return WriteFixed64(bits);
    }

    bool OutputStream::WriteBool(bool value)
    {
        uint8 byte = value ? 1 : 0;
        return Write(&byte, 1);
    }

    bool OutputStream::WriteString(const char* text)
    {
        uint32 length = (uint32)strlen(text);
        return WriteVarInt32(length) && Write(text, length);
    }

    // The distance in bytes from one element of a repeated field to the next in memory, not its
    // encoded size. Strings are stored as pointers, and bytes and messages in place.
    static uint32 ElementSize(const FieldDescriptor* field)
    {
        switch (field->m_Type)
        {
        case TYPE_STRING: return sizeof(const char*);
        case TYPE_BYTES: return sizeof(RawRepeatedField);
        case TYPE_MESSAGE:
            WY_ASSERT(field->m_MessageDescriptor != 0);
            return field->m_MessageDescriptor->m_Size;
        default:
            WY_ASSERT(field->m_Type != TYPE_GROUP && "groups are not supported");
            return ScalarTypeSize(field->m_Type);
        }
    }

    // Where a pass puts its bytes. All three take the same calls, so the
    // sizing pass and both writing passes run one walk of the message.
    //
    // Counts the bytes, refusing a total a length prefix cannot hold.
    struct CountSink
    {
        // Adds to what total already holds, so the caller has to set it to zero first.
        explicit CountSink(uint32* total) : m_Total(total) {}
        bool Write(const void*, uint32 size)
        {
            // Compares against the room left instead of adding first, as the sum could wrap: with
            // a total of 0xfffffff0 there is room for 15 bytes, and a size of 32 is refused.
            if (size > 0xffffffffu - *m_Total)
                return false;
            *m_Total += size;
            return true;
        }
        // Has to count just as many bytes as OutputStream::WriteVarInt64 sends, or the length
        // prefixes would not match the bytes that follow them.
        bool WriteVarInt64(uint64 value)
        {
            uint32 n = 1;
            while (value >= 0x80)
            {
                value >>= 7;
                ++n;
            }
            return Write(0, n);
        }
        bool WriteVarInt32(uint32 value) { return WriteVarInt64(value); }
        bool WriteFixed32(uint32) { return Write(0, 4); }
        bool WriteFixed64(uint64) { return Write(0, 8); }
        bool WriteString(const char*, uint32 length) { return WriteVarInt32(length) && Write(0, length); }
        uint32* m_Total;
    };

    // Hands the bytes to a caller's callback, write by write as
    // OutputStream cuts them.
    struct StreamSink
    {
        explicit StreamSink(OutputStream* out) : m_Out(out) {}
        bool Write(const void* data, uint32 size) { return m_Out->Write(data, size); }
        bool WriteVarInt64(uint64 value) { return m_Out->WriteVarInt64(value); }
        bool WriteVarInt32(uint32 value) { return m_Out->WriteVarInt32(value); }
        bool WriteFixed32(uint32 value) { return m_Out->WriteFixed32(value); }
        bool WriteFixed64(uint64 value) { return m_Out->WriteFixed64(value); }
        // OutputStream::WriteString measures the text again, so the length passed in is not needed
        // here; it is there to give both sinks the same call.
        bool WriteString(const char* text, uint32) { return m_Out->WriteString(text); }
        OutputStream* m_Out;
    };

    template <typename Sink>
    static bool WriteTag(Sink* out, uint32 number, WireType wire_type)
    {
        return out->WriteVarInt32((number << 3) | (uint32)wire_type);
    }

    // The sizes of the sub-messages in the order they are written: filled
    // by the sizing pass, read by the writing pass.
    struct SubSizes
    {
        // The array stays the caller's. m_Next is the index of the next size to hand out and moves
        // only in the writing pass; the sizing pass appends to the array instead.
        explicit SubSizes(wyArray<uint32>* sizes) : m_Sizes(sizes), m_Next(0) {}
        wyArray<uint32>* m_Sizes;
        uint32 m_Next;
    };

    // Declared ahead because messages nest: SaveInstance calls SaveValue, which calls
    // SaveSubMessage, which comes back here.
    template <typename Sink>
    static Result SaveInstance(const uint8* message, const Descriptor* descriptor, Sink* out, SubSizes* sizes);

    // Writing passes: the size was recorded by the sizing pass.
    template <typename Sink>
    static Result SaveSubMessage(const uint8* p, const FieldDescriptor* field, Sink* out, SubSizes* sizes)
    {
        wyArray<uint32>& all = *sizes->m_Sizes;
        WY_ASSERT(sizes->m_Next < all.Size());
        // The index moves on before the walk goes down, so the sub-message's own children find
        // their sizes next. For A holding B, followed by C, the array reads A, B, C. The message
        // must not change between the two passes, as nothing here checks the size against the
        // bytes written.
        const uint32 size = all[sizes->m_Next++];
        if (!WriteTag(out, field->m_Number, WIRETYPE_LENGTH_DELIMITED) || !out->WriteVarInt32(size))
            return RESULT_IO_ERROR;
        return SaveInstance(p, field->m_MessageDescriptor, out, sizes);
    }

    // The sizing pass: each sub-message is sized once, its slot taken before
    // its own sub-messages take theirs.
    template <>
    Result SaveSubMessage<CountSink>(const uint8* p, const FieldDescriptor* field, CountSink* out, SubSizes* sizes)
    {
        wyArray<uint32>& all = *sizes->m_Sizes;
        if (all.Full())
        {
            // Grows 0, 16, 48, 112 and so on, so the cost of copying stays in proportion to the
            // number of sub-messages. The sum is done in 64 bits so that the limit check below
            // sees the true value.
            const uint64 capacity = (uint64)all.Capacity() * 2 + 16;
            if (capacity > 0xffffffffu / sizeof(uint32))
                return RESULT_IO_ERROR;
            all.SetCapacity((uint32)capacity);
        }
        // Kept as an index, not a pointer, because nested sub-messages may push more entries and
        // move the array.
        const uint32 slot = all.Size();
        all.Push(0);
        uint32 size = 0;
        // A counter of its own, starting at zero, measures this sub-message alone; the parent's
        // counter is charged only once the size is known.
        CountSink counter(&size);
        Result r = SaveInstance(p, field->m_MessageDescriptor, &counter, sizes);
        if (r != RESULT_OK)
            return r;
        all[slot] = size;
        // Charges the parent for tag, length prefix and contents: five bytes of contents under
        // field 1 add 1 + 1 + 5 = 7. The contents are added as one number, not walked again.
        if (!WriteTag(out, field->m_Number, WIRETYPE_LENGTH_DELIMITED) || !out->WriteVarInt32(size) ||
            !out->Write(0, size))
            return RESULT_IO_ERROR;
        return RESULT_OK;
    }

    // One occurrence of field, its value at p.
    template <typename Sink>
    static Result SaveValue(const uint8* p, const FieldDescriptor* field, Sink* out, SubSizes* sizes)
    {
        uint32 number = field->m_Number;
        bool ok = false;
        switch (field->m_Type)
        {
        case TYPE_DOUBLE:
        {
            uint64 bits;
            // Values are copied out with memcpy here and below, so p needs no particular
            // alignment.
            memcpy(&bits, p, 8);
            ok = WriteTag(out, number, WIRETYPE_FIXED64) && out->WriteFixed64(bits);
            break;
        }
        case TYPE_FLOAT:
        {
            uint32 bits;
            memcpy(&bits, p, 4);
            ok = WriteTag(out, number, WIRETYPE_FIXED32) && out->WriteFixed32(bits);
            break;
        }
        case TYPE_INT64:
        case TYPE_UINT64:
        {
            uint64 v;
            memcpy(&v, p, 8);
            ok = WriteTag(out, number, WIRETYPE_VARINT) && out->WriteVarInt64(v);
            break;
        }
        case TYPE_INT32:
        {
            int32 v;
            memcpy(&v, p, 4);
            ok = WriteTag(out, number, WIRETYPE_VARINT) &&
                 (v < 0 ? out->WriteVarInt64((uint64)(int64)v) : out->WriteVarInt32((uint32)v));
            break;
        }
        case TYPE_UINT32:
        case TYPE_ENUM:
        {
            uint32 v;
            memcpy(&v, p, 4);
            ok = WriteTag(out, number, WIRETYPE_VARINT) && out->WriteVarInt32(v);
            break;
        }
        case TYPE_BOOL:
        {
            // The byte goes out as it lies in memory and serves as a complete one-byte varint,
            // which holds as long as the member is a proper bool of 0 or 1.
            uint8 v = *p;
            ok = WriteTag(out, number, WIRETYPE_VARINT) && out->Write(&v, 1);
            break;
        }
        case TYPE_STRING:
        {
            const char* text;
            memcpy(&text, p, sizeof(text));
            // No tag is written either, so a null element of a repeated string vanishes and the
            // reader sees fewer elements. An empty string is different: it is written with length
            // 0.
            if (!text)
                return RESULT_OK;
            ok = WriteTag(out, number, WIRETYPE_LENGTH_DELIMITED) && out->WriteString(text, (uint32)strlen(text));
            break;
        }
        case TYPE_BYTES:
        {
            const RawRepeatedField* bytes = (const RawRepeatedField*)p;
            // An empty bytes field still produces its tag and a zero length.
            ok = WriteTag(out, number, WIRETYPE_LENGTH_DELIMITED) && out->WriteVarInt32(bytes->m_ArrayCount) &&
                 out->Write(bytes->m_Data, bytes->m_ArrayCount);
            break;
        }
        case TYPE_MESSAGE:
            return SaveSubMessage(p, field, out, sizes);
        default:
            // fixed32, fixed64, sfixed32, sfixed64, sint32, sint64, group
            WY_ASSERT(!"unsupported WBX field type");
        }
        return ok ? RESULT_OK : RESULT_IO_ERROR;
    }

    // Walks the fields in the descriptor's order, which is also the order on the wire. Repeated
    // fields are not packed: each element carries its own tag, so the uint32 values 1 and 2 in
    // field 3 become 18 01 18 02. The walk ends at the first failure.
    template <typename Sink>
    static Result SaveInstance(const uint8* message, const Descriptor* descriptor, Sink* out, SubSizes* sizes)
    {
        WY_ASSERT(descriptor->m_FieldCount <= WBX_MAX_FIELDS);
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            const uint8* member = message + field->m_Offset;
            Result r = RESULT_OK;
            if (field->m_Label == LABEL_REPEATED)
            {
                const RawRepeatedField* repeated = (const RawRepeatedField*)member;
                uint32 element_size = ElementSize(field);
                // The offset is computed as size_t so that it does not wrap at 32 bits on a 64-bit
                // target.
                for (uint32 e = 0; e < repeated->m_ArrayCount && r == RESULT_OK; ++e)
                    r = SaveValue(repeated->m_Data + (size_t)e * element_size, field, out, sizes);
            }
            else
            {
                r = SaveValue(member, field, out, sizes);
            }
            if (r != RESULT_OK)
                return r;
        }
        return RESULT_OK;
    }

    Result SaveMessageSubSizes(const void* message, const Descriptor* descriptor, wyArray<uint32>& sizes, uint32* total)
    {
        WY_ASSERT(message != 0);
        WY_ASSERT(descriptor != 0);
        WY_ASSERT(total != 0);
        // Slots are appended from the front, so leftovers of an earlier call would shift every
        // index the writing pass uses. The outermost message gets no slot; its size is only in
        // total.
        sizes.SetSize(0);
        *total = 0;
        CountSink counter(total);
        SubSizes sub(&sizes);
        Result r = SaveInstance((const uint8*)message, descriptor, &counter, &sub);
        if (r != RESULT_OK)
            *total = 0;
        return r;
    }

    Result SaveMessage(const void* message, const Descriptor* descriptor, void* context, WriteCallback callback)
    {
        WY_ASSERT(message != 0);
        WY_ASSERT(descriptor != 0);
        WY_ASSERT(callback != 0);
        wyArray<uint32> sizes;
        uint32 total = 0;
        // Sizing comes first, so a message too large to encode fails before the callback has
        // received a byte. A failure in the writing pass, by contrast, leaves the callback with
        // whatever was already sent.
        Result r = SaveMessageSubSizes(message, descriptor, sizes, &total);
        if (r != RESULT_OK)
            return r;
        OutputStream stream(callback, context);
        StreamSink out(&stream);
        SubSizes sub(&sizes);
        r = SaveInstance((const uint8*)message, descriptor, &out, &sub);
        // Both passes must meet the same sub-messages; a size left over means that the two walks
        // went different ways.
        WY_ASSERT(r != RESULT_OK || sub.m_Next == sizes.Size());
        return r;
    }

    static bool FileCallback(void* context, const void* data, uint32 size)
    {
        return size == 0 || fwrite(data, 1, size, (FILE*)context) == size;
    }

    Result SaveMessageToFile(const void* message, const Descriptor* descriptor, const char* path)
    {
        WY_ASSERT(path != 0);
        // Binary mode keeps the C library from translating newline bytes. Opening empties an
        // existing file before the message is even sized, so after an error the old contents are
        // gone.
        FILE* file = fopen(path, "wb");
        if (!file)
            return RESULT_IO_ERROR;
        Result r = SaveMessage(message, descriptor, file, FileCallback);
        // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed
        // save. The file is closed in either case, and an earlier error is kept.
        if (fclose(file) != 0 && r == RESULT_OK)
            r = RESULT_IO_ERROR;
        return r;
    }

    Result SaveMessageSize(const void* message, const Descriptor* descriptor, uint32* size)
    {
        WY_ASSERT(size != 0);
        wyArray<uint32> sizes;
        // The list of sub-message sizes is only working space here; size is 0 when the call fails.
        return SaveMessageSubSizes(message, descriptor, sizes, size);
    }

    // SaveMessageToArray's writer: one walk straight into the array, which
    // grows, when what a field may need does not fit, by that need plus
    // 1024 bytes, and by half its capacity at least, so that a large message
    // is not copied over and over as it grows.
    struct ArrayWriter
    {
        wyArray<uint8>* m_Out;
        // Start of the array's storage, kept to save a call for each byte run. It goes stale when
        // the array is reallocated, so Grow fetches it anew; positions held across an Ensure must
        // be offsets.
        uint8* m_Base;
        // Bytes written so far. It runs ahead of the array's own size, which is brought up to date
        // only in Grow and at the end. It never exceeds m_Capacity, so the subtraction in Ensure
        // cannot wrap.
        uint64 m_Size;
        uint64 m_Capacity;

        // Must come before any Put call, since those write without checking for room.
        bool Ensure(uint64 need)
        {
            return need <= m_Capacity - m_Size || Grow(need);
        }

        bool Grow(uint64 need)
        {
            // A length prefix holds 32 bits, and so does the array.
            if (m_Size + need > 0xffffffffu)
                return false;
            // From an empty array a need of 15 gives 1039 bytes; at 10000 the same need would give
            // 11039, so the half-again rule takes over with 15000.
            uint64 capacity = m_Capacity + need + 1024;
            if (capacity < m_Capacity + m_Capacity / 2)
                capacity = m_Capacity + m_Capacity / 2;
            // Cutting back to the limit still leaves room for need, because the check at the top
            // has already shown that m_Size + need fits in 32 bits.
            if (capacity > 0xffffffffu)
                capacity = 0xffffffffu;
            // The array does not know of the bytes written through m_Base, so its size must be set
            // before its storage is replaced for them to be carried over.
            m_Out->SetSize((uint32)m_Size);
            m_Out->SetCapacity((uint32)capacity);
            m_Base = m_Out->Begin();
            m_Capacity = capacity;
            return true;
        }

        void PutVarInt(uint64 value)
        {
            uint8* p = m_Base + m_Size;
            while (value >= 0x80)
            {
                *p++ = (uint8)(value | 0x80);
                value >>= 7;
            }
            *p++ = (uint8)value;
            m_Size = (uint64)(p - m_Base);
        }

        void PutTag(uint32 number, WireType wire_type) { PutVarInt((number << 3) | (uint32)wire_type); }

        void Put(const void* data, uint32 size)
        {
            // memcpy must not be given a null pointer even for no bytes, and an empty bytes field
            // may have one.
            if (size)
                memcpy(m_Base + m_Size, data, size);
            m_Size += size;
        }
    };

    // The length PutVarInt would produce: 1 for 127, 2 for 128, 3 for 16384.
    static uint32 VarIntSize(uint64 value)
    {
        uint32 n = 1;
        while (value >= 0x80)
        {
            value >>= 7;
            ++n;
        }
        return n;
    }

    // Most that one scalar occurrence takes: a tag of up to five bytes and
    // a value of up to ten.
    static const uint32 MAX_SCALAR_BYTES = 15;

    static Result WriteArrayInstance(ArrayWriter* w, const uint8* message, const Descriptor* descriptor);

    // The counterpart of SaveValue for the array. Both must choose the same wire types, skip the
    // same values and extend signs alike, or the two ways of saving would give different bytes.
    static Result WriteArrayValue(ArrayWriter* w, const uint8* p, const FieldDescriptor* field)
    {
        uint32 number = field->m_Number;
        uint32 type = field->m_Type;
        if (type == TYPE_STRING || type == TYPE_BYTES)
        {
            const uint8* data;
            uint32 length;
            if (type == TYPE_STRING)
            {
                const char* text;
                memcpy(&text, p, sizeof(text));
                if (!text)
                    return RESULT_OK;
                data = (const uint8*)text;
                size_t n = strlen(text);
                if (n > 0xffffffffu)
                    return RESULT_IO_ERROR;
                length = (uint32)n;
            }
            else
            {
                const RawRepeatedField* bytes = (const RawRepeatedField*)p;
                data = bytes->m_Data;
                length = bytes->m_ArrayCount;
            }
            // Ten covers a tag and a length of up to five bytes each, so one check serves all
            // three writes below.
            if (!w->Ensure((uint64)length + 10))
                return RESULT_IO_ERROR;
            w->PutTag(number, WIRETYPE_LENGTH_DELIMITED);
            w->PutVarInt(length);
            w->Put(data, length);
            return RESULT_OK;
        }
        if (type == TYPE_MESSAGE)
        {
            // Up to five bytes of tag and the one byte kept for the length; the contents ask for
            // their own room as they are written.
            if (!w->Ensure(6))
                return RESULT_IO_ERROR;
            w->PutTag(number, WIRETYPE_LENGTH_DELIMITED);
            const uint64 start = ++w->m_Size; // one byte kept for the length
            Result r = WriteArrayInstance(w, p, field->m_MessageDescriptor);
            if (r != RESULT_OK)
                return r;
            const uint64 length = w->m_Size - start;
            // A length up to 127 fits the byte already kept, giving 0. For 200 bytes it is 1: the
            // contents move up by one and C8 01 goes in front of them.
            const uint32 extra = VarIntSize(length) - 1;
            if (extra)
            {
                if (!w->Ensure(extra))
                    return RESULT_IO_ERROR;
                // Source and target overlap, so memcpy would not do. The address is worked out
                // from m_Base after Ensure, which may have moved the storage.
                memmove(w->m_Base + start + extra, w->m_Base + start, (size_t)length);
            }
            // Noted before m_Size is turned back to the kept byte. PutVarInt then writes extra + 1
            // bytes, ending exactly where the contents begin, and m_Size returns to the true end.
            const uint64 end = w->m_Size + extra;
            w->m_Size = start - 1;
            w->PutVarInt(length);
            w->m_Size = end;
            return RESULT_OK;
        }
        if (!w->Ensure(MAX_SCALAR_BYTES))
            return RESULT_IO_ERROR;
        switch (type)
        {
        case TYPE_DOUBLE:
        {
            uint64 bits;
            memcpy(&bits, p, 8);
            w->PutTag(number, WIRETYPE_FIXED64);
            // Written straight into the array, without a Put call; the room was secured before the
            // switch, so m_Size only has to be moved on.
            wyByteOrder::WriteU64LE(w->m_Base + w->m_Size, bits);
            w->m_Size += 8;
            break;
        }
        case TYPE_FLOAT:
        {
            uint32 bits;
            memcpy(&bits, p, 4);
            w->PutTag(number, WIRETYPE_FIXED32);
            wyByteOrder::WriteU32LE(w->m_Base + w->m_Size, bits);
            w->m_Size += 4;
            break;
        }
        case TYPE_INT64:
        case TYPE_UINT64:
        {
            uint64 v;
            memcpy(&v, p, 8);
            w->PutTag(number, WIRETYPE_VARINT);
            w->PutVarInt(v);
            break;
        }
        case TYPE_INT32:
        {
            int32 v;
            memcpy(&v, p, 4);
            w->PutTag(number, WIRETYPE_VARINT);
            w->PutVarInt(v < 0 ? (uint64)(int64)v : (uint64)(uint32)v);
            break;
        }
        case TYPE_UINT32:
        case TYPE_ENUM:
        {
            uint32 v;
            memcpy(&v, p, 4);
            w->PutTag(number, WIRETYPE_VARINT);
            w->PutVarInt(v);
            break;
        }
        case TYPE_BOOL:
            w->PutTag(number, WIRETYPE_VARINT);
            w->Put(p, 1);
            break;
        default:
            // fixed32, fixed64, sfixed32, sfixed64, sint32, sint64, group
            WY_ASSERT(!"unsupported WBX field type");
        }
        return RESULT_OK;
    }

    // The same walk as SaveInstance, without a list of sizes. A change to field order or to the
    // handling of repeated fields has to be made in both.
    static Result WriteArrayInstance(ArrayWriter* w, const uint8* message, const Descriptor* descriptor)
    {
        WY_ASSERT(descriptor->m_FieldCount <= WBX_MAX_FIELDS);
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            const uint8* member = message + field->m_Offset;
            Result r = RESULT_OK;
            if (field->m_Label == LABEL_REPEATED)
            {
                const RawRepeatedField* repeated = (const RawRepeatedField*)member;
                uint32 element_size = ElementSize(field);
                for (uint32 e = 0; e < repeated->m_ArrayCount && r == RESULT_OK; ++e)
                    r = WriteArrayValue(w, repeated->m_Data + (size_t)e * element_size, field);
            }
            else
            {
                r = WriteArrayValue(w, member, field);
            }
            if (r != RESULT_OK)
                return r;
        }
        return RESULT_OK;
    }

    Result SaveMessageToArray(const void* message, const Descriptor* descriptor, wyArray<uint8>& out)
    {
        WY_ASSERT(message != 0);
        WY_ASSERT(descriptor != 0);
        // Old contents are dropped but the capacity found here is used, so passing the same array
        // again can save allocations. The message must not keep its data in out, which is
        // overwritten during the walk.
        out.SetSize(0);
        ArrayWriter w;
        w.m_Out = &out;
        w.m_Base = out.Begin();
        w.m_Size = 0;
        w.m_Capacity = out.Capacity();
        Result r = WriteArrayInstance(&w, (const uint8*)message, descriptor);
        // Gives the array its final size, as the writer never tells it about the last bytes. After
        // a failure it is left empty, not holding part of an encoding.
        out.SetSize(r == RESULT_OK ? (uint32)w.m_Size : 0);
        return r;
    }
}
