// Game object schemas: registration, record layouts, and decoding of
// build-time encoded fixtures with their defaults.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>

#include <gameobject/gameobject.wbx.h>
#include <gameobject/lua_module.wbx.h>
#include <gameobject/properties.wbx.h>

namespace
{
    struct Decoded
    {
        void* m_Message = nullptr;
        ~Decoded() { if (m_Message) wyWBX::FreeMessage(m_Message); }
    };

    wyWBX::Result LoadFixture(const char* name, const wyWBX::Descriptor* descriptor, Decoded* out)
    {
        char path[1024];
        snprintf(path, sizeof(path), "%s/%s", WY_GAMEOBJECT_TEST_DATA, name);
        return wyWBX::LoadMessageFromFile(path, descriptor, &out->m_Message);
    }
}

class GameObjectSchemas : public ::testing::Test
{
protected:
    void SetUp() override { wyWBX::RegisterAllTypes(); }
};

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
        EXPECT_EQ(c.m_Descriptor, wyWBX::GetDescriptor(c.m_Name));
        EXPECT_EQ(wyHashString64(c.m_Name), c.m_Descriptor->m_NameHash);
    }
}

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
    EXPECT_EQ(sizeof(R), R::m_WBXDescriptor->m_Size);
}

TEST_F(GameObjectSchemas, CollectionDecodesWithDefaults)
{
    Decoded d;
    ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture("collection.wbx", wyGameObjectWBX::CollectionDesc::m_WBXDescriptor, &d));
    const wyGameObjectWBX::CollectionDesc* desc = (const wyGameObjectWBX::CollectionDesc*)d.m_Message;
    EXPECT_STREQ("main", desc->m_Name);
    EXPECT_EQ(0u, desc->m_ScaleAlongZ);
    ASSERT_EQ(2u, desc->m_Instances.m_ArrayCount);

    const wyGameObjectWBX::InstanceDesc& a = desc->m_Instances[0];
    EXPECT_STREQ("/a", a.m_Id);
    ASSERT_EQ(1u, a.m_Children.m_ArrayCount);
    EXPECT_STREQ("b", a.m_Children[0]);
    EXPECT_EQ(3.0f, a.m_Position.m_Z);
    // Absent rotation is the identity; absent scale is 1 with scale3 all zero.
    EXPECT_EQ(1.0f, a.m_Rotation.m_W);
    EXPECT_EQ(0.0f, a.m_Rotation.m_X);
    EXPECT_EQ(1.0f, a.m_Scale);
    EXPECT_EQ(0.0f, a.m_Scale3.m_X);
    EXPECT_EQ(0.0f, a.m_Scale3.m_Z);

    const wyGameObjectWBX::InstanceDesc& b = desc->m_Instances[1];
    EXPECT_EQ(2.0f, b.m_Scale3.m_Y);
    ASSERT_EQ(1u, b.m_ComponentProperties.m_ArrayCount);
    const wyPropertiesWBX::PropertyDeclarations& decls = b.m_ComponentProperties[0].m_PropertyDecls;
    ASSERT_EQ(1u, decls.m_NumberEntries.m_ArrayCount);
    EXPECT_STREQ("speed", decls.m_NumberEntries[0].m_Key);
    EXPECT_EQ(42u, decls.m_NumberEntries[0].m_Id);
    ASSERT_EQ(1u, decls.m_FloatValues.m_ArrayCount);
    EXPECT_EQ(2.5f, decls.m_FloatValues[0]);
}

TEST_F(GameObjectSchemas, EmptySetParentMeansNoParentKeepingTheWorldTransform)
{
    Decoded d;
    ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture("set_parent_empty.wbx", wyGameObjectWBX::SetParent::m_WBXDescriptor, &d));
    const wyGameObjectWBX::SetParent* msg = (const wyGameObjectWBX::SetParent*)d.m_Message;
    EXPECT_EQ(0u, msg->m_ParentId);
    EXPECT_EQ(1u, msg->m_KeepWorldTransform);
}

TEST_F(GameObjectSchemas, LuaModuleEmbedsTheScriptSource)
{
    Decoded d;
    ASSERT_EQ(wyWBX::RESULT_OK, LoadFixture("lua_module.wbx", wyLuaWBX::LuaModule::m_WBXDescriptor, &d));
    const wyLuaWBX::LuaModule* module = (const wyLuaWBX::LuaModule*)d.m_Message;
    EXPECT_STREQ("/m.lua", module->m_Source.m_Filename);
    ASSERT_EQ(8u, module->m_Source.m_Script.m_ArrayCount);
    EXPECT_EQ(0, memcmp("return 1", module->m_Source.m_Script.m_Data, 8));
    ASSERT_EQ(1u, module->m_Modules.m_ArrayCount);
    ASSERT_EQ(1u, module->m_Resources.m_ArrayCount);
    EXPECT_STREQ("/util.luac", module->m_Resources[0]);
    EXPECT_EQ(0u, module->m_Properties.m_NumberEntries.m_ArrayCount);
}
