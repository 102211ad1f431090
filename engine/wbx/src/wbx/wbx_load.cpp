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
#include <wylib/log.h>
#include <wylib/memory.h>
#include <wylib/profile.h>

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

    // The fields an instance has met, one bit per field index, kept in two
    // words rather than an array so that they stay in registers.
    struct SeenFields
    {
        SeenFields() : m_Low(0), m_High(0) {}

        bool Has(uint32 index) const
        {
            return ((index & 64 ? m_High : m_Low) >> (index & 63)) & 1;
        }

        void Mark(uint32 index)
        {
            uint64 bit = (uint64)1 << (index & 63);
            if (index & 64)
                m_High |= bit;
            else
                m_Low |= bit;
        }

        uint64 m_Low;
        uint64 m_High;
    };

    // Calls visit(index) for every bit of a field mask, lowest index (table
    // order) first, until it returns false.
    template <typename Visit>
    static inline void ForEachField(uint64 word0, uint64 word1, Visit visit)
    {
        uint64 words[2] = {word0, word1};
        for (uint32 w = 0; w < 2; ++w)
        {
            uint64 bits = words[w];
            while (bits)
            {
                if (!visit(w * 64 + (uint32)__builtin_ctzll(bits)))
                    return;
                bits &= bits - 1;
            }
        }
    }
    static_assert(WBX_MAX_FIELDS <= 128, "field masks are two words");

    // --- field tables of one load ----------------------------------------

    // What an occurrence of a field with its expected tag reads.
    enum Kind
    {
        KIND_VARINT32,
        KIND_VARINT64,
        KIND_BOOL,
        KIND_FIXED32,
        KIND_FIXED64,
        KIND_STRING,
        KIND_BYTES,
        KIND_MESSAGE,
        KIND_UNSUPPORTED,
    };

    // A field as the walks use it. m_Tag is the tag its occurrences must
    // carry, so one comparison finds the field and checks its wire type; a
    // type the decoder refuses gets its number with wire type 7, which no
    // readable occurrence has.
    struct FastField
    {
        uint32 m_Tag;
        uint32 m_Number;
        uint32 m_Offset;
        uint32 m_ElementSize;
        uint32 m_Sub; // table of the sub-descriptor, NO_FIELD until first needed
        uint8 m_Kind;
        bool m_Repeated;
        const FieldDescriptor* m_Field;
    };

    struct FastDescriptor
    {
        const Descriptor* m_Descriptor;
        uint32 m_FirstField;
        uint32 m_FieldCount;
        uint32 m_RepeatedCount;
        uint64 m_Repeated[2];
        // Fields whose absence the scan must see: required ones, and
        // optional messages and strings whose defaults take space.
        uint64 m_ScanAbsent[2];
        // Optional fields whose absence the fill acts on.
        uint64 m_FillAbsent[2];
        // Only scalars of accepted types, none repeated or required: the
        // scan only has to read such an instance, it takes no space.
        bool m_Inert;
    };

    // Built per load as descriptors are met (the descriptors a caller hands
    // in need not be registered, nor live beyond the call).
    struct Tables
    {
        ScratchArray<FastDescriptor, 8> m_Descriptors;
        ScratchArray<FastField, 64> m_Fields;
    };

    static uint8 KindOf(uint32 type)
    {
        switch (type)
        {
        case TYPE_INT32: case TYPE_UINT32: case TYPE_ENUM: return KIND_VARINT32;
        case TYPE_INT64: case TYPE_UINT64: return KIND_VARINT64;
        case TYPE_BOOL: return KIND_BOOL;
        case TYPE_FLOAT: return KIND_FIXED32;
        case TYPE_DOUBLE: return KIND_FIXED64;
        case TYPE_STRING: return KIND_STRING;
        case TYPE_BYTES: return KIND_BYTES;
        case TYPE_MESSAGE: return KIND_MESSAGE;
        default: return KIND_UNSUPPORTED;
        }
    }

    static void SetBit(uint64* mask, uint32 index)
    {
        mask[index >> 6] |= (uint64)1 << (index & 63);
    }

    // Index of descriptor's table, built on first use.
    static uint32 TableOf(Tables* tables, const Descriptor* descriptor)
    {
        for (uint32 i = 0; i < tables->m_Descriptors.m_Size; ++i)
        {
            if (tables->m_Descriptors.m_Data[i].m_Descriptor == descriptor)
                return i;
        }
        WY_ASSERT(descriptor->m_FieldCount <= WBX_MAX_FIELDS);
        FastDescriptor fd;
        memset(&fd, 0, sizeof(fd));
        fd.m_Descriptor = descriptor;
        fd.m_FirstField = tables->m_Fields.m_Size;
        fd.m_FieldCount = descriptor->m_FieldCount;
        fd.m_Inert = true;
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            uint32 type = field->m_Type;
            FastField ff;
            uint32 wire_type = WireTypeOf(type);
            ff.m_Tag = (field->m_Number << 3) | (wire_type == NO_WIRE_TYPE ? 7 : wire_type);
            ff.m_Number = field->m_Number;
            ff.m_Offset = field->m_Offset;
            ff.m_ElementSize = ElementSize(field);
            ff.m_Sub = NO_FIELD;
            ff.m_Kind = KindOf(type);
            ff.m_Repeated = field->m_Label == LABEL_REPEATED;
            ff.m_Field = field;
            tables->m_Fields.Push(ff);
            if (ff.m_Kind >= KIND_STRING || field->m_Label != LABEL_OPTIONAL)
                fd.m_Inert = false;
            if (field->m_Label == LABEL_REPEATED)
            {
                ++fd.m_RepeatedCount;
                SetBit(fd.m_Repeated, i);
            }
            else if (field->m_Label == LABEL_REQUIRED)
            {
                SetBit(fd.m_ScanAbsent, i);
            }
            else if (field->m_Label == LABEL_OPTIONAL && type != TYPE_GROUP)
            {
                if (type == TYPE_MESSAGE || (type == TYPE_STRING && field->m_DefaultValue))
                    SetBit(fd.m_ScanAbsent, i);
                if (type == TYPE_MESSAGE || field->m_DefaultValue)
                    SetBit(fd.m_FillAbsent, i);
            }
        }
        return tables->m_Descriptors.Push(fd);
    }

    // Index of the field with number, or NO_FIELD: the one after the
    // expected one (a repeated run that ended) first, then the table.
    static uint32 FindField(const FastField* fields, uint32 count, uint32 number, uint32 hint)
    {
        if (hint + 1 < count && fields[hint + 1].m_Number == number)
            return hint + 1;
        for (uint32 i = 0; i < count; ++i)
        {
            if (fields[i].m_Number == number)
                return i;
        }
        return NO_FIELD;
    }

    // Encoders write fields in table order: the field expected next is the
    // one after the last, or that one again when it is repeated.
    static inline uint32 NextHint(const FastField* field, uint32 index)
    {
        return field->m_Repeated ? index : index + 1;
    }

    // --- scan: checks, counts and layout ---------------------------------

    // Space taken from the block in layout order: m_Aligned bytes at the
    // next 16-aligned offset, then m_Tail bytes of strings with no
    // alignment. Aligned sizes saturate just above the block limit, so that
    // sums cannot wrap.
    struct Span
    {
        uint64 m_Aligned;
        uint64 m_Tail;
    };

    static const uint64 SIZE_CAP = (uint64)WBX_MAX_BLOCK_SIZE + 1;

    static inline uint64 AddCapped(uint64 a, uint64 b)
    {
        uint64 sum = a + b;
        return sum > SIZE_CAP ? SIZE_CAP : sum;
    }

    struct ScanContext
    {
        Tables m_Tables;
        ScratchArray<Span, 64> m_Spans;
        // Element counts of the repeated fields of every instance that has
        // some, in table order, instances in the order the fill enters them.
        ScratchArray<uint32, 256> m_Counts;
        // The first failure of the layout, and what a missing required
        // field's warning names. Spans stop being recorded there: only the
        // space taken before it decides whether the block limit came first.
        Result m_Deferred;
        // String bytes after the last span, not yet added to it.
        uint64 m_Tail;
        const Descriptor* m_MissingIn;
        const FieldDescriptor* m_Missing;
    };

    static inline bool Recording(const ScanContext* ctx)
    {
        return ctx->m_Deferred == RESULT_OK;
    }

    // Adds the pending string bytes to the last span.
    static inline void FlushTail(ScanContext* ctx)
    {
        ctx->m_Spans.m_Data[ctx->m_Spans.m_Size - 1].m_Tail += ctx->m_Tail;
        ctx->m_Tail = 0;
    }

    static void Defer(ScanContext* ctx, Result result)
    {
        if (ctx->m_Deferred == RESULT_OK)
        {
            FlushTail(ctx);
            ctx->m_Deferred = result;
        }
    }

    // Input is below 4 GiB and defaults are short, so string bytes never
    // wrap a 64-bit sum; past a deferred failure they are not used.
    static inline void TakeUnaligned(ScanContext* ctx, uint64 size)
    {
        ctx->m_Tail += size;
    }

    // Index of the new span, or NO_FIELD when spans are no longer recorded.
    static inline uint32 TakeAligned(ScanContext* ctx, uint64 size)
    {
        if (!Recording(ctx))
            return NO_FIELD;
        if (ctx->m_Spans.m_Size)
            FlushTail(ctx);
        Span span = {size > SIZE_CAP ? SIZE_CAP : size, 0};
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

    // Reads an instance of an inert descriptor (see FastDescriptor).
    static Result ScanInert(ScanContext* ctx, const FastField* fields, uint32 field_count, InputBuffer* in)
    {
        uint32 hint = 0;
        while (!in->AtEnd())
        {
            uint32 tag;
            if (!in->ReadTag(&tag))
                return RESULT_WIRE_FORMAT_ERROR;
            uint32 index = hint;
            if (!(index < field_count && fields[index].m_Tag == tag))
            {
                if ((tag >> 3) == 0)
                    return RESULT_WIRE_FORMAT_ERROR;
                index = FindField(fields, field_count, tag >> 3, hint);
                if (index == NO_FIELD || fields[index].m_Tag != tag)
                {
                    if (index != NO_FIELD)
                    {
                        hint = index + 1;
                        Defer(ctx, RESULT_WIRE_FORMAT_ERROR);
                    }
                    if (!in->SkipField(tag & 7))
                        return RESULT_WIRE_FORMAT_ERROR;
                    continue;
                }
            }
            hint = index + 1;
            bool ok;
            switch (fields[index].m_Kind)
            {
            case KIND_FIXED32: ok = in->Skip(4); break;
            case KIND_FIXED64: ok = in->Skip(8); break;
            default: ok = in->SkipVarInt(); break;
            }
            if (!ok)
                return RESULT_WIRE_FORMAT_ERROR;
        }
        return RESULT_OK;
    }

    static Result ScanInstance(ScanContext* ctx, uint32 table, InputBuffer* in, uint32 depth)
    {
        if (depth > WBX_MAX_NESTING)
            return RESULT_WIRE_FORMAT_ERROR;
        // By value: tables built during the walk may move the arrays.
        const uint32 first_field = ctx->m_Tables.m_Descriptors.m_Data[table].m_FirstField;
        const uint32 field_count = ctx->m_Tables.m_Descriptors.m_Data[table].m_FieldCount;
        const uint32 repeated = ctx->m_Tables.m_Descriptors.m_Data[table].m_RepeatedCount;
        const FastField* fields = ctx->m_Tables.m_Fields.m_Data + first_field;

        // The instance's arrays come first: one span for all of them, sized
        // once the instance is counted. Only the first array's start needs
        // the block's alignment; the others align relative to it.
        uint32 arrays_span = NO_FIELD;
        uint32 first_count = ctx->m_Counts.m_Size;
        uint32 counts[WBX_MAX_FIELDS];
        if (repeated)
        {
            arrays_span = TakeAligned(ctx, 0);
            for (uint32 i = 0; i < repeated; ++i)
                ctx->m_Counts.Push(0);
            memset(counts, 0, sizeof(uint32) * field_count);
        }

        SeenFields seen;
        uint32 hint = 0;
        while (!in->AtEnd())
        {
            uint32 tag;
            if (!in->ReadTag(&tag))
                return RESULT_WIRE_FORMAT_ERROR;
            uint32 index = hint;
            if (!(index < field_count && fields[index].m_Tag == tag))
            {
                uint32 number = tag >> 3;
                if (number == 0)
                    return RESULT_WIRE_FORMAT_ERROR;
                index = FindField(fields, field_count, number, hint);
                if (index == NO_FIELD)
                {
                    if (!in->SkipField(tag & 7))
                        return RESULT_WIRE_FORMAT_ERROR;
                    continue;
                }
                const FastField* field = &fields[index];
                if (field->m_Tag != tag)
                {
                    // A known field with another wire type, or of a type
                    // that is refused.
                    hint = NextHint(field, index);
                    seen.Mark(index);
                    if (field->m_Repeated)
                        ++counts[index];
                    // A message must be readable to be counted; any other
                    // field is refused by the layout, but the rest must
                    // still read.
                    if (field->m_Kind == KIND_MESSAGE)
                        return RESULT_WIRE_FORMAT_ERROR;
                    Defer(ctx, RESULT_WIRE_FORMAT_ERROR);
                    if (!in->SkipField(tag & 7))
                        return RESULT_WIRE_FORMAT_ERROR;
                    continue;
                }
            }

            const FastField* field = &fields[index];
            hint = NextHint(field, index);
            bool seen_before = seen.Has(index);
            seen.Mark(index);
            if (field->m_Repeated)
                ++counts[index]; // at most one per input byte: cannot wrap
            switch (field->m_Kind)
            {
            case KIND_FIXED32:
                if (!in->Skip(4))
                    return RESULT_WIRE_FORMAT_ERROR;
                break;
            case KIND_FIXED64:
                if (!in->Skip(8))
                    return RESULT_WIRE_FORMAT_ERROR;
                break;
            case KIND_STRING:
            case KIND_BYTES:
            case KIND_MESSAGE:
            {
                const uint8* data;
                uint32 length;
                if (!in->ReadLengthDelimited(&data, &length))
                    return RESULT_WIRE_FORMAT_ERROR;
                if (field->m_Kind == KIND_STRING)
                {
                    TakeUnaligned(ctx, (uint64)length + 1);
                }
                else if (field->m_Kind == KIND_BYTES)
                {
                    if (field->m_Repeated || seen_before)
                        Defer(ctx, RESULT_WIRE_FORMAT_ERROR); // one bytes value per instance
                    else
                        TakeAligned(ctx, length);
                }
                else
                {
                    uint32 sub_table = field->m_Sub;
                    if (sub_table == NO_FIELD)
                    {
                        sub_table = TableOf(&ctx->m_Tables, field->m_Field->m_MessageDescriptor);
                        ctx->m_Tables.m_Fields.m_Data[first_field + index].m_Sub = sub_table;
                    }
                    InputBuffer sub(in->m_Start, 0);
                    sub.m_Current = data;
                    sub.m_End = data + length;
                    const FastDescriptor& sub_fd = ctx->m_Tables.m_Descriptors.m_Data[sub_table];
                    Result r;
                    if (sub_fd.m_Inert && depth < WBX_MAX_NESTING)
                        r = ScanInert(ctx, ctx->m_Tables.m_Fields.m_Data + sub_fd.m_FirstField, sub_fd.m_FieldCount, &sub);
                    else
                        r = ScanInstance(ctx, sub_table, &sub, depth + 1);
                    if (r != RESULT_OK)
                        return r;
                    fields = ctx->m_Tables.m_Fields.m_Data + first_field;
                }
                break;
            }
            case KIND_UNSUPPORTED:
                return RESULT_WIRE_FORMAT_ERROR; // wire type 7 cannot be skipped
            default: // the varint kinds
                if (!in->SkipVarInt())
                    return RESULT_WIRE_FORMAT_ERROR;
                break;
            }
        }

        if (repeated)
        {
            const FastDescriptor& fd = ctx->m_Tables.m_Descriptors.m_Data[table];
            uint64 arrays = 0;
            uint32* out = ctx->m_Counts.m_Data + first_count;
            ForEachField(fd.m_Repeated[0], fd.m_Repeated[1], [&](uint32 i) {
                *out++ = counts[i];
                arrays = AddCapped(AlignUp(arrays), (uint64)counts[i] * fields[i].m_ElementSize);
                return true;
            });
            if (arrays_span != NO_FIELD)
                ctx->m_Spans.m_Data[arrays_span].m_Aligned = arrays;
        }

        // Absent fields in table order, as the fill will give them defaults.
        const FastDescriptor& end_fd = ctx->m_Tables.m_Descriptors.m_Data[table];
        uint64 absent0 = end_fd.m_ScanAbsent[0] & ~seen.m_Low;
        uint64 absent1 = end_fd.m_ScanAbsent[1] & ~seen.m_High;
        if ((absent0 | absent1) && Recording(ctx))
        {
            ForEachField(absent0, absent1, [&](uint32 i) {
                const FieldDescriptor* field = fields[i].m_Field;
                if (field->m_Label != LABEL_REQUIRED)
                {
                    ScanDefault(ctx, field);
                    return true;
                }
                Defer(ctx, RESULT_MISSING_REQUIRED);
                ctx->m_MissingIn = end_fd.m_Descriptor;
                ctx->m_Missing = field;
                return false;
            });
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
            current = AlignUp(current) + span.m_Aligned + span.m_Tail;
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
        const Tables* m_Tables; // from the scan, which built every table the fill meets
        const uint32* m_Counts;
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
    template <bool OFFSETS>
    static inline uintptr PointerValue(const FillContext* ctx, uint64 offset)
    {
        return OFFSETS ? (uintptr)offset : (uintptr)(ctx->m_Base + offset);
    }

    // Copies length bytes without a library call for the short texts that
    // most strings are; two overlapping moves never read outside the text.
    static inline void CopyText(uint8* to, const uint8* from, uint32 length)
    {
        if (length >= 8 && length <= 16)
        {
            uint64 head, tail;
            memcpy(&head, from, 8);
            memcpy(&tail, from + length - 8, 8);
            memcpy(to, &head, 8);
            memcpy(to + length - 8, &tail, 8);
        }
        else if (length >= 4 && length < 8)
        {
            uint32 head, tail;
            memcpy(&head, from, 4);
            memcpy(&tail, from + length - 4, 4);
            memcpy(to, &head, 4);
            memcpy(to + length - 4, &tail, 4);
        }
        else if (length < 4)
        {
            for (uint32 i = 0; i < length; ++i)
                to[i] = from[i];
        }
        else
        {
            memcpy(to, from, length);
        }
    }

    // Copies length bytes and a NUL into the block and stores where at at.
    template <bool OFFSETS>
    static inline void FillString(FillContext* ctx, uint8* at, const void* text, uint32 length)
    {
        uint64 copy = Take(ctx, (uint64)length + 1, false);
        uint8* p = ctx->m_Base + copy;
        CopyText(p, (const uint8*)text, length);
        p[length] = 0;
        uintptr value = PointerValue<OFFSETS>(ctx, copy);
        memcpy(at, &value, sizeof(value));
    }

    // Slot of the next element of the repeated member at member; the scan
    // sized its array.
    template <bool OFFSETS>
    static inline uint8* AppendElement(FillContext* ctx, uint8* member, uint32 element_size)
    {
        RawRepeatedField* field = (RawRepeatedField*)member;
        uint8* data = OFFSETS ? ctx->m_Base + (uintptr)field->m_Data : field->m_Data;
        return data + (uint64)field->m_ArrayCount++ * element_size;
    }

    template <bool OFFSETS>
    static void FillMessageDefaults(FillContext* ctx, const Descriptor* descriptor, uint8* at);

    template <bool OFFSETS>
    static void FillDefault(FillContext* ctx, const FieldDescriptor* field, uint8* at)
    {
        switch (field->m_Type)
        {
        case TYPE_MESSAGE:
            FillMessageDefaults<OFFSETS>(ctx, field->m_MessageDescriptor, at);
            break;
        case TYPE_STRING:
            if (field->m_DefaultValue)
            {
                const char* text = (const char*)field->m_DefaultValue;
                FillString<OFFSETS>(ctx, at, text, (uint32)strlen(text));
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
    template <bool OFFSETS>
    static void FillMessageDefaults(FillContext* ctx, const Descriptor* descriptor, uint8* at)
    {
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            if (field->m_Label == LABEL_OPTIONAL)
                FillDefault<OFFSETS>(ctx, field, at + field->m_Offset);
            else if (field->m_Label == LABEL_REQUIRED)
                wyLogWarning("Invalid message type. Required field (%s) in an optional message.", field->m_Name);
        }
    }

    // The scan accepted this input, so reads cannot fail here; the checks
    // stay as assertions.
    template <bool OFFSETS>
    static void FillInstance(FillContext* ctx, uint32 table, uint8* at, InputBuffer* in)
    {
        const FastDescriptor& fd = ctx->m_Tables->m_Descriptors.m_Data[table];
        const uint32 field_count = fd.m_FieldCount;
        const FastField* fields = ctx->m_Tables->m_Fields.m_Data + fd.m_FirstField;

        // One array per repeated field, in table order, each 16-aligned.
        if (fd.m_RepeatedCount)
        {
            ForEachField(fd.m_Repeated[0], fd.m_Repeated[1], [&](uint32 i) {
                uint32 count = ctx->m_Counts[ctx->m_NextCount++];
                uint64 array = Take(ctx, (uint64)count * fields[i].m_ElementSize, true);
                RawRepeatedField* member = (RawRepeatedField*)(at + fields[i].m_Offset);
                member->m_Data = (uint8*)PointerValue<OFFSETS>(ctx, array);
                member->m_ArrayCount = 0;
                return true;
            });
        }

        SeenFields seen;
        uint32 hint = 0;
        while (!in->AtEnd())
        {
            uint32 tag = 0;
            bool ok = in->ReadTag(&tag);
            WY_ASSERT(ok);
            uint32 index = hint;
            if (!(index < field_count && fields[index].m_Tag == tag))
            {
                index = FindField(fields, field_count, tag >> 3, hint);
                if (index == NO_FIELD)
                {
                    ok = in->SkipField(tag & 7);
                    WY_ASSERT(ok);
                    continue;
                }
                WY_ASSERT(fields[index].m_Tag == tag);
            }
            const FastField* field = &fields[index];
            hint = NextHint(field, index);
            seen.Mark(index);
            uint8* member = at + field->m_Offset;
            switch (field->m_Kind)
            {
            case KIND_FIXED32:
            {
                uint32 v = 0;
                ok = in->ReadFixed32(&v);
                WY_ASSERT(ok);
                memcpy(field->m_Repeated ? AppendElement<OFFSETS>(ctx, member, 4) : member, &v, 4);
                break;
            }
            case KIND_FIXED64:
            case KIND_VARINT64:
            {
                uint64 v = 0;
                ok = field->m_Kind == KIND_FIXED64 ? in->ReadFixed64(&v) : in->ReadVarInt64(&v);
                WY_ASSERT(ok);
                memcpy(field->m_Repeated ? AppendElement<OFFSETS>(ctx, member, 8) : member, &v, 8);
                break;
            }
            case KIND_VARINT32:
            {
                uint32 v = 0;
                ok = in->ReadVarInt32(&v);
                WY_ASSERT(ok);
                memcpy(field->m_Repeated ? AppendElement<OFFSETS>(ctx, member, 4) : member, &v, 4);
                break;
            }
            case KIND_BOOL:
            {
                uint32 v = 0;
                ok = in->ReadVarInt32(&v);
                WY_ASSERT(ok);
                bool b = v != 0;
                memcpy(field->m_Repeated ? AppendElement<OFFSETS>(ctx, member, sizeof(bool)) : member, &b,
                       sizeof(bool));
                break;
            }
            case KIND_STRING:
            {
                const uint8* data = 0;
                uint32 length = 0;
                ok = in->ReadLengthDelimited(&data, &length);
                WY_ASSERT(ok);
                uint8* slot = field->m_Repeated ? AppendElement<OFFSETS>(ctx, member, sizeof(const char*)) : member;
                FillString<OFFSETS>(ctx, slot, data, length);
                break;
            }
            case KIND_BYTES:
            {
                const uint8* data = 0;
                uint32 length = 0;
                ok = in->ReadLengthDelimited(&data, &length);
                WY_ASSERT(ok);
                uint64 copy = Take(ctx, length, true);
                memcpy(ctx->m_Base + copy, data, length);
                RawRepeatedField* bytes = (RawRepeatedField*)member;
                bytes->m_Data = (uint8*)PointerValue<OFFSETS>(ctx, copy);
                bytes->m_ArrayCount = length;
                break;
            }
            default: // KIND_MESSAGE; refused kinds never match a tag
            {
                WY_ASSERT(field->m_Kind == KIND_MESSAGE && field->m_Sub != NO_FIELD);
                InputBuffer sub(in->m_Start, 0);
                ok = in->ReadSubBuffer(&sub);
                WY_ASSERT(ok);
                uint8* target = field->m_Repeated ? AppendElement<OFFSETS>(ctx, member, field->m_ElementSize) : member;
                FillInstance<OFFSETS>(ctx, field->m_Sub, target, &sub);
                break;
            }
            }
        }

        uint64 absent0 = fd.m_FillAbsent[0] & ~seen.m_Low;
        uint64 absent1 = fd.m_FillAbsent[1] & ~seen.m_High;
        if (absent0 | absent1)
        {
            ForEachField(absent0, absent1, [&](uint32 i) {
                FillDefault<OFFSETS>(ctx, fields[i].m_Field, at + fields[i].m_Offset);
                return true;
            });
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
        scan.m_Tail = 0;
        scan.m_MissingIn = 0;
        scan.m_Missing = 0;
        uint32 top = TableOf(&scan.m_Tables, descriptor);
        TakeAligned(&scan, descriptor->m_Size); // the top-level structure
        InputBuffer in(buffer, buffer_size);
        Result r = ScanInstance(&scan, top, &in, 1);
        if (r != RESULT_OK)
            return r;

        if (Recording(&scan))
            FlushTail(&scan);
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
        fill.m_Tables = &scan.m_Tables;
        fill.m_Counts = scan.m_Counts.m_Data;
        fill.m_NextCount = 0;
        Take(&fill, descriptor->m_Size, true);
        in.Rewind();
        if (options & OPTION_OFFSET_STRINGS)
            FillInstance<true>(&fill, top, (uint8*)block, &in);
        else
            FillInstance<false>(&fill, top, (uint8*)block, &in);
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
