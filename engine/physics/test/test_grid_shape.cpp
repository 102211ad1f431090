// The grid shape: cell geometry under flips, edge masks, ghost points, bounds,
// proxies that follow cell edits, and hulls from content that are refused.
#include <gtest/gtest.h>

#include <math.h>

#include <wytest/log_capture.h>

#include "physics_test_util.h"

using namespace physics_test;

namespace
{
    // Returns just the vertices the shape reports for the cell: the local array has room for the
    // largest polygon, and the count from GetCellVertices decides how many are copied. A count of
    // 0 gives an empty vector.
    std::vector<b2Vec2> CellVertices(GridWorld& grid, int32 cell)
    {
        b2Vec2 v[b2_maxPolygonVertices];
        int32 n = grid.Grid()->GetCellVertices(cell, v);
        return std::vector<b2Vec2>(v, v + n);
    }

    // Shoelace sum: half the total of the cross products of successive vertices, with the modulo
    // joining the last vertex back to the first. The result is positive for counter-clockwise
    // order and negative for clockwise, so one number checks both size and winding.
    float SignedArea(const std::vector<b2Vec2>& v)
    {
        float area = 0.0f;
        for (size_t i = 0; i < v.size(); ++i)
            area += b2Cross(v[i], v[(i + 1) % v.size()]);
        return 0.5f * area;
    }

    // Compares position by position, so the same outline started at another vertex fails. The size
    // check comes first because the loop indexes both vectors by the expected size; a fatal
    // failure there leaves this helper but not the test that called it.
    void ExpectPoints(const std::vector<b2Vec2>& expected, const std::vector<b2Vec2>& actual, const char* name)
    {
        ASSERT_EQ(expected.size(), actual.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR(expected[i].x, actual[i].x, 1e-5f) << name << " vertex " << i;
            EXPECT_NEAR(expected[i].y, actual[i].y, 1e-5f) << name << " vertex " << i;
        }
    }
}

// A 16 x 16 square cell at scale 0.5, under each flip: one mirror reverses the
// order so the winding stays counter-clockwise.
TEST(GridShape, SquareCellVerticesUnderFlips)
{
    struct Case { const char* m_Name; bool m_H; bool m_V; std::vector<b2Vec2> m_Expected; };
    // The expected points are in cell units, before the scale. For the horizontal flip, negating x
    // gives (8,-8), (-8,-8), (-8,8), (8,8), which runs clockwise; reading it backwards gives the
    // row below. The vertical flip lands on the unflipped list by the same two steps, and two
    // flips need no reversal.
    const Case cases[] = {
        { "no flip", false, false, { { -8, -8 }, { 8, -8 }, { 8, 8 }, { -8, 8 } } },
        { "horizontal", true, false, { { 8, 8 }, { -8, 8 }, { -8, -8 }, { 8, -8 } } },
        { "vertical", false, true, { { -8, -8 }, { 8, -8 }, { 8, 8 }, { -8, 8 } } },
        { "both", true, true, { { 8, 8 }, { -8, 8 }, { -8, -8 }, { 8, -8 } } },
    };
    for (const Case& c : cases)
    {
        GridWorld grid(1, 1, 16, 0.5f);
        grid.Set(0, 0, 0, c.m_H, c.m_V);
        // The shape holds its vertices in physics units, so a corner at 8 cell units is expected
        // at 8 x 0.5 = 4. The single cell is centred on the origin, so no offset is added.
        std::vector<b2Vec2> expected;
        for (const b2Vec2& v : c.m_Expected)
            expected.push_back(0.5f * v);
        ExpectPoints(expected, CellVertices(grid, 0), c.m_Name);
    }
}

// The lower-right triangle mirrored into each corner (geometry), in a cell of
// a 16 x 16 grid of unit cells: row 3, column 5 has its centre at (-2.5, -4.5).
TEST(GridShape, TriangleCellGeometryUnderFlips)
{
    struct Case { const char* m_Name; bool m_H; bool m_V; b2Vec2 m_RightAngle; };
    // Each expected corner is an offset from the cell's centre. A horizontal flip negates its x
    // and a vertical flip its y, so (0.5, -0.5) visits all four corners of the cell.
    const Case cases[] = {
        { "no flip", false, false, { 0.5f, -0.5f } },
        { "horizontal", true, false, { -0.5f, -0.5f } },
        { "vertical", false, true, { 0.5f, 0.5f } },
        { "both", true, true, { -0.5f, 0.5f } },
    };
    for (const Case& c : cases)
    {
        GridWorld grid(16, 16);
        // The grid is centred on its body and rows count upwards: the centre of column 5 is at -8
        // + 5 + 0.5 = -2.5 and that of row 3 at -8 + 3 + 0.5 = -4.5.
        grid.Set(3, 5, 1, c.m_H, c.m_V);
        std::vector<b2Vec2> v = CellVertices(grid, grid.Cell(3, 5));
        ASSERT_EQ(3u, v.size()) << c.m_Name;
        // Legs of length 1 give an area of 0.5. A mirrored triangle whose order was not reversed
        // would give -0.5 here while its corners still lay in the right places.
        EXPECT_NEAR(0.5f, SignedArea(v), 1e-5f) << c.m_Name << ": counter-clockwise";
        // The right-angle corner is the vertex whose two edges are perpendicular.
        bool found = false;
        for (size_t i = 0; i < 3; ++i)
        {
            // The edges to the previous and the next vertex. Adding 2 instead of subtracting 1
            // keeps the index from going below zero at i = 0. The dot product is 0 at the right
            // angle and 1 at the two sharp corners, far from the tolerance.
            b2Vec2 a = v[(i + 2) % 3] - v[i], b = v[(i + 1) % 3] - v[i];
            if (fabsf(b2Dot(a, b)) < 1e-5f)
            {
                EXPECT_NEAR(-2.5f + c.m_RightAngle.x, v[i].x, 1e-5f) << c.m_Name;
                EXPECT_NEAR(-4.5f + c.m_RightAngle.y, v[i].y, 1e-5f) << c.m_Name;
                found = true;
            }
        }
        // The position checks run inside the branch above, so an outline with no right angle would
        // pass them unseen without this flag.
        EXPECT_TRUE(found) << c.m_Name;
    }
}

// Edge i runs from vertex i to i + 1; for the square: 0 bottom, 1 right, 2 top, 3 left.
TEST(GridShape, CellMasksForNeighbourLayouts)
{
    // A cell placed beside the tested square at row 1, column 1. Hull 0 is the square and hull 1
    // the lower-right triangle.
    struct Neighbour { uint32_t m_Row; uint32_t m_Column; uint32_t m_Hull; bool m_FlipH; uint16_t m_Category; };
    struct Case { const char* m_Name; std::vector<Neighbour> m_Neighbours; uint32_t m_Mask; };
    // Bit i stays set while edge i is solid and is cleared where a neighbour covers it: right is
    // 0x2, left and right are 0x2 + 0x8 = 0xa. Bits past the square's four edges stay set. The
    // unflipped triangle has its upright side on its own right and touches the square at just one
    // corner; mirrored, that side lies fully against the square's edge.
    const Case cases[] = {
        { "alone", {}, 0xffffffffu },
        { "right, same category", { { 1, 2, 0, false, 1 } }, ~0x2u },
        { "left and right", { { 1, 0, 0, false, 1 }, { 1, 2, 0, false, 1 } }, ~0xau },
        { "surrounded", { { 1, 0, 0, false, 1 }, { 1, 2, 0, false, 1 }, { 0, 1, 0, false, 1 }, { 2, 1, 0, false, 1 } }, ~0xfu },
        { "right, other category", { { 1, 2, 0, false, 2 } }, 0xffffffffu },
        { "right, a triangle turned away", { { 1, 2, 1, false, 1 } }, 0xffffffffu },
        { "right, a triangle mirrored to face it", { { 1, 2, 1, true, 1 } }, ~0x2u },
    };
    for (const Case& c : cases)
    {
        GridWorld grid(3, 3);
        grid.Set(1, 1);
        for (const Neighbour& n : c.m_Neighbours)
        {
            grid.Set(n.m_Row, n.m_Column, n.m_Hull, n.m_FlipH);
            // The filter is set for one child of the shape, the neighbour's cell, while the middle
            // cell keeps its own. The mask is computed after this loop because it has to see both
            // the hulls and the categories of the finished layout.
            wyPhysics::SetCollisionObjectFilter(grid.Object(), 0, (uint32_t)grid.Cell(n.m_Row, n.m_Column), n.m_Category, 0xffff);
        }
        EXPECT_EQ(c.m_Mask, b2GridShape::CalculateCellMask(grid.m_Fixture, 1, 1)) << c.m_Name;
    }
}

// A 3 x 1 row of squares: solid edges get their ghost vertices from the
// neighbours' outlines, or their own corners at the row's ends; where no
// neighbour is left (empty, or outside the grid) the edge goes on straight.
TEST(GridShape, GhostPointsOnARow)
{
    GridWorld grid(1, 3);
    grid.SetRow(0, 0, 3);
    // The solid edge runs from m_V1 to m_V2; m_V0 and m_V3 are the ghost vertices before and after
    // it.
    struct Edge { b2Vec2 m_V0, m_V1, m_V2, m_V3; };
    // A mask override of 0 means that the mask is calculated from the grid. With m_EmptyRight the
    // right-hand cell is emptied after the mask has been taken.
    struct Case { const char* m_Name; uint32_t m_Column; bool m_EmptyRight; uint32_t m_MaskOverride; std::vector<Edge> m_Edges; };
    // In the middle cell the left and right edges are covered, which leaves bottom and top; the
    // ghosts at x = -1.5 and 1.5 are the neighbours' far corners. The left end also keeps its left
    // edge, so its ghosts there are its own corners. With that edge cleared and no cell beyond,
    // the bottom edge of length 1 is carried on from -1.5 to -2.5.
    const Case cases[] = {
        { "middle", 1, false, 0, {
            { { -1.5f, -0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 1.5f, -0.5f } },
            { { 1.5f, 0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f }, { -1.5f, 0.5f } } } },
        { "left end", 0, false, 0, {
            { { -1.5f, 0.5f }, { -1.5f, -0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f } },
            { { 0.5f, 0.5f }, { -0.5f, 0.5f }, { -1.5f, 0.5f }, { -1.5f, -0.5f } },
            { { -0.5f, 0.5f }, { -1.5f, 0.5f }, { -1.5f, -0.5f }, { -0.5f, -0.5f } } } },
        { "middle beside a cell emptied after the mask", 1, true, 0, {
            { { -1.5f, -0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 1.5f, -0.5f } },
            { { 1.5f, 0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f }, { -1.5f, 0.5f } } } },
        { "left end with its border edge cleared", 0, false, ~0xau, {
            { { -2.5f, -0.5f }, { -1.5f, -0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f } },
            { { 0.5f, 0.5f }, { -0.5f, 0.5f }, { -1.5f, 0.5f }, { -2.5f, 0.5f } } } },
    };
    for (const Case& c : cases)
    {
        // Each case needs its own grid, because one of them empties a cell and would change the
        // neighbours for the cases after it.
        GridWorld g(1, 3);
        g.SetRow(0, 0, 3);
        // Taken before the right cell is emptied, so the mask still marks the shared edge as
        // covered. This is what makes the edge builder look for a ghost vertex in a cell that no
        // longer has an outline.
        uint32_t mask = c.m_MaskOverride ? c.m_MaskOverride : b2GridShape::CalculateCellMask(g.m_Fixture, 0, c.m_Column);
        if (c.m_EmptyRight)
        {
            g.Set(0, 2, 2);
            // Left unset, since the lookup is expected to fail and the value is not read. The edge
            // builder must then extend the edge itself: 0.5 + 1 = 1.5, the same point the full
            // square gave, so this case expects the numbers of the middle one.
            b2Vec2 ghost;
            EXPECT_FALSE(g.Grid()->GetGhostPoint(1, b2Vec2(0.5f, -0.5f), b2Vec2(0.5f, 0.5f), true, &ghost));
        }
        b2EdgeShape edges[b2_maxPolygonVertices];
        int32 n = g.Grid()->GetEdgeShapesForCell((int32)c.m_Column, edges, b2_maxPolygonVertices, mask);
        ASSERT_EQ((int32)c.m_Edges.size(), n) << c.m_Name;
        for (int32 i = 0; i < n; ++i)
        {
            // Box2D uses the ghost vertices of an edge for one-sided collision, which lets a body
            // slide over the joint between two cells without catching on it.
            EXPECT_TRUE(edges[i].m_oneSided) << c.m_Name;
            ExpectPoints({ c.m_Edges[i].m_V0, c.m_Edges[i].m_V1, c.m_Edges[i].m_V2, c.m_Edges[i].m_V3 },
                         { edges[i].m_vertex0, edges[i].m_vertex1, edges[i].m_vertex2, edges[i].m_vertex3 }, c.m_Name);
        }
    }
}

TEST(GridShape, EmptyCellBoundsAndQueries)
{
    // With three unit columns centred on the body, cell 1 spans -0.5 to 0.5 and cell 0 spans -1.5
    // to -0.5.
    GridWorld grid(1, 3);
    b2AABB aabb;
    grid.Grid()->ComputeAABB(&aabb, grid.m_Body->GetTransform(), 1);
    // An empty cell gets an inverted box, its lower bound at the largest float and its upper bound
    // at the smallest, so an overlap test against a finite box fails without a special case for
    // empty cells.
    EXPECT_EQ(b2_maxFloat, aabb.lowerBound.x);
    EXPECT_EQ(b2_maxFloat, aabb.lowerBound.y);
    EXPECT_EQ(-b2_maxFloat, aabb.upperBound.x);
    EXPECT_EQ(-b2_maxFloat, aabb.upperBound.y);

    grid.Set(0, 1);
    grid.Grid()->ComputeAABB(&aabb, grid.m_Body->GetTransform(), 1);
    // Half a cell plus the shape's radius: 0.5 + 0.01 = 0.51.
    EXPECT_NEAR(-0.51f, aabb.lowerBound.x, 1e-6f);
    EXPECT_NEAR(0.51f, aabb.upperBound.y, 1e-6f);
    // The origin is the centre of a cell that is now full, yet the answer is false: the grid shape
    // does not report points as inside it.
    EXPECT_FALSE(grid.Grid()->TestPoint(grid.m_Body->GetTransform(), b2Vec2(0.0f, 0.0f)));

    // A hull of no vertices empties the cell again.
    grid.Set(0, 1, 2);
    EXPECT_TRUE(grid.Grid()->IsCellEmpty(1));
    grid.Grid()->ComputeAABB(&aabb, grid.m_Body->GetTransform(), 1);
    EXPECT_EQ(b2_maxFloat, aabb.lowerBound.x);

    // A ray through the empty cell misses it; one through a full cell hits.
    grid.Set(0, 0);
    b2RayCastInput input;
    // The ray runs straight down at x = 0, through cell 1. The child index passed to RayCast names
    // the one cell to test, so the full cell 0 cannot answer for it.
    input.p1.Set(0.0f, 5.0f);
    input.p2.Set(0.0f, -5.0f);
    input.maxFraction = 1.0f;
    b2RayCastOutput output;
    EXPECT_FALSE(grid.Grid()->RayCast(&output, input, grid.m_Body->GetTransform(), 1));
    input.p1.Set(-1.0f, 5.0f);
    input.p2.Set(-1.0f, -5.0f);
    ASSERT_TRUE(grid.Grid()->RayCast(&output, input, grid.m_Body->GetTransform(), 0));
    // The ray is 10 long and starts at y = 5, so it meets the top at y = 0.5 after 4.5, a fraction
    // of 0.45. The radius that widens the bounds is not added to the surface a ray hits.
    EXPECT_NEAR(0.45f, output.fraction, 1e-5f);
    EXPECT_NEAR(1.0f, output.normal.y, 1e-5f);
}

namespace
{
    struct QueryRecorder : b2QueryCallback
    {
        // Returning true tells the world to continue the query; false would end it after the first
        // proxy and the count could not pass 1.
        bool ReportFixture(b2Fixture* fixture) override
        {
            ++m_Count;
            m_Last = fixture;
            return true;
        }
        int m_Count = 0;
        b2Fixture* m_Last = nullptr;
    };

    // Counts broad-phase proxies, not exact overlaps: Box2D tests its enlarged boxes and reports a
    // fixture once for each child whose proxy overlaps the area.
    int QueryCount(b2World& world, b2Vec2 lower, b2Vec2 upper)
    {
        QueryRecorder recorder;
        b2AABB aabb;
        aabb.lowerBound = lower;
        aabb.upperBound = upper;
        world.QueryAABB(&recorder, aabb);
        return recorder.m_Count;
    }
}

// Setting or clearing a cell moves its broad-phase proxy at once.
TEST(GridShape, SetCellHullMovesTheProxy)
{
    GridWorld grid(1, 3);
    b2Vec2 lower(-0.1f, -0.1f), upper(0.1f, 0.1f); // inside the middle cell only
    EXPECT_EQ(0, QueryCount(grid.m_World, lower, upper));
    grid.Set(0, 1);
    // The world has not been stepped since the cell was set, so the proxy must have been updated
    // inside the call itself. The same holds for the emptied cell below.
    EXPECT_EQ(1, QueryCount(grid.m_World, lower, upper));
    grid.Set(0, 1, 2);
    EXPECT_EQ(0, QueryCount(grid.m_World, lower, upper));

    // A disabled body has no proxies to move; enabling it makes them.
    grid.m_Body->SetEnabled(false);
    // The edit has to be stored although there is no proxy to update. The count of 1 after the
    // body is enabled shows that the new proxies are built from the cell as it stands then.
    grid.Set(0, 1);
    EXPECT_EQ(0, QueryCount(grid.m_World, lower, upper));
    grid.m_Body->SetEnabled(true);
    EXPECT_EQ(1, QueryCount(grid.m_World, lower, upper));
}

// Hulls come from content: bad ones become empty with one warning each.
TEST(GridShape, HullsFromContentAreChecked)
{
    std::vector<float> vertices;
    // Seventeen points on a circle of radius 0.4 take indices 0 to 16, so one buffer serves both
    // the largest accepted hull and the one that is a vertex too long.
    for (int i = 0; i < 17; ++i)
    {
        vertices.push_back(0.4f * cosf(i * 2.0f * b2_pi / 17));
        vertices.push_back(0.4f * sinf(i * 2.0f * b2_pi / 17));
    }
    // Three triples follow the circle: the line starts at vertex 17, the far triangle at 20 and
    // the one that is not finite at 23.
    const float extra[] = { -0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f,    // a line
                            0.0f, 0.0f, 2000.0f, 0.0f, 0.0f, 1.0f,  // far away
                            0.0f, 0.0f, INFINITY, 0.0f, 0.0f, 1.0f }; // not finite
    vertices.insert(vertices.end(), extra, extra + 18);
    const uint32_t vertex_count = (uint32_t)vertices.size() / 2; // 26

    struct Case { const char* m_Name; wyPhysics::HullDesc m_Hull; const char* m_Line; };
    // A hull is given as its first vertex and its count; a null line means it is accepted without
    // a warning. A count of 0 is accepted whatever the index, so 60000 passes. From vertex 24,
    // three vertices would need 27 of the 26 there are.
    const Case cases[] = {
        { "sixteen vertices", { 0, 16 }, nullptr },
        { "empty, with an index past the vertices", { 60000, 0 }, nullptr },
        { "two vertices", { 0, 2 }, "a hull needs 3 to 16 vertices" },
        { "seventeen vertices", { 0, 17 }, "a hull needs 3 to 16 vertices" },
        { "one past the vertices", { 24, 3 }, "it reaches past the vertices" },
        { "a line", { 17, 3 }, "it is too thin for a polygon" },
        { "far away", { 20, 3 }, "past 1024 cell units" },
        { "not finite", { 23, 3 }, "not finite" },
    };
    for (const Case& c : cases)
    {
        // The capture has to exist before the hull set is made, since the checks and their
        // warnings happen in NewHullSet2D. A new one for each case makes the count of one line
        // belong to that hull alone.
        wytest::LogCapture log;
        wyPhysics::Context2D context;
        wyPhysics::HHullSet2D set = wyPhysics::NewHullSet2D(&context, vertices.data(), vertex_count, &c.m_Hull, 1);
        const b2HullSet* hulls = (const b2HullSet*)set;
        if (c.m_Line)
        {
            // A refused hull keeps its place in the set with a count of 0, so the set is still
            // created and indices of other hulls would not shift.
            EXPECT_EQ(0, hulls->m_hulls[0].m_Count) << c.m_Name;
            std::vector<std::string> lines = log.Lines();
            // Fatal, because the checks after it index the first line.
            ASSERT_EQ(1u, lines.size()) << c.m_Name;
            EXPECT_EQ(0u, lines[0].find("WARNING:PHYSICS: Hull 0 ")) << lines[0];
            EXPECT_NE(std::string::npos, lines[0].find(c.m_Line)) << lines[0];
        }
        else
        {
            EXPECT_EQ(c.m_Hull.m_Count, hulls->m_hulls[0].m_Count) << c.m_Name;
            EXPECT_TRUE(log.Lines().empty()) << c.m_Name;
        }
        wyPhysics::DeleteHullSet2D(set);
    }
    // Deleting a null set must be accepted; the call has no result to check beyond returning.
    wyPhysics::DeleteHullSet2D(nullptr);
}

TEST(GridShape, CellEditsFromContentAreChecked)
{
    GridWorld grid(1, 3);
    {
        wytest::LogCapture log;
        // The set holds hulls 0 to 2, so 7 is out of range. The cell ends up empty, and the
        // message names the hull, the size of the set and the cell as row and column.
        grid.Set(0, 1, 7);
        EXPECT_TRUE(grid.Grid()->IsCellEmpty(1));
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ("WARNING:PHYSICS: Hull 7 is past the 3 hulls of the grid's hull set; cell (0, 1) is left empty.\n",
                  log.Lines()[0]);
    }
    {
        // The empty-cell value is no mistake.
        grid.Set(0, 0, 0);
        // The cell must be full first, or finding it empty afterwards would prove nothing. The
        // capture starts after this edit, so it watches just the clearing.
        ASSERT_FALSE(grid.Grid()->IsCellEmpty(0));
        wytest::LogCapture log;
        grid.Set(0, 0, wyPhysics::GRID_SHAPE_EMPTY_HULL);
        EXPECT_TRUE(grid.Grid()->IsCellEmpty(0));
        // The streamed text is evaluated only when the expectation fails, that is when there is a
        // line, so the index is not used on an empty list.
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
    }
    {
        // Unit cells at scale 0.001 are too small for a polygon.
        GridWorld tiny(1, 1, 1, 0.001f);
        // Started after the grid is built, so the one line must come from the cell edit. Whether a
        // hull is too thin depends on the cell size, which the hull set does not know: here a cell
        // is 1 x 0.001 = 0.001 physics units wide.
        wytest::LogCapture log;
        tiny.Set(0, 0);
        EXPECT_TRUE(tiny.Grid()->IsCellEmpty(0));
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_NE(std::string::npos, log.Lines()[0].find("too thin for a polygon at this cell size"));
    }
    {
        wytest::LogCapture log;
        wyPhysics::Context2D context;
        EXPECT_EQ(nullptr, wyPhysics::NewGridShape2D(&context, grid.m_HullSet, wyPhysics::Point3(0.0f), 16, 16, 0, 4));
        // 4096 x 4096 is 16777216 cells, four times the limit, while 0 x 4 falls below the minimum
        // of one. Both calls return null, so there is no shape to delete.
        EXPECT_EQ(nullptr, wyPhysics::NewGridShape2D(&context, grid.m_HullSet, wyPhysics::Point3(0.0f), 16, 16, 4096, 4096));
        ASSERT_EQ(2u, log.Lines().size());
        EXPECT_EQ("ERROR:PHYSICS: A grid shape of 0 x 4 cells could not be created (1 to 4194304 cells).\n", log.Lines()[0]);
    }
}

TEST(GridShape, GridShapeScaleAndMass)
{
    wyPhysics::Context2D context;
    // The two factors are separate fields and must be set as reciprocals; here the test does it by
    // hand.
    context.m_Scale = 0.5f;
    context.m_InvScale = 2.0f;
    uint32_t vertex_count = 0;
    const float* vertices = SquareAndTriangleVertices(&vertex_count);
    wyPhysics::HullDesc hull = { 0, 4 };
    wyPhysics::HHullSet2D set = wyPhysics::NewHullSet2D(&context, vertices, vertex_count, &hull, 1);
    // The position becomes (5, -2) and its z is dropped; cells of 16 x 8 become 8 x 4. The last
    // two arguments are rows and columns, giving 2 x 3 = 6 children.
    wyPhysics::HCollisionShape shape = wyPhysics::NewGridShape2D(&context, set, wyPhysics::Point3(10.0f, -4.0f, 3.0f), 16, 8, 2, 3);
    // The handle is first turned back into a b2Shape pointer and then cast down to the grid; the
    // type check that follows confirms that the cast fits.
    b2GridShape* grid = (b2GridShape*)(b2Shape*)shape;
    EXPECT_EQ(b2Shape::e_grid, grid->GetType());
    EXPECT_TRUE(grid->m_filterPerChild);
    // The radius stays at 0.01 at a scale of 0.5: unlike positions and cell sizes, it is not
    // scaled.
    EXPECT_NEAR(0.01f, grid->m_radius, 1e-7f);
    EXPECT_EQ(6, grid->GetChildCount());
    EXPECT_EQ(5.0f, grid->m_center.x);
    EXPECT_EQ(-2.0f, grid->m_center.y);
    EXPECT_EQ(8.0f, grid->m_cellWidth);
    EXPECT_EQ(4.0f, grid->m_cellHeight);
    for (int32 i = 0; i < 6; ++i)
        EXPECT_TRUE(grid->IsCellEmpty(i));
    b2MassData mass;
    grid->ComputeMass(&mass, 2.0f);
    // Three columns of 8 by two rows of 4 cover 24 x 8, times the density of 2 is 384. All six
    // cells are empty at this point, so the mass comes from the whole rectangle and not from the
    // filled cells.
    EXPECT_EQ(24.0f * 8.0f * 2.0f, mass.mass);
    delete grid;
    wyPhysics::DeleteHullSet2D(set);
}
