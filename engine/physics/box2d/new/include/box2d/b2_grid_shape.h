// Grid shape: a tile layer as one shape whose children are its cells. Each
// cell shows one convex hull of a shared hull set (or nothing), has its own
// broad-phase proxy, its own collision filter and its own contacts. Cells that
// touch same-category neighbours collide through their solid edges only, with
// ghost vertices taken from the neighbours, so bodies slide across joins.
#ifndef B2_GRID_SHAPE_H
#define B2_GRID_SHAPE_H

#include "b2_api.h"
#include "b2_shape.h"

class b2Body;
class b2EdgeShape;
class b2Fixture;
class b2PolygonShape;

/// Convex hulls in cell units (a cell spans -0.5 to 0.5 on each axis), shared by
/// every grid built from one tile source. Not scaled: the grid's cell size does.
struct B2_API b2HullSet
{
	struct Hull
	{
		uint16 m_Index; ///< first vertex
		uint16 m_Count; ///< number of vertices, at most b2_maxPolygonVertices
	};

	/// Copies vertexCount (x, y) pairs and hullCount hull records. Every hull
	/// must lie inside the vertex array and hold at most b2_maxPolygonVertices
	/// vertices (asserted; the wrapper empties bad hulls first).
	b2HullSet(const float* vertices, uint32 vertexCount, const Hull* hulls, uint32 hullCount);
	~b2HullSet();

	b2HullSet(const b2HullSet&) = delete;
	b2HullSet& operator=(const b2HullSet&) = delete;

	b2Vec2* m_vertices;
	uint32 m_vertexCount;
	Hull* m_hulls;
	uint32 m_hullCount;
};

class B2_API b2GridShape : public b2Shape
{
public:
	/// Bits of a cell's flags.
	enum CellFlags
	{
		e_flipHorizontal = 1, ///< mirror the hull in x
		e_flipVertical = 2    ///< mirror the hull in y
	};

	/// Outcome of SetCellHull.
	enum SetCellResult
	{
		e_cellSet = 0,
		e_hullOutOfRange = 1, ///< the hull index is past the set: the cell is empty
		e_hullDegenerate = 2  ///< the hull makes no polygon at this cell size: the cell is empty
	};

	/// A grid of rowCount x columnCount empty cells centred at center (body
	/// frame), cells of cellWidth x cellHeight physics units. The hull set is
	/// not owned and must outlive the shape.
	b2GridShape(const b2HullSet* hullSet, const b2Vec2& center, float cellWidth, float cellHeight,
				uint32 rowCount, uint32 columnCount);
	~b2GridShape() override;

	b2GridShape(const b2GridShape&) = delete;
	b2GridShape& operator=(const b2GridShape&) = delete;

	/// Never used: fixtures refer to their shape (asserts).
	b2Shape* Clone(b2BlockAllocator* allocator) const override;
	/// rows x columns.
	int32 GetChildCount() const override;
	/// Always false.
	bool TestPoint(const b2Transform& xf, const b2Vec2& p) const override;
	/// The cell's polygon; false for an empty cell.
	bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input,
				 const b2Transform& xf, int32 childIndex) const override;
	/// The cell grown by the radius; the empty box (which overlaps nothing) for an empty cell.
	void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const override;
	/// The whole grid as a rectangle (grids are meant for static bodies).
	void ComputeMass(b2MassData* massData, float density) const override;

	/// The cell's vertices in the body frame (flips applied, winding kept); 0 for an empty cell.
	int32 GetCellVertices(int32 cell, b2Vec2* vertices) const;
	/// The cell's polygon with the grid's radius; the cell must hold a hull.
	void GetPolygonShapeForCell(int32 cell, b2PolygonShape* polygon) const;
	/// The point beyond the shared edge (from, to) on the neighbouring cell's
	/// outline: with flag the vertex before 'to', else the one after 'from'.
	/// False when that neighbour is outside the grid or empty.
	bool GetGhostPoint(int32 cell, const b2Vec2& from, const b2Vec2& to, bool flag, b2Vec2* point) const;
	/// One-sided edges for the solid edges of the cell (bit i of mask: edge i
	/// solid), at most max, with ghost vertices; the cell must hold a hull.
	int32 GetEdgeShapesForCell(int32 cell, b2EdgeShape* edges, int32 max, uint32 mask) const;
	/// Bit i set: edge i of the cell is solid (not shared with a neighbour of the same category).
	static uint32 CalculateCellMask(const b2Fixture* fixture, uint32 row, uint32 column);
	/// Shows a hull in a cell (flags: CellFlags bits) and moves the cell's proxy
	/// on every fixture of the body that holds this shape. A hull of 0 vertices
	/// empties the cell.
	SetCellResult SetCellHull(b2Body* body, uint32 row, uint32 column, uint32 hull, uint16 flags);

	bool IsCellEmpty(int32 cell) const;
	/// True when the shape is a grid and the child an empty cell.
	static bool IsEmptyChild(const b2Shape* shape, int32 childIndex);

	b2Vec2 m_center;
	int32* m_cells;      ///< hull index per cell, -1 when empty
	uint16* m_cellFlags; ///< CellFlags per cell
	const b2HullSet* m_hullSet;
	float m_cellWidth;
	float m_cellHeight;
	uint32 m_rowCount;
	uint32 m_columnCount;
};

inline bool b2GridShape::IsCellEmpty(int32 cell) const
{
	b2Assert(0 <= cell && (uint32)cell < m_rowCount * m_columnCount);
	return m_cells[cell] < 0;
}

inline bool b2GridShape::IsEmptyChild(const b2Shape* shape, int32 childIndex)
{
	return shape->GetType() == b2Shape::e_grid && static_cast<const b2GridShape*>(shape)->IsCellEmpty(childIndex);
}

#endif
