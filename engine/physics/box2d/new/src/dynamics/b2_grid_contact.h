// Contacts between one grid cell (always fixture A) and a circle or polygon.
#ifndef B2_GRID_CONTACT_H
#define B2_GRID_CONTACT_H

#include "box2d/b2_contact.h"

class b2BlockAllocator;

class b2GridAndCircleContact : public b2Contact
{
public:
	static b2Contact* Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB, b2BlockAllocator* allocator);
	static void Destroy(b2Contact* contact, b2BlockAllocator* allocator);

	b2GridAndCircleContact(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB);
	~b2GridAndCircleContact() {}

	void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override;

	// Bit i set: edge i of the cell is solid. Computed once, when the contact is made.
	uint32 m_cellMask;
};

class b2GridAndPolygonContact : public b2Contact
{
public:
	static b2Contact* Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB, b2BlockAllocator* allocator);
	static void Destroy(b2Contact* contact, b2BlockAllocator* allocator);

	b2GridAndPolygonContact(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB);
	~b2GridAndPolygonContact() {}

	void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override;

	uint32 m_cellMask;
};

#endif
