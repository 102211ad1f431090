// The decoder as plainly as it can be written: a counting walk, a measuring
// layout walk and a filling layout walk, each over the whole input. The
// decoder tests and the decoder's fuzz target hold wyWBX::LoadMessage to it:
// the same result, block size, block bytes (offset option) and warnings for
// every input.
#ifndef WY_WBX_REFERENCE_DECODER_H
#define WY_WBX_REFERENCE_DECODER_H

#include <string.h>

#include "wbx/wbx_codec.h"
#include "wbx/wbx_wire.h"
#include <wylib/log.h>
#include <wylib/memory.h>

namespace wyWBXReference
{
    using namespace wyWBX;

    // Repeated and bytes members are written through this view whatever
    // their element type; every RepeatedField<T> has this layout.
    typedef RepeatedField<uint8> RawRepeatedField;
    // StoreRepeated and AppendElement write every array member through RawRepeatedField, so a
    // member with another layout would have its neighbours overwritten.
    static_assert(sizeof(RawRepeatedField) == 2 * sizeof(void*), "RepeatedField is a pointer and a count");
    static_assert(sizeof(RepeatedField<const char*>) == sizeof(RawRepeatedField), "one layout for every element type");

    // Take aligns offsets, not addresses. They agree only because LoadMessage allocates the block
    // itself at this alignment. It must stay a power of two, since Take uses it as a mask.
    static const uint32 BLOCK_ALIGNMENT = 16;

    // The repeated-field counts of one message instance; instances are
    // numbered in the order both walks enter them (input order, a parent
    // before the instances nested in it), so the decoder takes them in turn.
    struct InstanceCounts
    {
        uint32 m_FirstEntry;
        uint32 m_EntryCount;
    };

    struct CountEntry
    {
        // Position in the descriptor's table, not the field number on the wire. Entries of one
        // instance are in ascending order of it.
        uint32 m_FieldIndex;
        uint32 m_Count;
    };

    // Only repeated fields that occur get an entry, so the map grows with
    // the input, never with the schema.
    struct CountMap
    {
        // The two arrays are ordered differently: a parent's instance record comes before those of
        // its children, but its entries come after theirs.
        wyArray<InstanceCounts> m_Instances;
        wyArray<CountEntry> m_Entries;
    };

    // Makes room for one Push, growing 16, 32, 64 and so on. Growth may move the elements, so
    // don't hold a reference to one across a call.
    template <typename T>
    static void Reserve(wyArray<T>& array)
    {
        if (array.Full())
            array.SetCapacity(array.Capacity() < 16 ? 16 : array.Capacity() * 2);
    }

    // State shared by both layout passes. LayoutPass resets the position and the instance number;
    // LoadMessage switches base, limit and dry-run flag between the passes.
    struct LoadContext
    {
        uint8* m_Base;            // the block; null in the measuring pass
        uint64 m_Current;         // offset of the next free byte of the block
        uint64 m_End;             // block size (real pass), or the size limit
        const CountMap* m_Counts;
        uint32 m_NextInstance;    // next InstanceCounts to take
        uint32 m_Options;
        // While set, Take still advances m_Current but nothing is written, so the pass only
        // measures.
        bool m_DryRun;
        // Set by Take alone. Running out of room and damaged input return the same result code,
        // and this tells them apart for the warning.
        bool m_TooLarge;
    };

    // Linear search; the first match wins if a number occurs twice in the table. *index is left
    // untouched when nothing matches.
    static const FieldDescriptor* FindField(const Descriptor* descriptor, uint32 number, uint32* index)
    {
        const FieldDescriptor* fields = descriptor->m_Fields;
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            if (fields[i].m_Number == number)
            {
                *index = i;
                return &fields[i];
            }
        }
        return 0;
    }

    // A field of another type may stand in the descriptor; ReadField refuses the input only when
    // such a field occurs in it.
    static bool IsSupported(uint32 type)
    {
        switch (type)
        {
        case TYPE_DOUBLE: case TYPE_FLOAT: case TYPE_INT64: case TYPE_UINT64: case TYPE_INT32:
        case TYPE_BOOL: case TYPE_STRING: case TYPE_MESSAGE: case TYPE_BYTES: case TYPE_UINT32:
        case TYPE_ENUM:
            return true;
        default:
            return false;
        }
    }

    // The default covers the integer, enum and bool types. It would also catch unsupported ones,
    // so ReadField asks IsSupported first.
    static uint32 WireTypeOf(uint32 type)
    {
        switch (type)
        {
        case TYPE_DOUBLE: return WIRETYPE_FIXED64;
        case TYPE_FLOAT: return WIRETYPE_FIXED32;
        case TYPE_STRING: case TYPE_MESSAGE: case TYPE_BYTES: return WIRETYPE_LENGTH_DELIMITED;
        default: return WIRETYPE_VARINT;
        }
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
        // Messages are stored inline, so an element is the whole structure and not a pointer:
        // three elements of a 24-byte message take 72 bytes.
        case TYPE_MESSAGE:
            WY_ASSERT(field->m_MessageDescriptor != 0);
            return field->m_MessageDescriptor->m_Size;
        default: return ScalarTypeSize(field->m_Type);
        }
    }

    // --- counting walk ---------------------------------------------------

    static Result CountInstance(CountMap* map, const Descriptor* descriptor, InputBuffer* in, uint32 depth)
    {
        // counts below is indexed by table position and has WBX_MAX_FIELDS slots; a longer table
        // would run past its end.
        WY_ASSERT(descriptor->m_FieldCount <= WBX_MAX_FIELDS);
        // The top-level message is depth 1. This check bounds the recursion for the layout passes
        // too, because they run only after this walk has succeeded.
        if (depth > WBX_MAX_NESTING)
            return RESULT_WIRE_FORMAT_ERROR;

        // The record is pushed before any child is entered, which gives the numbering
        // DecodeInstance relies on. Its index is kept rather than a reference, as nested calls
        // push to the same array.
        Reserve(map->m_Instances);
        uint32 instance = map->m_Instances.Size();
        map->m_Instances.Push(InstanceCounts());

        uint32 counts[WBX_MAX_FIELDS];
        memset(counts, 0, sizeof(uint32) * descriptor->m_FieldCount);

        while (!in->AtEnd())
        {
            uint32 tag;
            // A tag is the field number shifted left by 3, plus the wire type: 0x1A is field 3
            // with wire type 2. Number 0 is refused.
            if (!in->ReadTag(&tag) || (tag >> 3) == 0)
                return RESULT_WIRE_FORMAT_ERROR;
            uint32 wire_type = tag & 7;
            uint32 index = 0;
            const FieldDescriptor* field = FindField(descriptor, tag >> 3, &index);
            // Counted whatever the wire type. A scalar or string with the wrong one is merely
            // skipped here and refused later by ReadField.
            if (field && field->m_Label == LABEL_REPEATED)
                ++counts[index]; // at most one per input byte: cannot wrap
            if (field && field->m_Type == TYPE_MESSAGE)
            {
                WY_ASSERT(field->m_MessageDescriptor != 0);
                // An empty placeholder: ReadSubBuffer sets all three pointers.
                InputBuffer sub(in->m_Start, 0);
                if (wire_type != WIRETYPE_LENGTH_DELIMITED || !in->ReadSubBuffer(&sub))
                    return RESULT_WIRE_FORMAT_ERROR;
                // Every occurrence gets an instance of its own, even a second one of a
                // non-repeated field, since DecodeInstance also runs once per occurrence.
                Result r = CountInstance(map, field->m_MessageDescriptor, &sub, depth + 1);
                if (r != RESULT_OK)
                    return r;
            }
            else if (!in->SkipField(wire_type))
            {
                return RESULT_WIRE_FORMAT_ERROR;
            }
        }

        // Filled in only now, when the children have pushed their entries, so that this instance's
        // entries are contiguous. Say a top message has two children in repeated field 0, each
        // with three values in its own field 1: the entries are {1,3}, {1,3}, {0,2}, and the top
        // instance has m_FirstEntry 2.
        InstanceCounts& record = map->m_Instances[instance];
        record.m_FirstEntry = map->m_Entries.Size();
        record.m_EntryCount = 0;
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            if (counts[i] == 0)
                continue;
            Reserve(map->m_Entries);
            CountEntry entry = {i, counts[i]};
            map->m_Entries.Push(entry);
            ++map->m_Instances[instance].m_EntryCount;
        }
        return RESULT_OK;
    }

    // --- block layout ----------------------------------------------------

    // Takes size bytes of the block at the given alignment; false when the
    // block would outgrow its limit.
    static bool Take(LoadContext* ctx, uint64 size, uint32 alignment, uint64* offset)
    {
        // Rounds up to the alignment: position 21 at alignment 16 gives (21 + 15) & ~15 = 32, and
        // taking 10 bytes moves m_Current to 42. Alignment 1 leaves the position as it is.
        uint64 start = (ctx->m_Current + alignment - 1) & ~(uint64)(alignment - 1);
        // size is compared with the limit first, so the subtraction cannot wrap. On failure
        // m_Current stays where it was.
        if (size > ctx->m_End || start > ctx->m_End - size)
        {
            ctx->m_TooLarge = true;
            return false;
        }
        *offset = start;
        ctx->m_Current = start + size;
        return true;
    }

    // Meaningful only in the filling pass; m_Base is null while measuring.
    static uint8* Address(LoadContext* ctx, uint64 offset)
    {
        return ctx->m_Base + offset;
    }

    // What a pointer member holds for block offset: the address, or the
    // offset itself under OPTION_OFFSET_STRINGS.
    static uintptr PointerValue(LoadContext* ctx, uint64 offset)
    {
        if (ctx->m_Options & OPTION_OFFSET_STRINGS)
            return (uintptr)offset;
        return (uintptr)Address(ctx, offset);
    }

    // The inverse of PointerValue, for finding an array again from the pointer stored in its
    // member.
    static uint64 PointerOffset(LoadContext* ctx, uintptr value)
    {
        if (ctx->m_Options & OPTION_OFFSET_STRINGS)
            return value;
        return (uint64)(value - (uintptr)ctx->m_Base);
    }

    static void StorePointer(LoadContext* ctx, uint64 at, uint64 offset)
    {
        uintptr value = PointerValue(ctx, offset);
        memcpy(Address(ctx, at), &value, sizeof(value));
    }

    // Arrays are stored with count 0 and grow through AppendElement; a bytes member gets its full
    // length at once.
    static void StoreRepeated(LoadContext* ctx, uint64 at, uint64 data_offset, uint32 count)
    {
        RawRepeatedField* member = (RawRepeatedField*)Address(ctx, at);
        member->m_Data = (uint8*)PointerValue(ctx, data_offset);
        member->m_ArrayCount = count;
    }

    // Copies length bytes and a NUL into the block; *offset receives where.
    static bool TakeString(LoadContext* ctx, const void* text, uint32 length, uint64* offset)
    {
        // Widened before adding the NUL, as a length of 0xFFFFFFFF plus 1 would be 0 in 32 bits.
        // Strings need no alignment and are packed.
        if (!Take(ctx, (uint64)length + 1, 1, offset))
            return false;
        if (!ctx->m_DryRun)
        {
            uint8* p = Address(ctx, *offset);
            if (length)
                memcpy(p, text, length);
            p[length] = 0;
        }
        return true;
    }

    // Element slot for the next value of a repeated field at member offset
    // member_at; the counting walk sized the array, so a slot always exists.
    static uint64 AppendElement(LoadContext* ctx, uint64 member_at, uint32 element_size, uint32* left)
    {
        WY_ASSERT(*left > 0);
        --*left;
        // No array pointer has been stored in the measuring pass, so 0 is only a placeholder that
        // callers must not write through.
        if (ctx->m_DryRun)
            return 0;
        RawRepeatedField* member = (RawRepeatedField*)Address(ctx, member_at);
        // With data at offset 64, 8-byte elements and a count of 2, the slot is 64 + 2 * 8 = 80.
        uint64 slot = PointerOffset(ctx, (uintptr)member->m_Data) + (uint64)member->m_ArrayCount * element_size;
        ++member->m_ArrayCount;
        return slot;
    }

    // --- defaults --------------------------------------------------------

    static Result ApplyMessageDefaults(LoadContext* ctx, const Descriptor* descriptor, uint64 at);

    static Result ApplyDefault(LoadContext* ctx, const FieldDescriptor* field, uint64 at)
    {
        switch (field->m_Type)
        {
        case TYPE_MESSAGE:
            WY_ASSERT(field->m_MessageDescriptor != 0);
            return ApplyMessageDefaults(ctx, field->m_MessageDescriptor, at);
        case TYPE_STRING:
            // Without a default the pointer keeps the zero that LoadMessage cleared the block to.
            if (field->m_DefaultValue)
            {
                const char* text = (const char*)field->m_DefaultValue;
                uint64 copy;
                // Runs in both passes, so the measured size includes the copies of defaults.
                if (!TakeString(ctx, text, (uint32)strlen(text), &copy))
                    return RESULT_WIRE_FORMAT_ERROR;
                if (!ctx->m_DryRun)
                    StorePointer(ctx, at, copy);
            }
            return RESULT_OK;
        case TYPE_BYTES:
            // The member stays empty. Warning only in the filling pass keeps it from being logged
            // twice.
            if (field->m_DefaultValue && !ctx->m_DryRun)
                wyLogWarning("Default values for 'bytes' is not supported");
            return RESULT_OK;
        case TYPE_GROUP:
            return RESULT_OK;
        default:
            if (field->m_DefaultValue && !ctx->m_DryRun)
                memcpy(Address(ctx, at), field->m_DefaultValue, ScalarTypeSize(field->m_Type));
            return RESULT_OK;
        }
    }

    // Defaults of a nested message that did not occur in the input.
    static Result ApplyMessageDefaults(LoadContext* ctx, const Descriptor* descriptor, uint64 at)
    {
        WY_ASSERT(descriptor->m_FieldCount <= WBX_MAX_FIELDS);
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            // Repeated members are passed over here, so in an absent message they keep a null
            // pointer and count 0, whereas DecodeInstance gives even an empty array a position in
            // the block.
            if (field->m_Label == LABEL_OPTIONAL)
            {
                Result r = ApplyDefault(ctx, field, at + field->m_Offset);
                if (r != RESULT_OK)
                    return r;
            }
            else if (field->m_Label == LABEL_REQUIRED && !ctx->m_DryRun)
            {
                // Only a warning, unlike in DecodeInstance, where a missing required field fails
                // the load.
                wyLogWarning("Invalid message type. Required field (%s) in an optional message.", field->m_Name);
            }
        }
        return RESULT_OK;
    }

    // --- message decoder -------------------------------------------------

    static Result DecodeInstance(LoadContext* ctx, const Descriptor* descriptor, uint64 at, InputBuffer* in, uint32 depth);

    // Reads one occurrence of field (index in the table) into the
    // instance at block offset at.
    static Result ReadField(LoadContext* ctx, const FieldDescriptor* field, uint64 at, uint32 wire_type,
                            InputBuffer* in, bool seen_before, uint32* left, uint32 depth)
    {
        uint32 type = field->m_Type;
        // The wire type must match exactly. A repeated int32 therefore needs a tag for each
        // element; a single length-delimited run of values is refused.
        if (!IsSupported(type) || wire_type != WireTypeOf(type))
            return RESULT_WIRE_FORMAT_ERROR;
        bool repeated = field->m_Label == LABEL_REPEATED;
        uint64 member_at = at + field->m_Offset;

        if (type == TYPE_STRING || type == TYPE_BYTES)
        {
            // A bytes member holds one run and may occur once. A repeated occurrence of a plain
            // string is accepted: the last one wins and the earlier copy stays in the block
            // unreferenced.
            if (type == TYPE_BYTES && (repeated || seen_before))
                return RESULT_WIRE_FORMAT_ERROR;
            const uint8* data;
            uint32 length;
            if (!in->ReadLengthDelimited(&data, &length))
                return RESULT_WIRE_FORMAT_ERROR;
            uint64 copy;
            if (type == TYPE_STRING)
            {
                if (!TakeString(ctx, data, length, &copy))
                    return RESULT_WIRE_FORMAT_ERROR;
                uint64 slot = repeated ? AppendElement(ctx, member_at, sizeof(const char*), left) : member_at;
                if (!ctx->m_DryRun)
                    StorePointer(ctx, slot, copy);
                return RESULT_OK;
            }
            if (!Take(ctx, length, BLOCK_ALIGNMENT, &copy))
                return RESULT_WIRE_FORMAT_ERROR;
            if (!ctx->m_DryRun)
            {
                if (length)
                    memcpy(Address(ctx, copy), data, length);
                // An empty value still gets a position in the block, with count 0.
                StoreRepeated(ctx, member_at, copy, length);
            }
            return RESULT_OK;
        }

        if (type == TYPE_MESSAGE)
        {
            InputBuffer sub(in->m_Start, 0);
            if (!in->ReadSubBuffer(&sub))
                return RESULT_WIRE_FORMAT_ERROR;
            const Descriptor* sub_descriptor = field->m_MessageDescriptor;
            uint64 target = repeated ? AppendElement(ctx, member_at, sub_descriptor->m_Size, left) : member_at;
            // A second occurrence of a non-repeated message is decoded over the first. Its arrays
            // start again empty, while optional members it lacks keep the earlier value unless
            // they have a default.
            return DecodeInstance(ctx, sub_descriptor, target, &sub, depth + 1);
        }

        uint64 v64 = 0;
        uint32 v32 = 0;
        bool ok;
        switch (type)
        {
        case TYPE_DOUBLE: ok = in->ReadFixed64(&v64); break;
        case TYPE_FLOAT: ok = in->ReadFixed32(&v32); break;
        case TYPE_INT64: case TYPE_UINT64: ok = in->ReadVarInt64(&v64); break;
        // A negative int32 may arrive as a ten-byte varint; its low 32 bits are the value, so -1
        // is stored as 0xFFFFFFFF.
        default: ok = in->ReadVarInt32(&v32); break; // int32, uint32, enum, bool
        }
        if (!ok)
            return RESULT_WIRE_FORMAT_ERROR;
        uint32 size = ScalarTypeSize(type);
        uint64 slot = repeated ? AppendElement(ctx, member_at, size, left) : member_at;
        if (!ctx->m_DryRun)
        {
            uint8* p = Address(ctx, slot);
            // Normalised, since a varint of 2 copied raw would not be a valid bool.
            if (type == TYPE_BOOL)
                *(bool*)p = v32 != 0;
            else if (size == 8)
                memcpy(p, &v64, 8);
            else
                memcpy(p, &v32, 4);
        }
        return RESULT_OK;
    }

    // Places the arrays first, then the fields in input order, then the defaults. Both passes must
    // make the same Take calls in the same order, or the offsets would differ from the measured
    // size.
    static Result DecodeInstance(LoadContext* ctx, const Descriptor* descriptor, uint64 at, InputBuffer* in, uint32 depth)
    {
        uint32 field_count = descriptor->m_FieldCount;
        WY_ASSERT(field_count <= WBX_MAX_FIELDS);
        // The counting walk refused deeper input before any layout ran.
        WY_ASSERT(depth <= WBX_MAX_NESTING);
        WY_ASSERT(ctx->m_NextInstance < ctx->m_Counts->m_Instances.Size());
        // Must be taken exactly once per call, before any nested call, to stay in step with the
        // counting walk.
        const InstanceCounts& counts = ctx->m_Counts->m_Instances[ctx->m_NextInstance++];

        // One array per repeated field, in table order, each 16-aligned.
        uint32 left[WBX_MAX_FIELDS];
        uint32 entry = counts.m_FirstEntry;
        uint32 entry_end = counts.m_FirstEntry + counts.m_EntryCount;
        for (uint32 i = 0; i < field_count; ++i)
        {
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            left[i] = 0;
            if (field->m_Label != LABEL_REPEATED)
                continue;
            // Entries ascend by field index, so one cursor is enough: {1,3} and {4,2} set left[1]
            // to 3 and left[4] to 2, and other repeated fields get 0.
            if (entry < entry_end && ctx->m_Counts->m_Entries[entry].m_FieldIndex == i)
                left[i] = ctx->m_Counts->m_Entries[entry++].m_Count;
            uint64 array;
            // The product of two 32-bit values fits 64 bits. An empty array takes no bytes but
            // still rounds the position up, in both passes alike.
            if (!Take(ctx, (uint64)left[i] * ElementSize(field), BLOCK_ALIGNMENT, &array))
                return RESULT_WIRE_FORMAT_ERROR;
            if (!ctx->m_DryRun)
                StoreRepeated(ctx, at + field->m_Offset, array, 0);
        }

        // One bit per table position: index 10 is bit 2 of byte 1.
        uint8 seen[(WBX_MAX_FIELDS + 7) / 8];
        memset(seen, 0, sizeof(seen));
        while (!in->AtEnd())
        {
            uint32 tag;
            if (!in->ReadTag(&tag) || (tag >> 3) == 0)
                return RESULT_WIRE_FORMAT_ERROR;
            uint32 index = 0;
            const FieldDescriptor* field = FindField(descriptor, tag >> 3, &index);
            if (!field)
            {
                if (!in->SkipField(tag & 7))
                    return RESULT_WIRE_FORMAT_ERROR;
                continue;
            }
            // Read before the bit is set, otherwise the first occurrence of a bytes field would
            // count as a repeat.
            bool seen_before = (seen[index >> 3] & (1u << (index & 7))) != 0;
            seen[index >> 3] |= (uint8)(1u << (index & 7));
            Result r = ReadField(ctx, field, at, tag & 7, in, seen_before, &left[index], depth);
            if (r != RESULT_OK)
                return r;
        }

        // Runs after the whole input is read, so a default is applied only to a field that did not
        // occur.
        for (uint32 i = 0; i < field_count; ++i)
        {
            if (seen[i >> 3] & (1u << (i & 7)))
                continue;
            const FieldDescriptor* field = &descriptor->m_Fields[i];
            if (field->m_Label == LABEL_OPTIONAL)
            {
                Result r = ApplyDefault(ctx, field, at + field->m_Offset);
                if (r != RESULT_OK)
                    return r;
            }
            else if (field->m_Label == LABEL_REQUIRED)
            {
                wyLogWarning("Missing required field %s.%s", descriptor->m_Name, field->m_Name);
                // Already returned in the measuring pass, so the warning appears once and no block
                // is allocated.
                return RESULT_MISSING_REQUIRED;
            }
        }
        return RESULT_OK;
    }

    // One layout pass over the whole input; the top-level structure first.
    static Result LayoutPass(LoadContext* ctx, const Descriptor* descriptor, InputBuffer* in)
    {
        // The previous walk left the cursor at the end of the input.
        in->Rewind();
        ctx->m_NextInstance = 0;
        ctx->m_Current = 0;
        uint64 top;
        // Taken first, so it lies at offset 0 and the block's address is also the message's.
        if (!Take(ctx, descriptor->m_Size, BLOCK_ALIGNMENT, &top))
            return RESULT_WIRE_FORMAT_ERROR;
        return DecodeInstance(ctx, descriptor, top, in, 1);
    }

    // On success *out_message is one block holding the structure and copies of all its strings and
    // bytes, so the input need not outlive the call. Failures before the filling pass leave
    // *out_message untouched.
    static inline Result LoadMessage(const void* buffer, uint32 buffer_size, const Descriptor* descriptor,
                                     void** out_message, uint32 options, uint32* out_size)
    {
        WY_ASSERT(buffer != 0);
        WY_ASSERT(descriptor != 0);
        WY_ASSERT(out_message != 0);

        if (out_size)
            *out_size = 0;
        if (descriptor->m_MajorVersion != 1)
            return RESULT_VERSION_MISMATCH;

        InputBuffer in(buffer, buffer_size);
        CountMap counts;
        Result r = CountInstance(&counts, descriptor, &in, 1);
        if (r != RESULT_OK)
            return r;

        LoadContext ctx;
        ctx.m_Base = 0;
        ctx.m_Current = 0;
        ctx.m_End = WBX_MAX_BLOCK_SIZE;
        ctx.m_Counts = &counts;
        ctx.m_NextInstance = 0;
        ctx.m_Options = options;
        ctx.m_DryRun = true;
        ctx.m_TooLarge = false;
        r = LayoutPass(&ctx, descriptor, &in);
        if (r != RESULT_OK)
        {
            if (ctx.m_TooLarge)
                wyLogWarning("Message %s needs more than %u bytes", descriptor->m_Name, WBX_MAX_BLOCK_SIZE);
            return r;
        }

        // Fits 32 bits, because Take kept the position within WBX_MAX_BLOCK_SIZE.
        uint32 size = (uint32)ctx.m_Current;
        void* block = 0;
        wyMemory::Result mr = wyMemory::AlignedMalloc(&block, BLOCK_ALIGNMENT, size);
        WY_ASSERT(mr == wyMemory::RESULT_OK && "WBX message block allocation");
        // Members without a default and padding between items are never written, so they rely on
        // this for their zero value and for repeatable block bytes.
        memset(block, 0, size);

        ctx.m_Base = (uint8*)block;
        // The limit is now the allocation itself, so a Take beyond the measured size fails instead
        // of writing past the block.
        ctx.m_End = size;
        ctx.m_DryRun = false;
        r = LayoutPass(&ctx, descriptor, &in);
        if (r != RESULT_OK)
        {
            wyMemory::AlignedFree(block);
            *out_message = 0;
            return r;
        }
        // Both passes must end at the same position; a difference means they took different steps.
        WY_ASSERT(ctx.m_Current == size);
        *out_message = block;
        if (out_size)
            *out_size = size;
        return RESULT_OK;
    }
}

#endif
