// Bodies stepped over arbitrary hull sets and cells: hull sets and cell edits
// come from content, so no input may crash, assert or read out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <box2d/box2d.h>
#include <box2d/b2_grid_shape.h>

#include <physics/physics.h>
#include <wylib/log.h>

#include "physics/physics_2d.h"

namespace
{
    // Turns the input bytes into values. Reading past the end yields zeros, so a short input still
    // gives a complete, repeatable run.
    struct Reader
    {
        const uint8_t* m_Data;
        size_t m_Size;
        size_t m_Offset;

        uint8_t U8()
        {
            return m_Offset < m_Size ? m_Data[m_Offset++] : 0;
        }
        uint32_t U32()
        {
            uint32_t v = 0;
            // The lowest byte comes first, whatever the machine's byte order.
            for (int i = 0; i < 4; ++i)
                v |= (uint32_t)U8() << (8 * i);
            return v;
        }
        // Any bit pattern may result, including infinities and NaN.
        float F32()
        {
            uint32_t bits = U32();
            float f;
            memcpy(&f, &bits, sizeof(f));
            return f;
        }
        bool Done() const { return m_Offset >= m_Size; }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL); // the warnings are expected; keep the run fast
    Reader in = { data, size, 0 };

    wyPhysics::Context2D context;
    // Byte 0 gives 0.01 and 255 gives 1, the two ends of the context's scale range.
    context.m_Scale = 0.01f + (in.U8() / 255.0f) * 0.99f;
    context.m_InvScale = 1.0f / context.m_Scale;

    uint32_t vertex_count = in.U8() % 48;
    float vertices[96];
    // An odd selector byte gives a coordinate from -0.64 to 0.635, near the size of a cell; an
    // even one gives an arbitrary float. At most 47 vertices use 94 of the 96 floats.
    for (uint32_t i = 0; i < vertex_count * 2; ++i)
        vertices[i] = (in.U8() & 1) ? (in.U8() - 128) / 200.0f : in.F32();
    uint32_t hull_count = in.U8() % 8;
    wyPhysics::HullDesc hulls[8];
    for (uint32_t i = 0; i < hull_count; ++i)
    {
        // Indices reach 63 and counts 19, beyond both the vertex array and the 16-vertex limit, so
        // that NewHullSet2D has hulls to refuse.
        hulls[i].m_Index = (uint16_t)(in.U8() % 64);
        hulls[i].m_Count = (uint16_t)(in.U8() % 20);
    }
    wyPhysics::HHullSet2D set = wyPhysics::NewHullSet2D(&context, vertices, vertex_count, hulls, hull_count);

    // Adding 1 keeps the counts above zero, which the cell modulo in the step loop also needs.
    uint32_t rows = 1 + in.U8() % 6, columns = 1 + in.U8() % 6;
    uint32_t cell_w = 1 + in.U8() % 32, cell_h = 1 + in.U8() % 32;
    wyPhysics::HCollisionShape shape =
        wyPhysics::NewGridShape2D(&context, set, wyPhysics::Point3(0.0f), cell_w, cell_h, rows, columns);
    b2GridShape* grid = (b2GridShape*)(b2Shape*)shape;

    // Fixtures refer to their shapes: one per body, alive past the world.
    b2CircleShape circles[4];
    b2PolygonShape boxes[4];
    {
        b2World world(b2Vec2(0.0f, -10.0f));
        b2BodyDef ground_def;
        b2Body* ground = world.CreateBody(&ground_def);
        b2FixtureDef grid_def;
        grid_def.shape = grid;
        // The fixture is made directly on the body, so it is shape index 0 in the calls below and
        // its shape is the grid deleted at the end.
        ground->CreateFixture(&grid_def);
        wyPhysics::HCollisionObject object = (wyPhysics::HCollisionObject)ground;

        for (uint32_t cell = 0; cell < rows * columns; ++cell)
        {
            wyPhysics::HullFlags flags;
            uint8_t f = in.U8();
            flags.m_FlipHorizontal = f & 1;
            flags.m_FlipVertical = (f >> 1) & 1;
            // Bit 2 of f selects a full 32-bit hull index; otherwise it is 0 to 7, which can also
            // lie past a small set.
            uint32_t hull = (f & 4) ? in.U32() : in.U8() % 8;
            wyPhysics::SetGridShapeHull(object, 0, cell / columns, cell % columns, hull, flags);
            // Categories run from 1 to 4. Neighbours share edges only when theirs are equal, so
            // this mixes shared and solid edges.
            wyPhysics::SetCollisionObjectFilter(object, 0, cell, (uint16_t)(1 + (in.U8() & 3)), 0xffff);
        }

        // half_w is half the grid's height, from its rows, and half_x half its width. Bodies start
        // within that area, raised by 0.5, so some may begin inside cells.
        float half_w = rows * cell_h * context.m_Scale * 0.5f, half_x = columns * cell_w * context.m_Scale * 0.5f;
        for (int i = 0; i < 4 && !in.Done(); ++i)
        {
            b2BodyDef def;
            uint8_t kind = in.U8();
            // Bit 0 of kind makes the body dynamic, bit 1 a sensor and bit 2 a circle: 5 is a
            // solid dynamic circle, 2 a kinematic sensor box.
            def.type = (kind & 1) ? b2_dynamicBody : b2_kinematicBody;
            def.position.Set((in.U8() / 255.0f * 2.0f - 1.0f) * half_x, (in.U8() / 255.0f * 2.0f - 1.0f) * half_w + 0.5f);
            def.linearVelocity.Set((int8_t)in.U8() / 16.0f, (int8_t)in.U8() / 16.0f);
            b2Body* body = world.CreateBody(&def);
            b2FixtureDef fixture;
            fixture.density = 1.0f;
            fixture.isSensor = (kind & 2) != 0;
            if (kind & 4)
            {
                // The added 0.05 keeps the radius positive for a zero byte.
                circles[i].m_radius = 0.05f + in.U8() / 255.0f;
                fixture.shape = &circles[i];
            }
            else
            {
                boxes[i].SetAsBox(0.05f + in.U8() / 255.0f, 0.05f + in.U8() / 255.0f);
                fixture.shape = &boxes[i];
            }
            body->CreateFixture(&fixture);
        }

        uint32_t steps = 1 + in.U8() % 30;
        for (uint32_t s = 0; s < steps; ++s)
        {
            world.Step(1.0f / 60.0f, 8, 3);
            // Edit a cell between steps, as a tile map script would.
            uint32_t cell = in.U8() % (rows * columns);
            // At most 7 hulls exist, so 7 to 9 are always out of range and empty the cell while
            // bodies may be touching it.
            wyPhysics::SetGridShapeHull(object, 0, cell / columns, cell % columns, in.U8() % 10, wyPhysics::HullFlags());
        }
        // The shapes outlive the world: its bodies refer to them.
    }

    // The grid points into the hull set, so it goes first.
    delete grid;
    wyPhysics::DeleteHullSet2D(set);
    return 0;
}
