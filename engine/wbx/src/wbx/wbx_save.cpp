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

    // Adds up sizes; refuses a total that a length prefix cannot hold.
    static bool CountCallback(void* context, const void*, uint32 size)
    {
        uint32* total = (uint32*)context;
        if (size > 0xffffffffu - *total)
            return false;
        *total += size;
        return true;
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

    // The sizes of the sub-messages in the order they are written: filled
    // by the sizing pass (out is then a counter), read by the writing pass.
    struct SubSizes
    {
        SubSizes(wyArray<uint32>* sizes, bool sizing) : m_Sizes(sizes), m_Next(0), m_Sizing(sizing) {}
        wyArray<uint32>* m_Sizes;
        uint32 m_Next;
        bool m_Sizing;
    };

    static Result SaveInstance(const uint8* message, const Descriptor* descriptor, OutputStream* out, SubSizes* sizes);

    static Result SaveSubMessage(const uint8* p, const FieldDescriptor* field, OutputStream* out, SubSizes* sizes)
    {
        wyArray<uint32>& all = *sizes->m_Sizes;
        if (!sizes->m_Sizing)
        {
            WY_ASSERT(sizes->m_Next < all.Size());
            const uint32 size = all[sizes->m_Next++];
            if (!out->WriteTag(field->m_Number, WIRETYPE_LENGTH_DELIMITED) || !out->WriteVarInt32(size))
                return RESULT_IO_ERROR;
            return SaveInstance(p, field->m_MessageDescriptor, out, sizes);
        }
        // Its slot is taken before its own sub-messages take theirs.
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
        OutputStream counter(CountCallback, &size);
        Result r = SaveInstance(p, field->m_MessageDescriptor, &counter, sizes);
        if (r != RESULT_OK)
            return r;
        all[slot] = size;
        // out counts too: the bytes themselves are not needed.
        if (!out->WriteTag(field->m_Number, WIRETYPE_LENGTH_DELIMITED) || !out->WriteVarInt32(size) ||
            !out->Write(0, size))
            return RESULT_IO_ERROR;
        return RESULT_OK;
    }

    // One occurrence of field, its value at p.
    static Result SaveValue(const uint8* p, const FieldDescriptor* field, OutputStream* out, SubSizes* sizes)
    {
        uint32 number = field->m_Number;
        bool ok = false;
        switch (field->m_Type)
        {
        case TYPE_DOUBLE:
        {
            double v;
            memcpy(&v, p, 8);
            ok = out->WriteTag(number, WIRETYPE_FIXED64) && out->WriteDouble(v);
            break;
        }
        case TYPE_FLOAT:
        {
            float v;
            memcpy(&v, p, 4);
            ok = out->WriteTag(number, WIRETYPE_FIXED32) && out->WriteFloat(v);
            break;
        }
        case TYPE_INT64:
        case TYPE_UINT64:
        {
            uint64 v;
            memcpy(&v, p, 8);
            ok = out->WriteTag(number, WIRETYPE_VARINT) && out->WriteVarInt64(v);
            break;
        }
        case TYPE_INT32:
        {
            int32 v;
            memcpy(&v, p, 4);
            ok = out->WriteTag(number, WIRETYPE_VARINT) && out->WriteVarInt32SignExtended(v);
            break;
        }
        case TYPE_UINT32:
        case TYPE_ENUM:
        {
            uint32 v;
            memcpy(&v, p, 4);
            ok = out->WriteTag(number, WIRETYPE_VARINT) && out->WriteVarInt32(v);
            break;
        }
        case TYPE_BOOL:
        {
            uint8 v = *p;
            ok = out->WriteTag(number, WIRETYPE_VARINT) && out->Write(&v, 1);
            break;
        }
        case TYPE_STRING:
        {
            const char* text;
            memcpy(&text, p, sizeof(text));
            if (!text)
                return RESULT_OK;
            ok = out->WriteTag(number, WIRETYPE_LENGTH_DELIMITED) && out->WriteString(text);
            break;
        }
        case TYPE_BYTES:
        {
            const RawRepeatedField* bytes = (const RawRepeatedField*)p;
            ok = out->WriteTag(number, WIRETYPE_LENGTH_DELIMITED) && out->WriteVarInt32(bytes->m_ArrayCount) &&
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

    static Result SaveInstance(const uint8* message, const Descriptor* descriptor, OutputStream* out, SubSizes* sizes)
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
        OutputStream counter(CountCallback, total);
        SubSizes sub(&sizes, true);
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
        OutputStream out(callback, context);
        SubSizes sub(&sizes, false);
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

    static bool ArrayCallback(void* context, const void* data, uint32 size)
    {
        wyArray<uint8>* array = (wyArray<uint8>*)context;
        if (array->Remaining() < size)
        {
            uint64 capacity = (uint64)array->Capacity() + size + 1024;
            if (capacity > 0xffffffffu)
                return false;
            array->SetCapacity((uint32)capacity);
        }
        array->PushArray((const uint8*)data, size);
        return true;
    }

    Result SaveMessageToArray(const void* message, const Descriptor* descriptor, wyArray<uint8>& out)
    {
        out.SetSize(0);
        return SaveMessage(message, descriptor, &out, ArrayCallback);
    }
}
