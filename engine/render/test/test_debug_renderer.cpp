// The debug renderer: batch limits and the once-per-process warning, draws
// that show every shape so far, the dispatch of an empty frame, predicates
// that select 2D or 3D, and the vertex layout.
#include "render_fixture.h"
#include "render/debug/debug_renderer_private.h"
#include "render/debug_shaders.h"

#include <wytest/log_capture.h>

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    // Gives each batch room for 10 vertices and supplies the built-in shaders. Tests look directly
    // into the debug renderer's private state, so they depend on its batch order and vertex
    // layout.
    class DebugRendererTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            // The warning flag lasts for the whole process. Resetting it before and after each
            // test makes the results independent of the order in which tests run.
            ResetDebugVertexWarning();
            RenderTest::SetUp();
        }
        void TearDown() override
        {
            RenderTest::TearDown();
            ResetDebugVertexWarning();
        }
        void Configure(RenderContextParams& params) override
        {
            // A shape is accepted only while count + its vertices stays below this limit, so the
            // tenth vertex is never used: lines stop at 8 vertices, triangles at 9 and squares at
            // 6.
            params.m_MaxDebugVertexCount = 10;
            params.m_VertexProgramData = wyRenderDebugVertexProgram;
            params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
            params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
            params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
        }
        DebugRenderer* Debug() { return m_Context->m_DebugRenderer; }
        // Counts the vertices accepted so far, not the shapes: one line adds 2, a triangle 3 and a
        // square 6.
        uint32_t Count(DebugBatch batch) { return Debug()->m_RenderObjects[batch].m_VertexCount; }

        const Point3 m_A = Point3(0.0f, 0.0f, 0.0f);
        const Point3 m_B = Point3(1.0f, 2.0f, 3.0f);
        const Vector4 m_Red = Vector4(1.0f, 0.0f, 0.0f, 1.0f);
    };
}

TEST_F(DebugRendererTest, AFullBatchDropsTheShapeWithOneWarningPerProcess)
{
    wytest::LogCapture log;
    // Four lines take 2, 4, 6 and then 8 vertices, all below 10, so nothing is logged yet.
    for (int i = 0; i < 4; ++i)
        Line3D(m_Context, m_A, m_B, m_Red, m_Red);
    EXPECT_EQ(8u, Count(DEBUG_BATCH_3D_LINES));
    EXPECT_TRUE(log.Lines().empty());
    Line3D(m_Context, m_A, m_B, m_Red, m_Red); // 8 + 2 is not below 10
    EXPECT_EQ(8u, Count(DEBUG_BATCH_3D_LINES));
    EXPECT_EQ((std::vector<std::string>{
                  "WARNING:RENDER: Out of debug vertex data (10). Increase graphics.max_debug_vertices to avoid this warning.\n"}),
              log.Lines());

    const Point3 triangle[3] = {m_A, m_B, m_A};
    Triangle3d(m_Context, triangle, m_Red);
    Triangle3d(m_Context, triangle, m_Red);
    Triangle3d(m_Context, triangle, m_Red); // 6 + 3 < 10, then 9 + 3 is not
    // The first square fits with 0 + 6 below 10; the second would make 12 and is dropped. The line
    // after it still fits, since each batch has its own count.
    Square2d(m_Context, 0.0f, 0.0f, 1.0f, 1.0f, m_Red);
    Square2d(m_Context, 0.0f, 0.0f, 1.0f, 1.0f, m_Red);
    Line2D(m_Context, 0.0f, 0.0f, 1.0f, 1.0f, m_Red, m_Red);
    EXPECT_EQ(9u, Count(DEBUG_BATCH_3D_TRIANGLES));
    EXPECT_EQ(6u, Count(DEBUG_BATCH_2D_TRIANGLES));
    EXPECT_EQ(2u, Count(DEBUG_BATCH_2D_LINES));
    // By now a 3D line, a 3D triangle and a square have been dropped, yet only the first drop was
    // logged.
    EXPECT_EQ(1u, log.Lines().size()) << "the warning is shared by every batch";

    // Clearing the render objects also empties the debug batches, which is what makes room for the
    // shapes of the next frame.
    ClearRenderObjects(m_Context);
    for (uint32_t b = 0; b < DEBUG_BATCH_COUNT; ++b)
        EXPECT_EQ(0u, Count((DebugBatch)b));
}

TEST_F(DebugRendererTest, EachDrawShowsEveryShapeOfTheFrameSoFar)
{
    Line3D(m_Context, m_A, m_B, m_Red, m_Red);
    Line3D(m_Context, m_A, m_B, m_Red, m_Red);
    RenderListBegin(m_Context);
    // Drops the calls made during setup, so that the comparison below sees the two draws alone.
    wyGraphics::ClearRecordedCalls();
    Command draw(COMMAND_TYPE_DRAW_DEBUG3D);
    ParseCommands(m_Context, &draw, 1);
    // Added between two draws of the same frame: the batch must keep growing instead of starting
    // over after the first flush.
    Line3D(m_Context, m_A, m_B, m_Red, m_Red);
    ParseCommands(m_Context, &draw, 1);
    const std::string program = Str("UseProgram(%u)", GetMaterialProgram(Debug()->m_Materials[0]));
    // The last two arguments of DrawArrays are the first vertex and the count. Two lines give 4
    // vertices and three give 6, both starting at 0 because the batch is laid out afresh for each
    // flush.
    EXPECT_EQ((std::vector<std::string>{program, "DrawArrays(1, 0, 4)", program, "DrawArrays(1, 0, 6)"}),
              Calls({"UseProgram", "DrawArrays"}))
        << "the second draw shows the batch once, with all three lines";
    EXPECT_EQ(2u, Debug()->m_FlushCount);
    EXPECT_EQ(2u, m_Context->m_RenderListDispatch.Size());
    // Each flush adds one entry for the line batch. The second draw above still issued a single
    // DrawArrays, so it passed over the entry of the first flush.
    EXPECT_EQ(2u, m_Context->m_RenderList.Size()) << "entries of both flushes stay in the list";
}

TEST_F(DebugRendererTest, AFrameWithoutShapesStillRegistersItsDispatch)
{
    RenderListBegin(m_Context);
    wyGraphics::ClearRecordedCalls();
    // Null for the predicate selects everything, yet with no shapes there is nothing to sort,
    // upload or draw. Only the dispatch is added.
    DrawRenderList(m_Context, 0, 0);
    DrawDebug2d(m_Context);
    EXPECT_EQ(2u, m_Context->m_RenderListDispatch.Size()) << "one dispatch per draw";
    EXPECT_EQ(0u, m_Context->m_RenderList.Size());
    EXPECT_EQ(0u, m_Context->m_RenderListSortIndices.Size());
    EXPECT_TRUE(Calls({"UseProgram", "DrawArrays", "BufferSubData"}).empty());
}

TEST_F(DebugRendererTest, PredicatesSelect2DOr3DAndBatchesAreLaidOutInOrder)
{
    Line3D(m_Context, m_A, m_B, m_Red, m_Red);
    Square2d(m_Context, 0.0f, 0.0f, 1.0f, 1.0f, m_Red);
    Line2D(m_Context, 0.0f, 0.0f, 1.0f, 1.0f, m_Red, m_Red);
    RenderListBegin(m_Context);
    const std::string program3d = Str("UseProgram(%u)", GetMaterialProgram(Debug()->m_Materials[0]));
    const std::string program2d = Str("UseProgram(%u)", GetMaterialProgram(Debug()->m_Materials[1]));

    // 3D lines at 0 (no 3D triangles), 2D triangles at 2, 2D lines at 8.
    wyGraphics::ClearRecordedCalls();
    // Although only 2D shapes are drawn, the 3D lines are uploaded too, because all batches share
    // one buffer.
    DrawDebug2d(m_Context);
    // The shapes hold 2 + 6 + 2 = 10 vertices of 32 bytes, hence 320 bytes in total. The uploads
    // start at 0, 2 * 32 = 64 and 8 * 32 = 256, matching the first vertices 2 and 8 in the draws.
    // The empty 3D triangle batch takes no space and causes no upload.
    EXPECT_EQ((std::vector<std::string>{"BufferData(0x8892, 320, null, 0x88e0)",
                                        "BufferSubData(0x8892, 0, 64)", "BufferSubData(0x8892, 64, 192)", "BufferSubData(0x8892, 256, 64)",
                                        program2d, "DrawArrays(4, 2, 6)", program2d, "DrawArrays(1, 8, 2)"}),
              Calls({"BufferData", "BufferSubData", "UseProgram", "DrawArrays"}));

    // Uses the tag carried by the 2D material, so the predicate matches both 2D batches and leaves
    // out the 3D lines.
    Predicate only_2d;
    only_2d.m_Tags[only_2d.m_TagCount++] = wyHashString64("_debug2d");
    wyGraphics::ClearRecordedCalls();
    DrawRenderList(m_Context, &only_2d, 0);
    EXPECT_EQ((std::vector<std::string>{"DrawArrays(4, 2, 6)", "DrawArrays(1, 8, 2)"}), Calls({"DrawArrays"})) << "no 3D lines";

    wyGraphics::ClearRecordedCalls();
    DrawRenderList(m_Context, 0, 0);
    EXPECT_EQ((std::vector<std::string>{program3d, "DrawArrays(1, 0, 2)", program2d, "DrawArrays(4, 2, 6)", program2d, "DrawArrays(1, 8, 2)"}),
              Calls({"UseProgram", "DrawArrays"}))
        << "without a predicate every batch, in layout order";
}

TEST_F(DebugRendererTest, ShapesBecomeTheirVertices)
{
    Square2d(m_Context, 1.0f, 2.0f, 3.0f, 4.0f, Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    Line2D(m_Context, 5.0f, 6.0f, 7.0f, 8.0f, m_Red, Vector4(0.0f, 1.0f, 0.0f, 1.0f));
    Line3D(m_Context, m_B, m_A, Vector4(0.0f, 0.0f, 1.0f, 1.0f), m_Red);
    // The two triangles share the diagonal from (3, 2) to (1, 4), so those corners appear twice:
    // four corners become six vertices.
    const float square[6][2] = {{1, 2}, {1, 4}, {3, 2}, {3, 2}, {1, 4}, {3, 4}};
    // The vertices are written when a shape is added, so they can be read here without any draw.
    const DebugVertex* v = Debug()->m_ClientVertices[DEBUG_BATCH_2D_TRIANGLES];
    for (uint32_t i = 0; i < 6; ++i)
    {
        // Exact comparison is fine because the coordinates are small whole numbers, which a float
        // holds without rounding. The alpha is compared with the same literal that was passed in.
        EXPECT_EQ(square[i][0], v[i].m_Position[0]) << i;
        EXPECT_EQ(square[i][1], v[i].m_Position[1]) << i;
        EXPECT_EQ(0.0f, v[i].m_Position[2]);
        EXPECT_EQ(0.4f, v[i].m_Color[3]);
    }
    const DebugVertex* line2d = Debug()->m_ClientVertices[DEBUG_BATCH_2D_LINES];
    // Index 1 is the end of the line and must carry the second color: x is 7 and green is 1.
    EXPECT_EQ(7.0f, line2d[1].m_Position[0]);
    EXPECT_EQ(1.0f, line2d[1].m_Color[1]);
    const DebugVertex* line3d = Debug()->m_ClientVertices[DEBUG_BATCH_3D_LINES];
    // The line runs from m_B to m_A, so the first vertex has z = 3 and is blue, and the second is
    // red. Swapped ends or colors would show up here.
    EXPECT_EQ(3.0f, line3d[0].m_Position[2]);
    EXPECT_EQ(1.0f, line3d[0].m_Color[2]);
    EXPECT_EQ(1.0f, line3d[1].m_Color[0]);
    // The byte offsets expected in the layout test rest on this size.
    static_assert(sizeof(DebugVertex) == 32, "debug vertices are 32 bytes");
}

TEST_F(DebugRendererTest, MaterialsAndPredicates)
{
    for (uint32_t i = 0; i < 2; ++i)
    {
        Material* m = Debug()->m_Materials[i];
        // Equality means that each material carries its own tag and no other, so a 2D predicate
        // cannot pick up 3D batches or the reverse.
        EXPECT_EQ(ConvertTagToBitfield(wyHashString64(i == 0 ? "_debug3d" : "_debug2d")), GetMaterialTagMask(m));
        EXPECT_EQ(1u, Debug()->m_Predicates[i].m_TagCount);
    }
    // Material 0 serves the 3D batches and material 1 the 2D ones, the same indices by which other
    // tests look up the programs.
    EXPECT_EQ(Debug()->m_Materials[0], Debug()->m_RenderObjects[DEBUG_BATCH_3D_LINES].m_Material);
    EXPECT_EQ(Debug()->m_Materials[1], Debug()->m_RenderObjects[DEBUG_BATCH_2D_TRIANGLES].m_Material);
    EXPECT_EQ(wyGraphics::PRIMITIVE_LINES, Debug()->m_RenderObjects[DEBUG_BATCH_2D_LINES].m_PrimitiveType);
}

namespace
{
    // Sets a vertex limit but no shader data, so the debug renderer exists with both materials
    // null.
    class DebugRendererWithoutShaders : public RenderTest
    {
    protected:
        void Configure(RenderContextParams& params) override { params.m_MaxDebugVertexCount = 10; }
    };
}

TEST_F(DebugRendererWithoutShaders, NothingIsLinkedAndShapesAreNeverDrawn)
{
    // Without shader sources nothing is compiled or linked, so a verifying
    // device is never handed invalid shaders.
    EXPECT_EQ(nullptr, m_Context->m_DebugRenderer->m_Materials[0]);
    EXPECT_EQ(nullptr, m_Context->m_DebugRenderer->m_Materials[1]);
    // The call must cope with the missing materials: the line is within the limit, but nothing may
    // come of it later.
    Line3D(m_Context, Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 1.0f, 1.0f), Vector4(1.0f), Vector4(1.0f));
    RenderListBegin(m_Context);
    wyGraphics::ClearRecordedCalls();
    // The draw still reports success, so a render script that asks for debug shapes does not fail
    // where the shaders are absent.
    EXPECT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_TRUE(Calls({"UseProgram", "DrawArrays"}).empty());
    // The batch is left out before it reaches the render list, not merely skipped while drawing.
    EXPECT_EQ(0u, m_Context->m_RenderList.Size());
}
