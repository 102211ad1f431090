// The helpers shared by component kinds: the message error line, material
// constants as properties, vector properties by element, and the table of
// constant overrides, over a material whose program reflects "tint" (vec4)
//, "c1" to "c4" (vec4) and "mvp" (mat4).
#include "gamesys_fixture.h"

#include "gamesys/components/comp_private.h"

using namespace wyGameSystem;
using namespace Vectormath::Aos;
using wyGameObject::PropertyDesc;
using wyGameObject::PropertyVar;

namespace
{
    // Two stores take part: m_Material holds the default values and m_Constants the overrides of
    // one component. Set and Get pass the fixture as the user pointer, and the two static
    // callbacks use it to reach the override table.
    struct HelpersTest : public ::testing::Test
    {
        gstest::RenderSetup m_Render;
        wyRender::Material* m_Material = nullptr;
        CompRenderConstants m_Constants;
        wytest::LogCapture m_Log;

        void SetUp() override
        {
            m_Render.New();
            // A fatal failure inside New only returns from New, so SetUp has to stop by itself
            // before it uses the render setup.
            ASSERT_FALSE(HasFatalFailure());
            // The last number of each entry is the constant's location; an override takes it over,
            // which is checked for "tint" with 3.
            m_Material = m_Render.NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 3},
                                               {"c1", wyGraphics::TYPE_FLOAT_VEC4, 4},
                                               {"c2", wyGraphics::TYPE_FLOAT_VEC4, 5},
                                               {"c3", wyGraphics::TYPE_FLOAT_VEC4, 6},
                                               {"c4", wyGraphics::TYPE_FLOAT_VEC4, 7},
                                               {"mvp", wyGraphics::TYPE_FLOAT_MAT4, 8}});
            // Four different values, so that a mixed-up element shows. The other vectors are left
            // alone, and the hashing test counts on "c1" starting at zero.
            wyRender::SetMaterialProgramConstant(m_Material, wyHashString64("tint"), Vector4(1, 2, 3, 4));
            // Drops whatever the setup logged, so that tests can compare the complete list of
            // lines.
            m_Log.Clear();
        }
        void TearDown() override { m_Render.Delete(); }

        // The component side of the constant callbacks: its override table.
        static bool GetConstant(void* user, uint64 name_hash, wyRender::Constant** out)
        {
            return GetRenderConstant(&((HelpersTest*)user)->m_Constants, name_hash, out);
        }
        static void SetConstant(void* user, uint64 name_hash, uint32* element, const PropertyVar& value)
        {
            HelpersTest* self = (HelpersTest*)user;
            // The material is passed along because a write to a single element needs the other
            // three values from somewhere when the constant has no override yet.
            SetRenderConstant(&self->m_Constants, self->m_Material, name_hash, element, value);
        }

        wyGameObject::PropertyResult Set(const char* name, const PropertyVar& value)
        {
            // The callback returns nothing, so a write refused by a full override table still
            // gives 0 here; only the log and the table show the refusal.
            return SetMaterialConstant(m_Material, wyHashString64(name), value, SetConstant, this);
        }
        wyGameObject::PropertyResult Get(const char* name, PropertyDesc& out)
        {
            return GetMaterialConstant(m_Material, wyHashString64(name), out, GetConstant, this);
        }
    };

    // Compares exactly, without a tolerance: the values are stored and copied, not computed.
    void ExpectVector(const Vector4& expected, const Vector4& actual)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(expected.getElem(i), actual.getElem(i)) << "element " << i;
    }
}

// The table has room for four names. A fifth is dropped with a warning, without pushing out an
// earlier one and without an error result.
TEST_F(HelpersTest, FifthConstantIsRefusedAndTheFourKept)
{
    const char* names[] = {"tint", "c1", "c2", "c3"};
    // Each constant gets its own index in all four elements, "c2" for example (2, 2, 2, 2), so
    // that a swapped slot would be noticed later.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, Set(names[i], PropertyVar(Vector4((float)i))));
    EXPECT_TRUE(m_Log.Lines().empty());

    // Tried twice to show that the warning comes on each refused write, not just on the first.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(0, Set("c4", PropertyVar(Vector4(9.0f))));
    EXPECT_EQ((std::vector<std::string>{"WARNING:GAMESYS: Out of sprite constants (4)\n",
                                        "WARNING:GAMESYS: Out of sprite constants (4)\n"}),
              m_Log.Lines());
    ASSERT_EQ(4u, m_Constants.m_ConstantCount);
    wyRender::Constant* c = nullptr;
    EXPECT_FALSE(GetRenderConstant(&m_Constants, wyHashString64("c4"), &c));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(GetRenderConstant(&m_Constants, wyHashString64(names[i]), &c)) << names[i];
        ExpectVector(Vector4((float)i), c->m_Value);
    }

    // The four names in use still take new values.
    m_Log.Clear();
    // "c2" already has a slot, so the full table does not matter. The element write starts from
    // the override (2, 2, 2, 2) and changes only w, giving (2, 2, 2, 7).
    EXPECT_EQ(0, Set("c2.w", PropertyVar(7.0f)));
    ASSERT_TRUE(GetRenderConstant(&m_Constants, wyHashString64("c2"), &c));
    ExpectVector(Vector4(2, 2, 2, 7), c->m_Value);
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(HelpersTest, ElementWriteCreatesTheOverrideFromTheMaterial)
{
    // With no override yet, the material's (1, 2, 3, 4) is copied first and x replaced after that,
    // giving (10, 2, 3, 4). Starting from zeros would lose the other three.
    ASSERT_EQ(0, Set("tint.x", PropertyVar(10.0f)));
    wyRender::Constant* c = nullptr;
    ASSERT_TRUE(GetRenderConstant(&m_Constants, wyHashString64("tint"), &c));
    ExpectVector(Vector4(10, 2, 3, 4), c->m_Value);
    EXPECT_EQ(3, c->m_Location);
    // Remembered: the material's value.
    ExpectVector(Vector4(1, 2, 3, 4), m_Constants.m_PrevConstants[0]);

    // Filled by value, so this is the material's own constant, separate from the entry in the
    // override table.
    wyRender::Constant material;
    ASSERT_TRUE(wyRender::GetMaterialProgramConstant(m_Material, wyHashString64("tint"), material));
    // The material itself is untouched.
    ExpectVector(Vector4(1, 2, 3, 4), material.m_Value);
}

TEST_F(HelpersTest, SetMaterialConstantResults)
{
    struct Case
    {
        const char* m_Name;
        PropertyVar m_Value;
        int m_Result;
    };
    // The results are 0 for success, -1 for an unknown name and -4 for a value of the wrong type.
    // The cases share one table and run in order, with the two accepted ones at the end.
    const Case cases[] = {
        {"tint", PropertyVar(1.0f), -4},                    // whole constant needs a vector
        {"tint", PropertyVar(Vector3(1, 2, 3)), -4},
        {"tint.y", PropertyVar(Vector4(1.0f)), -4},         // an element needs a number
        {"absent", PropertyVar(Vector4(1.0f)), -1},         // no such constant
        {"absent.x", PropertyVar(1.0f), -1},
        {"tint", PropertyVar(Quat(0, 0, 0, 1)), 0},         // a quaternion serves as a vector
        {"tint", PropertyVar(Vector4(5, 6, 7, 8)), 0},
    };
    for (const Case& c : cases)
    {
        // A copy of the table from before the write; a refused write must not have added an entry
        // to it.
        CompRenderConstants before = m_Constants;
        EXPECT_EQ(c.m_Result, Set(c.m_Name, c.m_Value)) << c.m_Name;
        if (c.m_Result != 0)
        {
            EXPECT_EQ(before.m_ConstantCount, m_Constants.m_ConstantCount) << c.m_Name << ": nothing stored";
        }
    }
    wyRender::Constant* c = nullptr;
    ASSERT_TRUE(GetRenderConstant(&m_Constants, wyHashString64("tint"), &c));
    // The quaternion was written first and the vector after it into the same entry, so the later
    // value is the one that remains.
    ExpectVector(Vector4(5, 6, 7, 8), c->m_Value);
}

TEST_F(HelpersTest, GetMaterialConstantReadsOverrideOrMaterial)
{
    float caller_value = 0.0f;
    PropertyDesc whole;
    ASSERT_EQ(0, Get("tint", whole));
    EXPECT_EQ(wyGameObject::PROPERTY_TYPE_VECTOR4, whole.m_Variant.m_Type);
    EXPECT_EQ(4.0f, whole.m_Variant.m_V4[3]);
    EXPECT_EQ(wyHashString64("tint.z"), whole.m_ElementIds[2]);
    EXPECT_EQ(nullptr, whole.m_ValuePtr) << "no override: nothing to animate in place";

    PropertyDesc element;
    // A marker address: without an override the element read has no storage to offer, and it
    // leaves the field as it was instead of clearing it.
    element.m_ValuePtr = &caller_value;
    ASSERT_EQ(0, Get("tint.y", element));
    EXPECT_EQ(wyGameObject::PROPERTY_TYPE_NUMBER, element.m_Variant.m_Type);
    EXPECT_EQ(2.0, element.m_Variant.m_Number);
    EXPECT_EQ(&caller_value, element.m_ValuePtr) << "left as the caller set it";

    ASSERT_EQ(0, Set("tint", PropertyVar(Vector4(5, 6, 7, 8))));
    // Fetched after the Set, because the entry does not exist before it.
    wyRender::Constant* c = nullptr;
    ASSERT_TRUE(GetRenderConstant(&m_Constants, wyHashString64("tint"), &c));
    PropertyDesc overridden;
    ASSERT_EQ(0, Get("tint.y", overridden));
    EXPECT_EQ(6.0, overridden.m_Variant.m_Number);
    // The pointer leads into the override table itself. It is good only while the entry keeps its
    // slot, as clearing a constant can move another one there.
    ASSERT_NE(nullptr, overridden.m_ValuePtr);
    *overridden.m_ValuePtr = 60.0f; // an animation writes through the pointer
    EXPECT_EQ(60.0f, c->m_Value.getY());
    PropertyDesc overridden_whole;
    ASSERT_EQ(0, Get("tint", overridden_whole));
    // For a whole constant the pointer is the address of its first element; for "tint.y" above it
    // was that of the second.
    EXPECT_EQ((float*)&c->m_Value, overridden_whole.m_ValuePtr);

    PropertyDesc absent;
    EXPECT_EQ(-1, Get("absent", absent));
}

// Clearing does not keep the order: tint, c1, c2 becomes c2, c1. Only one entry moves, and an
// index held from before may then stand for another constant.
TEST_F(HelpersTest, ClearMovesTheLastOverrideIntoTheGap)
{
    ASSERT_EQ(0, Set("tint", PropertyVar(Vector4(1.0f))));
    ASSERT_EQ(0, Set("c1", PropertyVar(Vector4(2.0f))));
    ASSERT_EQ(0, Set("c2", PropertyVar(Vector4(3.0f))));
    EXPECT_TRUE(ClearRenderConstant(&m_Constants, wyHashString64("tint")));
    // The name is already gone, so the second call reports false and the count stays at two.
    EXPECT_FALSE(ClearRenderConstant(&m_Constants, wyHashString64("tint")));
    ASSERT_EQ(2u, m_Constants.m_ConstantCount);
    EXPECT_EQ(wyHashString64("c2"), m_Constants.m_Constants[0].m_NameHash);
    ExpectVector(Vector4(3.0f), m_Constants.m_Constants[0].m_Value);
    EXPECT_EQ(wyHashString64("c1"), m_Constants.m_Constants[1].m_NameHash);
}

TEST_F(HelpersTest, ReHashFoldsNamesAndValuesAndRemembersThem)
{
    ASSERT_EQ(0, Set("tint", PropertyVar(Vector4(5, 6, 7, 8))));
    // "c1" has no value from the material setup, so this element write makes the override (0, 0,
    // 3, 0) in slot 1.
    ASSERT_EQ(0, Set("c1.z", PropertyVar(3.0f)));
    EXPECT_TRUE(AreRenderConstantsUpdated(&m_Constants));

    HashState32 state;
    wyHashInit32(&state, false);
    ReHashRenderConstants(&m_Constants, &state);
    // The expected hash is built by hand with the same initial settings; any difference in bytes
    // or in their order would give another result.
    HashState32 expected;
    wyHashInit32(&expected, false);
    for (uint32 i = 0; i < m_Constants.m_ConstantCount; ++i)
    {
        const wyRender::Constant& c = m_Constants.m_Constants[i];
        // Copied into a plain array so that exactly 16 bytes are hashed, x to w. Each entry adds
        // the 8 bytes of its name hash and then these, in table order, so the order of the
        // overrides counts too.
        float v[4] = {c.m_Value.getX(), c.m_Value.getY(), c.m_Value.getZ(), c.m_Value.getW()};
        wyHashUpdateBuffer32(&expected, &c.m_NameHash, 8);
        wyHashUpdateBuffer32(&expected, v, 16);
    }
    EXPECT_EQ(wyHashFinal32(&expected), wyHashFinal32(&state));
    // Hashing also stores the current values as the previous ones, which is why the table counts
    // as unchanged until the next write of a different value.
    EXPECT_FALSE(AreRenderConstantsUpdated(&m_Constants));
    ExpectVector(Vector4(0, 0, 3, 0), m_Constants.m_PrevConstants[1]);

    ASSERT_EQ(0, Set("c1.z", PropertyVar(4.0f)));
    EXPECT_TRUE(AreRenderConstantsUpdated(&m_Constants));
}

TEST(VectorProperties, GetAndSetByVectorAndElement)
{
    // The last argument marks the property as read-only. "size" has it set, so writes to it give
    // -9 even when the value has the right type.
    const PropVector3 scale(wyHashString64("scale"), wyHashString64("scale.x"), wyHashString64("scale.y"),
                            wyHashString64("scale.z"), false);
    const PropVector3 size(wyHashString64("size"), wyHashString64("size.x"), wyHashString64("size.y"),
                           wyHashString64("size.z"), true);
    const PropVector4 color(wyHashString64("color"), wyHashString64("color.x"), wyHashString64("color.y"),
                            wyHashString64("color.z"), wyHashString64("color.w"), false);
    struct Case
    {
        const char* m_Id;
        PropertyVar m_Value;
        int m_Result;
        // What the target must hold after the call: for a refused write the starting value (1, 2,
        // 3).
        Vector3 m_After;
    };
    const Case cases3[] = {
        {"scale", PropertyVar(Vector3(4, 5, 6)), 0, Vector3(4, 5, 6)},
        {"scale.y", PropertyVar(9.0f), 0, Vector3(1, 9, 3)},
        {"scale", PropertyVar(Vector4(1.0f)), -4, Vector3(1, 2, 3)},   // a Vector4 for a Vector3
        {"scale", PropertyVar(2.0f), -4, Vector3(1, 2, 3)},
        {"scale.z", PropertyVar(Vector3(1.0f)), -4, Vector3(1, 2, 3)},
        {"scale.w", PropertyVar(1.0f), -1, Vector3(1, 2, 3)},          // no fourth element
        {"size", PropertyVar(Vector3(7.0f)), -9, Vector3(1, 2, 3)},
        {"size.x", PropertyVar(7.0f), -9, Vector3(1, 2, 3)},
    };
    for (const Case& c : cases3)
    {
        // A new target for each case, so no case depends on what an earlier one wrote.
        Vector3 target(1, 2, 3);
        // SetProperty checks an id against one property at a time, so the matching set of ids is
        // picked by the name's first four letters.
        const PropVector3& ids = strncmp(c.m_Id, "size", 4) == 0 ? size : scale;
        EXPECT_EQ(c.m_Result, SetProperty(wyHashString64(c.m_Id), c.m_Value, target, ids)) << c.m_Id;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.m_After.getElem(i), target.getElem(i)) << c.m_Id;
    }

    Vector4 tint(1, 2, 3, 4);
    EXPECT_EQ(0, SetProperty(wyHashString64("color.w"), PropertyVar(0.5f), tint, color));
    EXPECT_EQ(0.5f, tint.getW());
    EXPECT_EQ(-4, SetProperty(wyHashString64("color"), PropertyVar(Vector3(1.0f)), tint, color));
    // The value has the right type for a colour, so only the foreign name can cause the -1.
    EXPECT_EQ(-1, SetProperty(wyHashString64("scale"), PropertyVar(Vector4(1.0f)), tint, color));

    PropertyDesc d;
    float ignored = 0.0f;
    // Set to a real address first, to show that reading a read-only property clears it, so that
    // nothing can write through it.
    d.m_ValuePtr = &ignored;
    ASSERT_EQ(0, GetProperty(d, wyHashString64("size"), Vector3(1, 2, 3), size));
    EXPECT_TRUE(d.m_ReadOnly);
    EXPECT_EQ(nullptr, d.m_ValuePtr);
    EXPECT_EQ(wyGameObject::PROPERTY_TYPE_VECTOR3, d.m_Variant.m_Type);
    EXPECT_EQ(wyHashString64("size.z"), d.m_ElementIds[2]);
    // A vector of three fills three element ids and the fourth stays 0.
    EXPECT_EQ(0u, d.m_ElementIds[3]);
    PropertyDesc e;
    ASSERT_EQ(0, GetProperty(e, wyHashString64("color.z"), tint, color));
    EXPECT_EQ(3.0, e.m_Variant.m_Number);
    EXPECT_FALSE(e.m_ReadOnly);
    PropertyDesc f;
    EXPECT_EQ(-1, GetProperty(f, wyHashString64("scale"), tint, color));
}

// The line is the formatted text followed by the message's name and both addresses, put together
// in a buffer that holds 511 characters and the terminating zero.
TEST(MessageError, LineNamesTheMessageAndItsAddresses)
{
    wyMessage::HSocket socket = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("gamesys_errors", &socket));
    wyMessage::Message message = {};
    message.m_Id = wyHashString64("play_animation");
    message.m_Sender.m_Socket = socket;
    message.m_Sender.m_Path = wyHashString64("/go");
    message.m_Sender.m_Fragment = wyHashString64("script");
    message.m_Receiver.m_Socket = socket;
    message.m_Receiver.m_Path = wyHashString64("/hero");
    message.m_Receiver.m_Fragment = wyHashString64("sprite");

    struct Case
    {
        std::string m_Text;
        // Text that does not fit gives two lines: the underflow notice first, then as much of the
        // text as the buffer held.
        std::vector<std::string> m_Lines;
    };
    const std::string suffix = " Message 'play_animation' sent from gamesys_errors:/go#script to gamesys_errors:/hero#sprite.";
    const std::string underflow = "ERROR:GAMESYS: Buffer underflow when formatting message-error (LogMessageError)\n";
    // Longer than the buffer on its own, so nothing of the addresses is left in the line.
    const std::string long_text(600, 'a');
    // Fits alone, but not with the addresses: cut at the buffer's end.
    const std::string near_full(450, 'b');
    // The suffix has 93 characters, so the third text needs 450 + 93 = 543. The cut at 511 keeps
    // 61 of the suffix, which ends it right after "#script".
    const Case cases[] = {
        {"Unknown animation.", {"ERROR:GAMESYS: Unknown animation." + suffix + "\n"}},
        {long_text, {underflow, "ERROR:GAMESYS: " + long_text.substr(0, 511) + "\n"}},
        {near_full, {underflow, "ERROR:GAMESYS: " + (near_full + suffix).substr(0, 511) + "\n"}},
    };
    for (const Case& c : cases)
    {
        // Created inside the loop so that each case sees only its own lines.
        wytest::LogCapture log;
        LogMessageError(&message, "%s", c.m_Text.c_str());
        EXPECT_EQ(c.m_Lines, log.Lines()) << c.m_Text.substr(0, 20);
    }

    // Hashes without text and dead sockets are named "(null)".
    wyMessage::DeleteSocket(socket);
    // A number not made from a string, so there is no text to look up. The other hashes keep their
    // names, and both addresses lose their socket's name because they used the one just deleted.
    message.m_Receiver.m_Fragment = 0x1234;
    wytest::LogCapture log;
    LogMessageError(&message, "Failed (%d).", 3);
    EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: Failed (3). Message 'play_animation' sent from "
                                        "(null):/go#script to (null):/hero#(null).\n"}),
              log.Lines());
}
