// Game object schemas: registration, record layouts, and decoding of
// build-time encoded fixtures with their defaults.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>

#include <gameobject/gameobject.wbx.h>
#include <gameobject/lua_module.wbx.h>
#include <gameobject/properties.wbx.h>

namespace
{
    // Owns one decoded message and frees it on scope exit, which also covers the early return of a
    // failed ASSERT. A copy would free the same message a second time, so it is handed on by
    // pointer.
    struct Decoded
    {
        void* m_Message = nullptr;
        // The pointer is null until a load fills it, and then there is nothing to free.
        ~Decoded() { if (m_Message) wyWBX::FreeMessage(m_Message); }
    };

    // Overwrites the pointer in out without freeing an earlier message, so each load needs a fresh
    // Decoded.
    wyWBX::Result LoadFixture(const char* name, const wyWBX::Descriptor* descriptor, Decoded* out)
    {
        char path[1024];
        // snprintf cuts a path longer than 1023 characters instead of writing past the array.
        snprintf(path, sizeof(path), "%s/%s", WY_GAMEOBJECT_TEST_DATA, name);
        return wyWBX::LoadMessageFromFile(path, descriptor, &out->m_Message);
    }
}

class GameObjectSchemas : public ::testing::Test
{
protected:
    // Lookup by name depends on this registration. It runs before each test, so registering the
    // same types again within one process has to be harmless.
    void SetUp() override { wyWBX::RegisterAllTypes(); }
};

// Ties the three ways to reach a type together: the generated class, the lookup name and the hash
// of that name. A new message type needs its own row here to be covered.
TEST_F(GameObjectSchemas, EveryLookupNameFindsItsGeneratedDescriptor)
{
    struct Case { const char* m_Name; const wyWBX::Descriptor* m_Descriptor; };
    const Case cases[] = {
        {"property_desc", wyGameObjectWBX::PropertyDesc::m_WBXDescriptor},
        {"component_desc", wyGameObjectWBX::ComponentDesc::m_WBXDescriptor},
        {"embedded_component_desc", wyGameObjectWBX::EmbeddedComponentDesc::m_WBXDescriptor},
        {"prototype_desc", wyGameObjectWBX::PrototypeDesc::m_WBXDescriptor},
        {"component_property_desc", wyGameObjectWBX::ComponentPropertyDesc::m_WBXDescriptor},
        {"instance_desc", wyGameObjectWBX::InstanceDesc::m_WBXDescriptor},
        {"embedded_instance_desc", wyGameObjectWBX::EmbeddedInstanceDesc::m_WBXDescriptor},
        {"instance_property_desc", wyGameObjectWBX::InstancePropertyDesc::m_WBXDescriptor},
        {"collection_instance_desc", wyGameObjectWBX::CollectionInstanceDesc::m_WBXDescriptor},
        {"collection_desc", wyGameObjectWBX::CollectionDesc::m_WBXDescriptor},
        {"acquire_input_focus", wyGameObjectWBX::AcquireInputFocus::m_WBXDescriptor},
        {"release_input_focus", wyGameObjectWBX::ReleaseInputFocus::m_WBXDescriptor},
        {"request_transform", wyGameObjectWBX::RequestTransform::m_WBXDescriptor},
        {"transform_response", wyGameObjectWBX::TransformResponse::m_WBXDescriptor},
        {"set_parent", wyGameObjectWBX::SetParent::m_WBXDescriptor},
        {"enable", wyGameObjectWBX::Enable::m_WBXDescriptor},
        {"disable", wyGameObjectWBX::Disable::m_WBXDescriptor},
        {"lua_module", wyLuaWBX::LuaModule::m_WBXDescriptor},
        {"property_declaration_entry", wyPropertiesWBX::PropertyDeclarationEntry::m_WBXDescriptor},
        {"property_declarations", wyPropertiesWBX::PropertyDeclarations::m_WBXDescriptor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Pointers are compared, so the lookup must return the very descriptor the generated class
        // refers to and not an equal copy.
        EXPECT_EQ(c.m_Descriptor, wyWBX::GetDescriptor(c.m_Name));
        // The hash is taken over the lower-case lookup name, for example "set_parent", and not
        // over the C++ type name SetParent.
        EXPECT_EQ(wyHashString64(c.m_Name), c.m_Descriptor->m_NameHash);
    }
}

// Fields lie in the order the schema declares them, not in the order of their numbers: scale3 has
// number 7 and still comes before world_scale with number 6. The offsets are compared while
// compiling, so a generator that sorted by number would break the build here.
TEST_F(GameObjectSchemas, TransformResponseLaysScale3BeforeWorldScale)
{
    typedef wyGameObjectWBX::TransformResponse R;
    static_assert(offsetof(R, m_Position) < offsetof(R, m_Rotation), "order");
    static_assert(offsetof(R, m_WorldRotation) < offsetof(R, m_Scale), "order");
    static_assert(offsetof(R, m_Scale) < offsetof(R, m_Scale3), "scale3 (7) before world_scale (6)");
    static_assert(offsetof(R, m_Scale3) < offsetof(R, m_WorldScale), "order");
    static_assert(offsetof(R, m_WorldScale) < offsetof(R, m_WorldScale3), "order");
    typedef wyGameObjectWBX::CollectionInstanceDesc C;
    static_assert(offsetof(C, m_Scale3) < offsetof(C, m_InstanceProperties), "scale3 (7) before instance_properties (6)");
    // The descriptor is reached through a pointer, so its size is compared when the test runs.
    EXPECT_EQ(sizeof(R), R::m_WBXDescriptor->m_Size);
}

TEST_F(GameObjectSchemas, CollectionDecodesWithDefaults)
{
    Decoded d;
    // An ASSERT, because the lines below read through the message pointer.
    ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture("collection.wbx", wyGameObjectWBX::CollectionDesc::m_WBXDescriptor, &d));
    const wyGameObjectWBX::CollectionDesc* desc = (const wyGameObjectWBX::CollectionDesc*)d.m_Message;
    EXPECT_STREQ("main", desc->m_Name);
    EXPECT_EQ(0u, desc->m_ScaleAlongZ);
    // The count is asserted before indexing, so a short array ends the test instead of being read
    // past its end.
    ASSERT_EQ(2u, desc->m_Instances.m_ArrayCount);

    const wyGameObjectWBX::InstanceDesc& a = desc->m_Instances[0];
    EXPECT_STREQ("/a", a.m_Id);
    ASSERT_EQ(1u, a.m_Children.m_ArrayCount);
    EXPECT_STREQ("b", a.m_Children[0]);
    // Exact comparison works for floats here because decoding carries the stored bits over and 3.0
    // has an exact binary form.
    EXPECT_EQ(3.0f, a.m_Position.m_Z);
    // Absent rotation is the identity; absent scale is 1 with scale3 all zero.
    EXPECT_EQ(1.0f, a.m_Rotation.m_W);
    EXPECT_EQ(0.0f, a.m_Rotation.m_X);
    EXPECT_EQ(1.0f, a.m_Scale);
    // Zero in scale3 can't be read as a real scale: it goes with the scale of 1 above, and whoever
    // uses the record has to fall back on that uniform value.
    EXPECT_EQ(0.0f, a.m_Scale3.m_X);
    EXPECT_EQ(0.0f, a.m_Scale3.m_Z);

    const wyGameObjectWBX::InstanceDesc& b = desc->m_Instances[1];
    EXPECT_EQ(2.0f, b.m_Scale3.m_Y);
    ASSERT_EQ(1u, b.m_ComponentProperties.m_ArrayCount);
    // An entry holds the key and the id, while its number lies in the separate m_FloatValues
    // array. Both halves are checked: "speed" has id 42, and the value is 2.5.
    const wyPropertiesWBX::PropertyDeclarations& decls = b.m_ComponentProperties[0].m_PropertyDecls;
    ASSERT_EQ(1u, decls.m_NumberEntries.m_ArrayCount);
    EXPECT_STREQ("speed", decls.m_NumberEntries[0].m_Key);
    EXPECT_EQ(42u, decls.m_NumberEntries[0].m_Id);
    ASSERT_EQ(1u, decls.m_FloatValues.m_ArrayCount);
    EXPECT_EQ(2.5f, decls.m_FloatValues[0]);
}

// The fixture sets no field, so both values below come from the descriptor's defaults.
TEST_F(GameObjectSchemas, EmptySetParentMeansNoParentKeepingTheWorldTransform)
{
    Decoded d;
    ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture("set_parent_empty.wbx", wyGameObjectWBX::SetParent::m_WBXDescriptor, &d));
    const wyGameObjectWBX::SetParent* msg = (const wyGameObjectWBX::SetParent*)d.m_Message;
    EXPECT_EQ(0u, msg->m_ParentId);
    // This flag defaults to 1. A sender who wants 0 has to write it, which CheckSetParent covers
    // with another fixture.
    EXPECT_EQ(1u, msg->m_KeepWorldTransform);
}

TEST_F(GameObjectSchemas, LuaModuleEmbedsTheScriptSource)
{
    Decoded d;
    ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture("lua_module.wbx", wyLuaWBX::LuaModule::m_WBXDescriptor, &d));
    const wyLuaWBX::LuaModule* module = (const wyLuaWBX::LuaModule*)d.m_Message;
    EXPECT_STREQ("/m.lua", module->m_Source.m_Filename);
    // The script is a counted run of bytes: "return 1" has 8 characters and no terminating zero is
    // counted. That is why memcmp with a length is used below rather than a string comparison.
    ASSERT_EQ(8u, module->m_Source.m_Script.m_ArrayCount);
    EXPECT_EQ(0, memcmp("return 1", module->m_Source.m_Script.m_Data, 8));
    // The required modules and the files that hold them are two lists of equal length.
    ASSERT_EQ(1u, module->m_Modules.m_ArrayCount);
    ASSERT_EQ(1u, module->m_Resources.m_ArrayCount);
    EXPECT_STREQ("/util.luac", module->m_Resources[0]);
    EXPECT_EQ(0u, module->m_Properties.m_NumberEntries.m_ArrayCount);
}

namespace
{
    // Uses EXPECT because ASSERT returns without a value and can't stand in a function that
    // returns one. The bytes are copied into a std::vector so that two encodings can be compared
    // with EXPECT_EQ.
    std::vector<uint8> Encode(const void* message, const wyWBX::Descriptor* d)
    {
        wyArray<uint8> out;
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToArray(message, d, out));
        return std::vector<uint8>(out.Begin(), out.End());
    }

    // The Check functions take a const void* so that they share one signature and fit the table of
    // the round-trip test. A failed ASSERT leaves just the helper; the calling test goes on. Each
    // runs on the fixture's message and again on the re-encoded one.
    void CheckPrototype(const void* m)
    {
        const wyGameObjectWBX::PrototypeDesc& p = *(const wyGameObjectWBX::PrototypeDesc*)m;
        ASSERT_EQ(2u, p.m_Components.m_ArrayCount);
        const wyGameObjectWBX::ComponentDesc& c = p.m_Components[0];
        EXPECT_STREQ("/main/hero.scriptc", c.m_Component);
        // 0.8 has no exact binary form, but the literal and the fixture's value round to the same
        // float, so equality holds.
        EXPECT_EQ(0.8f, c.m_Rotation.m_W);
        ASSERT_EQ(2u, c.m_Properties.m_ArrayCount);
        EXPECT_EQ(wyGameObjectWBX::PROPERTY_TYPE_URL, c.m_Properties[1].m_Type);
        EXPECT_STREQ("/enemy", c.m_Properties[1].m_Value);
        const wyPropertiesWBX::PropertyDeclarations& d = c.m_PropertyDecls;
        ASSERT_EQ(1u, d.m_Vector3Entries.m_ArrayCount);
        ASSERT_EQ(3u, d.m_Vector3Entries[0].m_ElementIds.m_ArrayCount);
        // A vector3 entry has an id for each of its elements, and index 2 is the id of z.
        EXPECT_EQ(133u, d.m_Vector3Entries[0].m_ElementIds[2]);
        // An index is kept as it was written: the first bool entry has index 2, not 0.
        EXPECT_EQ(2u, d.m_BoolEntries[0].m_Index);
        EXPECT_EQ(5u, d.m_FloatValues.m_ArrayCount);
        EXPECT_EQ(99u, d.m_HashValues[0]);
        EXPECT_STREQ("/enemy", d.m_StringValues[0]);
        // The second component: absent position and rotation.
        EXPECT_EQ(0.0f, p.m_Components[1].m_Position.m_X);
        EXPECT_EQ(1.0f, p.m_Components[1].m_Rotation.m_W);
        ASSERT_EQ(1u, p.m_EmbeddedComponents.m_ArrayCount);
        EXPECT_STREQ("text: \"hi\"", p.m_EmbeddedComponents[0].m_Data);
        EXPECT_EQ(1.0f, p.m_EmbeddedComponents[0].m_Rotation.m_X);
        // An explicit w of 0 must survive although an absent w means 1. An encoder that left out
        // zeros would bring back 1 in the second pass.
        EXPECT_EQ(0.0f, p.m_EmbeddedComponents[0].m_Rotation.m_W);
    }

    // Covers the deepest nesting in these schemas, with one collection instance fully set and
    // another left at its defaults.
    void CheckCollection(const void* m)
    {
        const wyGameObjectWBX::CollectionDesc& c = *(const wyGameObjectWBX::CollectionDesc*)m;
        EXPECT_STREQ("level", c.m_Name);
        EXPECT_EQ(1u, c.m_ScaleAlongZ);
        ASSERT_EQ(1u, c.m_Instances.m_ArrayCount);
        const wyGameObjectWBX::InstanceDesc& a = c.m_Instances[0];
        ASSERT_EQ(2u, a.m_Children.m_ArrayCount);
        EXPECT_STREQ("/level/c", a.m_Children[1]);
        // scale and scale3 are both set, and both are kept. Choosing between them is not the
        // decoder's work.
        EXPECT_EQ(2.0f, a.m_Scale);
        EXPECT_EQ(3.0f, a.m_Scale3.m_Z);
        EXPECT_EQ(7u, a.m_ComponentProperties[0].m_PropertyDecls.m_HashValues[0]);
        ASSERT_EQ(2u, c.m_CollectionInstances.m_ArrayCount);
        const wyGameObjectWBX::CollectionInstanceDesc& sub = c.m_CollectionInstances[0];
        EXPECT_EQ(0.5f, sub.m_Scale);
        EXPECT_EQ(9.0f, sub.m_Scale3.m_Z);
        // Three levels down: the collection instance lists instances, each of those lists
        // components, and each component lists its properties.
        EXPECT_EQ(wyGameObjectWBX::PROPERTY_TYPE_BOOLEAN,
                  sub.m_InstanceProperties[0].m_Properties[0].m_Properties[0].m_Type);
        // Defaults of a collection instance with only its required fields.
        const wyGameObjectWBX::CollectionInstanceDesc& bare = c.m_CollectionInstances[1];
        EXPECT_EQ(1.0f, bare.m_Scale);
        EXPECT_EQ(1.0f, bare.m_Rotation.m_W);
        EXPECT_EQ(0.0f, bare.m_Scale3.m_X);
        EXPECT_EQ(0u, bare.m_InstanceProperties.m_ArrayCount);
        ASSERT_EQ(1u, c.m_EmbeddedInstances.m_ArrayCount);
        // The embedded instance is carried as text and stays a string; decoding the collection
        // does not parse it.
        EXPECT_STREQ("components {}", c.m_EmbeddedInstances[0].m_Data);
        EXPECT_EQ(3.0f, c.m_EmbeddedInstances[0].m_Scale);
    }

    // Local and world values differ where a mix-up is likely. scale3, which lies before
    // world_scale in the record, has 2 where world_scale has 4, so writing by field number instead
    // of by offset would show.
    void CheckTransformResponse(const void* m)
    {
        const wyGameObjectWBX::TransformResponse& r = *(const wyGameObjectWBX::TransformResponse*)m;
        EXPECT_EQ(3.0f, r.m_Position.m_Z);
        EXPECT_EQ(0.6f, r.m_Rotation.m_Z);
        EXPECT_EQ(6.0f, r.m_WorldPosition.m_Z);
        EXPECT_EQ(0.6f, r.m_WorldRotation.m_X);
        EXPECT_EQ(0.5f, r.m_Scale);
        EXPECT_EQ(4.0f, r.m_WorldScale);
        EXPECT_EQ(2.0f, r.m_Scale3.m_Z);
        EXPECT_EQ(4.0f, r.m_WorldScale3.m_Z);
    }

    void CheckSetParent(const void* m)
    {
        const wyGameObjectWBX::SetParent& s = *(const wyGameObjectWBX::SetParent*)m;
        // The id needs more than 32 bits, whose largest value is 4294967295, so a cut to 32 bits
        // would be caught.
        EXPECT_EQ(12345678901234u, s.m_ParentId);
        // The written 0 has to win over the default of 1, also after encoding again.
        EXPECT_EQ(0u, s.m_KeepWorldTransform);
    }

    void CheckLuaModule(const void* m)
    {
        const wyLuaWBX::LuaModule& l = *(const wyLuaWBX::LuaModule*)m;
        // Bytecode is a field of its own beside the source text, with its own length.
        EXPECT_EQ(3u, l.m_Source.m_Bytecode.m_ArrayCount);
        ASSERT_EQ(2u, l.m_Resources.m_ArrayCount);
        EXPECT_STREQ("/other.luac", l.m_Resources[1]);
        EXPECT_EQ(4u, l.m_Properties.m_Vector4Entries[0].m_Index);
        EXPECT_EQ(31u, l.m_Properties.m_QuatEntries[0].m_Id);
    }
}

// Decode protoc's encoding, encode it again, decode that: the values
// survive and the second encoding equals the first.
TEST_F(GameObjectSchemas, EveryFieldSurvivesAnEncodeDecodeRoundTrip)
{
    // m_Check receives the decoded message untyped and casts it to the type of m_Descriptor, so
    // file, descriptor and function in a row must belong together.
    struct Case { const char* m_File; const wyWBX::Descriptor* m_Descriptor; void (*m_Check)(const void*); };
    const Case cases[] = {
        {"prototype_full.wbx", wyGameObjectWBX::PrototypeDesc::m_WBXDescriptor, CheckPrototype},
        {"collection_full.wbx", wyGameObjectWBX::CollectionDesc::m_WBXDescriptor, CheckCollection},
        {"transform_response.wbx", wyGameObjectWBX::TransformResponse::m_WBXDescriptor, CheckTransformResponse},
        {"set_parent.wbx", wyGameObjectWBX::SetParent::m_WBXDescriptor, CheckSetParent},
        {"lua_module_full.wbx", wyLuaWBX::LuaModule::m_WBXDescriptor, CheckLuaModule},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_File);
        // Declared inside the loop, so each message is freed before the next fixture is loaded.
        Decoded first;
        ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture(c.m_File, c.m_Descriptor, &first));
        c.m_Check(first.m_Message);
        // These bytes are not compared with the file, so the encoder may order or omit fields
        // differently from protoc as long as the values come back.
        std::vector<uint8> bytes = Encode(first.m_Message, c.m_Descriptor);
        Decoded second;
        ASSERT_EQ(wyWBX::RESULT_OK,
                  wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), c.m_Descriptor, &second.m_Message));
        c.m_Check(second.m_Message);
        // Equal bytes after a second pass show that encoding is stable and that nothing was lost
        // that the Check function does not look at but the encoder writes.
        EXPECT_EQ(bytes, Encode(second.m_Message, c.m_Descriptor));
    }
}

TEST_F(GameObjectSchemas, RecordSizesMatchTheDescriptorsAndFieldlessMessagesHoldOneByte)
{
// #T turns the type into its name for the failure trace, so a row can't pair the name of one type
// with the size of another.
#define WY_SIZE_CASE(T) {#T, sizeof(T), T::m_WBXDescriptor}
    struct Case { const char* m_Name; size_t m_Size; const wyWBX::Descriptor* m_Descriptor; };
    using namespace wyGameObjectWBX;
    const Case cases[] = {
        WY_SIZE_CASE(PropertyDesc), WY_SIZE_CASE(ComponentDesc), WY_SIZE_CASE(EmbeddedComponentDesc),
        WY_SIZE_CASE(PrototypeDesc), WY_SIZE_CASE(ComponentPropertyDesc), WY_SIZE_CASE(InstanceDesc),
        WY_SIZE_CASE(EmbeddedInstanceDesc), WY_SIZE_CASE(InstancePropertyDesc), WY_SIZE_CASE(CollectionInstanceDesc),
        WY_SIZE_CASE(CollectionDesc), WY_SIZE_CASE(AcquireInputFocus), WY_SIZE_CASE(ReleaseInputFocus),
        WY_SIZE_CASE(RequestTransform), WY_SIZE_CASE(TransformResponse), WY_SIZE_CASE(SetParent),
        WY_SIZE_CASE(Enable), WY_SIZE_CASE(Disable), WY_SIZE_CASE(wyLuaWBX::LuaModule),
        WY_SIZE_CASE(wyPropertiesWBX::PropertyDeclarationEntry), WY_SIZE_CASE(wyPropertiesWBX::PropertyDeclarations),
    };
#undef WY_SIZE_CASE
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Code that works from a descriptor knows a record's length from m_Size alone; it has to
        // agree with what the compiler gives the C++ type.
        EXPECT_EQ(c.m_Size, c.m_Descriptor->m_Size);
    }
    const wyWBX::Descriptor* fieldless[] = {AcquireInputFocus::m_WBXDescriptor, ReleaseInputFocus::m_WBXDescriptor,
                                            RequestTransform::m_WBXDescriptor, Enable::m_WBXDescriptor,
                                            Disable::m_WBXDescriptor};
    for (const wyWBX::Descriptor* d : fieldless)
    {
        SCOPED_TRACE(d->m_Name);
        // C++ gives even an empty struct a size of one, and the descriptor has to say the same.
        EXPECT_EQ(1u, d->m_Size);
        EXPECT_EQ(0u, d->m_FieldCount);
        // No bytes in, one zeroed byte out; and back to no bytes.
        Decoded m;
        // Zero bytes are a complete encoding of a message without fields, so this has to succeed.
        ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage("", 0, d, &m.m_Message));
        EXPECT_EQ(0, *(const uint8*)m.m_Message);
        EXPECT_TRUE(Encode(m.m_Message, d).empty());
    }
}

TEST_F(GameObjectSchemas, EmptyInputGivesTheDefaultsOrMissingRequired)
{
    Decoded set_parent;
    // SetParent has no required field, so nothing at all is a valid message: parent 0 and the flag
    // at 1.
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage("", 0, wyGameObjectWBX::SetParent::m_WBXDescriptor,
                                                   &set_parent.m_Message));
    EXPECT_EQ(0u, ((const wyGameObjectWBX::SetParent*)set_parent.m_Message)->m_ParentId);
    EXPECT_EQ(1u, ((const wyGameObjectWBX::SetParent*)set_parent.m_Message)->m_KeepWorldTransform);
    Decoded prototype;
    // A repeated field may be absent, which gives a prototype with a count of 0 rather than an
    // error.
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage("", 0, wyGameObjectWBX::PrototypeDesc::m_WBXDescriptor,
                                                   &prototype.m_Message));
    EXPECT_EQ(0u, ((const wyGameObjectWBX::PrototypeDesc*)prototype.m_Message)->m_Components.m_ArrayCount);
    // Records with required fields refuse empty input.
    const wyWBX::Descriptor* required[] = {wyGameObjectWBX::TransformResponse::m_WBXDescriptor,
                                           wyGameObjectWBX::CollectionDesc::m_WBXDescriptor,
                                           wyLuaWBX::LuaModule::m_WBXDescriptor};
    for (const wyWBX::Descriptor* d : required)
    {
        SCOPED_TRACE(d->m_Name);
        Decoded m;
        // Decoded is used for the refused loads too: it frees a message if one is left in the
        // pointer and does nothing for null.
        EXPECT_EQ(wyWBX::RESULT_MISSING_REQUIRED, wyWBX::LoadMessage("", 0, d, &m.m_Message));
    }
}
