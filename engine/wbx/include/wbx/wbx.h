// wyWBX: the schema records of WBX messages and the registry of message types.
//
// Every message type has a schema compiled by the build (proto/ folders,
// through wbxgen) into constant tables: one Descriptor per message, one
// FieldDescriptor per field, one EnumDescriptor per top-level enumeration,
// and a generated structure per message whose members receive decoded
// values. This header holds those records, the registration of the generated
// schema units and the lookups by lookup name (snake_case message name) and by
// its 64-bit hash.
//
// Registration order is explicit: each generated schema source is a
// SchemaUnit with a rank fixed by the build (cmake/WyWBX.cmake), and
// RegisterAllTypes links units by rank, never by static initialisation order.
// Of several descriptors sharing one lookup name, the one registered last
// (highest rank, later in its source) is the one found.
//
// Does not decode or encode messages. Threads: RegisterAllTypes runs on the
// main thread before other threads look types up; afterwards lookups are
// read-only and may come from any thread. Limits: WBX_MAX_FIELDS fields per
// message, field numbers below 2^22, 255 values per enumeration.
#ifndef WY_WBX_H
#define WY_WBX_H

#include <wylib/shared_types.h>
#include <wylib/wyassert.h>

namespace wyWBX
{
    const uint32 WBX_MAX_FIELDS = 128;
    const uint32 WBX_MAX_FIELD_NUMBER = (1u << 22) - 1;

    // Value types, numbered as the protocol-buffer field types.
    enum Type
    {
        TYPE_DOUBLE = 1,
        TYPE_FLOAT = 2,
        TYPE_INT64 = 3,
        TYPE_UINT64 = 4,
        TYPE_INT32 = 5,
        TYPE_FIXED64 = 6,   // not supported on the wire
        TYPE_FIXED32 = 7,   // not supported on the wire
        TYPE_BOOL = 8,
        TYPE_STRING = 9,
        TYPE_GROUP = 10,    // not supported
        TYPE_MESSAGE = 11,
        TYPE_BYTES = 12,
        TYPE_UINT32 = 13,
        TYPE_ENUM = 14,
        TYPE_SFIXED32 = 15, // not supported on the wire
        TYPE_SFIXED64 = 16, // not supported on the wire
        TYPE_SINT32 = 17,   // not supported on the wire
        TYPE_SINT64 = 18,   // not supported on the wire
    };

    enum Label
    {
        LABEL_OPTIONAL = 1,
        LABEL_REQUIRED = 2,
        LABEL_REPEATED = 3,
    };

    enum WireType
    {
        WIRETYPE_VARINT = 0,
        WIRETYPE_FIXED64 = 1,
        WIRETYPE_LENGTH_DELIMITED = 2,
        WIRETYPE_START_GROUP = 3,
        WIRETYPE_END_GROUP = 4,
        WIRETYPE_FIXED32 = 5,
    };

    struct Descriptor;

    // One field of a message, in the order of the field table.
    struct FieldDescriptor
    {
        const char* m_Name;                     // as written in the schema
        uint32 m_Number : 22;                   // field number, 1 or more
        uint32 m_Type : 6;                      // wyWBX::Type
        uint32 m_Label : 4;                     // wyWBX::Label
        const Descriptor* m_MessageDescriptor;  // element type of a message field, else null
        uint32 m_Offset;                        // offset of the member in the structure
        // Default of the field or null: the NUL-terminated characters of a
        // string (or bytes) default, else a value of the member's width and type.
        const void* m_DefaultValue;
    };

    // One message type; constant except for m_Next.
    struct Descriptor
    {
        uint16 m_MajorVersion;          // 1
        uint16 m_MinorVersion;          // 0
        const char* m_Name;             // lookup name, snake_case ("set_parent")
        uint64 m_NameHash;              // wyHashString64(m_Name): the message id
        uint32 m_Size;                  // size of the structure; 1 without fields
        const FieldDescriptor* m_Fields; // field table (null when the count is 0)
        uint8 m_FieldCount;             // at most WBX_MAX_FIELDS
        Descriptor* m_Next;             // registration list, written by RegisterAllTypes
    };

    struct EnumValueDescriptor
    {
        const char* m_Name;  // as declared ("PROPERTY_TYPE_NUMBER")
        int32 m_Value;
    };

    // One top-level enumeration of a schema source.
    struct EnumDescriptor
    {
        uint16 m_MajorVersion;                   // 1
        uint16 m_MinorVersion;                   // 0
        const char* m_Name;                      // snake_case ("blend_mode")
        const EnumValueDescriptor* m_EnumValues; // declaration order
        uint8 m_EnumValueCount;
    };

    // A repeated member (or a bytes member, T = uint8) of a generated
    // structure: m_ArrayCount elements at m_Data; m_Data must not be read
    // when the count is 0.
    template <typename T>
    struct RepeatedField
    {
        T* m_Data;
        uint32 m_ArrayCount;

        T& operator[](uint32 i) const
        {
            WY_ASSERT(i < m_ArrayCount);
            return m_Data[i];
        }
    };

    // The message descriptors of one generated schema source, in declaration
    // order (a message before the messages nested in it).
    struct SchemaUnit
    {
        const char* m_Name;                // source path without ".proto" ("wbx/math")
        uint32 m_Rank;                     // position in the build's registration order
        Descriptor* const* m_Descriptors;
        uint32 m_DescriptorCount;
        SchemaUnit* m_Next;                // unit list by rank, written by InternalRegisterUnit
    };

    // Static registration object of a generated unit: inserts the unit into
    // the unit list by rank. Two units with one rank, or one unit twice, is a
    // contract violation.
    struct InternalRegisterUnit
    {
        explicit InternalRegisterUnit(SchemaUnit* unit);
    };

    // Links every unit's descriptors in rank order, then (re)builds the
    // registry from the list; running it again gives the same entries.
    void RegisterAllTypes();
    // The registered descriptor whose lookup name hashes to hash, or null
    // (always null before RegisterAllTypes).
    const Descriptor* GetDescriptorFromHash(uint64 hash);
    // GetDescriptorFromHash(wyHashString64(name)); name must not be null.
    const Descriptor* GetDescriptor(const char* name);
    // Number of lookup names in the registry.
    uint32 GetRegisteredTypeCount();
    // Head of the registration list (the descriptor registered last), or
    // null before RegisterAllTypes; follow m_Next.
    const Descriptor* GetFirstDescriptor();
    // Value of the first entry named name; both must be given and name must
    // be a value of the enumeration (contract).
    int32 GetEnumValue(const EnumDescriptor* enum_descriptor, const char* name);
    // Name of the first entry with value, or null when none has it.
    const char* GetEnumName(const EnumDescriptor* enum_descriptor, int32 value);
    // Element size of a scalar type (1-8, 13-18); other types are a contract violation.
    uint32 ScalarTypeSize(uint32 type);

    // The one rule for reading a decoded enumeration member. Generated
    // enumerations are int32_t underneath and a member holds whatever int32
    // its file held, so any stored number is a C++ value of the type, but
    // not necessarily one the enumeration names. A reader that switches on
    // a member, or maps or indexes by it, takes it through here: the member
    // when the enumeration names it (the generated IsKnown), else fallback
    // (the field's default). Where an unknown value refuses the file, test
    // IsKnownValue(member) instead.
    template <typename E>
    inline bool IsKnownValue(E member)
    {
        return IsKnown(member); // generated beside E, found by argument-dependent lookup
    }

    template <typename E>
    inline E KnownOr(E member, E fallback)
    {
        return IsKnown(member) ? member : fallback;
    }
}

#endif
