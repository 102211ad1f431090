// Grid cell contacts. A cell with same-category neighbours collides through its
// solid edges only (one-sided, with ghost vertices from the neighbours), so a
// body sliding over a row of tiles does not catch where two cells meet. Of all
// solid edges touching the other shape, the one across which it penetrates
// least supplies the manifold.
#include "b2_grid_contact.h"

#include "box2d/b2_block_allocator.h"
#include "box2d/b2_circle_shape.h"
#include "box2d/b2_collision.h"
#include "box2d/b2_edge_shape.h"
#include "box2d/b2_fixture.h"
#include "box2d/b2_grid_shape.h"
#include "box2d/b2_polygon_shape.h"

#include <new>

namespace
{
	// Splits the child index into row and column; with 5 columns, cell 13 is row 2, column 3.
	uint32 CellMask(b2Fixture* fixtureA, int32 cell)
	{
		const b2GridShape* grid = (const b2GridShape*)fixtureA->GetShape();
		return b2GridShape::CalculateCellMask(fixtureA, (uint32)cell / grid->m_columnCount, (uint32)cell % grid->m_columnCount);
	}

	// Collide: whole cell polygon with B, or edge with B.
	template <typename ShapeB, typename PolygonFcn, typename EdgeFcn>
	void EvaluateCell(b2Manifold* manifold, const b2Fixture* fixtureA, int32 cell, const b2Fixture* fixtureB,
					  uint32 cellMask, const b2Transform& xfA, const b2Transform& xfB,
					  PolygonFcn collidePolygon, EdgeFcn collideEdge)
	{
		// Cleared first, so that returning early for an empty cell reports no contact.
		manifold->pointCount = 0;
		const b2GridShape* grid = (const b2GridShape*)fixtureA->GetShape();
		const ShapeB* shapeB = (const ShapeB*)fixtureB->GetShape();
		if (grid->IsCellEmpty(cell))
		{
			return;
		}

		// All ones means no edge is shared, so the plain polygon will do. Sensors take it too, as
		// they test overlap with the cell's area rather than contact with its surface.
		if (cellMask == 0xffffffffu || fixtureB->IsSensor())
		{
			b2PolygonShape polygon;
			grid->GetPolygonShapeForCell(cell, &polygon);
			collidePolygon(manifold, &polygon, xfA, shapeB, xfB);
			return;
		}

		b2Manifold best;
		best.pointCount = 0;
		float bestDepth = b2_maxFloat;
		int32 bestCount = 0;
		b2EdgeShape edges[b2_maxPolygonVertices];
		// If every edge is shared, edgeCount is 0 and the cell produces no contact.
		int32 edgeCount = grid->GetEdgeShapesForCell(cell, edges, b2_maxPolygonVertices, cellMask);
		for (int32 i = 0; i < edgeCount; ++i)
		{
			manifold->pointCount = 0;
			collideEdge(manifold, &edges[i], xfA, shapeB, xfB);
			for (int32 j = 0; j < manifold->pointCount; ++j)
			{
				// Edges compete by their smallest point distance: one with points at 0.05 and 0.01
				// beats one with a single point at 0.03. On a tie the earlier edge stays.
				if (manifold->points[j].distance < bestDepth)
				{
					// The manifold is copied whole because its normal and points describe one edge
					// and cannot be mixed with another's.
					best = *manifold;
					bestDepth = manifold->points[j].distance;
					bestCount = manifold->pointCount;
				}
			}
		}
		*manifold = best;
		// bestCount is still 0 when no edge touched, which leaves an empty manifold.
		manifold->pointCount = bestCount;
	}
}

// The contact is built in place in memory from the block allocator, so it must be released through
// Destroy and not with delete. A circle has one child, hence the unused indexB.
b2Contact* b2GridAndCircleContact::Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB, b2BlockAllocator* allocator)
{
	B2_NOT_USED(indexB);
	void* mem = allocator->Allocate(sizeof(b2GridAndCircleContact));
	return new (mem) b2GridAndCircleContact(fixtureA, indexA, fixtureB);
}

void b2GridAndCircleContact::Destroy(b2Contact* contact, b2BlockAllocator* allocator)
{
	((b2GridAndCircleContact*)contact)->~b2GridAndCircleContact();
	// The size must equal the one passed to Allocate, because the block allocator finds the free
	// list by size.
	allocator->Free(contact, sizeof(b2GridAndCircleContact));
}

b2GridAndCircleContact::b2GridAndCircleContact(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB)
	: b2Contact(fixtureA, indexA, fixtureB, 0)
{
	b2Assert(m_fixtureA->GetType() == b2Shape::e_grid);
	b2Assert(m_fixtureB->GetType() == b2Shape::e_circle);
	// Needs the fixture's shape to be a grid, which the assertion above has checked, and takes the
	// neighbours as they are at this moment.
	m_cellMask = CellMask(fixtureA, indexA);
}

void b2GridAndCircleContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
	// The template argument sets the type that B's shape is cast to; the constructor's assertion
	// on B's type is what makes that cast valid.
	EvaluateCell<b2CircleShape>(manifold, m_fixtureA, m_indexA, m_fixtureB, m_cellMask, xfA, xfB,
								b2CollidePolygonAndCircle, b2CollideEdgeAndCircle);
}

b2Contact* b2GridAndPolygonContact::Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB, b2BlockAllocator* allocator)
{
	B2_NOT_USED(indexB);
	void* mem = allocator->Allocate(sizeof(b2GridAndPolygonContact));
	return new (mem) b2GridAndPolygonContact(fixtureA, indexA, fixtureB);
}

void b2GridAndPolygonContact::Destroy(b2Contact* contact, b2BlockAllocator* allocator)
{
	((b2GridAndPolygonContact*)contact)->~b2GridAndPolygonContact();
	// As with the circle contact, this size has to match the allocation in Create.
	allocator->Free(contact, sizeof(b2GridAndPolygonContact));
}

b2GridAndPolygonContact::b2GridAndPolygonContact(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB)
	: b2Contact(fixtureA, indexA, fixtureB, 0)
{
	b2Assert(m_fixtureA->GetType() == b2Shape::e_grid);
	b2Assert(m_fixtureB->GetType() == b2Shape::e_polygon);
	// The mask is stored so that Evaluate need not compare the cell with its neighbours each time.
	m_cellMask = CellMask(fixtureA, indexA);
}

void b2GridAndPolygonContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
	// Takes the same path as the circle contact, with the polygon collision functions for whole
	// cells and for single edges.
	EvaluateCell<b2PolygonShape>(manifold, m_fixtureA, m_indexA, m_fixtureB, m_cellMask, xfA, xfB,
								 b2CollidePolygons, b2CollideEdgeAndPolygon);
}
