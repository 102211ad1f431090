// Grid shape: cells of a tile layer as children of one shape.
#include "box2d/b2_grid_shape.h"

#include "box2d/b2_body.h"
#include "box2d/b2_edge_shape.h"
#include "box2d/b2_fixture.h"
#include "box2d/b2_polygon_shape.h"

#include <new>
#include <string.h>

// Both arrays are copied, so the caller may release its own. Each hull is a run of m_Count
// vertices starting at m_Index in the shared vertex array.
b2HullSet::b2HullSet(const float* vertices, uint32 vertexCount, const Hull* hulls, uint32 hullCount)
{
	m_vertexCount = vertexCount;
	m_hullCount = hullCount;
	// At least one element is requested, so an empty set still asks for a non-zero size.
	m_vertices = (b2Vec2*)b2Alloc((int32)(b2Max(vertexCount, 1u) * sizeof(b2Vec2)));
	m_hulls = (Hull*)b2Alloc((int32)(b2Max(hullCount, 1u) * sizeof(Hull)));
	for (uint32 i = 0; i < vertexCount; ++i)
	{
		m_vertices[i].Set(vertices[2 * i], vertices[2 * i + 1]);
	}
	for (uint32 i = 0; i < hullCount; ++i)
	{
		b2Assert(hulls[i].m_Count <= b2_maxPolygonVertices);
		// The run must end inside the array: index 60 with 8 vertices needs a vertexCount of at
		// least 68. GetCellVertices relies on this and does not check the range again.
		b2Assert((uint32)hulls[i].m_Index + hulls[i].m_Count <= vertexCount);
		m_hulls[i] = hulls[i];
	}
}

b2HullSet::~b2HullSet()
{
	b2Free(m_vertices);
	b2Free(m_hulls);
}

b2GridShape::b2GridShape(const b2HullSet* hullSet, const b2Vec2& center, float cellWidth, float cellHeight,
						 uint32 rowCount, uint32 columnCount)
{
	b2Assert(hullSet != nullptr);
	// Proxies of every cell are sized in int32 bytes.
	b2Assert(rowCount == 0 || columnCount <= (uint32)(0x7fffffff / sizeof(b2FixtureProxy)) / rowCount);
	m_type = e_grid;
	m_radius = b2_polygonRadius;
	// Cells carry their own filter data, which CalculateCellMask reads by cell index.
	m_filterPerChild = true;
	m_center = center;
	// Only the pointer is kept and the destructor leaves the set alone, so the set must outlive
	// the grid.
	m_hullSet = hullSet;
	m_cellWidth = cellWidth;
	m_cellHeight = cellHeight;
	m_rowCount = rowCount;
	m_columnCount = columnCount;
	// The assertion on the counts divides instead of multiplying, so it cannot wrap itself, and it
	// ensures that this product does not wrap either.
	uint32 cellCount = rowCount * columnCount;
	m_cells = (int32*)b2Alloc((int32)(b2Max(cellCount, 1u) * sizeof(int32)));
	m_cellFlags = (uint16*)b2Alloc((int32)(b2Max(cellCount, 1u) * sizeof(uint16)));
	for (uint32 i = 0; i < cellCount; ++i)
	{
		// -1 marks an empty cell; other values index m_hulls.
		m_cells[i] = -1;
		m_cellFlags[i] = 0;
	}
}

b2GridShape::~b2GridShape()
{
	b2Free(m_cells);
	b2Free(m_cellFlags);
}

// A grid cannot be copied: the assertion is live in every build type, so a call aborts. Code that
// attaches a grid has to use the shape itself.
b2Shape* b2GridShape::Clone(b2BlockAllocator* allocator) const
{
	B2_NOT_USED(allocator);
	b2Assert(false);
	return nullptr;
}

int32 b2GridShape::GetChildCount() const
{
	return (int32)(m_rowCount * m_columnCount);
}

bool b2GridShape::TestPoint(const b2Transform& xf, const b2Vec2& p) const
{
	B2_NOT_USED(xf);
	B2_NOT_USED(p);
	return false;
}

// The cell's polygon is rebuilt on the stack for each call, and its only child, 0, is tested. An
// empty cell is never hit.
bool b2GridShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input,
						  const b2Transform& xf, int32 childIndex) const
{
	if (IsCellEmpty(childIndex))
	{
		return false;
	}
	b2PolygonShape polygon;
	GetPolygonShapeForCell(childIndex, &polygon);
	return polygon.RayCast(output, input, xf, 0);
}

void b2GridShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const
{
	if (IsCellEmpty(childIndex))
	{
		// Inverted bounds overlap nothing, and merging them into another box by minimum and
		// maximum leaves that box unchanged.
		aabb->lowerBound.Set(b2_maxFloat, b2_maxFloat);
		aabb->upperBound.Set(-b2_maxFloat, -b2_maxFloat);
		return;
	}

	uint32 row = (uint32)childIndex / m_columnCount;
	uint32 column = (uint32)childIndex % m_columnCount;
	// Cells are laid out around m_center, row by row from the lowest x and y. With 4 columns of
	// width 0.5 and a centre at 0, column 0 starts at -1 and column 3 at 0.5, before the radius
	// widens the box. The hull plays no part in the box.
	float x0 = m_center.x - m_columnCount * m_cellWidth * 0.5f + column * m_cellWidth - m_radius;
	float y0 = m_center.y - m_rowCount * m_cellHeight * 0.5f + row * m_cellHeight - m_radius;
	float x1 = x0 + m_cellWidth + 2.0f * m_radius;
	float y1 = y0 + m_cellHeight + 2.0f * m_radius;
	b2Vec2 corners[4] = { b2Vec2(x0, y0), b2Vec2(x1, y0), b2Vec2(x1, y1), b2Vec2(x0, y1) };
	// A rotated cell is no longer axis-aligned, so all four corners are transformed and their
	// extremes taken.
	b2Vec2 lower = b2Mul(xf, corners[0]);
	b2Vec2 upper = lower;
	for (int32 i = 1; i < 4; ++i)
	{
		b2Vec2 v = b2Mul(xf, corners[i]);
		lower = b2Min(lower, v);
		upper = b2Max(upper, v);
	}
	aabb->lowerBound = lower;
	aabb->upperBound = upper;
}

void b2GridShape::ComputeMass(b2MassData* massData, float density) const
{
	float w = m_columnCount * m_cellWidth;
	float h = m_rowCount * m_cellHeight;
	// The whole rectangle counts, empty cells included, so editing cells does not change the mass.
	massData->mass = w * h * density;
	massData->center.SetZero();
	massData->I = massData->mass * (w * w + h * h + m_center.x * m_center.x + m_center.y * m_center.y) / 12.0f;
}

// Writes the cell's hull in the grid's local space and returns its vertex count, or 0 with nothing
// written for an empty cell. The buffer needs room for b2_maxPolygonVertices. Ray casts, edges,
// masks and SetCellHull's trial polygon all go through here, so they agree on vertex order and
// edge numbers.
int32 b2GridShape::GetCellVertices(int32 cell, b2Vec2* vertices) const
{
	if (IsCellEmpty(cell))
	{
		return 0;
	}
	b2Assert((uint32)m_cells[cell] < m_hullSet->m_hullCount);
	const b2HullSet::Hull& hull = m_hullSet->m_hulls[m_cells[cell]];
	b2Assert(hull.m_Count <= 16);

	uint32 row = (uint32)cell / m_columnCount;
	uint32 column = (uint32)cell % m_columnCount;
	float cx = m_center.x - m_columnCount * m_cellWidth * 0.5f + column * m_cellWidth + m_cellWidth * 0.5f;
	float cy = m_center.y - m_rowCount * m_cellHeight * 0.5f + row * m_cellHeight + m_cellHeight * 0.5f;
	uint16 flags = m_cellFlags[cell];
	float sx = (flags & e_flipHorizontal) ? -1.0f : 1.0f;
	float sy = (flags & e_flipVertical) ? -1.0f : 1.0f;
	// One mirror reverses the winding: read the hull backwards to keep it.
	bool reverse = ((flags & e_flipHorizontal) != 0) != ((flags & e_flipVertical) != 0);
	int32 n = hull.m_Count;
	const b2Vec2* source = m_hullSet->m_vertices + hull.m_Index;
	for (int32 i = 0; i < n; ++i)
	{
		const b2Vec2& v = source[reverse ? n - 1 - i : i];
		// Hull vertices are in cell units around the cell's centre: x = 0.5 in a cell 0.32 wide
		// lies 0.16 right of cx, or 0.16 left of it when flipped horizontally.
		vertices[i].Set(v.x * m_cellWidth * sx + cx, v.y * m_cellHeight * sy + cy);
	}
	return n;
}

// The cell must not be empty; callers test IsCellEmpty first.
void b2GridShape::GetPolygonShapeForCell(int32 cell, b2PolygonShape* polygon) const
{
	b2Vec2 vertices[b2_maxPolygonVertices];
	int32 n = GetCellVertices(cell, vertices);
	b2Assert(n > 0);
	// SetCellHull refused hulls that make no polygon at this size.
	bool ok = polygon->TrySet(vertices, n);
	b2Assert(ok);
	B2_NOT_USED(ok);
	polygon->m_radius = m_radius;
}

// Finds where the surface continues beyond the shared edge from-to. The edge's direction picks the
// neighbour: with counter-clockwise winding, an edge going up is a right side, so the next column
// is used, and one going left is a top, so the next row is used. In that neighbour, the vertex
// nearest the shared corner is found and the one before it (flag true) or after it (flag false) is
// returned. False means no such cell or an empty one.
bool b2GridShape::GetGhostPoint(int32 cell, const b2Vec2& from, const b2Vec2& to, bool flag, b2Vec2* point) const
{
	int32 row = (int32)((uint32)cell / m_columnCount);
	int32 column = (int32)((uint32)cell % m_columnCount);
	b2Vec2 d = to - from;
	if (d.y * d.y >= d.x * d.x)
	{
		column += d.y >= 0.0f ? 1 : -1;
	}
	else
	{
		row += d.x > 0.0f ? -1 : 1;
	}
	if (row < 0 || column < 0 || (uint32)row >= m_rowCount || (uint32)column >= m_columnCount)
	{
		return false;
	}

	b2Vec2 w[b2_maxPolygonVertices];
	int32 m = GetCellVertices(row * (int32)m_columnCount + column, w);
	if (m == 0)
	{
		return false;
	}
	b2Vec2 p = flag ? to : from;
	int32 k = 0;
	float best = b2DistanceSquared(w[0], p);
	for (int32 i = 1; i < m; ++i)
	{
		float dd = b2DistanceSquared(w[i], p);
		if (dd < best)
		{
			best = dd;
			k = i;
		}
	}
	*point = flag ? w[(k + m - 1) % m] : w[(k + 1) % m];
	return true;
}

// Edges whose mask bit is clear are skipped and the others packed from edges[0], so an output
// position is not an edge number. At most max edges are examined.
int32 b2GridShape::GetEdgeShapesForCell(int32 cell, b2EdgeShape* edges, int32 max, uint32 mask) const
{
	b2Vec2 v[b2_maxPolygonVertices];
	int32 n = GetCellVertices(cell, v);
	if (n == 0 || max <= 0)
	{
		return 0;
	}

	int32 count = 0;
	int32 visit = b2Min(n, max);
	for (int32 i = 0; i < visit; ++i)
	{
		if ((mask & (1u << i)) == 0)
		{
			continue;
		}
		int32 prev = (i + n - 1) % n;
		int32 next = (i + 1) % n;
		int32 nextNext = (i + 2) % n;
		const b2Vec2& v1 = v[i];
		const b2Vec2& v2 = v[next];

		b2Vec2 v0;
		// A solid previous edge belongs to this cell's own outline, so its start is the ghost
		// vertex. Otherwise the outline carries on in the neighbour.
		if (mask & (1u << prev))
		{
			v0 = v[prev];
		}
		else if (GetGhostPoint(cell, v[prev], v1, true, &v0) == false)
		{
			// No neighbour to follow: the surface goes on straight.
			v0 = v1 - (v2 - v1);
		}

		b2Vec2 v3;
		if (mask & (1u << next))
		{
			v3 = v[nextNext];
		}
		else if (GetGhostPoint(cell, v2, v[nextNext], false, &v3) == false)
		{
			v3 = v2 + (v2 - v1);
		}

		edges[count].SetOneSided(v0, v1, v2, v3);
		edges[count].m_radius = m_radius;
		++count;
	}
	return count;
}

uint32 b2GridShape::CalculateCellMask(const b2Fixture* fixture, uint32 row, uint32 column)
{
	const b2Shape* shape = fixture->GetShape();
	b2Assert(shape->GetType() == b2Shape::e_grid);
	const b2GridShape* grid = static_cast<const b2GridShape*>(shape);
	b2Assert(row < grid->m_rowCount && column < grid->m_columnCount);

	// Bits beyond the cell's edges stay set, so all ones means that no edge is shared, while a
	// square enclosed on four sides gives 0xfffffff0.
	uint32 mask = 0xffffffffu;
	int32 cell = (int32)(row * grid->m_columnCount + column);
	b2Vec2 v[b2_maxPolygonVertices];
	int32 n = grid->GetCellVertices(cell, v);
	if (n == 0)
	{
		return mask;
	}
	uint16 category = fixture->GetFilterData(cell).categoryBits;
	// Corners match within 1% of the larger cell side, which absorbs rounding in the vertex
	// positions. Both ends must match, so an edge covered only in part stays solid.
	float tolerance = b2Max(grid->m_cellWidth, grid->m_cellHeight) * 0.01f;
	float toleranceSqr = tolerance * tolerance;

	const int32 offsets[4][2] = { { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } };
	for (int32 k = 0; k < 4; ++k)
	{
		int32 r = (int32)row + offsets[k][0];
		int32 c = (int32)column + offsets[k][1];
		if (r < 0 || c < 0 || (uint32)r >= grid->m_rowCount || (uint32)c >= grid->m_columnCount)
		{
			continue;
		}
		int32 neighbour = r * (int32)grid->m_columnCount + c;
		if (fixture->GetFilterData(neighbour).categoryBits != category)
		{
			continue;
		}
		b2Vec2 w[b2_maxPolygonVertices];
		int32 m = grid->GetCellVertices(neighbour, w);
		// For an empty neighbour m is 0 and the inner loop does not run, which also keeps the
		// modulo by m from being reached.
		for (int32 i = 0; i < n; ++i)
		{
			const b2Vec2& a = v[i];
			const b2Vec2& b = v[(i + 1) % n];
			for (int32 j = 0; j < m; ++j)
			{
				// The neighbour's edge runs the other way along this one.
				const b2Vec2& wPrev = w[(j + m - 1) % m];
				const b2Vec2& wj = w[j];
				if (b2DistanceSquared(b, wPrev) < toleranceSqr && b2DistanceSquared(a, wj) < toleranceSqr)
				{
					mask &= ~(1u << i);
					break;
				}
			}
		}
	}
	return mask;
}

// The cell ends up either with a hull that makes a polygon or empty, which is what
// GetPolygonShapeForCell depends on. The result tells why a requested hull was refused; a hull
// without vertices empties the cell and still counts as set.
b2GridShape::SetCellResult b2GridShape::SetCellHull(b2Body* body, uint32 row, uint32 column, uint32 hull, uint16 flags)
{
	b2Assert(m_type == b2Shape::e_grid);
	uint32 index = row * m_columnCount + column;
	b2Assert(row < m_rowCount && column < m_columnCount);
	b2Assert(index < m_rowCount * m_columnCount);

	SetCellResult result = e_cellSet;
	m_cellFlags[index] = flags & (e_flipHorizontal | e_flipVertical);
	if (hull >= m_hullSet->m_hullCount)
	{
		m_cells[index] = -1;
		result = e_hullOutOfRange;
	}
	else if (m_hullSet->m_hulls[hull].m_Count == 0)
	{
		m_cells[index] = -1;
	}
	else
	{
		// The hull and flags are stored before the trial because GetCellVertices reads them from
		// the cell.
		m_cells[index] = (int32)hull;
		// Box2D would assert on a polygon it cannot build: keep such a cell empty.
		b2Vec2 vertices[b2_maxPolygonVertices];
		int32 n = GetCellVertices((int32)index, vertices);
		b2PolygonShape polygon;
		if (polygon.TrySet(vertices, n) == false)
		{
			m_cells[index] = -1;
			result = e_hullDegenerate;
		}
	}

	if (body != nullptr)
	{
		// This comes after the cell has its final value, and also runs when the cell was emptied,
		// since ComputeAABB depends on that value.
		body->SynchronizeSingle(this, (int32)index);
	}
	return result;
}
