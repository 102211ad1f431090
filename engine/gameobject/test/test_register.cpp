// The register of component kinds: registration refusals, lookup, priorities.
#include <gtest/gtest.h>
#include <wytest/files.h>
#include <wytest/log_capture.h>
#include <wytest_script/script_harness.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>

#include "gameobject/core/gameobject_private.h"

#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // A kind with no functions set beyond the defaults, which is enough to be accepted. Tests vary
    // the resource type, since that is what the register tells kinds apart by.
    ComponentType MakeType(uintptr_t resource_type)
    {
        ComponentType t;
        t.m_ResourceType = resource_type;
        t.m_Name = "kind";
        return t;
    }

    struct RegisterFixture : public ::testing::Test
    {
        Register* m_Register = nullptr;
        void SetUp() override { m_Register = NewRegister(); }
        void TearDown() override { DeleteRegister(m_Register); }
    };
}

TEST_F(RegisterFixture, HoldsAtMost255Kinds)
{
    // Resource types 1 to 255 fill the register, leaving 1000 unused. The refusal below can then
    // come from the lack of room and not from a duplicate.
    for (uintptr_t i = 1; i <= MAX_COMPONENT_TYPES; ++i)
        ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, MakeType(i)));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, RegisterComponentType(m_Register, MakeType(1000)));
    // A refused registration must leave no trace, neither in the count nor in a lookup.
    EXPECT_EQ(MAX_COMPONENT_TYPES, GetComponentTypeCount(m_Register));
    EXPECT_EQ(nullptr, FindComponentType(m_Register, 1000, nullptr));
}

TEST_F(RegisterFixture, RefusesASecondKindForOneResourceType)
{
    ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, MakeType(7)));
    ComponentType other = MakeType(7);
    // A different name and an extra function make no difference: the resource type alone decides
    // that this is a duplicate.
    other.m_Name = "other";
    other.m_InitFunction = gotest::Kind::Init;
    EXPECT_EQ(RESULT_ALREADY_REGISTERED, RegisterComponentType(m_Register, other));
    EXPECT_EQ(1u, GetComponentTypeCount(m_Register));
}

TEST_F(RegisterFixture, UpdateRequiresAddToUpdate)
{
    wytest::LogCapture log;
    ComponentType t = MakeType(3);
    t.m_Name = "spritec";
    t.m_UpdateFunction = gotest::Kind::Update;
    EXPECT_EQ(RESULT_INVALID_OPERATION, RegisterComponentType(m_Register, t));
    EXPECT_TRUE(log.Contains(
        "WARNING:GAMEOBJECT: Registering an Update function for 'spritec' requires the registration of an AddToUpdate function."));
    t.m_AddToUpdateFunction = gotest::Kind::AddToUpdate;
    // The same type is accepted on the second try, which also shows that the refused attempt
    // stored nothing; otherwise this would report a duplicate.
    EXPECT_EQ(RESULT_OK, RegisterComponentType(m_Register, t));
}

TEST_F(RegisterFixture, FindReportsTheRegistrationIndex)
{
    RegisterComponentType(m_Register, MakeType(10));
    RegisterComponentType(m_Register, MakeType(20));
    // 99 is a marker no lookup here returns. It shows that a successful search writes the
    // zero-based index, 1 for the second kind, and that a failed one leaves the variable alone.
    uint32 index = 99;
    ComponentType* found = FindComponentType(m_Register, 20, &index);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(20u, found->m_ResourceType);
    EXPECT_EQ(1u, index);
    // The index pointer is optional.
    EXPECT_EQ(found, FindComponentType(m_Register, 20, nullptr));
    index = 99;
    EXPECT_EQ(nullptr, FindComponentType(m_Register, 30, &index));
    EXPECT_EQ(99u, index);
}

// The kinds are registered with priorities 250, 200 and 100, the reverse of update order, so the
// sort has to move entries to give resource types 3, 2, 1.
TEST_F(RegisterFixture, SortOrdersByPriorityAfterRegistrationOrder)
{
    ComponentType anim = MakeType(1);
    anim.m_UpdateOrderPrio = 250;
    ComponentType script = MakeType(2);
    script.m_UpdateOrderPrio = 200;
    ComponentType sprite = MakeType(3);
    sprite.m_UpdateOrderPrio = 100;
    RegisterComponentType(m_Register, anim);
    RegisterComponentType(m_Register, script);
    RegisterComponentType(m_Register, sprite);
    // Before sorting: registration order.
    EXPECT_EQ(1u, GetComponentTypeInUpdateOrder(m_Register, 0)->m_ResourceType);
    EXPECT_EQ(3u, GetComponentTypeInUpdateOrder(m_Register, 2)->m_ResourceType);

    SortComponentTypes(m_Register);
    EXPECT_EQ(3u, GetComponentTypeInUpdateOrder(m_Register, 0)->m_ResourceType);
    EXPECT_EQ(2u, GetComponentTypeInUpdateOrder(m_Register, 1)->m_ResourceType);
    EXPECT_EQ(1u, GetComponentTypeInUpdateOrder(m_Register, 2)->m_ResourceType);

    // Priorities change only through SetUpdateOrderPrio, order only through the sort.
    EXPECT_EQ(RESULT_OK, SetUpdateOrderPrio(m_Register, 1, 0));
    // Type 1 now has priority 0, but the order stays 3, 2, 1 until the next sort makes it 1, 3, 2.
    // A caller that changes priorities must sort again for them to take effect.
    EXPECT_EQ(3u, GetComponentTypeInUpdateOrder(m_Register, 0)->m_ResourceType);
    SortComponentTypes(m_Register);
    EXPECT_EQ(1u, GetComponentTypeInUpdateOrder(m_Register, 0)->m_ResourceType);
    EXPECT_EQ(RESULT_RESOURCE_TYPE_NOT_FOUND, SetUpdateOrderPrio(m_Register, 42, 1));
}

TEST_F(RegisterFixture, DefaultCollectionCapacity)
{
    EXPECT_EQ(1024u, GetCollectionDefaultCapacity(m_Register));
    // 32765 is the largest capacity accepted. The next value is refused, and the refusal keeps the
    // earlier setting instead of clamping.
    EXPECT_EQ(RESULT_OK, SetCollectionDefaultCapacity(m_Register, 32765));
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetCollectionDefaultCapacity(m_Register, 32766));
    EXPECT_EQ(32765u, GetCollectionDefaultCapacity(m_Register));
}

namespace
{
    // Stands in for the resource kinds, the built-in component kinds and
    // the script API until they exist; records what each point received.
    struct FakeSeams
    {
        static int s_Calls[3];
        // Slots hold the factory, register, script context and module context. ResourceTypes fills
        // them and the other two functions compare against them, so it has to run first.
        static void* s_Args[4];
        static wyResource::Result ResourceTypes(wyResource::HFactory factory, Register* reg,
                                                wyScript::Context* script, ModuleContext* modules)
        {
            ++s_Calls[0];
            s_Args[0] = factory;
            s_Args[1] = reg;
            s_Args[2] = script;
            s_Args[3] = modules;
            return wyResource::RESULT_OK;
        }
        static Result ComponentTypes(wyResource::HFactory factory, Register* reg, wyScript::Context* script)
        {
            ++s_Calls[1];
            // Fills the register the way the built-in kinds will.
            ComponentType t;
            t.m_ResourceType = 200;
            t.m_Name = "scriptc";
            t.m_UpdateOrderPrio = 200;
            EXPECT_EQ((void*)factory, s_Args[0]);
            EXPECT_EQ((void*)script, s_Args[2]);
            return RegisterComponentType(reg, t);
        }
        static Result Init(wyScript::Context* script)
        {
            ++s_Calls[2];
            // A different context is reported through the result, which the test expects to be OK.
            return script == s_Args[2] ? RESULT_OK : RESULT_INVALID_OPERATION;
        }
    };
    int FakeSeams::s_Calls[3];
    void* FakeSeams::s_Args[4];
}

TEST_F(RegisterFixture, RegistrationPointsCallTheirFillingOnce)
{
    // The seams are global to the program, so they are restored before the final checks. The calls
    // in between use EXPECT because an ASSERT would return early and leave the fakes installed for
    // later tests.
    Seams saved = g_Seams;
    // Made-up addresses that the fakes compare and store but never dereference.
    wyResource::HFactory factory = (wyResource::HFactory)0x10;
    wyScript::Context* script = (wyScript::Context*)0x20;
    ModuleContext modules;
    g_Seams.m_RegisterResourceTypes = FakeSeams::ResourceTypes;
    g_Seams.m_RegisterComponentTypes = FakeSeams::ComponentTypes;
    g_Seams.m_Initialize = FakeSeams::Init;
    EXPECT_EQ(wyResource::RESULT_OK, RegisterResourceTypes(factory, m_Register, script, &modules));
    EXPECT_EQ(RESULT_OK, RegisterComponentTypes(factory, m_Register, script));
    EXPECT_EQ(RESULT_OK, wyGameObject::Initialize(script));
    g_Seams = saved;
    EXPECT_EQ(1, FakeSeams::s_Calls[0]);
    EXPECT_EQ(1, FakeSeams::s_Calls[1]);
    EXPECT_EQ(1, FakeSeams::s_Calls[2]);
    EXPECT_EQ((void*)m_Register, FakeSeams::s_Args[1]);
    EXPECT_EQ((void*)&modules, FakeSeams::s_Args[3]);
    EXPECT_EQ(1u, GetComponentTypeCount(m_Register));
    EXPECT_STREQ("scriptc", GetComponentTypeInUpdateOrder(m_Register, 0)->m_Name);
}

namespace
{
    // Placeholders for registering a resource type. The test below needs the type to exist but
    // loads no resource of it.
    wyResource::Result NoCreate(const wyResource::ResourceCreateParams&) { return wyResource::RESULT_NOT_SUPPORTED; }
    wyResource::Result NoDestroy(const wyResource::ResourceDestroyParams&) { return wyResource::RESULT_NOT_SUPPORTED; }
}

// The built-in kinds: the script component and property animation, keyed by
// the resource types of their extensions, and the "go" module in the context.
TEST_F(RegisterFixture, TheBuiltInKindsAndTheScriptAPI)
{
    wytest::TempDir dir("register");
    wyResource::NewFactoryParams params;
    // The factory needs a location to mount, so an empty temporary directory serves.
    wyResource::HFactory factory = wyResource::NewFactory(&params, ("file:" + dir.Path()).c_str());
    ASSERT_NE(nullptr, factory);
    ModuleContext modules;
    wytest::ScriptContext script(0, factory);
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceTypes(factory, m_Register, script.Get(), &modules));
    // Without the resource kinds the extensions are registered here.
    for (const char* ext : {"scriptc", "animc"})
    {
        wyResource::ResourceType t = 0;
        // An extension is registered here just when the factory doesn't know it yet, so the test
        // works whether or not RegisterResourceTypes has already added it.
        if (wyResource::GetTypeFromExtension(factory, ext, &t) != wyResource::RESULT_OK)
        {
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(factory, ext, 0, 0, NoCreate, NoDestroy, 0));
        }
    }
    // This must follow the resource types, because each component kind takes its key from the type
    // found for its extension.
    ASSERT_EQ(RESULT_OK, RegisterComponentTypes(factory, m_Register, script.Get()));
    ASSERT_EQ(2u, GetComponentTypeCount(m_Register));
    // Rows are in update order, 200 before 250. The test does not sort, so this is the order
    // RegisterComponentTypes itself leaves behind. The script kind carries the script context and
    // receives messages; animation has neither.
    struct Expected
    {
        const char* m_Name;
        void* m_Context;
        uint16 m_Priority;
        uint32 m_UserData;
        bool m_Message;
    } expected[] = {
        {"scriptc", script.Get(), 200, 1, true},
        {"animc", nullptr, 250, 0, false},
    };
    for (uint32 i = 0; i < 2; ++i)
    {
        const Expected& e = expected[i];
        const ComponentType* t = GetComponentTypeInUpdateOrder(m_Register, i);
        wyResource::ResourceType rt = 0;
        ASSERT_EQ(wyResource::RESULT_OK, wyResource::GetTypeFromExtension(factory, e.m_Name, &rt));
        EXPECT_STREQ(e.m_Name, t->m_Name);
        EXPECT_EQ(rt, t->m_ResourceType);
        EXPECT_EQ(e.m_Context, t->m_Context);
        EXPECT_EQ(e.m_Priority, t->m_UpdateOrderPrio);
        EXPECT_EQ(e.m_UserData, t->m_InstanceHasUserData);
        EXPECT_EQ(1u, t->m_ReadsTransforms);
        EXPECT_EQ(1u, t->m_WritesTransforms);
        EXPECT_EQ(e.m_Message, t->m_OnMessageFunction != nullptr);
        // The casts let the test framework compare and print function pointers as plain addresses.
        EXPECT_EQ(nullptr, (void*)t->m_RenderFunction);
        EXPECT_NE(nullptr, (void*)t->m_UpdateFunction);
    }

    EXPECT_EQ(RESULT_OK, wyGameObject::Initialize(script.Get()));
    // One string checks three things: that "animate" is a function, and that the playback and
    // easing constants have the values 6 and 40. Scripts see these numbers, so renumbering the
    // constants fails here.
    EXPECT_EQ("function 6 40",
              script.Result("return type(go.animate) .. ' ' .. go.PLAYBACK_LOOP_PINGPONG .. ' ' .. go.EASING_OUTINBOUNCE"));
    EXPECT_EQ(0, lua_gettop(script.L()));
    // The script context was built with the factory, so it is finalised while the factory still
    // exists.
    script.Finalize();
    wyResource::DeleteFactory(factory);
}
