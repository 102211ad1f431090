// Properties of instances by id: built-in transform values, Euler angles,
// component properties through their kinds, and spawn property tables for
// script components.
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <script/script.h>
#include <wylib/hash.h>

#include "gameobject/core/gameobject_private.h"
#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // A kind publishing one number "value" (with a live pointer) per world,
    // and recording the property sets it is given.
    struct PropKind : public gotest::Kind
    {
        // The live number behind "value". Get hands out its address, so a caller can read or write
        // it without going through Set.
        float m_Value = 7.0f;
        std::vector<PropertySet> m_Sets;
        // What the fixture's ScriptSetProps returns for each set it records; a test changes it to
        // make the kind refuse a layer.
        PropertyResult m_SetPropertiesResult = PROPERTY_RESULT_OK;
        // User data slot passed to the latest Get or ScriptSetProps call, kept so tests can check
        // which slot the engine chose for a component.
        uintptr_t* m_LastSlot = nullptr;

        // Passes no event list to Kind, so Log does nothing for these kinds. The two property
        // callbacks are added after the base constructor has filled in the rest of m_Type.
        PropKind(const char* name, uintptr_t resource_type, bool user_data) : Kind(name, resource_type, nullptr, user_data)
        {
            m_Type.m_GetPropertyFunction = Get;
            m_Type.m_SetPropertyFunction = Set;
        }
        // The base constructor stored the context as a Kind pointer. The cast back works because
        // Kind is the only base and the two addresses agree.
        static PropKind* P(void* context) { return (PropKind*)context; }
        static PropertyResult Get(const ComponentGetPropertyParams& p, PropertyDesc& out)
        {
            PropKind* k = P(p.m_Context);
            // Recorded before the id is checked, so a lookup that ends in NOT_FOUND also updates
            // the slot.
            k->m_LastSlot = p.m_UserData;
            if (p.m_PropertyId != wyHashString64("value"))
                return PROPERTY_RESULT_NOT_FOUND;
            out.m_Variant = PropertyVar(k->m_Value);
            out.m_ValuePtr = &k->m_Value;
            return PROPERTY_RESULT_OK;
        }
        static PropertyResult Set(const ComponentSetPropertyParams& p)
        {
            PropKind* k = P(p.m_Context);
            if (p.m_PropertyId != wyHashString64("value"))
                return PROPERTY_RESULT_NOT_FOUND;
            // The id is checked before the type, so an unknown property gives NOT_FOUND whatever
            // value comes with it.
            if (p.m_Value.m_Type != PROPERTY_TYPE_NUMBER)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            k->m_Value = (float)p.m_Value.m_Number;
            return PROPERTY_RESULT_OK;
        }
    };

    // Builds one instance with four components from three kinds. The kinds and the prototype are
    // members, so they outlive the collection and register, which TearDown deletes before any
    // member is destroyed.
    struct InstancePropertiesFixture : public ::testing::Test
    {
        std::vector<std::string> m_Events;
        // The numbers 1, 2 and 3 are the made-up resource types by which TestPrototype::Add finds
        // each kind in the register, so they must differ.
        PropKind m_Comp{"comp", 1, true};
        gotest::Kind m_Plain{"plain", 2, nullptr};
        PropKind m_ScriptA{"scriptc", 3, true};
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;
        wyScript::Context* m_Script = nullptr;
        gotest::TestPrototype m_Proto;
        Instance* m_Instance = nullptr;

        // Lets ScriptSetProps reach the recording kind, because the context it receives is the
        // script context and not a PropKind. SetUp points it at the current fixture's kind.
        static PropKind* s_Script;
        static PropertyResult ScriptSetProps(const ComponentSetPropertiesParams& p)
        {
            // The set is stored before the result is returned, so a refused set is kept too and
            // TearDown can release its user data.
            s_Script->m_Sets.push_back(p.m_PropertySet);
            s_Script->m_LastSlot = p.m_UserData;
            return s_Script->m_SetPropertiesResult;
        }

        void SetUp() override
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            s_Script = &m_ScriptA;
            // The script kind's context is the script context, so none of the
            // recording callbacks (which take it for the Kind) may run.
            ComponentType& t = m_ScriptA.m_Type;
            // Replaces the Kind pointer set by the constructor. From here on, a callback that
            // casts its context to Kind would read the script context as the wrong type.
            t.m_Context = m_Script;
            t.m_NewWorldFunction = nullptr;
            t.m_DeleteWorldFunction = nullptr;
            t.m_CreateFunction = nullptr;
            t.m_DestroyFunction = nullptr;
            t.m_InitFunction = nullptr;
            t.m_FinalFunction = nullptr;
            t.m_AddToUpdateFunction = nullptr;
            t.m_UpdateFunction = nullptr;
            t.m_OnReloadFunction = nullptr;
            t.m_OnMessageFunction = nullptr;
            t.m_OnInputFunction = nullptr;
            t.m_GetPropertyFunction = nullptr;
            t.m_SetPropertyFunction = nullptr;
            // The one callback this kind is given in place of the cleared ones. It takes its kind
            // from s_Script and leaves the context alone.
            m_ScriptA.m_Type.m_SetPropertiesFunction = ScriptSetProps;
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_Comp.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_Plain.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_ScriptA.m_Type));
            // Sorting comes after the last registration and before the prototype is filled,
            // because Add stores each type's index and a later reordering could make that index
            // stale.
            SortComponentTypes(m_Register);
            m_Collection = NewCollection("main", nullptr, m_Register, 16);
            ASSERT_NE(nullptr, m_Collection);
            // The order of these calls sets the component indices: plain 0, script1 1, comp 2,
            // script2 3. Only kinds with user data take a slot, so script1 has slot 0, comp slot 1
            // and script2 slot 2. Tests rely on these slot numbers.
            m_Proto.Add(m_Register, m_Plain, wyHashString64("plain"));
            m_Proto.Add(m_Register, m_ScriptA, wyHashString64("script1"));
            m_Proto.Add(m_Register, m_Comp, wyHashString64("comp"));
            m_Proto.Add(m_Register, m_ScriptA, wyHashString64("script2"));
            m_Instance = NewInstance(m_Collection, &m_Proto.m_Prototype, nullptr);
            ASSERT_NE(nullptr, m_Instance);
        }
        void TearDown() override
        {
            // The collection goes first and the register last, since the collection was made with
            // the register and PostUpdate still needs it.
            DeleteCollection(m_Collection);
            PostUpdate(m_Register);
            DeleteRegister(m_Register);
            // Each recorded set carries its own user data and the callback that frees it. The loop
            // calls it once per set, including sets the kind refused.
            for (const PropertySet& s : m_ScriptA.m_Sets)
                s.m_FreeUserDataCallback(s.m_UserData);
            m_ScriptA.m_Sets.clear();
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }

        // Runs a Lua chunk that must return a table and packs that table into bytes, the form
        // SetScriptPropertiesFromBuffer takes. The packed table has to fit in 1024 bytes.
        std::vector<uint8> Serialise(const char* chunk)
        {
            lua_State* L = wyScript::GetLuaState(m_Script);
            // Remembers the stack height so that lua_settop can drop the returned table and leave
            // the shared Lua state balanced.
            int top = lua_gettop(L);
            // EXPECT is used because the ASSERT macros return without a value and cannot be used
            // in a function that returns one.
            EXPECT_EQ(0, luaL_dostring(L, chunk));
            std::vector<uint8> buffer(1024);
            // CheckTable packs the table at the top of the stack and returns the bytes used, to
            // which the buffer is then cut.
            buffer.resize(wyScript::CheckTable(L, (char*)buffer.data(), (uint32)buffer.size(), -1));
            lua_settop(L, top);
            return buffer;
        }
    };
    PropKind* InstancePropertiesFixture::s_Script = nullptr;

    uint64 H(const char* s) { return wyHashString64(s); }
}

// Component id 0 addresses the instance itself, so these reads reach the transform and not a
// component.
TEST_F(InstancePropertiesFixture, BuiltInPropertiesReadWithTypesElementsAndLiveValues)
{
    SetPosition(m_Instance, Point3(1, 2, 3));
    // The three factors differ, so the single number read back shows which one is reported: 0.5,
    // the last and also the smallest.
    SetScale(m_Instance, Vector3(2, 3, 0.5f));
    PropertyDesc d;
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("scale"), d));
    EXPECT_EQ(PROPERTY_TYPE_NUMBER, d.m_Variant.m_Type);
    EXPECT_EQ(0.5, d.m_Variant.m_Number);
    // Unlike position below, scale comes without a live pointer, so it can be changed only through
    // a set call.
    EXPECT_EQ(nullptr, d.m_ValuePtr);

    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("position"), d));
    EXPECT_EQ(PROPERTY_TYPE_VECTOR3, d.m_Variant.m_Type);
    EXPECT_EQ(H("position.x"), d.m_ElementIds[0]);
    EXPECT_EQ(H("position.y"), d.m_ElementIds[1]);
    EXPECT_EQ(H("position.z"), d.m_ElementIds[2]);
    // A vector has three elements, so the fourth id stays zero; the rotation further down fills
    // all four.
    EXPECT_EQ(0u, d.m_ElementIds[3]);
    ASSERT_NE(nullptr, d.m_ValuePtr);
    // Writes y through the live pointer. GetPosition sees 20 at once, without any SetProperty
    // call, while z keeps its 3.
    d.m_ValuePtr[1] = 20;
    EXPECT_EQ(20, GetPosition(m_Instance).getY());

    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("position.z"), d));
    EXPECT_EQ(3.0, d.m_Variant.m_Number);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("rotation"), d));
    EXPECT_EQ(PROPERTY_TYPE_QUAT, d.m_Variant.m_Type);
    EXPECT_EQ(H("rotation.w"), d.m_ElementIds[3]);
    // No rotation was set, so the instance still has the identity, whose w is 1.
    EXPECT_EQ(1.0f, d.m_Variant.m_V4[3]);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("rotation.w"), d));
    EXPECT_EQ(1.0, d.m_Variant.m_Number);
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetProperty(m_Instance, 0, H("size"), d));
    EXPECT_EQ(PROPERTY_RESULT_INVALID_INSTANCE, GetProperty(nullptr, 0, H("scale"), d));
}

// The rows run in order on one instance, and the checks after the loop read what they leave
// together, so moving a row can change the expected end state.
TEST_F(InstancePropertiesFixture, BuiltInWritesCheckTheirTypes)
{
    struct Case
    {
        const char* m_Name;
        PropertyVar m_Value;
        PropertyResult m_Result;
    } cases[] = {
        {"scale", PropertyVar(4.0), PROPERTY_RESULT_OK},
        {"scale", PropertyVar(Vector3(1, 1, 1)), PROPERTY_RESULT_TYPE_MISMATCH},
        {"scale", PropertyVar(-4.0), PROPERTY_RESULT_OK},
        {"position", PropertyVar(Vector3(5, 6, 7)), PROPERTY_RESULT_OK},
        {"position", PropertyVar(1.0), PROPERTY_RESULT_TYPE_MISMATCH},
        {"position.y", PropertyVar(8.0), PROPERTY_RESULT_OK},
        {"position.y", PropertyVar(true), PROPERTY_RESULT_TYPE_MISMATCH},
        {"rotation", PropertyVar(Quat(0, 0, 0, 2)), PROPERTY_RESULT_OK},
        {"rotation", PropertyVar(Vectormath::Aos::Vector4(0, 0, 0, 1)), PROPERTY_RESULT_TYPE_MISMATCH},
        {"rotation.x", PropertyVar(0.5), PROPERTY_RESULT_OK},
        {"euler", PropertyVar(Quat(0, 0, 0, 1)), PROPERTY_RESULT_TYPE_MISMATCH},
        {"euler.x", PropertyVar((uint64)1), PROPERTY_RESULT_TYPE_MISMATCH},
        {"size", PropertyVar(1.0), PROPERTY_RESULT_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Result, SetProperty(m_Instance, 0, H(c.m_Name), c.m_Value)) << c.m_Name;
    Vector3 s = GetScale(m_Instance);
    // One number sets all axes. The row with 4 was overwritten by the one with -4, and the refused
    // vector changed nothing; negative scale is accepted.
    EXPECT_EQ(-4, s.getX());
    EXPECT_EQ(-4, s.getZ());
    Point3 p = GetPosition(m_Instance);
    EXPECT_EQ(5, p.getX());
    // The whole vector wrote 5, 6, 7 and the later "position.y" row replaced the 6 with 8. The
    // refused bool left that 8 in place.
    EXPECT_EQ(8, p.getY());
    Quat q = GetRotation(m_Instance);
    // The quaternion row wrote 0, 0, 0, 2 and "rotation.x" then changed only x, giving 0.5, 0, 0,
    // 2.
    EXPECT_EQ(0.5f, q.getX());
    EXPECT_EQ(2.0f, q.getW()); // not renormalised
    EXPECT_EQ(PROPERTY_RESULT_INVALID_INSTANCE, SetProperty(nullptr, 0, H("scale"), PropertyVar(1.0)));
}

// Checks both directions: a rotation read as Euler angles in degrees, and angles written back as a
// rotation.
TEST_F(InstancePropertiesFixture, EulerAnglesFollowTheRotation)
{
    struct Case
    {
        Quat m_Rotation;
        // Expected x, y and z angles in degrees. For the pole rows, y equals twice atan(0.01 /
        // 0.7071), about 0.02828 radians or 1.6204 degrees, and z is 90 with the sign of t.
        float m_Euler[3];
    } cases[] = {
        {Quat(0, 0, 0.7071068f, 0.7071068f), {0, 0, 90}},
        {Quat(0, 0.7071068f, 0, 0.7071068f), {0, 90, 0}},
        {Quat(0.7071068f, 0, 0, 0.7071068f), {90, 0, 0}},
        // t = x*y + z*w just above 0.4999: the pole.
        {Quat(0.01f, 0.01f, 0.7071f, 0.7071f), {0, 1.6204f, 90}},
        {Quat(-0.01f, 0.01f, -0.7071f, 0.7071f), {0, 1.6204f, -90}},
    };
    for (const Case& c : cases)
    {
        SetProperty(m_Instance, 0, H("rotation"), PropertyVar(c.m_Rotation));
        PropertyDesc d;
        ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("euler"), d));
        EXPECT_EQ(PROPERTY_TYPE_VECTOR3, d.m_Variant.m_Type);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.m_Euler[i], d.m_Variant.m_V4[i], 1e-3) << i;
        // The live pointer leads to the instance's stored triple, not to a temporary made for this
        // read.
        EXPECT_EQ(&m_Instance->m_EulerRotation[0], d.m_ValuePtr);
        EXPECT_EQ(H("euler.z"), d.m_ElementIds[2]);
        // Reading makes the stored triple current, so the transform update keeps the rotation.
        EXPECT_EQ(0.0f, lengthSqr(m_Instance->m_EulerRotation - m_Instance->m_PrevEulerRotation));
        ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("euler.z"), d));
        EXPECT_NEAR(c.m_Euler[2], d.m_Variant.m_Number, 1e-3);
    }

    // Back to identity; reading "euler" makes the stored triple follow.
    SetProperty(m_Instance, 0, H("rotation"), PropertyVar(Quat(0, 0, 0, 1)));
    PropertyDesc identity;
    // The last loop case left 1.6204 degrees in y and -90 in z. This read brings the triple back
    // to zero, so the write to "euler.z" below gives a turn about z alone.
    GetProperty(m_Instance, 0, H("euler"), identity);
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, H("euler.z"), PropertyVar(45.0)));
    Quat q = GetRotation(m_Instance);
    EXPECT_NEAR(0, q.getX(), 1e-3);
    EXPECT_NEAR(0, q.getY(), 1e-3);
    // A turn of 45 degrees about z has z = sin(22.5) = 0.3827 and w = cos(22.5) = 0.9239.
    EXPECT_NEAR(0.3827f, q.getZ(), 1e-3);
    EXPECT_NEAR(0.9239f, q.getW(), 1e-3);
    PropertyDesc d;
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, H("euler"), d));
    EXPECT_NEAR(45, d.m_Variant.m_V4[2], 0.1);

    // Writing the whole triple also replaces the 45 degrees in z, leaving a pure quarter turn
    // about y with y and w both 0.7071.
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, H("euler"), PropertyVar(Vector3(0, 90, 0))));
    q = GetRotation(m_Instance);
    EXPECT_NEAR(0.7071f, q.getY(), 1e-3);
    EXPECT_NEAR(0.7071f, q.getW(), 1e-3);
    // A write leaves the current and previous triples equal, just as a read does.
    EXPECT_EQ(0.0f, lengthSqr(m_Instance->m_EulerRotation - m_Instance->m_PrevEulerRotation));
}

TEST_F(InstancePropertiesFixture, ComponentPropertiesGoThroughTheirKind)
{
    PropertyDesc d;
    // A marker value that shows whether the call overwrites the description; the kind's Get does
    // not touch the element ids itself.
    d.m_ElementIds[0] = 99;
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, H("comp"), H("value"), d));
    EXPECT_EQ(7.0, d.m_Variant.m_Number);
    // The pointer set by PropKind::Get reaches the caller unchanged.
    EXPECT_EQ(&m_Comp.m_Value, d.m_ValuePtr);
    EXPECT_EQ(0u, d.m_ElementIds[0]); // the kind's fresh description replaces the output
    // The slot of "comp" is the second slot: "plain" keeps none, "script1" one.
    EXPECT_EQ(&m_Instance->m_ComponentInstanceUserData[1], m_Comp.m_LastSlot);

    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, H("comp"), H("value"), PropertyVar(9.0)));
    EXPECT_EQ(9.0f, m_Comp.m_Value);
    // The mismatch comes from the type check in PropKind::Set and is passed on as it is.
    EXPECT_EQ(PROPERTY_RESULT_TYPE_MISMATCH, SetProperty(m_Instance, H("comp"), H("value"), PropertyVar(true)));

    // Failures leave the output untouched.
    PropertyDesc untouched;
    untouched.m_ElementIds[0] = 42;
    // Three ways to fail: the kind does not know the property, the kind has no property callbacks
    // (the Kind constructor installs none), or no component has that id. Only the last gives
    // COMPONENT_NOT_FOUND.
    struct Case
    {
        const char* m_Component;
        const char* m_Property;
        PropertyResult m_Result;
    } cases[] = {
        {"comp", "other", PROPERTY_RESULT_NOT_FOUND},
        {"plain", "value", PROPERTY_RESULT_NOT_FOUND},
        {"missing", "value", PROPERTY_RESULT_COMPONENT_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_Result, GetProperty(m_Instance, H(c.m_Component), H(c.m_Property), untouched)) << c.m_Component;
        EXPECT_EQ(42u, untouched.m_ElementIds[0]);
        EXPECT_EQ(c.m_Result, SetProperty(m_Instance, H(c.m_Component), H(c.m_Property), PropertyVar(1.0)))
            << c.m_Component;
    }
}

// A spawn table goes to the components of the script kind only; comp and plain receive nothing.
TEST_F(InstancePropertiesFixture, SpawnTablesGiveEachScriptComponentItsOwnLayer)
{
    std::vector<uint8> buffer = Serialise("return {speed = 3}");
    ASSERT_TRUE(SetScriptPropertiesFromBuffer(m_Instance, "/a.goc", buffer.data(), (uint32)buffer.size()));
    // One set for script1 and one for script2, although both share the same kind.
    ASSERT_EQ(2u, m_ScriptA.m_Sets.size());
    // Each layer needs its own user data because each set is freed separately; shared data would
    // be freed twice.
    EXPECT_NE(m_ScriptA.m_Sets[0].m_UserData, m_ScriptA.m_Sets[1].m_UserData);
    // The last call was for script2, which owns the third slot, so the components were served in
    // prototype order.
    EXPECT_EQ(&m_Instance->m_ComponentInstanceUserData[2], m_ScriptA.m_LastSlot);
    for (const PropertySet& s : m_ScriptA.m_Sets)
    {
        PropertyVar out;
        ASSERT_EQ(PROPERTY_RESULT_OK, s.m_GetPropertyCallback(nullptr, s.m_UserData, H("speed"), out));
        EXPECT_EQ(3.0, out.m_Number);
    }

    // A string value is refused while the table is loaded, before the kind is called, so the
    // number of recorded sets stays at 2.
    std::vector<uint8> bad = Serialise("return {name = 'x'}");
    wytest::LogCapture log;
    EXPECT_FALSE(SetScriptPropertiesFromBuffer(m_Instance, "/a.goc", bad.data(), (uint32)bad.size()));
    EXPECT_EQ(2u, m_ScriptA.m_Sets.size());
    // Counts matching lines to prove that the failure is reported once, not once per script
    // component.
    int lines = 0;
    for (const std::string& line : log.Lines())
        lines += line.find("Could not load properties when spawning '/a.goc'.") != std::string::npos;
    EXPECT_EQ(1, lines);

    // Now the table is good and the kind refuses it. Spawning stops at the first refusal, so
    // script1 adds a third set and script2 is not reached.
    m_ScriptA.m_SetPropertiesResult = PROPERTY_RESULT_UNSUPPORTED_VALUE;
    // Drops the messages of the earlier failure, so the check below sees only what this call logs.
    log.Clear();
    EXPECT_FALSE(SetScriptPropertiesFromBuffer(m_Instance, "/b.goc", buffer.data(), (uint32)buffer.size()));
    EXPECT_TRUE(log.Contains("Could not load properties when spawning '/b.goc'."));
    // The kind took the layer although it refused it: it frees it (here the fixture does).
    EXPECT_EQ(3u, m_ScriptA.m_Sets.size());
}
