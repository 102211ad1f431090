// wyGameObject property values: the tagged value that carries any property,
// the description a component fills for a readable property, the result codes
// of property operations, the layers of a property lookup and the layered
// lookup of a script instance (instance, prototype, default). The Lua side
// of property values (LuaToVar, the layers over Lua tables) is in
// gameobject_script.h; here Lua is only an opaque state handed to callbacks.
// Threads: plain records, used on the main thread.
#ifndef WY_GAMEOBJECT_PROPERTIES_H
#define WY_GAMEOBJECT_PROPERTIES_H

#include <stdint.h>
#include <string.h>

#include <vectormath/vectormath.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

struct lua_State;
namespace wyPropertiesWBX
{
    struct PropertyDeclarations;
}

namespace wyGameObject
{
    // Same values as wyGameObjectWBX::PropertyType.
    enum PropertyType
    {
        PROPERTY_TYPE_NUMBER = 0,
        PROPERTY_TYPE_HASH = 1,
        PROPERTY_TYPE_URL = 2,
        PROPERTY_TYPE_VECTOR3 = 3,
        PROPERTY_TYPE_VECTOR4 = 4,
        PROPERTY_TYPE_QUAT = 5,
        PROPERTY_TYPE_BOOLEAN = 6,
        PROPERTY_TYPE_COUNT = 7,
    };

    enum PropertyResult
    {
        PROPERTY_RESULT_OK = 0,
        PROPERTY_RESULT_NOT_FOUND = -1,
        PROPERTY_RESULT_INVALID_FORMAT = -2,
        PROPERTY_RESULT_UNSUPPORTED_TYPE = -3,
        PROPERTY_RESULT_TYPE_MISMATCH = -4,
        PROPERTY_RESULT_COMPONENT_NOT_FOUND = -5,
        PROPERTY_RESULT_INVALID_INSTANCE = -6,
        PROPERTY_RESULT_BUFFER_OVERFLOW = -7,
        PROPERTY_RESULT_UNSUPPORTED_VALUE = -8,
        PROPERTY_RESULT_UNSUPPORTED_OPERATION = -9,
    };

    // A property value; all zero (the number 0) by default.
    struct PropertyVar
    {
        PropertyVar() { memset((void*)this, 0, sizeof(*this)); }
        PropertyVar(float v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_NUMBER; m_Number = v; }
        PropertyVar(double v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_NUMBER; m_Number = v; }
        PropertyVar(uint64 v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_HASH; m_Hash = v; }
        PropertyVar(const wyMessage::URL& v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_URL; m_URL = v; }
        PropertyVar(const Vectormath::Aos::Vector3& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_VECTOR3;
            m_V4[0] = v.getX(); m_V4[1] = v.getY(); m_V4[2] = v.getZ();
        }
        PropertyVar(const Vectormath::Aos::Vector4& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_VECTOR4;
            m_V4[0] = v.getX(); m_V4[1] = v.getY(); m_V4[2] = v.getZ(); m_V4[3] = v.getW();
        }
        PropertyVar(const Vectormath::Aos::Quat& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_QUAT;
            m_V4[0] = v.getX(); m_V4[1] = v.getY(); m_V4[2] = v.getZ(); m_V4[3] = v.getW();
        }
        PropertyVar(bool v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_BOOLEAN; m_Bool = v; }

        PropertyType m_Type;
        union
        {
            double m_Number;
            uint64 m_Hash;
            wyMessage::URL m_URL;
            float m_V4[4];
            bool m_Bool;
        };
    };

    // What a component's GetProperty fills; zeroed by the constructor.
    struct PropertyDesc
    {
        PropertyDesc() : m_Variant(), m_ValuePtr(0), m_ReadOnly(false) { memset(m_ElementIds, 0, sizeof(m_ElementIds)); }
        uint64 m_ElementIds[4]; // ids of the x, y, z, w elements of a vector property, 0 where none
        PropertyVar m_Variant;  // the current value
        float* m_ValuePtr;      // live float storage of the value, or null
        bool m_ReadOnly;
    };

    struct Properties;
    typedef PropertyResult (*GetPropertyCallback)(const Properties* properties, uintptr_t user_data, uint64 id,
                                                  PropertyVar& out);
    typedef void (*FreeUserDataCallback)(uintptr_t user_data);

    // One layer of a property lookup; without a get callback it is empty.
    struct PropertySet
    {
        PropertySet() : m_GetPropertyCallback(0), m_FreeUserDataCallback(0), m_UserData(0) {}
        GetPropertyCallback m_GetPropertyCallback;
        FreeUserDataCallback m_FreeUserDataCallback;
        uintptr_t m_UserData;
    };

    enum PropertyLayer
    {
        PROPERTY_LAYER_INSTANCE = 0,  // values given to this instance
        PROPERTY_LAYER_PROTOTYPE = 1, // values given by the prototype or collection
        PROPERTY_LAYER_DEFAULT = 2,   // the script's own defaults
        PROPERTY_LAYER_COUNT = 3,
    };

    typedef uint64 (*ResolvePathCallback)(uintptr_t user_data, const char* path, uint32 path_size);
    typedef void (*GetURLCallback)(lua_State* L, wyMessage::URL* url);

    struct NewPropertiesParams
    {
        NewPropertiesParams() : m_ResolvePathCallback(0), m_ResolvePathUserData(0), m_GetURLCallback(0) {}
        ResolvePathCallback m_ResolvePathCallback;
        uintptr_t m_ResolvePathUserData; // for script instances their Lua state
        GetURLCallback m_GetURLCallback; // the URL relative texts resolve against
    };

    // The layered lookup of one script instance; owns its layers' user data.
    struct Properties
    {
        PropertySet m_Sets[PROPERTY_LAYER_COUNT];
        ResolvePathCallback m_ResolvePathCallback;
        uintptr_t m_ResolvePathUserData;
        GetURLCallback m_GetURLCallback;
    };

    Properties* NewProperties(const NewPropertiesParams& params);
    // Calls each layer's free callback (layers 0, 1, 2), then frees; null is ignored.
    void DeleteProperties(Properties* properties);
    // Replaces a layer; the user data it held before is not freed here.
    void SetPropertySet(Properties* properties, PropertyLayer layer, const PropertySet& set);
    // The first layer answer other than NOT_FOUND; logs and answers NOT_FOUND
    // when no layer holds the id.
    PropertyResult GetProperty(const Properties* properties, uint64 id, PropertyVar& out);

    void LogNotFound(uint64 id);
    void LogInvalidType(uint64 id, PropertyType expected, PropertyType actual);
    // The display name of a type in the property log lines.
    const char* GetPropertyTypeName(PropertyType type);

    // Layers over decoded declarations: a self-contained copy of decls
    // becomes the user data (0 for an empty set); false when it cannot be copied.
    bool CreatePropertySetUserData(const wyPropertiesWBX::PropertyDeclarations* decls, uintptr_t* user_data);
    void DestroyPropertySetUserData(uintptr_t user_data);
    PropertyResult GetPropertyCallbackWBX(const Properties* properties, uintptr_t user_data, uint64 id,
                                          PropertyVar& out);
    // The declaration lookup itself, over declarations owned elsewhere.
    PropertyResult GetPropertyFromDeclarations(const Properties* properties,
                                               const wyPropertiesWBX::PropertyDeclarations* decls, uint64 id,
                                               PropertyVar& out);
}

#endif
