// Decoding of WBX messages.
//
// Two walks over the input. The scan checks the wire format, counts the
// elements of every repeated field of every message instance and lays the
// block out as a list of spans (an aligned take followed by unaligned string
// bytes), which gives the exact block size without a second layout walk. The
// fill then walks the input again into a block of that size, taking space in
// the same order, so both agree on every offset.
//
// Failures keep the order a layout walk would meet them in: damage that makes
// the input unreadable ends the load at once, whereas a field the layout would
// refuse (a wrong wire type, an unsupported type, a second bytes value) or a
// missing required field is remembered and reported only once the whole input
// has proved readable, and only when the block limit was not passed before it.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wbx/wbx_codec.h"
#include "wbx/wbx_wire.h"
#include "wylib/log.h"
#include "wylib/memory.h"
#include "wylib/profile.h"

namespace wyWBX
{
    // Repeated and bytes members are written through this view whatever
    // their element type; every RepeatedField<T> has this layout.
    typedef RepeatedField<uint8> RawRepeatedField;
    static_assert(sizeof(RawRepeatedField) == 2 * sizeof(void*), "RepeatedField is a pointer and a count");
    static_assert(sizeof(RepeatedField<const char*>) == sizeof(RawRepeatedField), "one layout for every element type");

    static const uint32 BLOCK_ALIGNMENT = 16;
    static const uint32 NO_FIELD = 0xffffffffu;

    static inline uint64 AlignUp(uint64 offset)
    {
        return (offset + BLOCK_ALIGNMENT - 1) & ~(uint64)(BLOCK_ALIGNMENT - 1);
    }

    // A growable array that starts in inline storage: a typical message
    // needs no heap besides its block.
    template <typename T, uint32 N>
    struct ScratchArray
    {
        ScratchArray() : m_Data(m_Inline), m_Size(0), m_Capacity(N) {}
        ~ScratchArray()
        {
            if (m_Data != m_Inline)
                free(m_Data);
        }

        uint32 Push(const T& value)
        {
            if (m_Size == m_Capacity)
                Grow();
            m_Data[m_Size] = value;
            return m_Size++;
        }

        void Grow()
        {
            uint32 capacity = m_Capacity * 2;
            T* data = (T*)malloc(sizeof(T) * capacity);
            WY_ASSERT(data != 0 && "WBX scratch allocation");
            memcpy(data, m_Data, sizeof(T) * m_Size);
            if (m_Data != m_Inline)
                free(m_Data);
            m_Data = data;
            m_Capacity = capacity;
        }

        T m_Inline[N];
        T* m_Data;
        uint32 m_Size;
        uint32 m_Capacity;

    private:
        ScratchArray(const ScratchArray&);
        ScratchArray& operator=(const ScratchArray&);
    };

    // Index of the field with number in the table, or NO_FIELD. Encoders
    // write fields in table order, so *hint is the field expected next: the
    // one after the last found, or that one again when it is repeated. The
    // field after the expected one (a repeated run that ended) is tried
    // before the search.
    static inline uint32 FindField(const FieldDescriptor* fields, uint32 count, uint32 number, uint32* hint)
    {
        uint32 i = *hint;
        if (!(i < count && fields[i].m_Number == number))
        {
            ++i;
            if (!(i < count && fields[i].m_Number == number))
            {
                for (i = 0; i < count && fields[i].m_Number != number; ++i)
                {
                }
                if (i == count)
                    return NO_FIELD;
            }
        }
        *hint = fields[i].m_Label == LABEL_REPEATED ? i : i + 1;
        return i;
    }

    // Wire type of each value type; types the decoder refuses have none
    // that any tag can carry.
    static const uint8 NO_WIRE_TYPE = 0xff;
    static const uint8 WIRE_TYPE_OF[32] = {
        NO_WIRE_TYPE,
        WIRETYPE_FIXED64,          // double
        WIRETYPE_FIXED32,          // float
        WIRETYPE_VARINT,           // int64
        WIRETYPE_VARINT,           // uint64
        WIRETYPE_VARINT,           // int32
        NO_WIRE_TYPE,              // fixed64
        NO_WIRE_TYPE,              // fixed32
        WIRETYPE_VARINT,           // bool
        WIRETYPE_LENGTH_DELIMITED, // string
        NO_WIRE_TYPE,              // group
        WIRETYPE_LENGTH_DELIMITED, // message
        WIRETYPE_LENGTH_DELIMITED, // bytes
        WIRETYPE_VARINT,           // uint32
        WIRETYPE_VARINT,           // enum
        NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, // sfixed32, sfixed64, sint32, sint64
        NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE,
        NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE, NO_WIRE_TYPE,
    };

    static inline uint32 WireTypeOf(uint32 type)
    {
        return type < 32 ? WIRE_TYPE_OF[type] : NO_WIRE_TYPE;
    }

    // Size of one element of a repeated field. Types the decoder refuses
    // still get a size so that the (never filled) array can be laid out.
    static uint32 ElementSize(const FieldDescriptor* field)
    {
        switch (field->m_Type)
        {
        case TYPE_STRING: return sizeof(const char*);
        case TYPE_BYTES: return sizeof(RawRepeatedField);
        case TYPE_GROUP: return 0;
        case TYPE_MESSAGE:
            WY_ASSERT(field->m_MessageDescriptor != 0);
            return field->m_MessageDescriptor->m_Size;
        default: return ScalarTypeSize(field->m_Type);
        }
    }

    static inline bool IsSeen(const uint64* seen, uint32 index)
    {
        return (seen[index >> 6] >> (index & 63)) & 1;
    }

    static inline void MarkSeen(uint64* seen, uint32 index)
    {
        seen[index >> 6] |= (uint64)1 << (index & 63);
    }

    // --- scan: checks, counts and layout ---------------------------------

    // Space taken from the block in layout order: m_Aligned bytes at the
    // next 16-aligned offset (none when m_HasAligned is false), then m_Tail
    // bytes of strings with no alignment. Sizes saturate just above the
    // block limit, so that sums cannot wrap.
    struct Span
    {
        uint64 m_Aligned;
        uint64 m_Tail;
        bool m_HasAligned;
    };

    static const uint64 SIZE_CAP = (uint64)WBX_MAX_BLOCK_SIZE + 1;

    static inline uint64 AddCapped(uint64 a, uint64 b)
    {
        uint64 sum = a + b;
        return sum > SIZE_CAP ? SIZE_CAP : sum;
    }

    struct ScanContext
    {
        ScratchArray<Span, 64> m_Spans;
        // Element counts of the repeated fields of every instance that has
        // some, in table order, instances in the order the fill enters them.
        ScratchArray<uint32, 256> m_Counts;
        // The first failure of the layout, and what a missing required
        // field's warning names. Spans stop being recorded there: only the
        // space taken before it decides whether the block limit came first.
        Result m_Deferred;
        const Descriptor* m_MissingIn;
        const FieldDescriptor* m_Missing;
    };

    static inline bool Recording(const ScanContext* ctx)
    {
        return ctx->m_Deferred == RESULT_OK;
    }

    static void Defer(ScanContext* ctx, Result result)
    {
        if (ctx->m_Deferred == RESULT_OK)
            ctx->m_Deferred = result;
    }

    static inline void TakeUnaligned(ScanContext* ctx, uint64 size)
    {
        if (Recording(ctx))
        {
            Span& last = ctx->m_Spans.m_Data[ctx->m_Spans.m_Size - 1];
            last.m_Tail = AddCapped(last.m_Tail, size);
        }
    }

    // Index of the new span, or NO_FIELD when spans are no longer recorded.
    static inline uint32 TakeAligned(ScanContext* ctx, uint64 size)
    {
        if (!Recording(ctx))
            return NO_FIELD;
        Span span = {size > SIZE_CAP ? SIZE_CAP : size, 0, true};
        return ctx->m_Spans.Push(span);
    }

    static void ScanMessageDefaults(ScanContext* ctx, const Descriptor* descriptor);

    // Space that the default of an absent optional field takes.
    static void ScanDefault(ScanContext* ctx, const FieldDescriptor* field)
    {
        if (field->m_Type == TYPE_MESSAGE)
        {
            WY_ASSERT(field->m_MessageDescriptor != 0);
            ScanMessageDefaults(ctx, field->m_MessageDescriptor);
        }
        else if (field->m_Type == TYPE_STRING && field->m_DefaultValue)
        {
            TakeUnaligned(ctx, strlen((const char*)field->m_DefaultValue) + 1);
        }
    }

    static void ScanMessageDefaults(ScanContext* ctx, const Descriptor* descriptor)
    {
        WY_ASSERT(descriptor->m_FieldCount <= WBX_MAX_FIELDS);
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            if (descriptor->m_Fields[i].m_Label == LABEL_OPTIONAL)
                ScanDefault(ctx, &descriptor->m_Fields[i]);
        }
    }

    static Result ScanInstance(ScanContext* ctx, const Descriptor* descriptor, InputBuffer* in, uint32 depth)
    {
        const uint32 field_count = descriptor->m_FieldCount;
        const FieldDescriptor* fields = descriptor->m_Fields;
        WY_ASSERT(field_count <= WBX_MAX_FIELDS);
        if (depth > WBX_MAX_NESTING)
            return RESULT_WIRE_FORMAT_ERROR;

        // The instance's arrays come first: one span for all of them, sized
        // once the instance is counted. Only the first array's start needs
        // the block's alignment; the others align relative to it.
        uint32 repeated = 0;
        for (uint32 i = 0; i < field_count; ++i)
            repeated += fields[i].m_Label == LABEL_REPEATED;
        uint32 arrays_span = NO_FIELD;
        uint32 first_count = ctx->m_Counts.m_Size;
        if (repeated)
        {
            arrays_span = TakeAligned(ctx, 0);
            for (uint32 i = 0; i < repeated; ++i)
                ctx->m_Counts.Push(0);
        }

        uint32 counts[WBX_MAX_FIELDS];
        if (repeated)
            memset(counts, 0, sizeof(uint32) * field_count);
        uint64 seen[(WBX_MAX_FIELDS + 63) / 64] = {0, 0};
        uint32 hint = 0;

        while (!in->AtEnd())
        {
            uint32 tag;
            if (!in->ReadVarInt32(&tag) || (tag >> 3) == 0)
                return RESULT_WIRE_FORMAT_ERROR;
            uint32 wire_type = tag & 7;
            uint32 index = FindField(fields, field_count, tag >> 3, &hint);
            if (index == NO_FIELD)
            {
                if (!in->SkipField(wire_type))
                    return RESULT_WIRE_FORMAT_ERROR;
                continue;
            }
            const FieldDescriptor* field = &fields[index];
            uint32 type = field->m_Type;
            bool is_repeated = field->m_Label == LABEL_REPEATED;
            bool seen_before = IsSeen(seen, index);
            MarkSeen(seen, index);
            if (is_repeated)
                ++counts[index]; // at most one per input byte: cannot wrap

            if (WireTypeOf(type) != wire_type)
            {
                // A message must be readable to be counted; any other field
                // is refused by the layout, but the rest must still read.
                if (type == TYPE_MESSAGE)
                    return RESULT_WIRE_FORMAT_ERROR;
                Defer(ctx, RESULT_WIRE_FORMAT_ERROR);
                if (!in->SkipField(wire_type))
                    return RESULT_WIRE_FORMAT_ERROR;
                continue;
            }
            switch (wire_type)
            {
            case WIRETYPE_VARINT:
                if (!in->SkipVarInt())
                    return RESULT_WIRE_FORMAT_ERROR;
                break;
            case WIRETYPE_FIXED64:
                if (!in->Skip(8))
                    return RESULT_WIRE_FORMAT_ERROR;
                break;
            case WIRETYPE_FIXED32:
                if (!in->Skip(4))
                    return RESULT_WIRE_FORMAT_ERROR;
                break;
            default: // length-delimited: string, bytes or message
            {
                const uint8* data;
                uint32 length;
                if (!in->ReadLengthDelimited(&data, &length))
                    return RESULT_WIRE_FORMAT_ERROR;
                if (type == TYPE_MESSAGE)
                {
                    WY_ASSERT(field->m_MessageDescriptor != 0);
                    InputBuffer sub(in->m_Start, 0);
                    sub.m_Current = data;
                    sub.m_End = data + length;
                    Result r = ScanInstance(ctx, field->m_MessageDescriptor, &sub, depth + 1);
                    if (r != RESULT_OK)
                        return r;
                }
                else if (type == TYPE_STRING)
                {
                    TakeUnaligned(ctx, (uint64)length + 1);
                }
                else if (is_repeated || seen_before)
                {
                    Defer(ctx, RESULT_WIRE_FORMAT_ERROR); // one bytes value per instance
                }
                else
                {
                    TakeAligned(ctx, length);
                }
                break;
            }
            }
        }

        if (repeated)
        {
            uint64 arrays = 0;
            uint32 k = first_count;
            for (uint32 i = 0; i < field_count; ++i)
            {
                if (fields[i].m_Label != LABEL_REPEATED)
                    continue;
                ctx->m_Counts.m_Data[k++] = counts[i];
                arrays = AddCapped(AlignUp(arrays), (uint64)counts[i] * ElementSize(&fields[i]));
            }
            if (arrays_span != NO_FIELD)
                ctx->m_Spans.m_Data[arrays_span].m_Aligned = arrays;
        }

        // Absent fields in table order, as the fill will give them defaults.
        for (uint32 i = 0; i < field_count && Recording(ctx); ++i)
        {
            if (IsSeen(seen, i))
                continue;
            const FieldDescriptor* field = &fields[i];
            if (field->m_Label == LABEL_OPTIONAL)
            {
                ScanDefault(ctx, field);
            }
            else if (field->m_Label == LABEL_REQUIRED)
            {
                Defer(ctx, RESULT_MISSING_REQUIRED);
                ctx->m_MissingIn = descriptor;
                ctx->m_Missing = field;
            }
        }
        return RESULT_OK;
    }

    // Block size of the recorded spans; false when it passes the limit.
    static bool BlockSize(const ScanContext* ctx, uint64* size)
    {
        uint64 current = 0;
        for (uint32 i = 0; i < ctx->m_Spans.m_Size; ++i)
        {
            const Span& span = ctx->m_Spans.m_Data[i];
            if (span.m_HasAligned)
                current = AlignUp(current) + span.m_Aligned;
            current += span.m_Tail;
            if (current > WBX_MAX_BLOCK_SIZE)
                return false;
        }
        *size = current;
        return true;
    }

    // --- fill --------------------------------------------------------------

    struct FillContext
    {
        uint8* m_Base;
        uint64 m_Current;       // offset of the next free byte of the block
        const uint32* m_Counts; // from the scan
        uint32 m_NextCount;
        bool m_OffsetStrings;
    };

    static inline uint64 Take(FillContext* ctx, uint64 size, bool aligned)
    {
        uint64 start = aligned ? AlignUp(ctx->m_Current) : ctx->m_Current;
        ctx->m_Current = start + size;
        return start;
    }

    // What a pointer member holds for block offset: the address, or the
    // offset itself under OPTION_OFFSET_STRINGS.
    static inline uintptr PointerValue(const FillContext* ctx, uint64 offset)
    {
        return ctx->m_OffsetStrings ? (uintptr)offset : (uintptr)(ctx->m_Base + offset);
    }

    static inline void StorePointer(FillContext* ctx, uint8* at, uint64 offset)
    {
        uintptr value = PointerValue(ctx, offset);
        memcpy(at, &value, sizeof(value));
    }

    // Copies length bytes and a NUL into the block and stores where at at.
    static inline void FillString(FillContext* ctx, uint8* at, const void* text, uint32 length)
    {
        uint64 copy = Take(ctx, (uint64)length + 1, false);
        uint8* p = ctx->m_Base + copy;
        memcpy(p, text, length);
        p[length] = 0;
        StorePointer(ctx, at, copy);
    }

    // Slot of the next element of the repeated member at member; the scan
    // sized its array.
    static inline uint8* AppendElement(FillContext* ctx, uint8* member, uint32 element_size)
    {
        RawRepeatedField* field = (RawRepeatedField*)member;
        uint8* data = ctx->m_OffsetStrings ? ctx->m_Base + (uintptr)field->m_Data : field->m_Data;
        return data + (uint64)field->m_ArrayCount++ * element_size;
    }

    static void FillMessageDefaults(FillContext* ctx, const Descriptor* descriptor, uint8* at);

    static void FillDefault(FillContext* ctx, const FieldDescriptor* field, uint8* at)
    {
        switch (field->m_Type)
        {
        case TYPE_MESSAGE:
            FillMessageDefaults(ctx, field->m_MessageDescriptor, at);
            break;
        case TYPE_STRING:
            if (field->m_DefaultValue)
            {
                const char* text = (const char*)field->m_DefaultValue;
                FillString(ctx, at, text, (uint32)strlen(text));
            }
            break;
        case TYPE_BYTES:
            if (field->m_DefaultValue)
                wyLogWarning("Default values for 'bytes' is not supported");
            break;
        case TYPE_GROUP:
            break;
        default:
            if (field->m_DefaultValue)
                memcpy(at, field->m_DefaultValue, ScalarTypeSize(field->m_Type));
            break;
        }
    }

    // Defaults of a nested message that did not occur in the input.
    static void FillMessageDefaults(FillContext* ctx, const Descriptor* descriptor, uint8* at)
    {
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            if (field->m_Label == LABEL_OPTIONAL)
                FillDefault(ctx, field, at + field->m_Offset);
            else if (field->m_Label == LABEL_REQUIRED)
                wyLogWarning("Invalid message type. Required field (%s) in an optional message.", field->m_Name);
        }
    }

    // The scan accepted this input, so reads cannot fail here; the checks
    // stay as assertions.
    static void FillInstance(FillContext* ctx, const Descriptor* descriptor, uint8* at, InputBuffer* in)
    {
        const uint32 field_count = descriptor->m_FieldCount;
        const FieldDescriptor* fields = descriptor->m_Fields;

        // One array per repeated field, in table order, each 16-aligned.
        for (uint32 i = 0; i < field_count; ++i)
        {
            const FieldDescriptor* field = &fields[i];
            if (field->m_Label != LABEL_REPEATED)
                continue;
            uint32 count = ctx->m_Counts[ctx->m_NextCount++];
            uint64 array = Take(ctx, (uint64)count * ElementSize(field), true);
            RawRepeatedField* member = (RawRepeatedField*)(at + field->m_Offset);
            member->m_Data = (uint8*)PointerValue(ctx, array);
            member->m_ArrayCount = 0;
        }

        uint64 seen[(WBX_MAX_FIELDS + 63) / 64] = {0, 0};
        uint32 hint = 0;
        while (!in->AtEnd())
        {
            uint32 tag = 0;
            bool ok = in->ReadVarInt32(&tag);
            WY_ASSERT(ok);
            uint32 index = FindField(fields, field_count, tag >> 3, &hint);
            if (index == NO_FIELD)
            {
                ok = in->SkipField(tag & 7);
                WY_ASSERT(ok);
                continue;
            }
            MarkSeen(seen, index);
            const FieldDescriptor* field = &fields[index];
            bool repeated = field->m_Label == LABEL_REPEATED;
            uint8* member = at + field->m_Offset;
            uint32 type = field->m_Type;
            switch (type)
            {
            case TYPE_STRING:
            case TYPE_BYTES:
            {
                const uint8* data = 0;
                uint32 length = 0;
                ok = in->ReadLengthDelimited(&data, &length);
                WY_ASSERT(ok);
                if (type == TYPE_STRING)
                {
                    FillString(ctx, repeated ? AppendElement(ctx, member, sizeof(const char*)) : member, data, length);
                }
                else
                {
                    uint64 copy = Take(ctx, length, true);
                    memcpy(ctx->m_Base + copy, data, length);
                    RawRepeatedField* bytes = (RawRepeatedField*)member;
                    bytes->m_Data = (uint8*)PointerValue(ctx, copy);
                    bytes->m_ArrayCount = length;
                }
                break;
            }
            case TYPE_MESSAGE:
            {
                InputBuffer sub(in->m_Start, 0);
                ok = in->ReadSubBuffer(&sub);
                WY_ASSERT(ok);
                const Descriptor* sub_descriptor = field->m_MessageDescriptor;
                uint8* target = repeated ? AppendElement(ctx, member, sub_descriptor->m_Size) : member;
                FillInstance(ctx, sub_descriptor, target, &sub);
                break;
            }
            case TYPE_DOUBLE:
            case TYPE_INT64:
            case TYPE_UINT64:
            {
                uint64 v = 0;
                ok = type == TYPE_DOUBLE ? in->ReadFixed64(&v) : in->ReadVarInt64(&v);
                WY_ASSERT(ok);
                memcpy(repeated ? AppendElement(ctx, member, 8) : member, &v, 8);
                break;
            }
            case TYPE_FLOAT:
            {
                uint32 v = 0;
                ok = in->ReadFixed32(&v);
                WY_ASSERT(ok);
                memcpy(repeated ? AppendElement(ctx, member, 4) : member, &v, 4);
                break;
            }
            case TYPE_BOOL:
            {
                uint32 v = 0;
                ok = in->ReadVarInt32(&v);
                WY_ASSERT(ok);
                bool b = v != 0;
                memcpy(repeated ? AppendElement(ctx, member, sizeof(bool)) : member, &b, sizeof(bool));
                break;
            }
            default: // int32, uint32, enum
            {
                uint32 v = 0;
                ok = in->ReadVarInt32(&v);
                WY_ASSERT(ok);
                memcpy(repeated ? AppendElement(ctx, member, 4) : member, &v, 4);
                break;
            }
            }
        }

        for (uint32 i = 0; i < field_count; ++i)
        {
            if (IsSeen(seen, i))
                continue;
            const FieldDescriptor* field = &fields[i];
            WY_ASSERT(field->m_Label != LABEL_REQUIRED);
            if (field->m_Label == LABEL_OPTIONAL)
                FillDefault(ctx, field, at + field->m_Offset);
        }
    }

    Result LoadMessage(const void* buffer, uint32 buffer_size, const Descriptor* descriptor, void** out_message)
    {
        return LoadMessage(buffer, buffer_size, descriptor, out_message, 0, 0);
    }

    Result LoadMessage(const void* buffer, uint32 buffer_size, const Descriptor* descriptor, void** out_message,
                       uint32 options, uint32* out_size)
    {
        WY_ASSERT(buffer != 0);
        WY_ASSERT(descriptor != 0);
        WY_ASSERT(out_message != 0);
        WY_PROFILE("WBX", "LoadMessage");

        if (out_size)
            *out_size = 0;
        if (descriptor->m_MajorVersion != 1)
            return RESULT_VERSION_MISMATCH;

        ScanContext scan;
        scan.m_Deferred = RESULT_OK;
        scan.m_MissingIn = 0;
        scan.m_Missing = 0;
        TakeAligned(&scan, descriptor->m_Size); // the top-level structure
        InputBuffer in(buffer, buffer_size);
        Result r = ScanInstance(&scan, descriptor, &in, 1);
        if (r != RESULT_OK)
            return r;

        uint64 size64 = 0;
        if (!BlockSize(&scan, &size64))
        {
            wyLogWarning("Message %s needs more than %u bytes", descriptor->m_Name, WBX_MAX_BLOCK_SIZE);
            return RESULT_WIRE_FORMAT_ERROR;
        }
        if (scan.m_Deferred == RESULT_MISSING_REQUIRED)
            wyLogWarning("Missing required field %s.%s", scan.m_MissingIn->m_Name, scan.m_Missing->m_Name);
        if (scan.m_Deferred != RESULT_OK)
            return scan.m_Deferred;

        uint32 size = (uint32)size64;
        void* block = 0;
        wyMemory::Result mr = wyMemory::AlignedMalloc(&block, BLOCK_ALIGNMENT, size);
        WY_ASSERT(mr == wyMemory::RESULT_OK && "WBX message block allocation");
        memset(block, 0, size);

        FillContext fill;
        fill.m_Base = (uint8*)block;
        fill.m_Current = 0;
        fill.m_Counts = scan.m_Counts.m_Data;
        fill.m_NextCount = 0;
        fill.m_OffsetStrings = (options & OPTION_OFFSET_STRINGS) != 0;
        Take(&fill, descriptor->m_Size, true);
        in.Rewind();
        FillInstance(&fill, descriptor, (uint8*)block, &in);
        WY_ASSERT(fill.m_Current == size);
        WY_ASSERT(fill.m_NextCount == scan.m_Counts.m_Size);
        *out_message = block;
        if (out_size)
            *out_size = size;
        return RESULT_OK;
    }

    Result LoadMessageFromFile(const char* path, const Descriptor* descriptor, void** out_message)
    {
        WY_ASSERT(path != 0);
        FILE* file = fopen(path, "rb");
        if (!file)
            return RESULT_IO_ERROR;
        long file_size = -1;
        if (fseek(file, 0, SEEK_END) == 0)
        {
            file_size = ftell(file);
            if (fseek(file, 0, SEEK_SET) != 0)
                file_size = -1;
        }
        if (file_size < 0 || (unsigned long)file_size > 0xffffffffUL)
        {
            fclose(file);
            return RESULT_IO_ERROR;
        }
        uint32 size = (uint32)file_size;
        void* buffer = 0;
        // One byte at least: an empty file is an empty message.
        wyMemory::Result mr = wyMemory::AlignedMalloc(&buffer, BLOCK_ALIGNMENT, size ? size : 1);
        WY_ASSERT(mr == wyMemory::RESULT_OK && "WBX file buffer allocation");
        size_t read = size ? fread(buffer, 1, size, file) : 0;
        fclose(file);
        if (read != size)
        {
            wyMemory::AlignedFree(buffer);
            return RESULT_IO_ERROR;
        }
        Result r = LoadMessage(buffer, size, descriptor, out_message, 0, 0);
        wyMemory::AlignedFree(buffer);
        return r;
    }

    void FreeMessage(void* message)
    {
        WY_ASSERT(message != 0);
        wyMemory::AlignedFree(message);
    }
}
