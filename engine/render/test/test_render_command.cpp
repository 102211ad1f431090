// Render commands: each type against the recording device or the render
// context, draws with predicates and a material override, and the command
// buffer (matrices of discarded commands leave nothing behind).
#include "render_fixture.h"

#include <wytest/log_capture.h>

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

// The alias gives these tests a suite name of their own while they run on the RenderTest fixture
// as it is, so m_Context is set up anew for each test.
typedef RenderTest RenderCommandTest;

// The table sends one command at a time through ParseCommands and compares both the device calls
// and the log, so a row also fails on an extra call or an unexpected message. The part after the
// loop runs a batch and reads the result back from the context, since overrides and matrices are
// state there.
TEST_F(RenderCommandTest, EachCommandReachesTheDeviceWithItsOperands)
{
    // The command carries only the address of this local, so it has to outlive the loop. Its id 77
    // is what the BindFramebuffer row looks for.
    wyGraphics::RenderTarget target;
    target.m_Id = 77;
    struct Case
    {
        const char* m_Name;
        Command m_Command;
        std::vector<std::string> m_Calls;
        // 0 means that the log must stay empty for the row.
        const char* m_Error;
    };
    // Float operands go through FloatOperand so that fractions survive the integer operands: 0.5
    // arrives as ClearDepth(0.5). The red clear shows the byte order: in 0xff0000ff the low byte
    // 0xff is red 1, the two middle bytes are green and blue 0, and the top byte is alpha 1. Its
    // mask 0x4400 is the colour bit 0x4000 plus the stencil bit 0x400.
    const Case cases[] = {
        {"enable state", Command(COMMAND_TYPE_ENABLE_STATE, wyGraphics::STATE_BLEND), {"Enable(0xbe2)"}, 0},
        {"disable state", Command(COMMAND_TYPE_DISABLE_STATE, wyGraphics::STATE_DEPTH_TEST), {"Disable(0xb71)"}, 0},
        {"enable render target", Command(COMMAND_TYPE_ENABLE_RENDER_TARGET, (uintptr_t)&target), {"BindFramebuffer(0x8d40, 77)"}, 0},
        {"disable render target", Command(COMMAND_TYPE_DISABLE_RENDER_TARGET, 0), {"BindFramebuffer(0x8d40, 0)"}, 0},
        {"depth-only clear passes colour 0 and stencil 0",
         Command(COMMAND_TYPE_CLEAR, wyGraphics::BUFFER_TYPE_DEPTH_BIT, 0, FloatOperand(0.5f), 0),
         {"ClearColor(0, 0, 0, 0)", "ClearDepth(0.5)", "ClearStencil(0)", "Clear(0x100)"}, 0},
        {"clear colour red in the low byte",
         Command(COMMAND_TYPE_CLEAR, wyGraphics::BUFFER_TYPE_COLOR_BIT | wyGraphics::BUFFER_TYPE_STENCIL_BIT, 0xff0000ffu, FloatOperand(1.0f), 3),
         {"ClearColor(1, 0, 0, 1)", "ClearDepth(1)", "ClearStencil(3)", "Clear(0x4400)"}, 0},
        {"viewport", Command(COMMAND_TYPE_SET_VIEWPORT, 1, 2, 30, 40), {"Viewport(1, 2, 30, 40)"}, 0},
        {"blend func", Command(COMMAND_TYPE_SET_BLEND_FUNC, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA),
         {"BlendFunc(0x1, 0x303)"}, 0},
        {"colour mask: non-zero is on", Command(COMMAND_TYPE_SET_COLOR_MASK, 1, 0, 2, 0), {"ColorMask(1, 0, 1, 0)"}, 0},
        {"depth mask", Command(COMMAND_TYPE_SET_DEPTH_MASK, 0), {"DepthMask(0)"}, 0},
        {"depth func", Command(COMMAND_TYPE_SET_DEPTH_FUNC, wyGraphics::COMPARE_FUNC_LEQUAL), {"DepthFunc(0x203)"}, 0},
        {"stencil mask", Command(COMMAND_TYPE_SET_STENCIL_MASK, 0xf0), {"StencilMask(0xf0)"}, 0},
        {"stencil func", Command(COMMAND_TYPE_SET_STENCIL_FUNC, wyGraphics::COMPARE_FUNC_EQUAL, 1, 0xff), {"StencilFunc(0x202, 1, 0xff)"}, 0},
        {"stencil op",
         Command(COMMAND_TYPE_SET_STENCIL_OP, wyGraphics::STENCIL_OP_KEEP, wyGraphics::STENCIL_OP_KEEP, wyGraphics::STENCIL_OP_REPLACE),
         {"StencilOp(0x1e00, 0x1e00, 0x1e01)"}, 0},
        {"cull face", Command(COMMAND_TYPE_SET_CULL_FACE, wyGraphics::FACE_TYPE_BACK), {"CullFace(0x405)"}, 0},
        {"polygon offset keeps its floats", Command(COMMAND_TYPE_SET_POLYGON_OFFSET, FloatOperand(-1.5f), FloatOperand(2.25f)),
         {"PolygonOffset(-1.5, 2.25)"}, 0},
        {"texture override: no device call", Command(COMMAND_TYPE_ENABLE_TEXTURE, 3, 0x1234), {}, 0},
        {"texture unit 32 is refused", Command(COMMAND_TYPE_ENABLE_TEXTURE, 32, 0x1234), {},
         "ERROR:RENDER: Texture unit 32 is out of range (units 0 to 31).\n"},
        {"disable of unit 40 is refused", Command(COMMAND_TYPE_DISABLE_TEXTURE, 40), {},
         "ERROR:RENDER: Texture unit 40 is out of range (units 0 to 31).\n"},
        {"unknown type", Command((CommandType)24), {}, "ERROR:RENDER: No such render command (24).\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A capture per row keeps the messages of earlier rows out of this row's comparison.
        wytest::LogCapture log;
        wyGraphics::ClearRecordedCalls();
        Command command = c.m_Command;
        ParseCommands(m_Context, &command, 1);
        std::vector<std::string> calls;
        // Draw and read buffer selections are dropped by comparing the first ten characters,
        // whatever arguments follow. The rows list none of them, so a render target row needs to
        // name only its BindFramebuffer.
        for (uint32_t i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
            if (strncmp(wyGraphics::GetRecordedCall(i), "DrawBuffer", 10) != 0 && strncmp(wyGraphics::GetRecordedCall(i), "ReadBuffer", 10) != 0)
                calls.push_back(wyGraphics::GetRecordedCall(i));
        EXPECT_EQ(c.m_Calls, calls);
        EXPECT_EQ(c.m_Error ? std::vector<std::string>{c.m_Error} : std::vector<std::string>{}, log.Lines());
    }
    // The rows share one context, so the override from the unit 3 row is still in place. The
    // refused units 32 and 40 that came after it did not disturb it.
    EXPECT_EQ((wyGraphics::Texture*)0x1234, GetTextureUnit(m_Context, 3));

    // Context state: overrides and matrices, and an unknown type between two commands.
    wytest::LogCapture log;
    Material* material = NewMaterial({});
    const Matrix4 view = Matrix4::translation(Vector3(1.0f, 2.0f, 3.0f));
    const Matrix4 projection = Matrix4::scale(Vector3(2.0f, 2.0f, 2.0f));
    // Matrices and the material travel as addresses, so view and projection must stay alive until
    // ParseCommands returns. The third entry only holds a place for the type written over it
    // below.
    Command commands[] = {Command(COMMAND_TYPE_DISABLE_TEXTURE, 3), Command(COMMAND_TYPE_SET_VIEW, (uintptr_t)&view),
                          Command(COMMAND_TYPE_DISABLE_MATERIAL), Command(COMMAND_TYPE_SET_PROJECTION, (uintptr_t)&projection),
                          Command(COMMAND_TYPE_ENABLE_MATERIAL, (uintptr_t)material)};
    commands[2].m_Type = 99; // no such type: skipped, the next one runs
    ParseCommands(m_Context, commands, 5);
    EXPECT_EQ(nullptr, GetTextureUnit(m_Context, 3));
    // getElem takes the column first: column 3, row 2 is the z translation, 3.
    EXPECT_EQ(3.0f, GetViewMatrix(m_Context).getElem(3, 2));
    EXPECT_EQ(2.0f, GetProjectionMatrix(m_Context).getElem(0, 0));
    // Projection times view: the scale 2 multiplies the z translation 3, so 6 appears only if both
    // matrices were taken in.
    EXPECT_EQ(6.0f, GetViewProjectionMatrix(m_Context)->getElem(3, 2)) << "the command after the unknown one ran";
    EXPECT_EQ(material, GetMaterialOverride(m_Context));
    // The override outlasts the batch that set it, and a later batch has to switch it off.
    Command disable(COMMAND_TYPE_DISABLE_MATERIAL);
    ParseCommands(m_Context, &disable, 1);
    EXPECT_EQ(nullptr, GetMaterialOverride(m_Context));
    EXPECT_EQ((std::vector<std::string>{"ERROR:RENDER: No such render command (99).\n"}), log.Lines());
}

namespace
{
    // Dispatch callback of the render list. The range m_Begin to m_End holds indices into m_Buf,
    // not entries, so each object is reached through m_Buf[*i] and its m_UserData, which the test
    // below fills with a RenderObject address. Operations other than BATCH add nothing.
    void DrawObjects(const RenderListDispatchParams& params)
    {
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            AddToRender(params.m_Context, (RenderObject*)params.m_Buf[*i].m_UserData);
    }
}

// The vertex counts 3 and 6 tell the two objects apart in the recorded draws, and the program
// number tells which material was used.
TEST_F(RenderCommandTest, DrawsFilterByPredicateAndTheOverrideKeepsTheObjectsTags)
{
    Material* sprites = NewMaterial({});
    AddMaterialTag(sprites, wyHashString64("sprite"));
    Material* gui = NewMaterial({});
    AddMaterialTag(gui, wyHashString64("gui"));
    Material* override_material = NewMaterial({});
    RenderObject objects[2];
    Prepare(objects[0], sprites, 3);
    Prepare(objects[1], gui, 6);

    // The list is built in a set order: begin, register the callback, allocate, fill, submit, end.
    // The draw commands below work from the finished list.
    RenderListBegin(m_Context);
    uint8_t dispatch = RenderListMakeDispatch(m_Context, DrawObjects, 0);
    RenderListEntry* entries = RenderListAlloc(m_Context, 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Assigning a new entry first keeps old contents of the allocated slot out of the fields
        // that are not set below.
        entries[i] = RenderListEntry();
        entries[i].m_MajorOrder = MAJOR_ORDER_POST;
        entries[i].m_Order = i;
        entries[i].m_BatchKey = i;
        // The mask comes from the object's own material. That is why the gui predicate still finds
        // its object while an override without tags is active.
        entries[i].m_TagMask = GetMaterialTagMask(objects[i].m_Material);
        // Only the address is stored, so objects must live until ParseCommands has run the
        // callback.
        entries[i].m_UserData = (uintptr_t)&objects[i];
        entries[i].m_Dispatch = dispatch;
    }
    RenderListSubmit(m_Context, entries, entries + 2);
    RenderListEnd(m_Context);

    Predicate sprite_predicate, gui_predicate;
    // Appending this way relies on a new Predicate starting with m_TagCount 0.
    sprite_predicate.m_Tags[sprite_predicate.m_TagCount++] = wyHashString64("sprite");
    gui_predicate.m_Tags[gui_predicate.m_TagCount++] = wyHashString64("gui");
    Command commands[] = {Command(COMMAND_TYPE_DRAW, (uintptr_t)&sprite_predicate, 0), Command(COMMAND_TYPE_DRAW, (uintptr_t)&gui_predicate, 0),
                          Command(COMMAND_TYPE_ENABLE_MATERIAL, (uintptr_t)override_material),
                          Command(COMMAND_TYPE_DRAW, (uintptr_t)&gui_predicate, 0), Command(COMMAND_TYPE_DISABLE_MATERIAL),
                          Command(COMMAND_TYPE_DRAW, (uintptr_t)&sprite_predicate, 0)};
    wyGraphics::ClearRecordedCalls();
    ParseCommands(m_Context, commands, 6);
    // In DrawArrays(4, 0, 6) the mode 4 is triangles, 0 the first vertex and 6 the count. The
    // third pair has the override's program with the gui object's 6 vertices, and the fourth is
    // back on the sprite's own program.
    EXPECT_EQ((std::vector<std::string>{Str("UseProgram(%u)", GetMaterialProgram(sprites)), "DrawArrays(4, 0, 3)",
                                        Str("UseProgram(%u)", GetMaterialProgram(gui)), "DrawArrays(4, 0, 6)",
                                        Str("UseProgram(%u)", GetMaterialProgram(override_material)), "DrawArrays(4, 0, 6)",
                                        Str("UseProgram(%u)", GetMaterialProgram(sprites)), "DrawArrays(4, 0, 3)"}),
              Calls({"UseProgram", "DrawArrays"}));
}

TEST(RenderCommandBuffer, FullBufferAndRecordedMatrices)
{
    CommandBuffer* buffer = NewCommandBuffer(3);
    EXPECT_EQ(3u, GetCommandCapacity(buffer));
    Matrix4 view = Matrix4::translation(Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(InsertMatrixCommand(buffer, COMMAND_TYPE_SET_VIEW, view));
    view = Matrix4::identity(); // the buffer keeps its own copy
    EXPECT_TRUE(InsertCommand(buffer, Command(COMMAND_TYPE_SET_DEPTH_MASK, 1)));
    EXPECT_TRUE(InsertMatrixCommand(buffer, COMMAND_TYPE_SET_PROJECTION, Matrix4::identity()));
    // Both kinds of insert report a full buffer by returning false, and the count checked below
    // stays at 3.
    EXPECT_FALSE(InsertCommand(buffer, Command(COMMAND_TYPE_SET_DEPTH_MASK, 1)));
    EXPECT_FALSE(InsertMatrixCommand(buffer, COMMAND_TYPE_SET_VIEW, view));
    EXPECT_EQ(3u, GetCommandCount(buffer));
    ClearCommandBuffer(buffer);
    EXPECT_EQ(0u, GetCommandCount(buffer));
    // The buffer was just cleared, so it is the command type and not a lack of room that stops the
    // call. The death test runs in a child process, which leaves this buffer usable for the delete
    // below.
    EXPECT_DEATH(InsertMatrixCommand(buffer, COMMAND_TYPE_DRAW, view), "COMMAND_TYPE_SET_VIEW");
    DeleteCommandBuffer(buffer);
    // Deleting a null buffer is allowed.
    DeleteCommandBuffer(0);
}

TEST_F(RenderCommandTest, DiscardedMatrixCommandsLeaveNothingBehind)
{
    // Recorded outside update (init, on_message, on_reload): discarded when
    // the next update begins, unexecuted. LeakSanitizer checks the sanitizer build.
    CommandBuffer* buffer = NewCommandBuffer(m_Params.m_CommandBufferSize);
    for (int callback = 0; callback < 3; ++callback)
    {
        // The x translation is 0, 1 and 2 over the rounds, so a view command that ran in either of
        // the last two rounds would show in the check after the loop.
        InsertMatrixCommand(buffer, COMMAND_TYPE_SET_VIEW, Matrix4::translation(Vector3((float)callback, 0.0f, 0.0f)));
        InsertMatrixCommand(buffer, COMMAND_TYPE_SET_PROJECTION, Matrix4::scale(Vector3(2.0f, 2.0f, 2.0f)));
        ClearCommandBuffer(buffer);
    }
    EXPECT_EQ(0.0f, GetViewMatrix(m_Context).getElem(3, 0)) << "nothing ran";

    // An update: recorded and executed.
    InsertMatrixCommand(buffer, COMMAND_TYPE_SET_VIEW, Matrix4::translation(Vector3(5.0f, 0.0f, 0.0f)));
    ExecuteCommandBuffer(m_Context, buffer);
    // 5 differs from each value used in the loop, so it can only come from the command just
    // executed.
    EXPECT_EQ(5.0f, GetViewMatrix(m_Context).getElem(3, 0));
    ClearCommandBuffer(buffer);

    // Still pending when the instance goes.
    InsertMatrixCommand(buffer, COMMAND_TYPE_SET_PROJECTION, Matrix4::identity());
    // One matrix is still recorded here, so the delete has to release the matrix along with the
    // buffer.
    DeleteCommandBuffer(buffer);
}
