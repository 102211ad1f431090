// Vertex declarations (layout, location cache), buffers and drawing on the
// test display, the attribute arrays a declaration leaves behind, and the
// "DrawCalls" counter.
#include "graphics_fixture.h"

#include <map>
#include <string>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <wylib/profile.h>
#include <wylib/profile_server.h>

using namespace wyGraphics;
using namespace wyGraphicsTest;

// Works without a context, since the layout comes from the elements alone: each offset is the sum
// of the sizes before it.
TEST(GraphicsVertexDeclaration, LayoutFromElements)
{
    // Three floats take 12 bytes and two shorts 4, so the first case has offsets 0 and 12 and
    // stride 16. The second asks for stride 20, which leaves the offsets alone. The third shows
    // that nothing is padded: a byte at 0, three bytes at 1, a short at 4, two ints at 6, an
    // unsigned int at 14, four floats at 18 and two shorts at 34 end at 38.
    struct Case
    {
        VertexElement m_Elements[7];
        uint32_t m_Count;
        uint32_t m_Stride;           // 0: computed
        uint16_t m_Offsets[7];
        uint16_t m_ExpectedStride;
    } cases[] = {
        {{{"position", 0, 3, TYPE_FLOAT, false}, {"texcoord0", 0, 2, TYPE_UNSIGNED_SHORT, true}}, 2, 0, {0, 12}, 16},
        {{{"position", 0, 3, TYPE_FLOAT, false}, {"texcoord0", 0, 2, TYPE_UNSIGNED_SHORT, true}}, 2, 20, {0, 12}, 20},
        {{{"a", 1, 1, TYPE_BYTE, false}, {"b", 2, 3, TYPE_UNSIGNED_BYTE, true}, {"c", 3, 1, TYPE_SHORT, false},
          {"d", 4, 2, TYPE_INT, false}, {"e", 5, 1, TYPE_UNSIGNED_INT, false}, {"f", 6, 4, TYPE_FLOAT, false},
          {"g", 7, 2, TYPE_UNSIGNED_SHORT, false}},
         7, 0, {0, 1, 4, 6, 14, 18, 34}, 38},
    };
    for (Case& c : cases)
    {
        VertexDeclaration* vd = c.m_Stride ? NewVertexDeclaration(nullptr, c.m_Elements, c.m_Count, c.m_Stride)
                                           : NewVertexDeclaration(nullptr, c.m_Elements, c.m_Count);
        ASSERT_NE(nullptr, vd);
        EXPECT_EQ(c.m_Count, vd->m_StreamCount);
        EXPECT_EQ(c.m_ExpectedStride, vd->m_Stride);
        // Program 0 and version 0 mark an empty location cache, so the first enable for a program
        // has to look the names up.
        EXPECT_EQ(0u, vd->m_BoundForProgram);
        EXPECT_EQ(0u, vd->m_ModificationVersion);
        for (uint32_t i = 0; i < c.m_Count; ++i)
        {
            const VertexDeclaration::Stream& s = vd->m_Streams[i];
            // The name strings therefore have to outlive the declaration.
            EXPECT_EQ(c.m_Elements[i].m_Name, s.m_Name); // the pointer, not a copy
            // The index is the place in the array, whatever the element's second field says: the
            // last case has 1 to 7 there and still expects 0 to 6.
            EXPECT_EQ(i, s.m_Index);
            EXPECT_EQ(-1, s.m_Location);
            EXPECT_EQ(c.m_Offsets[i], s.m_Offset) << i;
            EXPECT_EQ(c.m_Elements[i].m_Size, s.m_Size);
            EXPECT_EQ(c.m_Elements[i].m_Type, s.m_Type);
            EXPECT_EQ(c.m_Elements[i].m_Normalize, s.m_Normalize);
        }
        DeleteVertexDeclaration(vd);
    }
    // Deleting a null declaration is allowed and does nothing the test has to undo.
    DeleteVertexDeclaration(nullptr);
}

TEST(GraphicsVertexDeclarationDeath, ContractViolations)
{
    // One more than fits: the layout test above creates a declaration with seven elements.
    VertexElement eight[8];
    for (VertexElement& e : eight)
        e = {"a", 0, 1, TYPE_FLOAT, false};
    // The pattern is matched against the text of the failed assert, so rewording that assert means
    // changing this string too.
    EXPECT_DEATH(NewVertexDeclaration(nullptr, eight, 8), "count < \\(sizeof\\(vd->m_Streams\\)");
    // A vector type is a Type value but cannot describe an element; four floats are written as
    // size 4 with TYPE_FLOAT.
    VertexElement bad[1] = {{"a", 0, 4, TYPE_FLOAT_VEC4, false}};
    EXPECT_DEATH(NewVertexDeclaration(nullptr, bad, 1), "TYPE_BYTE .. TYPE_FLOAT");
    VertexElement one[1] = {{"a", 0, 1, TYPE_FLOAT, false}};
    VertexDeclaration* vd = NewVertexDeclaration(nullptr, one, 1);
    wyGraphics::Context* no_context = nullptr;
    EXPECT_DEATH(EnableVertexDeclaration(no_context, vd, 1, 1), "context");
    // EXPECT_DEATH runs its statement in a child process, so the declaration is still alive here
    // and has to be deleted.
    DeleteVertexDeclaration(vd);
}

namespace
{
    // Counts single name lookups, so one pass over three elements adds 3.
    int g_Lookups;
    // Locations by name, as a driver that packs attributes by name would answer.
    int32_t CountingAttribLocation(uint32_t program, const char* name)
    {
        ++g_Lookups;
        if (program == 0)
            return -1;
        // 4 and 6 lie above the three stream indices 0 to 2 on purpose, so a mix-up of index and
        // location shows in the recorded calls.
        return strcmp(name, "position") == 0 ? 4 : strcmp(name, "color") == 0 ? 6 : -1;
    }
    // The indices are kept in call order, so comparing the vectors checks the order of the calls
    // as well.
    std::vector<uint32_t> g_Enabled, g_Disabled;
    void RecordEnable(uint32_t index) { g_Enabled.push_back(index); }
    void RecordDisable(uint32_t index) { g_Disabled.push_back(index); }
}

// Gives the headless fixture a suite name of its own for this test.
typedef HeadlessTest GraphicsVertexDeclarationCache;

TEST_F(GraphicsVertexDeclarationCache, LocationsFollowProgramAndVersion)
{
    m_Device.m_GetAttribLocation = CountingAttribLocation;
    m_Device.m_EnableVertexAttribArray = RecordEnable;
    m_Device.m_DisableVertexAttribArray = RecordDisable;
    // These globals outlive a test, so a repeated run would otherwise start with old counts.
    g_Lookups = 0;
    g_Enabled.clear();
    g_Disabled.clear();
    ASSERT_NE(nullptr, Start());
    WindowParams window;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window));

    HVertexProgram vs = NewVertexProgram(m_Context, "v", 1);
    HFragmentProgram fs = NewFragmentProgram(m_Context, "f", 1);
    HProgram a = NewProgram(m_Context, vs, fs);
    HProgram b = NewProgram(m_Context, vs, fs);
    ASSERT_NE(a, b);
    // Each NewProgram adds one, so the version already stood at 1 before the two programs were
    // made.
    EXPECT_EQ(3u, m_Context->m_ModificationVersion);

    VertexElement elements[] = {{"position", 0, 2, TYPE_FLOAT, false}, {"texcoord", 0, 2, TYPE_FLOAT, false}, {"color", 0, 4, TYPE_UNSIGNED_BYTE, true}};
    VertexDeclaration* vd = NewVertexDeclaration(m_Context, elements, 3);
    HVertexBuffer vb = NewVertexBuffer(m_Context, 64, nullptr, BUFFER_USAGE_STATIC_DRAW);

    // The cache remembers one program and one version. The first enable looks up 3 names and the
    // repeat none; switching to b makes 6 and going back to a makes 9. Creating an unrelated
    // program raises the version, so the same a is looked up again for 12, and the last step finds
    // the cache valid.
    struct Step
    {
        HProgram m_Program;
        bool m_NewProgramFirst;
        int m_Lookups; // after the step
    } steps[] = {
        {a, false, 3}, {a, false, 3}, {b, false, 6}, {a, false, 9}, {a, true, 12}, {a, false, 12},
    };
    for (const Step& step : steps)
    {
        // The program is thrown away at once; only the raised version matters.
        if (step.m_NewProgramFirst)
            DeleteProgram(m_Context, NewProgram(m_Context, vs, fs));
        EnableVertexDeclaration(m_Context, vd, vb, step.m_Program);
        EXPECT_EQ(step.m_Lookups, g_Lookups);
        EXPECT_EQ(step.m_Program, vd->m_BoundForProgram);
        EXPECT_EQ(m_Context->m_ModificationVersion, vd->m_ModificationVersion);
        DisableVertexDeclaration(m_Context, vd);
    }
    EXPECT_EQ(4, vd->m_Streams[0].m_Location);
    EXPECT_EQ(-1, vd->m_Streams[1].m_Location);
    EXPECT_EQ(6, vd->m_Streams[2].m_Location);

    // The missing attribute is not fed; the disable covers 0..2 and the looked-up 4 and 6.
    g_Enabled.clear();
    g_Disabled.clear();
    EnableVertexDeclaration(m_Context, vd, vb, a);
    EXPECT_EQ((std::vector<uint32_t>{4, 6}), g_Enabled);
    DisableVertexDeclaration(m_Context, vd);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 4, 6}), g_Disabled);

    // Without a program, attribute i is element i.
    g_Enabled.clear();
    EnableVertexDeclaration(m_Context, vd, vb);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), g_Enabled);
    DisableVertexDeclaration(m_Context, vd);

    DeleteVertexBuffer(vb);
    DeleteVertexDeclaration(vd);
    DeleteProgram(m_Context, a);
    DeleteProgram(m_Context, b);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

namespace
{
    // Two floats and four bytes make 12 bytes, the stride NewVertexDeclaration computes from
    // g_ColorElements. Changing one means changing the other.
    struct ColorVertex
    {
        float m_X, m_Y;
        uint8_t m_R, m_G, m_B, m_A;
    };
    static_assert(sizeof(ColorVertex) == 12, "matches the declaration's stride");

    // The colour is normalized, so byte 255 reaches the shader as 1.0 and comes back from the
    // frame as 255.
    VertexElement g_ColorElements[] = {{"position", 0, 2, TYPE_FLOAT, false}, {"color", 0, 4, TYPE_UNSIGNED_BYTE, true}};

    // Counter values of one closed profiler frame.
    void CollectCounter(void* context, const wyProfile::CounterData* d)
    {
        (*(std::map<std::string, uint32_t>*)context)[d->m_Counter->m_Name] = d->m_Value;
    }
}

// Adds a linked colour program and its declaration to the real window. The helpers draw one
// triangle and check its pixels, so a test mostly supplies vertices and a colour.
class GraphicsDrawGL : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function; without this test the
        // code below would go on with a null context.
        if (HasFatalFailure())
            return;
        // The size leaves out the string's terminating zero, which is not part of the shader text.
        m_VS = NewVertexProgram(m_Context, VS_COLOR, sizeof(VS_COLOR) - 1);
        m_FS = NewFragmentProgram(m_Context, FS_COLOR, sizeof(FS_COLOR) - 1);
        ASSERT_NE(0u, m_VS);
        ASSERT_NE(0u, m_FS);
        m_Program = NewProgram(m_Context, m_VS, m_FS);
        ASSERT_NE(0u, m_Program);
        m_Declaration = NewVertexDeclaration(m_Context, g_ColorElements, 2);
        ClearBlack();
    }
    // Also runs after a SetUp that stopped halfway, hence the tests for 0. The window is closed
    // last because the deletes above need its context.
    void TearDown() override
    {
        if (m_Declaration)
            DeleteVertexDeclaration(m_Declaration);
        if (m_Program)
            DeleteProgram(m_Context, m_Program);
        if (m_VS)
            DeleteVertexProgram(m_VS);
        if (m_FS)
            DeleteFragmentProgram(m_FS);
        GLTest::TearDown();
    }

    // The lower-left half of the window (below the diagonal), in one colour.
    static void LowerLeft(ColorVertex* v, uint8_t r, uint8_t g, uint8_t b)
    {
        // The corners are lower left, lower right and upper left, so the slanted edge runs from
        // the upper left to the lower right of the window.
        v[0] = {-1.0f, -1.0f, r, g, b, 255};
        v[1] = {1.0f, -1.0f, r, g, b, 255};
        v[2] = {-1.0f, 1.0f, r, g, b, 255};
    }

    // The declaration is given the program so that it feeds the locations this program uses.
    // Everything is switched off again at the end, so each call starts from the same state.
    void DrawTriangle(HVertexBuffer vb)
    {
        EnableProgram(m_Context, m_Program);
        EnableVertexDeclaration(m_Context, m_Declaration, vb, m_Program);
        Draw(m_Context, PRIMITIVE_TRIANGLES, 0, 3);
        DisableVertexDeclaration(m_Context, m_Declaration);
        DisableProgram(m_Context);
    }

    // Pixel centres strictly inside and outside the lower-left triangle.
    void ExpectLowerLeft(uint32_t inside)
    {
        std::vector<uint32_t> frame = Frame();
        const uint32_t black = Argb(0, 0, 0, 255);
        // The centre of pixel x, y is inside when x + y + 1 is below 32: 15,15 gives 31 and is
        // inside, 16,16 gives 33 and is outside. Pixels with x + y = 31 have their centre exactly
        // on the edge and are left out.
        struct Probe
        {
            uint32_t m_X, m_Y;
            bool m_Inside;
        } probes[] = {{0, 0, true}, {15, 15, true}, {30, 0, true}, {0, 30, true}, {16, 16, false}, {31, 31, false}, {31, 1, false}};
        for (const Probe& p : probes)
            EXPECT_EQ(p.m_Inside ? inside : black, frame[p.m_Y * SIZE + p.m_X]) << p.m_X << "," << p.m_Y;
    }

    HVertexProgram m_VS = 0;
    HFragmentProgram m_FS = 0;
    HProgram m_Program = 0;
    VertexDeclaration* m_Declaration = nullptr;
};

TEST_F(GraphicsDrawGL, TriangleThroughADeclaration)
{
    ColorVertex v[3];
    LowerLeft(v, 255, 64, 0);
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(v), v, BUFFER_USAGE_STATIC_DRAW);
    ASSERT_NE(0u, vb);
    DrawTriangle(vb);
    ExpectLowerLeft(Argb(255, 64, 0, 255));

    // An empty refill keeps the contents drawable.
    SetVertexBufferData(vb, 0, nullptr, BUFFER_USAGE_STREAM_DRAW);
    // Without this clear, the triangle from the earlier draw would pass the check even if nothing
    // was drawn.
    ClearBlack();
    DrawTriangle(vb);
    ExpectLowerLeft(Argb(255, 64, 0, 255));

    // A sub-update rewrites the store in place.
    ColorVertex green[3];
    LowerLeft(green, 0, 255, 0);
    SetVertexBufferSubData(vb, 0, sizeof(green), green);
    ClearBlack();
    DrawTriangle(vb);
    ExpectLowerLeft(Argb(0, 255, 0, 255));

    // Starts at -1 so that a query that writes nothing can't pass for the expected 0.
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(0, bound);
    DeleteVertexBuffer(vb);
}

TEST_F(GraphicsDrawGL, AttributeTheProgramLacksIsSkipped)
{
    // The declaration feeds "texcoord" between the two the program reads.
    VertexElement elements[] = {{"position", 0, 2, TYPE_FLOAT, false}, {"texcoord", 0, 2, TYPE_FLOAT, false},
                                {"color", 0, 4, TYPE_UNSIGNED_BYTE, true}};
    // The computed stride is 20: position at 0, texcoord at 8, color at 16. A skipped element
    // still takes up its bytes, or the colour would be read from the wrong place.
    VertexDeclaration* vd = NewVertexDeclaration(m_Context, elements, 3);
    struct Vertex
    {
        float m_X, m_Y, m_U, m_V;
        uint8_t m_Color[4];
    } v[3] = {{-1, -1, 0, 0, {0, 0, 255, 255}}, {1, -1, 0, 0, {0, 0, 255, 255}}, {-1, 1, 0, 0, {0, 0, 255, 255}}};
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(v), v, BUFFER_USAGE_STATIC_DRAW);
    EnableProgram(m_Context, m_Program);
    EnableVertexDeclaration(m_Context, vd, vb, m_Program);
    EXPECT_EQ(-1, vd->m_Streams[1].m_Location);
    Draw(m_Context, PRIMITIVE_TRIANGLES, 0, 3);
    DisableVertexDeclaration(m_Context, vd);
    ExpectLowerLeft(Argb(0, 0, 255, 255));
    // Looks past the three streams as well, so an array left on at a higher location is noticed.
    for (GLuint i = 0; i < 8; ++i)
    {
        GLint enabled = -1;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(0, enabled) << i;
    }
    DeleteVertexBuffer(vb);
    DeleteVertexDeclaration(vd);
}

TEST_F(GraphicsDrawGL, LocationsBeyondTheStreamCountAreDisabled)
{
    // Place the attributes above 0..count-1; the relink keeps the program's name.
    glBindAttribLocation(m_Program, 5, "position");
    // In OpenGL a bound location counts only from the next link, which ReloadProgram does on the
    // same program. m_Declaration has not been enabled yet, so its first enable looks up the new
    // places.
    glBindAttribLocation(m_Program, 7, "color");
    ASSERT_TRUE(ReloadProgram(m_Context, m_Program));
    ColorVertex v[3];
    LowerLeft(v, 200, 100, 50);
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(v), v, BUFFER_USAGE_STATIC_DRAW);
    EnableProgram(m_Context, m_Program);
    EnableVertexDeclaration(m_Context, m_Declaration, vb, m_Program);
    // If the driver had placed them elsewhere, the checks below would prove nothing, so the test
    // stops here.
    ASSERT_EQ(5, m_Declaration->m_Streams[0].m_Location);
    ASSERT_EQ(7, m_Declaration->m_Streams[1].m_Location);
    GLint enabled = 0;
    // Shows that array 7 really was on, so the zeros after the disable come from the disable.
    glGetVertexAttribiv(7, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(1, enabled);
    Draw(m_Context, PRIMITIVE_TRIANGLES, 0, 3);
    DisableVertexDeclaration(m_Context, m_Declaration);
    ExpectLowerLeft(Argb(200, 100, 50, 255));
    for (GLuint i = 0; i < 8; ++i)
    {
        enabled = -1;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(0, enabled) << i;
    }
    DeleteVertexBuffer(vb);
}

// A draw of many triangles from an offset, longer than the device hands
// the driver at once: every pixel of the window is a quad of its own, the
// vertices before the offset would paint it red, and the last quads end
// between two of the device's runs.
TEST_F(GraphicsDrawGL, LongDrawFromAnOffsetReachesEveryTriangle)
{
    // 3 vertices and 1024 quads of 6 make 6147 vertices, of which 6144 are drawn.
    const uint32_t prefix = 3, quads = SIZE * SIZE;
    std::vector<ColorVertex> v(prefix + quads * 6);
    LowerLeft(&v[0], 255, 0, 0);
    // One pixel in clip space: 2 / 32 = 0.0625, which a float holds exactly, so quad edges fall on
    // pixel edges and each pixel centre lies in one quad.
    const float step = 2.0f / SIZE;
    for (uint32_t q = 0; q < quads; ++q)
    {
        // Quads are numbered row by row from the bottom left: q = 33 is column 1, row 1, with x0 =
        // -0.9375.
        const float x0 = -1.0f + step * (q % SIZE), y0 = -1.0f + step * (q / SIZE);
        const float x1 = x0 + step, y1 = y0 + step;
        ColorVertex* quad = &v[prefix + q * 6];
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
        // Blue switches between 128 and 255 with q, so a pixel painted by its left or right
        // neighbour in the row shows up as wrong.
        for (uint32_t k = 0; k < 6; ++k)
            quad[k] = {corners[k][0], corners[k][1], 0, 255, (uint8_t)(q % 2 ? 255 : 128), 255};
    }
    HVertexBuffer vb = NewVertexBuffer(m_Context, (uint32_t)(v.size() * sizeof(ColorVertex)), v.data(), BUFFER_USAGE_STATIC_DRAW);
    ASSERT_NE(0u, vb);
    EnableProgram(m_Context, m_Program);
    EnableVertexDeclaration(m_Context, m_Declaration, vb, m_Program);
    // If the offset were dropped, the red triangle would be drawn and every later triangle would
    // be built from shifted vertices.
    Draw(m_Context, PRIMITIVE_TRIANGLES, prefix, quads * 6);
    DisableVertexDeclaration(m_Context, m_Declaration);
    DisableProgram(m_Context);
    std::vector<uint32_t> frame = Frame();
    uint32_t wrong = 0;
    // Stops after eight bad pixels, so a failed draw does not print a thousand messages.
    for (uint32_t q = 0; q < quads && wrong < 8; ++q)
    {
        // The frame is stored bottom row first as well, so quad q is simply pixel q.
        if (frame[q] != Argb(0, 255, q % 2 ? 255 : 128, 255))
        {
            // std::hex stands after the coordinates, so they print in decimal and only the pixel
            // value in hex.
            ADD_FAILURE() << "pixel " << q % SIZE << "," << q / SIZE << " is " << std::hex << frame[q];
            ++wrong;
        }
    }
    DeleteVertexBuffer(vb);
}

TEST_F(GraphicsDrawGL, IndexedDrawAndTheDrawCallCounter)
{
    wyProfile::Initialize(16, 256, 16, 0);
    // Starts a fresh frame, so the count read later holds only the draws made from here on.
    wyProfile::Release(wyProfile::Begin());

    // A quad from four corners and six indices; the top half in one colour.
    ColorVertex v[4] = {{-1, 0, 10, 20, 30, 255}, {1, 0, 10, 20, 30, 255}, {1, 1, 10, 20, 30, 255}, {-1, 1, 10, 20, 30, 255}};
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal between corners 0 and 2.
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(v), v, BUFFER_USAGE_STATIC_DRAW);
    HIndexBuffer ib = NewIndexBuffer(m_Context, sizeof(indices), indices, BUFFER_USAGE_STATIC_DRAW);
    ASSERT_NE(0u, ib);
    EnableProgram(m_Context, m_Program);
    EnableVertexDeclaration(m_Context, m_Declaration, vb, m_Program);
    DrawElements(m_Context, PRIMITIVE_TRIANGLES, 6, TYPE_UNSIGNED_SHORT, ib);
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ((GLint)ib, bound); // stays until the declaration is disabled
    // Repeats the quad's first triangle in the same colour: the picture stays the same and the
    // counter goes up by one.
    Draw(m_Context, PRIMITIVE_TRIANGLES, 0, 3);
    DisableVertexDeclaration(m_Context, m_Declaration);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(0, bound);

    std::vector<uint32_t> frame = Frame();
    // The quad covers rows 16 to 31, so row 20 is painted and row 3 is black. Mixing up x and y
    // would turn both results around.
    EXPECT_EQ(Argb(10, 20, 30, 255), frame[20 * SIZE + 3]);
    EXPECT_EQ(Argb(0, 0, 0, 255), frame[3 * SIZE + 20]);

    wyProfile::Profile* profile = wyProfile::Begin();
    std::map<std::string, uint32_t> counters;
    wyProfile::IterateCounters(profile, &counters, CollectCounter);
    wyProfile::Release(profile);
    // One indexed and one plain draw; the counter goes by calls, not by triangles or vertices.
    EXPECT_EQ(2u, counters["DrawCalls"]);

    // Unlike a vertex buffer, an index buffer given size 0 is emptied.
    SetIndexBufferData(ib, 0, nullptr, BUFFER_USAGE_STATIC_DRAW);
    // Bound by hand only to ask for the size, and unbound again below.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
    GLint size = -1;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(0, size);

    // The next frame counts afresh.
    profile = wyProfile::Begin();
    counters.clear();
    wyProfile::IterateCounters(profile, &counters, CollectCounter);
    wyProfile::Release(profile);
    // The map gives 0 for a name it does not hold, so this passes whether the counter is reported
    // as 0 or not at all.
    EXPECT_EQ(0u, counters["DrawCalls"]);

    DeleteIndexBuffer(ib);
    DeleteVertexBuffer(vb);
    // Pairs with the Initialize at the top, after both profiles have been released.
    wyProfile::Finalize();
}
