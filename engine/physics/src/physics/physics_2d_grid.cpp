// Hull sets, grid shapes and per-cell edits of the 2D variant. Hulls and cell
// indices come from content (tile sources and tile maps): a bad one becomes an
// empty hull or cell with one log line, never a read past an array or a Box2D
// assertion.
#include <physics/physics.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_grid_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "physics/physics_2d.h"

namespace wyPhysics
{
    // Builds hull sets, lays grids of cells over them, and edits the cells and filters of live
    // objects. NewHullSet2D vets each hull, and NewGridShape2D makes a grid that serves as the
    // source for per-object copies. Those copies start with empty cells, so the order is hull set,
    // grid shape, collision object, then SetGridShapeHull for each filled cell. Both edit calls
    // reach their fixture through GetFixture and treat a missing one as a programming error, with
    // an assertion instead of a log line.
    static const uint32_t MAX_GRID_CELLS = 1u << 22;
    // Hull vertices lie within this many cell units of the cell's centre.
    static const float MAX_HULL_EXTENT = 1024.0f;

    HHullSet2D NewHullSet2D(Context2D* context, const float* vertices, uint32_t vertex_count,
                            const HullDesc* hulls, uint32_t hull_count)
    {
        (void)context; // hulls are in cell units: nothing to scale
        WY_ASSERT(vertices != 0 || vertex_count == 0);
        WY_ASSERT(hulls != 0 || hull_count == 0);

        // Room for at least one hull is requested, so an empty set does not ask for zero bytes.
        // The table is freed right after the set is built.
        b2HullSet::Hull* checked = (b2HullSet::Hull*)b2Alloc((int32)((hull_count > 0 ? hull_count : 1) * sizeof(b2HullSet::Hull)));
        for (uint32_t i = 0; i < hull_count; ++i)
        {
            const HullDesc& hull = hulls[i];
            checked[i].m_Index = hull.m_Index;
            checked[i].m_Count = hull.m_Count;
            if (hull.m_Count == 0)
            {
                // An empty hull: its index means nothing, so it cannot point past the vertices.
                checked[i].m_Index = 0;
                continue;
            }

            const char* fault = 0;
            // The range is tested first, then the count, because the loop below reads the vertices
            // and fills a fixed array. With 8 vertices, a hull of 4 from index 6 would end at 10
            // and is refused.
            if ((uint32_t)hull.m_Index + hull.m_Count > vertex_count)
                fault = "it reaches past the vertices";
            else if (hull.m_Count < 3 || hull.m_Count > b2_maxPolygonVertices)
                fault = "a hull needs 3 to 16 vertices";
            else
            {
                b2Vec2 points[b2_maxPolygonVertices];
                bool finite = true;
                for (uint32_t k = 0; k < hull.m_Count; ++k)
                {
                    points[k].Set(vertices[2 * (hull.m_Index + k)], vertices[2 * (hull.m_Index + k) + 1]);
                    // Finite and near the cell: far vertices overflow once scaled.
                    finite = finite && points[k].IsValid() && b2Abs(points[k].x) <= MAX_HULL_EXTENT &&
                             b2Abs(points[k].y) <= MAX_HULL_EXTENT;
                }
                // A trial polygon, thrown away afterwards: it only shows whether the outline can
                // be built. The finite test comes first, so TrySet does not see bad numbers.
                b2PolygonShape polygon;
                if (!finite || !polygon.TrySet(points, hull.m_Count))
                    fault = "it is too thin for a polygon, or not finite, or past 1024 cell units";
            }
            if (fault)
            {
                wyLogWarning("Hull %u (%u vertices from %u) of the hull set is left empty: %s (%u vertices in the set).",
                             i, (uint32_t)hull.m_Count, (uint32_t)hull.m_Index, fault, vertex_count);
                // The slot is emptied, not removed, so the hulls after it keep the numbers that
                // cells refer to.
                checked[i].m_Index = 0;
                checked[i].m_Count = 0;
            }
        }

        b2HullSet* hull_set = new b2HullSet(vertices, vertex_count, checked, hull_count);
        b2Free(checked);
        return (HHullSet2D)hull_set;
    }

    void DeleteHullSet2D(HHullSet2D hull_set)
    {
        // Does not look for grids that were made from the set, so the caller has to see to the
        // order.
        delete (b2HullSet*)hull_set;
    }

    HCollisionShape NewGridShape2D(Context2D* context, HHullSet2D hull_set, const Point3& position,
                                   uint32_t cell_width, uint32_t cell_height,
                                   uint32_t row_count, uint32_t column_count)
    {
        WY_ASSERT(context != 0);
        WY_ASSERT(hull_set != 0);
        // Dividing avoids a product that could wrap: 65536 x 65536 is 0 in 32 bits, whereas
        // 4194304 / 65536 allows only 64 columns. The zero test on the rows comes first and
        // protects the division.
        if (row_count == 0 || column_count == 0 || column_count > MAX_GRID_CELLS / row_count)
        {
            wyLogError("A grid shape of %u x %u cells could not be created (1 to %u cells).",
                       row_count, column_count, MAX_GRID_CELLS);
            return 0;
        }
        // Position and cell size are scaled here, while the hulls stay in cell units, so one set
        // can serve grids of different cell sizes.
        b2GridShape* grid = new b2GridShape((const b2HullSet*)hull_set, ToPhysics(context, position),
                                            ToPhysics(context, (float)cell_width), ToPhysics(context, (float)cell_height),
                                            row_count, column_count);
        return (HCollisionShape)(b2Shape*)grid;
    }

    // The fixture of the shape index: fixtures are listed in shape order.
    static b2Fixture* GetFixture(b2Body* body, uint32_t shape_index)
    {
        // An index past the end gives 0, which callers must check. The walk takes time in line
        // with the index.
        b2Fixture* fixture = body->GetFixtureList();
        for (uint32_t i = 0; i < shape_index && fixture != 0; ++i)
            fixture = fixture->GetNext();
        return fixture;
    }

    void SetGridShapeHull(HCollisionObject object, uint32_t shape_index, uint32_t row, uint32_t column,
                          uint32_t hull, HullFlags flags)
    {
        WY_ASSERT(object != 0);
        b2Body* body = (b2Body*)object;
        b2Fixture* fixture = GetFixture(body, shape_index);
        WY_ASSERT(fixture != 0x0);
        WY_ASSERT(fixture->GetShape()->GetType() == b2Shape::e_grid);
        // This is the object's own copy of the grid, so other objects made from the same shape
        // keep their cells.
        b2GridShape* grid = (b2GridShape*)fixture->GetShape();
        // The two flips are separate bits and may be set together.
        uint16_t bits = (uint16_t)((flags.m_FlipHorizontal ? b2GridShape::e_flipHorizontal : 0) |
                                   (flags.m_FlipVertical ? b2GridShape::e_flipVertical : 0));
        b2GridShape::SetCellResult result = grid->SetCellHull(body, row, column, hull, bits);
        // GRID_SHAPE_EMPTY_HULL is how content empties a cell: no warning.
        if (result == b2GridShape::e_hullOutOfRange && hull != GRID_SHAPE_EMPTY_HULL)
            wyLogWarning("Hull %u is past the %u hulls of the grid's hull set; cell (%u, %u) is left empty.",
                         hull, grid->m_hullSet->m_hullCount, row, column);
        else if (result == b2GridShape::e_hullDegenerate)
            wyLogWarning("Hull %u is too thin for a polygon at this cell size; cell (%u, %u) is left empty.",
                         hull, row, column);
    }

    void SetCollisionObjectFilter(HCollisionObject object, uint32_t shape_index, uint32_t child,
                                  uint16_t group, uint16_t mask)
    {
        WY_ASSERT(object != 0);
        b2Body* body = (b2Body*)object;
        b2Fixture* fixture = GetFixture(body, shape_index);
        WY_ASSERT(fixture != 0x0);
        // A shape without filters per child has a single one at index 0, so the child argument is
        // ignored for it.
        int32 index = fixture->GetShape()->m_filterPerChild ? (int32)child : 0;
        WY_ASSERT(index < fixture->GetShape()->GetChildCount());
        // Starts from the present filter so that its group index survives; only the category and
        // mask bits are replaced.
        b2Filter filter = fixture->GetFilterData(index);
        filter.categoryBits = group;
        filter.maskBits = mask;
        fixture->SetFilterData(filter, index);
    }
}
