/*
 * Collects the message descriptors of all schema units and makes them findable by hash. Units
 * insert themselves into a rank-sorted list as their static registration objects are constructed.
 * RegisterAllTypes then threads their descriptors into a second list and fills a hash table from
 * it. Name and hash lookups read just that table, so they find nothing until it has run. The
 * enumeration helpers and ScalarTypeSize touch none of this shared state.
 */
#include <new>
#include <string.h>
#include "wbx/wbx.h"
#include "wbx/wbx_private.h"
#include <wylib/hash.h>
#include <wylib/hashtable.h>

namespace wyWBX
{
    namespace
    {
        const uint32 REGISTRY_BUCKETS = 587;
        const uint32 REGISTRY_GROWTH = 128;

        // Both are constant-initialised, so units may register from any
        // static initialiser.
        SchemaUnit* g_FirstUnit = 0;
        Descriptor* g_FirstDescriptor = 0;

        typedef wyHashTable<uint64, const Descriptor*> RegistryTable;

        // A function-local table exists before any static initialiser asks for it.
        RegistryTable& Registry()
        {
            static RegistryTable registry;
            return registry;
        }
    }

    InternalRegisterUnit::InternalRegisterUnit(SchemaUnit* unit)
    {
        WY_ASSERT(unit != 0);
        // Points at the pointer to rewrite, so inserting at the head needs no special case. With
        // ranks 1 and 3 linked, rank 2 stops at unit 1's m_Next, which still holds unit 3.
        SchemaUnit** link = &g_FirstUnit;
        while (*link && (*link)->m_Rank < unit->m_Rank)
            link = &(*link)->m_Next;
        // Equal ranks would leave the order to the linker again.
        WY_ASSERT((*link == 0 || (*link)->m_Rank != unit->m_Rank) && "two schema units share a rank");
        unit->m_Next = *link;
        *link = unit;
    }

    void RegisterAllTypes()
    {
        // Rebuild the list from the units, so a second run sees the same list.
        g_FirstDescriptor = 0;
        for (SchemaUnit* unit = g_FirstUnit; unit; unit = unit->m_Next)
        {
            for (uint32 i = 0; i < unit->m_DescriptorCount; ++i)
            {
                Descriptor* d = unit->m_Descriptors[i];
                // Prepending reverses the order: units {A, B} and then {C} give the list C, B, A.
                d->m_Next = g_FirstDescriptor;
                g_FirstDescriptor = d;
            }
        }

        // Walking from the last registration and never replacing a key makes
        // the last registered descriptor of a lookup name the one found.
        RegistryTable& registry = Registry();
        // Entries kept from an earlier run would win over new ones, since the loop below never
        // replaces a key.
        registry.Clear();
        for (Descriptor* d = g_FirstDescriptor; d; d = d->m_Next)
        {
            if (registry.Full())
                registry.SetCapacity(REGISTRY_BUCKETS, registry.Size() + REGISTRY_GROWTH);
            // Hashed from the name, as GetDescriptor does, so both arrive at the same key whatever
            // m_NameHash holds.
            uint64 hash = wyHashString64(d->m_Name);
            if (!registry.Get(hash))
                registry.Put(hash, d);
        }
    }

    const Descriptor* GetDescriptorFromHash(uint64 hash)
    {
        const Descriptor* const* d = Registry().Get(hash);
        return d ? *d : 0;
    }

    const Descriptor* GetDescriptor(const char* name)
    {
        WY_ASSERT(name != 0);
        return GetDescriptorFromHash(wyHashString64(name));
    }

    uint32 GetRegisteredTypeCount()
    {
        // Descriptors sharing a lookup name count once, so this can be less than the length of the
        // m_Next list.
        return Registry().Size();
    }

    const Descriptor* GetFirstDescriptor()
    {
        return g_FirstDescriptor;
    }

    int32 GetEnumValue(const EnumDescriptor* enum_descriptor, const char* name)
    {
        WY_ASSERT(enum_descriptor != 0);
        WY_ASSERT(name != 0);
        for (uint32 i = 0; i < enum_descriptor->m_EnumValueCount; ++i)
        {
            const EnumValueDescriptor& v = enum_descriptor->m_EnumValues[i];
            if (strcmp(v.m_Name, name) == 0)
                return v.m_Value;
        }
        WY_ASSERT(false && "name is a value of the enumeration");
        // Not distinguishable from an entry whose value really is 0.
        return 0;
    }

    const char* GetEnumName(const EnumDescriptor* enum_descriptor, int32 value)
    {
        WY_ASSERT(enum_descriptor != 0);
        for (uint32 i = 0; i < enum_descriptor->m_EnumValueCount; ++i)
        {
            const EnumValueDescriptor& v = enum_descriptor->m_EnumValues[i];
            if (v.m_Value == value)
                return v.m_Name;
        }
        return 0;
    }

    uint32 ScalarTypeSize(uint32 type)
    {
        switch (type)
        {
        case TYPE_DOUBLE: return 8;
        case TYPE_FLOAT: return 4;
        case TYPE_INT64: return 8;
        case TYPE_UINT64: return 8;
        case TYPE_INT32: return 4;
        // Types the decoder refuses need sizes too: it asks for the element size of every field
        // when building its tables.
        case TYPE_FIXED64: return 8;
        case TYPE_FIXED32: return 4;
        case TYPE_BOOL: return 1;
        case TYPE_UINT32: return 4;
        case TYPE_ENUM: return 4;
        case TYPE_SFIXED32: return 4;
        case TYPE_SFIXED64: return 8;
        case TYPE_SINT32: return 4;
        case TYPE_SINT64: return 8;
        default: break;
        }
        WY_ASSERT(false && "type is a scalar type");
        return 0;
    }

    void InternalResetRegistry()
    {
        RegistryTable& registry = Registry();
        // Rebuilt in place, because the static object is destroyed again at exit and must be alive
        // then. The unit list stays, so RegisterAllTypes can fill the registry again.
        registry.~RegistryTable();
        new (&registry) RegistryTable();
        g_FirstDescriptor = 0;
    }

    const SchemaUnit* InternalGetFirstUnit()
    {
        return g_FirstUnit;
    }
}
