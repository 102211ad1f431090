// The layered property lookup of script instances and the layers built from
// compiled property declarations.
#include <stdlib.h>
#include <string.h>

#include <gameobject/properties.wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/properties.h"
#include "gameobject/seams.h"

namespace wyGameObject
{
    // Finds a script instance's property by hashed id in a fixed stack of layers, where the first
    // layer to answer anything but not found decides the result. A layer is a callback with its
    // user data and an optional free callback, which DeleteProperties runs. One kind of layer
    // reads compiled declarations: CreatePropertySetUserData makes its own copy of the message,
    // GetPropertyCallbackWBX searches that copy and DestroyPropertySetUserData frees it. The
    // declarations keep one entry list per type, and an entry is an index into shared value lists,
    // checked before the value is read.
    static const char* const TYPE_NAMES[PROPERTY_TYPE_COUNT] = {
        "number", "hash", "URL", "vector3", "vector4", "quat", "bool",
    };

    const char* GetPropertyTypeName(PropertyType type)
    {
        // An out-of-range type yields a printable word instead of a read past the table, so the
        // result can go straight to a %s.
        if ((int)type < 0 || type >= PROPERTY_TYPE_COUNT)
            return "unknown";
        // The table is indexed by the enum value, so its order must follow PropertyType.
        return TYPE_NAMES[type];
    }

    Properties* NewProperties(const NewPropertiesParams& params)
    {
        // calloc runs no constructors, so the loop below gives each layer its default value. The
        // memory must go back through free, as DeleteProperties does.
        Properties* properties = (Properties*)calloc(1, sizeof(Properties));
        WY_ASSERT(properties != 0);
        for (int i = 0; i < PROPERTY_LAYER_COUNT; ++i)
            properties->m_Sets[i] = PropertySet();
        properties->m_ResolvePathCallback = params.m_ResolvePathCallback;
        // GetPropertyFromDeclarations casts this pointer to a lua_State, so it must be one, or
        // null.
        properties->m_ResolvePathUserData = params.m_ResolvePathUserData;
        properties->m_GetURLCallback = params.m_GetURLCallback;
        return properties;
    }

    void DeleteProperties(Properties* properties)
    {
        if (!properties)
            return;
        for (int i = 0; i < PROPERTY_LAYER_COUNT; ++i)
        {
            const PropertySet& set = properties->m_Sets[i];
            // The test is on the callback and not on the user data, so a free callback has to
            // accept zero, as DestroyPropertySetUserData does.
            if (set.m_FreeUserDataCallback)
                set.m_FreeUserDataCallback(set.m_UserData);
        }
        free(properties);
    }

    // Stores the set by value, and DeleteProperties later runs its free callback. Setting a layer
    // again does not run the free callback of the set it replaces, so the caller has to release
    // that data.
    void SetPropertySet(Properties* properties, PropertyLayer layer, const PropertySet& set)
    {
        WY_ASSERT(properties != 0);
        WY_ASSERT(layer >= PROPERTY_LAYER_INSTANCE && layer < PROPERTY_LAYER_COUNT);
        properties->m_Sets[layer] = set;
    }

    PropertyResult GetProperty(const Properties* properties, uint64 id, PropertyVar& out)
    {
        WY_ASSERT(properties != 0);
        for (int i = 0; i < PROPERTY_LAYER_COUNT; ++i)
        {
            const PropertySet& set = properties->m_Sets[i];
            if (!set.m_GetPropertyCallback)
                continue;
            PropertyResult result = set.m_GetPropertyCallback(properties, set.m_UserData, id, out);
            // Only not found moves on to the next layer. An invalid format in an early layer ends
            // the search, even if a later layer holds a good value.
            if (result != PROPERTY_RESULT_NOT_FOUND)
                return result;
        }
        // A miss is logged here, once all layers have been asked, so an id that is absent from one
        // layer and present in the next causes no error line.
        LogNotFound(id);
        return PROPERTY_RESULT_NOT_FOUND;
    }

    void LogNotFound(uint64 id)
    {
        // The name is null when the hash cannot be turned back into text, and the id is then
        // printed in hexadecimal. The cast there makes the argument match %llX.
        const char* name = wyHashReverse64(id, 0);
        if (name)
            wyLogError("The property with id '%s' could not be found.", name);
        else
            wyLogError("The property with id %llX could not be found.", (unsigned long long)id);
    }

    void LogInvalidType(uint64 id, PropertyType expected, PropertyType actual)
    {
        const char* name = wyHashReverse64(id, 0);
        if (name)
            wyLogError("The property with id '%s' should be a %s, not a %s.", name, GetPropertyTypeName(expected),
                       GetPropertyTypeName(actual));
        else
            wyLogError("The property with id %llX should be a %s, not a %s.", (unsigned long long)id,
                       GetPropertyTypeName(expected), GetPropertyTypeName(actual));
    }

    // ---- Declarations ----

    typedef wyWBX::RepeatedField<wyPropertiesWBX::PropertyDeclarationEntry> EntryList;

    // Linear search that returns a pointer into the list, or null. If an id occurs twice, the
    // first entry wins.
    static const wyPropertiesWBX::PropertyDeclarationEntry* FindEntry(const EntryList& list, uint64 id)
    {
        for (uint32 i = 0; i < list.m_ArrayCount; ++i)
            if (list.m_Data[i].m_Id == id)
                return &list.m_Data[i];
        return 0;
    }

    // Compiled content names its values by index; a damaged file must fail
    // the lookup, not read past the list.
    static bool InRange(const wyPropertiesWBX::PropertyDeclarationEntry* entry, uint32 extra, uint32 count)
    {
        // The sum is made in 64 bits because a damaged index could wrap in 32: 4294967295 + 2
        // would become 1 and pass the test.
        if ((uint64)entry->m_Index + extra < (uint64)count)
            return true;
        wyLogError("The property '%s' refers to value %u, outside its list of %u values.",
                   entry->m_Key ? entry->m_Key : "", entry->m_Index + extra, count);
        return false;
    }

    // Tries the lists in the order number, hash, URL, vectors and bool, and the first one holding
    // the id decides the type. The out value is written only when the result is OK.
    PropertyResult GetPropertyFromDeclarations(const Properties* properties,
                                               const wyPropertiesWBX::PropertyDeclarations* decls, uint64 id,
                                               PropertyVar& out)
    {
        if (!decls)
            return PROPERTY_RESULT_NOT_FOUND;
        const wyWBX::RepeatedField<float>& floats = decls->m_FloatValues;
        const wyPropertiesWBX::PropertyDeclarationEntry* e;
        if ((e = FindEntry(decls->m_NumberEntries, id)))
        {
            if (!InRange(e, 0, floats.m_ArrayCount))
                return PROPERTY_RESULT_INVALID_FORMAT;
            out = PropertyVar((double)floats.m_Data[e->m_Index]);
            return PROPERTY_RESULT_OK;
        }
        if ((e = FindEntry(decls->m_HashEntries, id)))
        {
            if (!InRange(e, 0, decls->m_HashValues.m_ArrayCount))
                return PROPERTY_RESULT_INVALID_FORMAT;
            out = PropertyVar((uint64)decls->m_HashValues.m_Data[e->m_Index]);
            return PROPERTY_RESULT_OK;
        }
        if ((e = FindEntry(decls->m_UrlEntries, id)))
        {
            if (!InRange(e, 0, decls->m_StringValues.m_ArrayCount))
                return PROPERTY_RESULT_INVALID_FORMAT;
            wyMessage::URL default_url;
            // Cleared first, so that without a callback the resolver gets an empty default URL and
            // not stray stack contents.
            memset(&default_url, 0, sizeof(default_url));
            lua_State* L = properties ? (lua_State*)properties->m_ResolvePathUserData : 0;
            if (properties && properties->m_GetURLCallback)
                properties->m_GetURLCallback(L, &default_url);
            wyMessage::URL url;
            memset(&url, 0, sizeof(url));
            const char* text = decls->m_StringValues.m_Data[e->m_Index];
            // Relative texts resolve in the script state: the script half's seam.
            bool (*resolve)(lua_State*, const char*, wyMessage::URL*, wyMessage::URL*) = GetSeams()->m_ResolveURL;
            // Without a script state or a resolver the text cannot become a URL. The id does
            // exist, so the result is invalid format, which also stops GetProperty from trying
            // later layers.
            if (!L || !resolve || !resolve(L, text ? text : "", &url, &default_url))
                return PROPERTY_RESULT_INVALID_FORMAT;
            out = PropertyVar(url);
            return PROPERTY_RESULT_OK;
        }
        struct VectorList
        {
            const EntryList* m_List;
            PropertyType m_Type;
            uint32 m_Count;
        } vectors[] = {
            {&decls->m_Vector3Entries, PROPERTY_TYPE_VECTOR3, 3},
            {&decls->m_Vector4Entries, PROPERTY_TYPE_VECTOR4, 4},
            {&decls->m_QuatEntries, PROPERTY_TYPE_QUAT, 4},
        };
        for (const VectorList& v : vectors)
        {
            if (!(e = FindEntry(*v.m_List, id)))
                continue;
            // The second argument is the offset of the last component. A vector3 at index 5 needs
            // 5 + 2 < count, so a list of 8 floats is enough and one of 7 is refused.
            if (!InRange(e, v.m_Count - 1, floats.m_ArrayCount))
                return PROPERTY_RESULT_INVALID_FORMAT;
            PropertyVar var;
            var.m_Type = v.m_Type;
            for (uint32 i = 0; i < v.m_Count; ++i)
                var.m_V4[i] = floats.m_Data[e->m_Index + i];
            out = var;
            return PROPERTY_RESULT_OK;
        }
        if ((e = FindEntry(decls->m_BoolEntries, id)))
        {
            if (!InRange(e, 0, floats.m_ArrayCount))
                return PROPERTY_RESULT_INVALID_FORMAT;
            // Bools share the float list with numbers and vectors; any value other than zero is
            // true.
            out = PropertyVar(floats.m_Data[e->m_Index] != 0.0f);
            return PROPERTY_RESULT_OK;
        }
        return PROPERTY_RESULT_NOT_FOUND;
    }

    // Adapts the declaration lookup to the layer callback signature. Zero user data becomes a null
    // message, which reads as a layer without properties.
    PropertyResult GetPropertyCallbackWBX(const Properties* properties, uintptr_t user_data, uint64 id,
                                          PropertyVar& out)
    {
        return GetPropertyFromDeclarations(properties, (const wyPropertiesWBX::PropertyDeclarations*)user_data, id,
                                           out);
    }

    struct EncodeBuffer
    {
        uint8* m_Data;
        uint32 m_Size;
        uint32 m_Used;
    };

    static bool WriteToBuffer(void* context, const void* data, uint32 size)
    {
        EncodeBuffer* b = (EncodeBuffer*)context;
        // m_Used never exceeds m_Size, so this subtraction cannot wrap, whereas m_Used + size
        // could.
        if (size > b->m_Size - b->m_Used)
            return false;
        memcpy(b->m_Data + b->m_Used, data, size);
        b->m_Used += size;
        return true;
    }

    // Copies the declarations by encoding them and loading the bytes as a new message, which the
    // caller owns and releases with DestroyPropertySetUserData. Null declarations, or ones that
    // encode to nothing, succeed with zero user data.
    bool CreatePropertySetUserData(const wyPropertiesWBX::PropertyDeclarations* decls, uintptr_t* user_data)
    {
        WY_ASSERT(user_data != 0);
        *user_data = 0;
        if (!decls)
            return true;
        const wyWBX::Descriptor* descriptor = wyPropertiesWBX::PropertyDeclarations::m_WBXDescriptor;
        uint32 size = 0;
        if (wyWBX::SaveMessageSize(decls, descriptor, &size) != wyWBX::RESULT_OK || size == 0)
            return true;
        EncodeBuffer buffer = {(uint8*)malloc(size), size, 0};
        WY_ASSERT(buffer.m_Data != 0);
        bool ok = wyWBX::SaveMessage(decls, descriptor, &buffer, WriteToBuffer) == wyWBX::RESULT_OK;
        void* message = 0;
        if (ok)
            ok = wyWBX::LoadMessage(buffer.m_Data, buffer.m_Used, descriptor, &message) == wyWBX::RESULT_OK;
        // The temporary bytes are released before the result is tested, so success and failure
        // both free them.
        free(buffer.m_Data);
        if (!ok)
            return false;
        *user_data = (uintptr_t)message;
        return true;
    }

    void DestroyPropertySetUserData(uintptr_t user_data)
    {
        if (user_data)
            wyWBX::FreeMessage((void*)user_data);
    }
}
