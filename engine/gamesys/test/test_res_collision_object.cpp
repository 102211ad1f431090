// The collision object and convex shape resources in 2D and 3D: shapes built
// from the embedded list or borrowed from a tile grid, the limits of 16
// masks, layers and shapes, the refusals with their lines and nothing left
// held, reloads that keep the record (and every reference count on failure),
// and convex shapes whose reload reaches every object using them.
#include "physics_fixture.h"

#include <math.h>

#include <wbx/wbx_codec.h>

using namespace wyGameSystem;

namespace
{
    using gstest::Cell;
    using gstest::Data;
    using gstest::Layers;
    using gstest::Shape;

    // Adds the tile grids and a raw file writer to the physics fixture. The tests are
    // parameterised by dimension, and Is3D() tells them which run they are in.
    struct CollisionObjectTest : public gstest::PhysicsTest
    {
        void SetUp() override
        {
            gstest::PhysicsTest::SetUp();
            // A fatal failure inside the base SetUp returns from that function only, so it has to
            // be checked here before files are written on top of a broken setup.
            if (HasFatalFailure())
                return;
            WriteTiles("/tiles.texturesetc", true);
            // Four layers more than the 16 a collision object can take, to bring out the limit and
            // its warning.
            WriteTileGrid("/layers20.tilegridc", Layers(20, {{0, 0, 0}, {1, 1, 0}}));
            WriteTileGrid("/nolayers.tilegridc", "");
        }

        // Writes a collision object whose first shape has shape_type type
        // (any number, which the text format would refuse).
        void WriteRawType(const std::string& path, int32 type)
        {
            wyPhysicsWBX::CollisionShape::Shape shape;
            // Zeroes the fields not set below, which leaves the shape reading its data from index
            // 0.
            memset(&shape, 0, sizeof(shape));
            // Copies the bytes, because the number may lie outside the enum's values and has to
            // reach the file unchanged.
            memcpy(&shape.m_ShapeType, &type, sizeof(type));
            // With the other parts zero this makes the identity rotation; an all-zero quaternion
            // would not be a rotation.
            shape.m_Rotation.m_W = 1.0f;
            shape.m_Count = 1;
            float radius = 1.0f;
            wyPhysicsWBX::CollisionObjectDesc desc;
            memset(&desc, 0, sizeof(desc));
            desc.m_CollisionShape = "";
            desc.m_Type = wyPhysicsWBX::COLLISION_OBJECT_TYPE_STATIC;
            desc.m_Group = "g";
            // desc refers to the locals shape and radius and does not copy them, so it must be
            // saved before this function returns.
            desc.m_EmbeddedCollisionShape.m_Shapes = {&shape, 1};
            desc.m_EmbeddedCollisionShape.m_Data = {&radius, 1};
            ASSERT_EQ(wyWBX::RESULT_OK,
                      wyWBX::SaveMessageToFile(&desc, wyPhysicsWBX::CollisionObjectDesc::m_WBXDescriptor,
                                               (m_Dir.Path() + path).c_str()));
        }
    };

    // Names run from m0 to m(n-1): Masks(17) ends with m16, the first one over the limit of 16.
    std::string Masks(uint32 n)
    {
        std::string text;
        for (uint32 i = 0; i < n; ++i)
            text += "mask: \"m" + std::to_string(i) + "\"\n";
        return text;
    }

    // The shapes share one list of numbers, and each takes its own range by index and count. Two
    // shapes may therefore read the same numbers, and a range can be made to run past the end.
    std::string Embedded(const std::string& shapes, const std::vector<float>& data)
    {
        return "embedded_collision_shape {\n" + shapes + Data(data) + "}\n";
    }

    std::string Hull(uint32 points)
    {
        std::vector<float> data;
        for (uint32 i = 0; i < points; ++i)
        {
            // Points on a circle, so every count makes a convex polygon.
            float a = 6.2831853f * (float)i / (float)points;
            data.push_back(cosf(a));
            data.push_back(sinf(a));
            // Raises each second point by 0.25, so from four points on the hull is not flat and
            // has volume in 3D.
            data.push_back(0.25f * (float)(i % 2));
        }
        // The shape's count is in numbers and not in points, hence three per point: Hull(3) writes
        // 9.
        return Embedded(Shape("TYPE_HULL", 0, points * 3), data);
    }
}

TEST_P(CollisionObjectTest, ShapesMasksAndRefusals)
{
    // Gives the bare true in the m_LineIn2D column a name, for cases that are refused in 2D but
    // load in 3D.
    const bool ONLY_2D = true;
    struct Case
    {
        const char* m_Name;
        std::string m_Text;
        // Shapes in 2D and in 3D; -1: refused there.
        int m_Shapes2D, m_Shapes3D;
        // Null is a check of its own: such a case must load without a single WARNING or ERROR
        // line.
        const char* m_Line; // a line that must fire
        bool m_LineIn2D;    // only in 2D
        bool m_TileGrid;
    };
    // The position of a case is part of its file name. The expected lines for case0 and case10 and
    // the checks after the loop for case2 and case10 depend on it, so new cases belong at the end.
    // Among the ranges, the box needs numbers 3 to 5 of a list that ends at 4, and index
    // 0xFFFFFFFF plus count 1 would wrap to 0 if added in 32 bits.
    const Case cases[] = {
        {"a tile grid of 20 layers", "collision_shape: \"/layers20.tilegridc\"\n", 16, 0,
         "WARNING:GAMESYS: The collision object '/case0.collisionobjectc' has a tile map containing more than 16 "
         "layers, the rest will be ignored.",
         false, true},
        {"a tile grid without layers", "collision_shape: \"/nolayers.tilegridc\"\n", 0, 0, nullptr, false, true},
        {"a collision_shape of another kind", "collision_shape: \"/sprite/t.texturec\"\n" +
                                                  Embedded(Shape("TYPE_SPHERE", 0, 1, "x: 1 y: 2 z: 3"), {0.5f}),
         1, 1, nullptr, false, false},
        {"9 hull numbers", Hull(3), 1, 1, nullptr, false, false},
        {"a box over the last two numbers", Embedded(Shape("TYPE_SPHERE", 0, 1) + Shape("TYPE_BOX", 3, 3), {1, 2, 3, 4, 5}),
         -1, -1, "ERROR:GAMESYS: Index out of range to shape data for shape index 1", false, false},
        {"an index of 0xFFFFFFFF", Embedded(Shape("TYPE_SPHERE", 0xFFFFFFFFu, 1), {1}), -1, -1,
         "ERROR:GAMESYS: Index out of range to shape data for shape index 0", false, false},
        {"a hull of no points", Embedded(Shape("TYPE_HULL", 0, 0), {1, 2, 3}), -1, -1,
         "ERROR:GAMESYS: Index out of range to shape data for shape index 0", false, false},
        {"a hull of 2 points", Hull(2), -1, 1, "ERROR:PHYSICS:", ONLY_2D, false},
        {"a hull of 17 points", Hull(17), -1, 1, "ERROR:PHYSICS:", ONLY_2D, false},
        {"a capsule", Embedded(Shape("TYPE_CAPSULE", 0, 2), {0.5f, 2}), -1, 1,
         "ERROR:GAMESYS: Capsules are not supported in 2D.", ONLY_2D, false},
        {"17 masks", Masks(17) + Embedded(Shape("TYPE_BOX", 0, 3), {1, 1, 1}), 1, 1,
         "WARNING:GAMESYS: The collision object '/case10.collisionobjectc' has a collision mask containing more than "
         "16 groups, the rest will be ignored.",
         false, false},
        {"no shapes", "", -1, -1, "ERROR:GAMESYS: No shapes found in collision object", false, false},
        {"a missing tile grid and no shapes", "collision_shape: \"/none.tilegridc\"\n", -1, -1,
         "ERROR:GAMESYS: No shapes found in collision object", false, false},
        {"17 shapes", Embedded([] {
             // Builds the text in place by calling the lambda at once. The 17 spheres all read
             // number 0, so one radius serves them, and 16 are kept.
             std::string s;
             for (int i = 0; i < 17; ++i)
                 s += Shape("TYPE_SPHERE", 0, 1);
             return s;
         }(),
                               {1}),
         16, 16,
         "WARNING:GAMESYS: Too many shapes in collision object. Up to 16 is supported (17). Discarding overflowing "
         "shapes.",
         false, false},
    };
    // Held throughout, so that the counts below see only what each file takes.
    Get("/sprite/t.texturec");
    Get("/layers20.tilegridc");
    Get("/nolayers.tilegridc");
    int n = 0;
    for (const Case& c : cases)
    {
        std::string path = "/case" + std::to_string(n++) + ".collisionobjectc";
        WriteCollisionObject(path, c.m_Text);
        // Taken anew for each case, since files loaded earlier in the loop may still hold the
        // grid.
        const uint32 textures = RefCount("/sprite/t.texturec"), grids = RefCount("/layers20.tilegridc");
        m_Log.Clear();
        void* r = nullptr;
        const int shapes = Is3D() ? c.m_Shapes3D : c.m_Shapes2D;
        const wyResource::Result result = Get(path.c_str(), &r);
        if (c.m_Line && (!c.m_LineIn2D || !Is3D()))
        {
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Name << "\n" << LogText();
        }
        // Holds for accepted files too: case2 names the texture as its collision_shape and still
        // loads, with its embedded sphere alone and no lasting reference to the texture.
        EXPECT_EQ(textures, RefCount("/sprite/t.texturec")) << c.m_Name << ": another kind is released again";
        if (shapes < 0)
        {
            EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, result) << c.m_Name;
            // A refused file must give back the references it took on the way, or the grid could
            // not be released later.
            EXPECT_EQ(grids, RefCount("/layers20.tilegridc")) << c.m_Name;
            continue;
        }
        ASSERT_EQ(wyResource::RESULT_OK, result) << c.m_Name << "\n" << LogText();
        CollisionObjectResource* object = (CollisionObjectResource*)r;
        EXPECT_EQ((uint32)shapes, object->m_ShapeCount) << c.m_Name;
        // Does not depend on the dimension: in 3D the 20-layer grid yields 0 shapes, yet the
        // object still counts as a tile grid object and keeps the grid.
        EXPECT_EQ(c.m_TileGrid, (bool)object->m_TileGrid) << c.m_Name;
        EXPECT_EQ(c.m_TileGrid, object->m_TileGridResource != nullptr) << c.m_Name;
        // The cases pass no group to WriteCollisionObject, so this is the group it writes by
        // default.
        EXPECT_EQ(wyHashString64("g"), object->m_Group) << c.m_Name;
        ASSERT_NE(nullptr, object->m_Desc) << c.m_Name;
        for (uint32 i = 0; i < object->m_ShapeCount; ++i)
        {
            EXPECT_NE(nullptr, object->m_Shapes[i]) << c.m_Name;
            if (c.m_TileGrid)
            {
                // The same pointer at the same index, and not a copy: the object has to hold the
                // grid for as long as it uses these shapes.
                EXPECT_EQ(object->m_TileGridResource->m_GridShapes[i], object->m_Shapes[i]) << c.m_Name;
            }
        }
        if (!c.m_Line)
        {
            EXPECT_TRUE(Lines("WARNING:").empty() && Lines("ERROR:").empty()) << c.m_Name << "\n" << LogText();
        }
    }

    // The pose of a built shape and the first 16 masks.
    void* r = nullptr;
    // case2 places its sphere at 1, 2, 3, so the translation read back must keep those numbers.
    ASSERT_EQ(wyResource::RESULT_OK, Get("/case2.collisionobjectc", &r));
    CollisionObjectResource* posed = (CollisionObjectResource*)r;
    EXPECT_EQ(2.0f, posed->m_ShapeTranslation[0].getY());
    EXPECT_EQ(3.0f, posed->m_ShapeTranslation[0].getZ());
    EXPECT_EQ(1.0f, posed->m_ShapeRotation[0].getW());
    // The file has no masks, and an unused mask slot reads 0.
    EXPECT_EQ(0u, posed->m_Mask[0]);
    ASSERT_EQ(wyResource::RESULT_OK, Get("/case10.collisionobjectc", &r));
    CollisionObjectResource* masked = (CollisionObjectResource*)r;
    EXPECT_EQ(wyHashString64("m0"), masked->m_Mask[0]);
    // Slot 15 is the last of the 16, so m15 is kept and m16 is the one dropped.
    EXPECT_EQ(wyHashString64("m15"), masked->m_Mask[15]);
}

TEST_P(CollisionObjectTest, UnknownShapeTypesAreRefused)
{
    for (int32 type : {4, 7, -1})
    {
        // Adding 1 keeps the minus sign out of the path: types 4, 7 and -1 give type5, type8 and
        // type0.
        std::string path = "/type" + std::to_string(type + 1) + ".collisionobjectc";
        WriteRawType(path, type);
        m_Log.Clear();
        EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get(path.c_str())) << type;
        EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Unknown or unsupported shape type: " + std::to_string(type)).size())
            << type << "\n" << LogText();
    }
    // The control: the same writer with type 0 must load, which shows that the files above were
    // refused for their type number and not for being malformed.
    WriteRawType("/sphere.collisionobjectc", 0);
    EXPECT_EQ(wyResource::RESULT_OK, Get("/sphere.collisionobjectc")) << "the writer makes loadable files";
}

TEST_P(CollisionObjectTest, AReloadKeepsTheRecordAndAFailedOneEveryCount)
{
    WriteCollisionObject("/r.collisionobjectc", "collision_shape: \"/layers20.tilegridc\"\n");
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/r.collisionobjectc", &r));
    CollisionObjectResource* object = (CollisionObjectResource*)r;
    Get("/sprite/t.texturec");
    // A copy by value, to compare with the record after the failed reload. Its pointers are
    // compared and not followed.
    const CollisionObjectResource before = *object;
    const uint32 grids = RefCount("/layers20.tilegridc"), textures = RefCount("/sprite/t.texturec");

    // Refused: another kind named (released again), then a box past its data.
    WriteCollisionObject("/r.collisionobjectc", "collision_shape: \"/sprite/t.texturec\"\n" +
                                                    Embedded(Shape("TYPE_SPHERE", 0, 1) + Shape("TYPE_BOX", 1, 3),
                                                             {1, 2, 3}));
    // The box asks for numbers 1 to 3 of a list that ends at 2. By then the sphere before it is
    // valid and the texture has been looked up, so the refusal has work to undo.
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/r.collisionobjectc", 0));
    EXPECT_EQ(before.m_ShapeCount, object->m_ShapeCount);
    // Compares the whole array of shape pointers, including slots past m_ShapeCount.
    EXPECT_EQ(0, memcmp(before.m_Shapes, object->m_Shapes, sizeof(before.m_Shapes)));
    EXPECT_EQ(before.m_Desc, object->m_Desc);
    EXPECT_EQ(before.m_TileGridResource, object->m_TileGridResource);
    EXPECT_EQ(grids, RefCount("/layers20.tilegridc"));
    EXPECT_EQ(textures, RefCount("/sprite/t.texturec"));

    // Accepted: the same record, now with built shapes and another group.
    WriteCollisionObject("/r.collisionobjectc", Embedded(Shape("TYPE_BOX", 0, 3), {1, 2, 3}), "other");
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/r.collisionobjectc", 0));
    void* again = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/r.collisionobjectc", &again));
    // The address must not change, because whoever got the resource before the reload still points
    // at this record.
    EXPECT_EQ(object, again);
    EXPECT_EQ(1u, object->m_ShapeCount);
    EXPECT_FALSE(object->m_TileGrid);
    EXPECT_EQ(nullptr, object->m_TileGridResource);
    EXPECT_EQ(wyHashString64("other"), object->m_Group);
    // Objects built from the old contents may still use its shapes: the
    // replaced contents stay until the resource goes.
    ASSERT_NE(nullptr, object->m_Replaced);
    // The old shape pointer has moved to m_Replaced unchanged, so an object made from the previous
    // contents still refers to a live shape.
    EXPECT_EQ(before.m_Shapes[0], object->m_Replaced->m_Shapes[0]);
}

// An object built from the old shapes (as a component whose rebuild failed
// keeps it) survives a reload of its collision object and a step.
TEST_P(CollisionObjectTest, AnObjectOfTheOldShapesOutlivesAReload)
{
    WriteCollisionObject("/o.collisionobjectc", Embedded(Shape("TYPE_BOX", 0, 3), {1, 1, 1}));
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/o.collisionobjectc", &r));
    CollisionObjectResource* object = (CollisionObjectResource*)r;
    // Saved now, because the reload below puts the sphere into m_Shapes[0].
    const wyPhysics::HCollisionShape old_box = object->m_Shapes[0];
    wyPhysics::CollisionObjectData data;
    wyPhysics::HCollisionObject body = NewObject(data, object->m_Shapes, object->m_ShapeCount);
    ASSERT_NE(nullptr, body);
    // A sphere of radius 2 in place of a box, so the objects made before and after the reload use
    // clearly different shapes.
    WriteCollisionObject("/o.collisionobjectc", Embedded(Shape("TYPE_SPHERE", 0, 1), {2}));
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/o.collisionobjectc", 0));
    // An object of the new shapes overlaps it, so the step collides both.
    ASSERT_NE(nullptr, NewObject(data, object->m_Shapes, object->m_ShapeCount));
    wyPhysics::StepWorldContext step;
    step.m_DT = 1.0f / 60.0f;
    if (Is3D())
        wyPhysics::StepWorld3D((wyPhysics::World3D*)World(), step);
    else
        wyPhysics::StepWorld2D((wyPhysics::World2D*)World(), step);
    // A 3D object refers to the resource's shapes; a 2D one to its own copies.
    ASSERT_EQ(1u, ShapesOf(body).size());
    if (Is3D())
    {
        // The old object must still use the box and not the sphere. In 2D there is no shared
        // pointer to compare, so the shape count above is the check.
        EXPECT_EQ(old_box, ShapesOf(body)[0]);
    }
}

// Bool() runs each test twice, once per dimension, and gstest::Dimension names the runs.
INSTANTIATE_TEST_SUITE_P(Physics, CollisionObjectTest, ::testing::Bool(), gstest::Dimension);

namespace
{
    using ConvexShapeTest = gstest::PhysicsTest;
}

TEST_P(ConvexShapeTest, NumberCountsOfEachType)
{
    struct Case
    {
        const char* m_Type;
        uint32 m_Count;
        const char* m_Line; // null: accepted (a capsule only in 3D)
    };
    // For sphere, box and capsule, the one accepted count stands between its two neighbours. A
    // hull needs whole points and at least three of them: 8 numbers are refused, while 9 and 12
    // make 3 and 4 points.
    const Case cases[] = {
        {"TYPE_SPHERE", 0, "ERROR:GAMESYS: Invalid sphere shape"},
        {"TYPE_SPHERE", 1, nullptr},
        {"TYPE_SPHERE", 2, "ERROR:GAMESYS: Invalid sphere shape"},
        {"TYPE_BOX", 2, "ERROR:GAMESYS: Invalid box shape"},
        {"TYPE_BOX", 3, nullptr},
        {"TYPE_BOX", 4, "ERROR:GAMESYS: Invalid box shape"},
        {"TYPE_CAPSULE", 1, "ERROR:GAMESYS: Invalid capsule shape"},
        {"TYPE_CAPSULE", 2, nullptr},
        {"TYPE_CAPSULE", 3, "ERROR:GAMESYS: Invalid capsule shape"},
        {"TYPE_HULL", 8, "ERROR:GAMESYS: Invalid hull shape"},
        {"TYPE_HULL", 9, nullptr},
        {"TYPE_HULL", 12, nullptr},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Hull numbers are points on a circle (a convex polygon); the
        // other types' are all 1.
        std::vector<float> numbers;
        const bool hull = strcmp(c.m_Type, "TYPE_HULL") == 0;
        for (uint32 i = 0; i < c.m_Count; ++i)
        {
            // The integer division i / 3 gives three numbers in a row the same angle, as they
            // belong to one point. With 12 numbers the four points lie at 0, 90, 180 and 270
            // degrees.
            const float a = 6.2831853f * (float)(i / 3) / (float)(c.m_Count / 3);
            // Within a point, i % 3 selects x, y or z; z is 0, so these hulls are flat.
            numbers.push_back(!hull ? 1.0f : i % 3 == 0 ? cosf(a) : i % 3 == 1 ? sinf(a) : 0.0f);
        }
        std::string path = "/s" + std::to_string(n++) + ".convexshapec";
        WriteConvexShape(path, c.m_Type, numbers);
        m_Log.Clear();
        void* r = nullptr;
        // True just for the capsule with the right count. One with 1 or 3 numbers is expected to
        // report "Invalid capsule shape" in 2D as well, so the count is judged before the
        // dimension.
        const bool capsule2d = !Is3D() && strcmp(c.m_Type, "TYPE_CAPSULE") == 0 && !c.m_Line;
        const wyResource::Result result = Get(path.c_str(), &r);
        const std::string what = std::string(c.m_Type) + " of " + std::to_string(c.m_Count);
        if (c.m_Line || capsule2d)
        {
            EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, result) << what;
            const char* line = capsule2d ? "ERROR:GAMESYS: Capsules are not supported in 2D." : c.m_Line;
            EXPECT_EQ(1u, Lines(line).size()) << what << "\n" << LogText();
            // A refused file leaves no resource to look at in r.
            continue;
        }
        ASSERT_EQ(wyResource::RESULT_OK, result) << what << "\n" << LogText();
        ConvexShapeResource* shape = (ConvexShapeResource*)r;
        EXPECT_NE(nullptr, shape->m_Shape) << what;
        EXPECT_EQ(Is3D(), shape->m_3D) << what;
    }
}

// Two objects share the ball, one enabled and one disabled. A refused reload must leave shape and
// objects as they were, and an accepted one must replace the shape in both without changing
// whether they are enabled.
TEST_P(ConvexShapeTest, AReloadReachesEveryObjectAndAFailedOneKeepsTheShape)
{
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/physics/ball.convexshapec", &r));
    ConvexShapeResource* ball = (ConvexShapeResource*)r;
    wyPhysics::HCollisionShape old_shape = ball->m_Shape;
    wyPhysics::CollisionObjectData data;
    wyPhysics::HCollisionObject a = NewObject(data, &ball->m_Shape, 1);
    // data is reused, so a was made with the default state and b is made disabled.
    data.m_Enabled = 0;
    wyPhysics::HCollisionObject b = NewObject(data, &ball->m_Shape, 1);
    ASSERT_TRUE(a && b);

    // What the objects use: the shape itself in 3D, a copy made from it in 2D.
    const std::vector<wyPhysics::HCollisionShape> used = ShapesOf(a), used_b = ShapesOf(b);

    // A sphere takes exactly one number, so two of them make the reload fail.
    WriteConvexShape("/physics/ball.convexshapec", "TYPE_SPHERE", {0.5f, 1.0f});
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/physics/ball.convexshapec", 0));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Invalid sphere shape").size());
    EXPECT_EQ(old_shape, ball->m_Shape);
    EXPECT_EQ(used, ShapesOf(a));

    WriteConvexShape("/physics/ball.convexshapec", "TYPE_SPHERE", {2.0f});
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/physics/ball.convexshapec", 0));
    // The shape is replaced by a new one and not altered in place, which is why each object has to
    // be pointed at it.
    EXPECT_NE(old_shape, ball->m_Shape);
    for (wyPhysics::HCollisionObject o : {a, b})
    {
        std::vector<wyPhysics::HCollisionShape> shapes = ShapesOf(o);
        ASSERT_EQ(1u, shapes.size());
        // 3D objects use the new shape itself, 2D ones a new copy of it.
        if (Is3D())
        {
            EXPECT_EQ(ball->m_Shape, shapes[0]) << "enabled and disabled objects alike";
        }
        else
        {
            // Each object is compared with its own earlier copy, since in 2D a and b do not share
            // one.
            EXPECT_NE((o == a ? used : used_b)[0], shapes[0]) << "enabled and disabled objects alike";
        }
    }
    // Swapping the shape must neither disable a nor wake b.
    EXPECT_TRUE(Is3D() ? wyPhysics::IsEnabled3D(a) : wyPhysics::IsEnabled2D(a));
    EXPECT_FALSE(Is3D() ? wyPhysics::IsEnabled3D(b) : wyPhysics::IsEnabled2D(b));
}

INSTANTIATE_TEST_SUITE_P(Physics, ConvexShapeTest, ::testing::Bool(), gstest::Dimension);
