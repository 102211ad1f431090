// Cameras and lights as the render script hears them: "@render" captured,
// every kind registered over a render context on the recording device.
// Cameras: the focus stack's order, the full stack's line, the window's
// aspect ratio (and a window without height), the projection's columns and
// the view. Lights: the payload read through the generated records, the
// hexadecimal id, local transforms and the order of a world's lights.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <glfw/glfw_fake.h>

#include "render_kinds_fixture.h"

#include "gamesys/camera.wbx.h"
#include "gamesys/components/comp_camera_light.h"
#include "gamesys/gamesys.wbx.h"

using namespace Vectormath::Aos;

namespace
{
    // The cases follow one path: the Write calls encode resources, Collection loads them, Tell or
    // Post sends messages, and ViewProjections or ActiveF runs a frame and reads what the
    // components posted to the render socket.
    struct CameraLightTest : public gstest::RenderKindsTest
    {
        void SetUp() override
        {
            gstest::RenderKindsTest::SetUp();
            // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
            // asked for here before the graphics context is used.
            if (HasFatalFailure())
                return;
            // Collections make a GUI world, whose texture needs the window's limits.
            OpenFakeWindow();
            Capture("@render");
            // The folders the cases write into.
            m_Dir.Write("/c/.keep", "");
            m_Dir.Write("/l/.keep", "");
        }

        // fov is in radians. The default planes give round projection terms: near 1 and far 3 make
        // (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3.
        void WriteCamera(const std::string& path, float fov, float aspect = 2.0f, float near_z = 1.0f,
                         float far_z = 3.0f, bool auto_aspect = false)
        {
            char buf[256];
            snprintf(buf, sizeof(buf), "aspect_ratio: %.9g fov: %.9g near_z: %.9g far_z: %.9g auto_aspect_ratio: %d\n",
                     aspect, fov, near_z, far_z, auto_aspect ? 1 : 0);
            Encode(path, "gamesys/camera.proto", "wyGamesysWBX.CameraDesc", buf);
        }

        void WriteLight(const std::string& path, const char* id, const char* extra = "")
        {
            std::string text = std::string("id: \"") + id +
                               "\" type: SPOT intensity: 2.5 color { x: 1 y: 0.5 z: 0.25 } range: 10 decay: 0.5 " +
                               "cone_angle: 0.75 " + extra + "\n";
            Encode(path, "gamesys/gamesys.proto", "wyGameSystemWBX.LightDesc", text);
        }

        // A game object whose one component "c" is resource.
        void WriteObject(const std::string& path, const std::string& resource)
        {
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                   "components { id: \"c\" component: \"" + resource + "\" }\n");
        }

        void WriteCollection(const std::string& path, const std::string& instances)
        {
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
                   "name: \"main\"\n" + instances);
        }

        // Instance ids are paths; the cases name them without the "/".
        static std::string Path(const char* id) { return id[0] == '/' ? id : std::string("/") + id; }

        // extra lands inside the instance's braces, so it can hold a position, a rotation or the
        // children list. Children are named there without the leading slash.
        static std::string Instance(const char* id, const char* prototype, const char* extra = "")
        {
            return std::string("instances { id: \"") + Path(id) + "\" prototype: \"" + prototype + "\" " + extra + " }\n";
        }

        void Tell(wyGameObject::Collection* c, const char* id, const wyWBX::Descriptor* d)
        {
            Post(c, Path(id).c_str(), "c", d->m_Name, (uintptr)d);
        }

        // The set_view_projection posts of one frame.
        std::vector<wyGameSystemWBX::SetViewProjection> ViewProjections(wyGameObject::Collection* c)
        {
            // Each call runs one frame, so two calls give the posts of two frames. EXPECT is used
            // here because ASSERT cannot stand in a function that returns a value.
            EXPECT_TRUE(Frame(c));
            std::vector<wyGameSystemWBX::SetViewProjection> out;
            // Captures hands over what arrived since it was last called; posts of an earlier frame
            // would otherwise be counted again.
            for (const gstest::Captured& m : Captures("@render"))
            {
                if (m.m_Id != wyHashString64("set_view_projection"))
                    continue;
                EXPECT_EQ((uintptr)wyGameSystemWBX::SetViewProjection::m_WBXDescriptor, m.m_Descriptor);
                EXPECT_EQ(sizeof(wyGameSystemWBX::SetViewProjection), m.m_Data.size());
                wyGameSystemWBX::SetViewProjection vp;
                memcpy(&vp, m.m_Data.data(), sizeof(vp));
                out.push_back(vp);
            }
            return out;
        }

        // The f of the one camera active this frame (0 when none posted).
        float ActiveF(wyGameObject::Collection* c)
        {
            // Element 1 of column 1 is cot(fov / 2) whatever the aspect ratio, which divides
            // column 0 alone. A camera with fov pi / 2 gives 1.
            std::vector<wyGameSystemWBX::SetViewProjection> posts = ViewProjections(c);
            // One camera at most posts in a frame, so two posts are a failure even when the first
            // has the expected f.
            EXPECT_LE(posts.size(), 1u);
            return posts.empty() ? 0.0f : Column(posts[0].m_Projection, 1)[1];
        }

        // The sixteen floats lie column after column: column 2 is floats 8 to 11, and its row 3 is
        // float 11.
        static std::vector<float> Column(const wyMath::Matrix4& m, int c)
        {
            float v[16];
            memcpy(v, &m, sizeof(v));
            return {v[c * 4], v[c * 4 + 1], v[c * 4 + 2], v[c * 4 + 3]};
        }

        void OpenFakeWindow()
        {
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            m_WindowOpen = true;
        }

        void Resize(int width, int height)
        {
            // The new size waits in the queue until events are polled; without the poll the next
            // frame would still see the old one.
            wyGlfwFake::QueueResize(width, height);
            glfwPollEvents();
        }
    };

    // f = cot(fov / 2) tells the cameras apart.
    const float FOV_A = (float)M_PI_2;        // f = 1
    const float FOV_B = (float)(M_PI / 3.0); // f = sqrt(3)
    const float F_A = 1.0f;
    const float F_B = 1.7320508f;
}

// Both cameras share their aspect ratio and planes and differ in fov, so the f of a frame's one
// post names the camera on top of the stack.
TEST_F(CameraLightTest, FocusStackOrdersTheActiveCamera)
{
    WriteCamera("/c/a.camerac", FOV_A);
    WriteCamera("/c/b.camerac", FOV_B);
    WriteObject("/c/a.goc", "/c/a.camerac");
    WriteObject("/c/b.goc", "/c/b.camerac");
    WriteCollection("/c/main.collectionc", Instance("a", "/c/a.goc") + Instance("b", "/c/b.goc"));
    wyGameObject::Collection* c = Collection("/c/main.collectionc");
    ASSERT_NE(nullptr, c);
    const wyWBX::Descriptor* acquire = wyGamesysWBX::AcquireCameraFocus::m_WBXDescriptor;
    const wyWBX::Descriptor* release = wyGamesysWBX::ReleaseCameraFocus::m_WBXDescriptor;

    EXPECT_EQ(0.0f, ActiveF(c)) << "no camera has focus";
    // Each step, then the camera active at the frame after it.
    struct Step
    {
        const char* m_Id;
        const wyWBX::Descriptor* m_Message;
        float m_ActiveF;
    } steps[] = {
        {"a", acquire, F_A},
        {"b", acquire, F_B},
        {"a", acquire, F_A}, // again: moved on top, one entry
        {"a", release, F_B},
        {"b", release, 0.0f}, // a's first entry is gone too
        {"b", acquire, F_B},
        {"b", release, 0.0f},
    };
    // The stack after each step, top last: a; a b; b a; b; empty; b; empty. Were the second
    // acquire of a to add another entry, a would still be active after both releases.
    for (const Step& s : steps)
    {
        SCOPED_TRACE(std::string(s.m_Id) + " " + s.m_Message->m_Name);
        Tell(c, s.m_Id, s.m_Message);
        EXPECT_NEAR(s.m_ActiveF, ActiveF(c), 1e-5f);
    }
    // The top camera destroyed: the one below takes over.
    Tell(c, "a", acquire);
    Tell(c, "b", acquire);
    EXPECT_NEAR(F_B, ActiveF(c), 1e-5f);
    wyGameObject::Delete(c, Find(c, "/b"));
    // The deletion is carried out within this frame, in which the camera may still post. Its
    // captures are thrown away on the next line so that ActiveF judges a frame without b.
    ASSERT_TRUE(Frame(c));
    Captures("@render");
    EXPECT_NEAR(F_A, ActiveF(c), 1e-5f);
    EXPECT_TRUE(Lines("ERROR:GAMESYS: ").empty());
}

// The first eight share one camera resource and the ninth has another, so the f seen tells whether
// the ninth got on top.
TEST_F(CameraLightTest, NinthCameraAskingForFocusIsRefusedWithItsLine)
{
    WriteCamera("/c/a.camerac", FOV_A);
    WriteCamera("/c/b.camerac", FOV_B);
    WriteObject("/c/a.goc", "/c/a.camerac");
    WriteObject("/c/b.goc", "/c/b.camerac");
    std::string instances;
    for (int i = 0; i < 8; ++i)
        instances += Instance(("a" + std::to_string(i)).c_str(), "/c/a.goc");
    WriteCollection("/c/main.collectionc", instances + Instance("ninth", "/c/b.goc"));
    wyGameObject::Collection* c = Collection("/c/main.collectionc");
    ASSERT_NE(nullptr, c);
    const wyWBX::Descriptor* acquire = wyGamesysWBX::AcquireCameraFocus::m_WBXDescriptor;
    for (int i = 0; i < 8; ++i)
        Tell(c, ("a" + std::to_string(i)).c_str(), acquire);
    Tell(c, "ninth", acquire);
    EXPECT_NEAR(F_A, ActiveF(c), 1e-5f) << "the ninth stays off the stack";
    std::vector<std::string> lines = Lines("ERROR:GAMESYS: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("Could not acquire camera focus since the buffer is full (8)."))
        << lines[0];
    // A camera already on the full stack may still move to the top.
    Tell(c, "a0", acquire);
    // All eight on the stack have the same f, so this cannot show which is on top. The count below
    // does the work: it is still the ninth's single line, as the log is not cleared in between.
    EXPECT_NEAR(F_A, ActiveF(c), 1e-5f);
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: ").size());
}

TEST_F(CameraLightTest, ProjectionColumnsAndViewFollowTheCamera)
{
    WriteCamera("/c/a.camerac", FOV_A, 2.0f, 1.0f, 3.0f);
    WriteObject("/c/a.goc", "/c/a.camerac");
    // Turned a quarter about y: it looks along -x.
    WriteCollection("/c/main.collectionc",
                    Instance("a", "/c/a.goc", "position { x: 1 y: 2 z: 3 } rotation { x: 0 y: 0.70710678 z: 0 w: 0.70710678 }"));
    wyGameObject::Collection* c = Collection("/c/main.collectionc");
    ASSERT_NE(nullptr, c);
    Tell(c, "a", wyGamesysWBX::AcquireCameraFocus::m_WBXDescriptor);
    std::vector<wyGameSystemWBX::SetViewProjection> posts = ViewProjections(c);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(wyHashString64("game"), posts[0].m_Id);
    // Column 0 is f / aspect = 1 / 2. Column 2 holds (far + near) / (near - far) = 4 / -2 = -2 and
    // the -1 that puts -z into w; column 3 holds 2 * far * near / (near - far) = 6 / -2 = -3.
    const std::vector<float> columns[4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, -3, 0}};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(columns[col][row], Column(posts[0].m_Projection, col)[row], 1e-5f) << col << "," << row;
    // The view takes the eye to the origin and the forward -x to -z.
    Matrix4 view;
    for (int col = 0; col < 4; ++col)
    {
        std::vector<float> v = Column(posts[0].m_View, col);
        view.setCol(col, Vector4(v[0], v[1], v[2], v[3]));
    }
    // The eye is the object's own position (1, 2, 3). The second point is one unit along -x from
    // it, so it must land on (0, 0, -1).
    const Vector4 eye = view * Point3(1, 2, 3);
    const Vector4 ahead = view * Point3(0, 2, 3);
    EXPECT_NEAR(0.0f, length(eye.getXYZ()), 1e-5f);
    EXPECT_NEAR(0.0f, ahead.getX(), 1e-5f);
    EXPECT_NEAR(0.0f, ahead.getY(), 1e-5f);
    EXPECT_NEAR(-1.0f, ahead.getZ(), 1e-5f);

    // set_camera replaces the four values at once.
    wyGamesysWBX::SetCamera set = {1.0f, FOV_B, 1.0f, 3.0f};
    const wyWBX::Descriptor* d = wyGamesysWBX::SetCamera::m_WBXDescriptor;
    // This message carries a payload, so Tell does not serve. The first two values are aspect
    // ratio 1 and FOV_B; with aspect 1, columns 0 and 1 hold the same f, 1.7320508.
    Post(c, "/a", "c", d->m_Name, (uintptr)d, &set, sizeof(set));
    posts = ViewProjections(c);
    ASSERT_EQ(1u, posts.size());
    EXPECT_NEAR(F_B, Column(posts[0].m_Projection, 0)[0], 1e-5f) << "aspect 1";
    EXPECT_NEAR(F_B, Column(posts[0].m_Projection, 1)[1], 1e-5f);
}

// The file's own ratio of 5 must not be used: it would give 0.2 in column 0, which none of the
// cases expects.
TEST_F(CameraLightTest, AutoAspectFollowsTheWindowAndKeepsItWithoutHeight)
{
    WriteCamera("/c/a.camerac", FOV_A, 5.0f, 1.0f, 3.0f, true);
    WriteObject("/c/a.goc", "/c/a.camerac");
    WriteCollection("/c/main.collectionc", Instance("a", "/c/a.goc"));
    wyGameObject::Collection* c = Collection("/c/main.collectionc");
    ASSERT_NE(nullptr, c);
    Tell(c, "a", wyGamesysWBX::AcquireCameraFocus::m_WBXDescriptor);
    struct Case
    {
        int m_Width, m_Height;
        float m_Aspect;
    } cases[] = {
        {1280, 720, 1280.0f / 720.0f},
        {1280, 0, 1280.0f / 720.0f}, // minimised: the last ratio, no NaN
        {400, 800, 0.5f},
    };
    // The order matters: the size without height has to come straight after 1280 x 720, whose
    // ratio it keeps.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.m_Width) + "x" + std::to_string(k.m_Height));
        Resize(k.m_Width, k.m_Height);
        std::vector<wyGameSystemWBX::SetViewProjection> posts = ViewProjections(c);
        ASSERT_EQ(1u, posts.size());
        // With f = 1 the element is 1 / aspect: 720 / 1280 = 0.5625 for the first two sizes and 2
        // for 400 x 800.
        EXPECT_NEAR(1.0f / k.m_Aspect, Column(posts[0].m_Projection, 0)[0], 1e-5f);
    }
}

namespace
{
    struct Light
    {
        // m_Light.m_Id in this copy is an offset into the payload it came from, not a usable
        // pointer; the text is in m_Id below.
        wyGameSystemWBX::SetLight m_Record;
        std::string m_Id;
    };
}

// The set_light posts of one frame, their id texts read from inside the payload.
static std::vector<Light> Lights(CameraLightTest* t, wyGameObject::Collection* c)
{
    EXPECT_TRUE(t->Frame(c));
    std::vector<Light> out;
    for (const gstest::Captured& m : t->Captures("@render"))
    {
        if (m.m_Id != wyHashString64("set_light"))
            continue;
        EXPECT_EQ((uintptr)wyGameSystemWBX::SetLight::m_WBXDescriptor, m.m_Descriptor);
        // The id text starts at byte 88 and is eight hexadecimal digits with a closing zero: 88 +
        // 8 + 1 = 97.
        EXPECT_EQ(97u, m.m_Data.size());
        Light light;
        memcpy(&light.m_Record, m.m_Data.data(), sizeof(light.m_Record));
        const uintptr_t offset = (uintptr_t)light.m_Record.m_Light.m_Id;
        EXPECT_EQ(88u, offset);
        // The EXPECT above does not stop the function, so an offset outside the payload is caught
        // here before it is used.
        if (offset < m.m_Data.size())
            light.m_Id = std::string(m.m_Data.c_str() + offset);
        out.push_back(light);
    }
    return out;
}

// The id as a light is expected to post it: the 32-bit hash of the text in capital hexadecimal,
// without prefix. Eight digits and the closing zero fit in buf.
static std::string Hex(const char* text)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%X", (unsigned)wyHashString32(text));
    return buf;
}

// The parent's file leaves out the optional fields and the child's sets them, and the child is
// moved and turned within a parent that is moved too. So both the defaults and the choice between
// local and world transform show.
TEST_F(CameraLightTest, LightsPostTheirSettingsAndLocalTransform)
{
    WriteLight("/l/lamp.lightc", "lamp", "penumbra_angle: 0.125 drop_off: 3");
    WriteLight("/l/none.lightc", "");
    WriteObject("/l/lamp.goc", "/l/lamp.lightc");
    WriteObject("/l/none.goc", "/l/none.lightc");
    WriteCollection("/l/main.collectionc",
                    Instance("parent", "/l/none.goc", "children: \"child\" position { x: 10 y: 20 z: 30 }") +
                        Instance("child", "/l/lamp.goc",
                                 "position { x: 1 y: 2 z: 3 } rotation { x: 0 y: 0 z: 0.70710678 w: 0.70710678 }"));
    wyGameObject::Collection* c = Collection("/l/main.collectionc");
    ASSERT_NE(nullptr, c);
    // 1 + 10 = 11: were the child not attached, its world and local positions would be equal and
    // the checks for local values would prove nothing.
    ASSERT_FLOAT_EQ(11.0f, wyGameObject::GetWorldPosition(Find(c, "/child")).getX()) << "the child is parented";
    std::vector<Light> lights = Lights(this, c);
    ASSERT_EQ(2u, lights.size());
    // The order of the two lights is not assumed. If neither id fits, child is lights[1] and the
    // id check below fails.
    const Light* child = lights[0].m_Id == Hex("lamp") ? &lights[0] : &lights[1];
    const Light* parent = child == &lights[0] ? &lights[1] : &lights[0];
    EXPECT_EQ(Hex("lamp"), child->m_Id);
    EXPECT_EQ(Hex(""), parent->m_Id) << "the empty id is the hash of the empty text";
    const wyGameSystemWBX::SetLight& r = child->m_Record;
    // Local, not the parent's (10, 20, 30) added.
    EXPECT_FLOAT_EQ(1.0f, r.m_Position.m_X);
    EXPECT_FLOAT_EQ(2.0f, r.m_Position.m_Y);
    EXPECT_FLOAT_EQ(3.0f, r.m_Position.m_Z);
    EXPECT_NEAR(0.70710678f, r.m_Rotation.m_Z, 1e-6f);
    EXPECT_NEAR(0.70710678f, r.m_Rotation.m_W, 1e-6f);
    EXPECT_EQ(wyGameSystemWBX::SPOT, r.m_Light.m_Type);
    EXPECT_FLOAT_EQ(2.5f, r.m_Light.m_Intensity);
    EXPECT_FLOAT_EQ(0.5f, r.m_Light.m_Color.m_Y);
    EXPECT_FLOAT_EQ(0.25f, r.m_Light.m_Color.m_Z);
    EXPECT_FLOAT_EQ(10.0f, r.m_Light.m_Range);
    EXPECT_FLOAT_EQ(0.5f, r.m_Light.m_Decay);
    EXPECT_FLOAT_EQ(0.75f, r.m_Light.m_ConeAngle);
    EXPECT_FLOAT_EQ(0.125f, r.m_Light.m_PenumbraAngle);
    EXPECT_FLOAT_EQ(3.0f, r.m_Light.m_DropOff);
    EXPECT_FLOAT_EQ(0.0f, parent->m_Record.m_Light.m_PenumbraAngle) << "optional fields default to 0";
}

TEST_F(CameraLightTest, LightsPostInCreationOrderUntilADestroyMovesTheLast)
{
    std::string instances;
    for (const char* id : {"l1", "l2", "l3"})
    {
        WriteLight(std::string("/l/") + id + ".lightc", id);
        WriteObject(std::string("/l/") + id + ".goc", std::string("/l/") + id + ".lightc");
        instances += Instance(id, (std::string("/l/") + id + ".goc").c_str());
    }
    WriteCollection("/l/main.collectionc", instances);
    wyGameObject::Collection* c = Collection("/l/main.collectionc");
    ASSERT_NE(nullptr, c);
    auto order = [&]() {
        std::vector<std::string> ids;
        for (const Light& l : Lights(this, c))
            ids.push_back(l.m_Id);
        return ids;
    };
    EXPECT_EQ((std::vector<std::string>{Hex("l1"), Hex("l2"), Hex("l3")}), order());
    EXPECT_EQ((std::vector<std::string>{Hex("l1"), Hex("l2"), Hex("l3")}), order()) << "every frame";
    wyGameObject::Delete(c, Find(c, "/l1"));
    ASSERT_TRUE(Frame(c));
    // Posts from the frame that carried out the deletion are dropped.
    Captures("@render");
    // The last light takes the freed place: l1 l2 l3 becomes l3 l2, not l2 l3.
    EXPECT_EQ((std::vector<std::string>{Hex("l3"), Hex("l2")}), order());
}

// The world is made and deleted by hand here, without a collection, so that destroy can be given a
// component the world never created.
TEST_F(CameraLightTest, DestroyOfALightNotInTheWorldIsRefused)
{
    wyGameSystem::LightWorld* world = nullptr;
    wyGameObject::ComponentNewWorldParams nw = {};
    nw.m_World = (void**)&world;
    ASSERT_EQ(wyGameObject::CREATE_RESULT_OK, wyGameSystem::CompLightNewWorld(nw));
    wyGameSystem::LightComponent stranger = {};
    uintptr_t user_data = (uintptr_t)&stranger;
    wyGameObject::ComponentDestroyParams d = {};
    d.m_World = world;
    d.m_UserData = &user_data;
    EXPECT_EQ(wyGameObject::CREATE_RESULT_UNKNOWN_ERROR, wyGameSystem::CompLightDestroy(d));
    wyGameObject::ComponentDeleteWorldParams dw = {};
    dw.m_World = world;
    EXPECT_EQ(wyGameObject::CREATE_RESULT_OK, wyGameSystem::CompLightDeleteWorld(dw));
}

TEST_F(CameraLightTest, ReloadsReachTheComponentsThroughTheirRecords)
{
    WriteObject("/c/wide.goc", "/camera/wide.camerac");
    WriteObject("/l/lamp.goc", "/light/lamp.lightc");
    WriteCollection("/c/main.collectionc", Instance("/cam", "/c/wide.goc") + Instance("/lamp", "/l/lamp.goc"));
    wyGameObject::Collection* c = Collection("/c/main.collectionc");
    ASSERT_NE(nullptr, c);
    Tell(c, "/cam", wyGamesysWBX::AcquireCameraFocus::m_WBXDescriptor);
    auto aspect_column = [&]() {
        std::vector<wyGameSystemWBX::SetViewProjection> posts = ViewProjections(c);
        return posts.size() == 1 ? Column(posts[0].m_Projection, 0)[0] : -1.0f;
    };
    EXPECT_NEAR(0.5f, aspect_column(), 1e-5f) << "aspect 2";

    // The file is rewritten first, then reloaded. With f = 1 the element goes from 1 / 2 to 1 / 4;
    // focus is not asked for again, so the camera keeps its place across the reload.
    WriteCamera("/camera/wide.camerac", FOV_A, 4.0f);
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/camera/wide.camerac", nullptr));
    EXPECT_NEAR(0.25f, aspect_column(), 1e-5f) << "aspect 4";
    m_Dir.Write("/camera/wide.camerac", "\xff\xff\xff");
    // A file that cannot be read fails the reload, and the component goes on with the settings it
    // had: still 0.25.
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/camera/wide.camerac", nullptr));
    EXPECT_NEAR(0.25f, aspect_column(), 1e-5f) << "the old settings stay";

    WriteLight("/light/lamp.lightc", "bright");
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/light/lamp.lightc", nullptr));
    std::vector<Light> lights = Lights(this, c);
    ASSERT_EQ(1u, lights.size());
    EXPECT_EQ(Hex("bright"), lights[0].m_Id);
    EXPECT_EQ(wyGameSystemWBX::SPOT, lights[0].m_Record.m_Light.m_Type);
}
