// wyWBX decoding and encoding: WBX messages in the protocol-buffer wire format.
//
// LoadMessage turns the bytes of one message into the generated structure of
// its descriptor (wbx/wbx.h), held in one 16-byte aligned heap block together
// with everything it refers to (element arrays, texts, bytes); the receiver
// frees it with FreeMessage. The input may be freed as soon as a load returns.
// SaveMessage writes a structure back through a write callback.
//
// Not supported on the wire: fixed32, fixed64, sfixed32, sfixed64, sint32,
// sint64, groups, packed repeated fields and repeated bytes fields. The
// decoder refuses them with RESULT_WIRE_FORMAT_ERROR; for the encoder a schema
// with one is a contract violation.
//
// Outside input: every tag, varint and length is checked against the bytes
// left; damaged input gives a result code, never an overread. Nesting is
// bounded by WBX_MAX_NESTING and a block by WBX_MAX_BLOCK_SIZE.
//
// Threads: loads and saves keep their state in the call; any thread may run
// them at the same time.
#ifndef WY_WBX_CODEC_H
#define WY_WBX_CODEC_H

#include "wbx/wbx.h"
#include <wylib/array.h>

namespace wyWBX
{
    // Results of loading and saving. Value 1 is not used.
    enum Result
    {
        RESULT_OK = 0,
        RESULT_WIRE_FORMAT_ERROR = 2,  // malformed or unsupported input
        RESULT_IO_ERROR = 3,           // file cannot be opened or read, or a write fails
        RESULT_VERSION_MISMATCH = 4,   // descriptor's m_MajorVersion is not 1
        RESULT_MISSING_REQUIRED = 5,   // a required field is absent
    };

    // Load options (bit set). Every other bit is ignored.
    enum LoadOption
    {
        // Every internal pointer of the block holds its offset from the block
        // start instead: string members and elements, and the m_Data of
        // repeated and bytes fields. Such a block can be copied as it is.
        OPTION_OFFSET_STRINGS = 1,
    };

    // Deepest nesting of message instances a load accepts (top level is 1).
    const uint32 WBX_MAX_NESTING = 32;
    // Largest decoded block, in bytes; a larger one fails with
    // RESULT_WIRE_FORMAT_ERROR.
    const uint32 WBX_MAX_BLOCK_SIZE = 1u << 28;

    // LoadMessage with options 0 and no size.
    Result LoadMessage(const void* buffer, uint32 buffer_size, const Descriptor* descriptor, void** out_message);

    // Decodes buffer_size bytes into a new block stored in *out_message, its
    // size in *out_size (set to 0 first; may be null). buffer, descriptor and
    // out_message must not be null; buffer_size may be 0. On failure no block
    // stays allocated; *out_message is left unchanged.
    Result LoadMessage(const void* buffer, uint32 buffer_size, const Descriptor* descriptor, void** out_message,
                       uint32 options, uint32* out_size);

    // Reads the file whole and decodes it with options 0; RESULT_IO_ERROR
    // when it cannot be opened, sized or read.
    Result LoadMessageFromFile(const char* path, const Descriptor* descriptor, void** out_message);

    // Frees a block returned by a loader; message must not be null.
    void FreeMessage(void* message);

    // Receives the encoded bytes in order; returns false to stop the encoding.
    typedef bool (*WriteCallback)(void* context, const void* data, uint32 size);

    // A write callback with its context. Every operation makes exactly one
    // callback call and returns its answer.
    struct OutputStream
    {
        OutputStream(WriteCallback callback, void* context) : m_Callback(callback), m_Context(context) {}

        // Raw bytes.
        bool Write(const void* data, uint32 size) { return m_Callback(m_Context, data, size); }
        // The varint of number << 3 | wire_type.
        bool WriteTag(uint32 number, WireType wire_type);
        // Unsigned varint, up to 5 bytes.
        bool WriteVarInt32(uint32 value);
        // A negative value as the ten-byte varint of its 64-bit sign
        // extension, a non-negative one as the plain varint.
        bool WriteVarInt32SignExtended(int32 value);
        // Unsigned varint, up to 10 bytes.
        bool WriteVarInt64(uint64 value);
        // Little-endian fixed-width values.
        bool WriteFixed32(uint32 value);
        bool WriteFixed64(uint64 value);
        bool WriteFloat(float value);
        bool WriteDouble(double value);
        // The value's bits as an unsigned varint.
        bool WriteInt32(int32 value) { return WriteVarInt32((uint32)value); }
        bool WriteUInt32(uint32 value) { return WriteVarInt32(value); }
        bool WriteInt64(int64 value) { return WriteVarInt64((uint64)value); }
        bool WriteUInt64(uint64 value) { return WriteVarInt64(value); }
        // One byte, the member's value.
        bool WriteBool(bool value);
        // The length of text (up to its NUL) as a varint in one write, then
        // the text in a second write.
        bool WriteString(const char* text);

        WriteCallback m_Callback;
        void* m_Context;
    };

    // Encodes the structure message of descriptor through callback;
    // RESULT_IO_ERROR when a write is refused. String members must hold real
    // pointers (a block loaded with OPTION_OFFSET_STRINGS cannot be saved).
    Result SaveMessage(const void* message, const Descriptor* descriptor, void* context, WriteCallback callback);

    // Encodes into the file at path (truncated); RESULT_IO_ERROR when it
    // cannot be opened or written.
    Result SaveMessageToFile(const void* message, const Descriptor* descriptor, const char* path);

    // The encoded size in *size, or 0 when the encoding fails.
    Result SaveMessageSize(const void* message, const Descriptor* descriptor, uint32* size);

    // Sets out's size to 0 and appends the encoding, growing out as needed
    // (an array over caller storage that must grow is a contract violation).
    Result SaveMessageToArray(const void* message, const Descriptor* descriptor, wyArray<uint8>& out);
}

#endif
