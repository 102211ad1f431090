// Encoding of WBX structures into the protocol-buffer wire format.
//
// There is no presence tracking: every non-repeated field is written, zeros
// and defaults included; only null strings are left out. A nested message
// needs its length before its bytes: one sizing pass first records the size
// of every sub-message in the order they are written, then the writing pass
// takes them in turn. Each sub-message is sized once, so the cost stays in
// proportion to the encoding however deep the nesting.

#include <stdio.h>
#include <string.h>

#include "wbx/wbx_codec.h"
#include "wbx/wbx_private.h"

namespace wyWBX
{
    typedef RepeatedField<uint8> RawRepeatedField;

    bool OutputStream::WriteVarInt64(uint64 value)
    {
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

    bool OutputStream::WriteVarInt32SignExtended(int32 value)
    {
        if (value < 0)
            return WriteVarInt64((uint64)(int64)value);
        return WriteVarInt32((uint32)value);
    }

    bool OutputStream::WriteTag(uint32 number, WireType wire_type)
    {
        return WriteVarInt32((number << 3) | (uint32)wire_type);
    }

    bool OutputStream::WriteFixed32(uint32 value)
    {
        uint8 bytes[4] = {(uint8)value, (uint8)(value >> 8), (uint8)(value >> 16), (uint8)(value >> 24)};
        return Write(bytes, 4);
    }

    bool OutputStream::WriteFixed64(uint64 value)
    {
        uint8 bytes[8];
        for (uint32 i = 0; i < 8; ++i)
            bytes[i] = (uint8)(value >> (8 * i));
        return Write(bytes, 8);
    }

    bool OutputStream::WriteFloat(float value)
    {
        uint32 bits;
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
        explicit CountSink(uint32* total) : m_Total(total) {}
        bool Write(const void*, uint32 size)
        {
            if (size > 0xffffffffu - *m_Total)
                return false;
            *m_Total += size;
            return true;
        }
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

    // Writes into memory sized by the sizing pass.
    struct MemorySink
    {
        explicit MemorySink(uint8* at) : m_At(at) {}
        bool Write(const void* data, uint32 size)
        {
            if (size)
                memcpy(m_At, data, size);
            m_At += size;
            return true;
        }
        bool WriteVarInt64(uint64 value)
        {
            while (value >= 0x80)
            {
                *m_At++ = (uint8)(value | 0x80);
                value >>= 7;
            }
            *m_At++ = (uint8)value;
            return true;
        }
        bool WriteVarInt32(uint32 value) { return WriteVarInt64(value); }
        bool WriteFixed32(uint32 value)
        {
            for (uint32 i = 0; i < 4; ++i)
                *m_At++ = (uint8)(value >> (8 * i));
            return true;
        }
        bool WriteFixed64(uint64 value)
        {
            for (uint32 i = 0; i < 8; ++i)
                *m_At++ = (uint8)(value >> (8 * i));
            return true;
        }
        bool WriteString(const char* text, uint32 length) { return WriteVarInt32(length) && Write(text, length); }
        uint8* m_At;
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
        explicit SubSizes(wyArray<uint32>* sizes) : m_Sizes(sizes), m_Next(0) {}
        wyArray<uint32>* m_Sizes;
        uint32 m_Next;
    };

    template <typename Sink>
    static Result SaveInstance(const uint8* message, const Descriptor* descriptor, Sink* out, SubSizes* sizes);

    // Writing passes: the size was recorded by the sizing pass.
    template <typename Sink>
    static Result SaveSubMessage(const uint8* p, const FieldDescriptor* field, Sink* out, SubSizes* sizes)
    {
        wyArray<uint32>& all = *sizes->m_Sizes;
        WY_ASSERT(sizes->m_Next < all.Size());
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
            const uint64 capacity = (uint64)all.Capacity() * 2 + 16;
            if (capacity > 0xffffffffu / sizeof(uint32))
                return RESULT_IO_ERROR;
            all.SetCapacity((uint32)capacity);
        }
        const uint32 slot = all.Size();
        all.Push(0);
        uint32 size = 0;
        CountSink counter(&size);
        Result r = SaveInstance(p, field->m_MessageDescriptor, &counter, sizes);
        if (r != RESULT_OK)
            return r;
        all[slot] = size;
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
            uint8 v = *p;
            ok = WriteTag(out, number, WIRETYPE_VARINT) && out->Write(&v, 1);
            break;
        }
        case TYPE_STRING:
        {
            const char* text;
            memcpy(&text, p, sizeof(text));
            if (!text)
                return RESULT_OK;
            ok = WriteTag(out, number, WIRETYPE_LENGTH_DELIMITED) && out->WriteString(text, (uint32)strlen(text));
            break;
        }
        case TYPE_BYTES:
        {
            const RawRepeatedField* bytes = (const RawRepeatedField*)p;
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
        Result r = SaveMessageSubSizes(message, descriptor, sizes, &total);
        if (r != RESULT_OK)
            return r;
        OutputStream stream(callback, context);
        StreamSink out(&stream);
        SubSizes sub(&sizes);
        r = SaveInstance((const uint8*)message, descriptor, &out, &sub);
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
        FILE* file = fopen(path, "wb");
        if (!file)
            return RESULT_IO_ERROR;
        Result r = SaveMessage(message, descriptor, file, FileCallback);
        if (fclose(file) != 0 && r == RESULT_OK)
            r = RESULT_IO_ERROR;
        return r;
    }

    Result SaveMessageSize(const void* message, const Descriptor* descriptor, uint32* size)
    {
        WY_ASSERT(size != 0);
        wyArray<uint32> sizes;
        return SaveMessageSubSizes(message, descriptor, sizes, size);
    }

    Result SaveMessageToArray(const void* message, const Descriptor* descriptor, wyArray<uint8>& out)
    {
        WY_ASSERT(message != 0);
        WY_ASSERT(descriptor != 0);
        out.SetSize(0);
        // The sizing pass gives the whole size: the bytes are then written
        // straight into the array.
        wyArray<uint32> sizes;
        uint32 total = 0;
        Result r = SaveMessageSubSizes(message, descriptor, sizes, &total);
        if (r != RESULT_OK)
            return r;
        if (out.Capacity() < total)
            out.SetCapacity(total);
        MemorySink sink(out.Begin());
        SubSizes sub(&sizes);
        r = SaveInstance((const uint8*)message, descriptor, &sink, &sub);
        WY_ASSERT(r == RESULT_OK && sub.m_Next == sizes.Size());
        WY_ASSERT(sink.m_At == out.Begin() + total);
        out.SetSize(total);
        return RESULT_OK;
    }
}
