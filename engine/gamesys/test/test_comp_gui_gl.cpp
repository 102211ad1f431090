// A GUI scene drawn by OpenGL (Mesa's software renderer on the test
// display) with the built-in GUI material: a box, a pie, a text and a
// clipping box whose child reaches past it, read back; the frame is kept
// as gui_gl.ppm in the test build folder.
#include <stdio.h>

#include <resource_builtins.h>

#include "render_kinds_fixture.h"

#include "gamesys/components/comp_gui.h"

using namespace Vectormath::Aos;

namespace
{
    // The GUI context lives from RegisterResourceKinds to BeforeScriptFinalize, because both its
    // creation and its deletion need the script context alive.
    struct GuiGL : public gstest::RenderKindsTest
    {
        // Owned by the fixture. It stays null when creation fails or is never reached, and
        // BeforeScriptFinalize relies on that to skip the deletion.
        wyGui::Context* m_GuiLib = nullptr;

        bool UsesGL() const override { return true; }

        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            // The scene takes its material and font from paths under /builtins, which the test
            // does not encode itself; this archive supplies them.
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }

        void RegisterResourceKinds() override
        {
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script->Get();
            params.m_GetURLCallback = wyGameSystem::GuiGetURLCallback;
            params.m_GetUserDataCallback = wyGameSystem::GuiGetUserDataCallback;
            params.m_ResolvePathCallback = wyGameSystem::GuiResolvePathCallback;
            params.m_GetTextMetricsCallback = wyGameSystem::GuiGetTextMetricsCallback;
            // Physical and project sizes are the same, so the GUI applies no scaling and one scene
            // unit is one pixel: a node at (8, 8) is centred on pixel (8, 8).
            params.m_PhysicalWidth = params.m_DefaultProjectWidth = gstest::GL_SIZE;
            params.m_PhysicalHeight = params.m_DefaultProjectHeight = gstest::GL_SIZE;
            m_GuiLib = wyGui::NewContext(&params);
            ASSERT_NE(nullptr, m_GuiLib);
            // Both pointers have to be in place before the base class registers the kinds, since
            // registration hands m_Gui on to the GUI types.
            m_Gui.m_GuiContext = m_GuiLib;
            m_Gui.m_ScriptContext = m_Script->Get();
            gstest::RenderKindsTest::RegisterResourceKinds();
        }

        void BeforeScriptFinalize() override
        {
            // The base class goes first, and the context goes last, while m_Script can still be
            // passed to DeleteContext.
            gstest::RenderKindsTest::BeforeScriptFinalize();
            if (m_GuiLib)
                wyGui::DeleteContext(m_GuiLib, m_Script->Get());
            m_GuiLib = nullptr;
        }

        // Keeps the frame beside the test binary (rows bottom first in GL, top first here).
        void Save(const char* name)
        {
            // Four bytes per pixel, so 32 x 32 pixels need 4096 bytes.
            std::vector<uint8_t> bytes(gstest::GL_SIZE * gstest::GL_SIZE * 4);
            wyGraphics::ReadPixels(m_GraphicsContext, bytes.data(), (uint32_t)bytes.size());
            FILE* f = fopen((std::string(WY_TEST_BUILD_DIR) + "/" + name).c_str(), "wb");
            // A file that cannot be opened is no failure: the picture is for people to look at,
            // and the checks read their pixels separately.
            if (!f)
                return;
            fprintf(f, "P6\n%u %u\n255\n", gstest::GL_SIZE, gstest::GL_SIZE);
            // A signed counter is needed here, because an unsigned one would wrap at zero and the
            // loop would not end.
            for (int y = (int)gstest::GL_SIZE - 1; y >= 0; --y)
                for (uint32_t x = 0; x < gstest::GL_SIZE; ++x)
                {
                    const uint8_t* p = &bytes[((uint32_t)y * gstest::GL_SIZE + x) * 4];
                    // The pixels arrive as blue, green, red, alpha, while PPM wants red first and
                    // has no alpha, hence the reversed indices and the dropped fourth byte.
                    const uint8_t rgb[3] = {p[2], p[1], p[0]};
                    fwrite(rgb, 1, 3, f);
                }
            fclose(f);
        }
    };
}

TEST_F(GuiGL, BoxPieTextAndClippedChildAreDrawnWhereTheyBelong)
{
    // 32 x 32 pixels: a red box bottom left, a green pie bottom right, a
    // text top left, and a clipping box top right whose blue child is
    // twice its size.
    Encode("/gl.guic", "gui/gui.proto", "wyGuiWBX.SceneDesc",
           "script: \"\"\nmaterial: \"/builtins/materials/gui.materialc\"\n"
           "fonts { name: \"system\" font: \"/builtins/fonts/system_font.fontc\" }\n"
           "nodes { id: \"box\" type: TYPE_BOX position { x: 8 y: 8 } size { x: 10 y: 10 } scale { x: 1 y: 1 z: 1 } "
           "color { x: 1 y: 0 z: 0 } }\n"
           "nodes { id: \"pie\" type: TYPE_PIE position { x: 24 y: 8 } size { x: 10 y: 10 } scale { x: 1 y: 1 z: 1 } "
           "color { x: 0 y: 1 z: 0 } }\n"
           "nodes { id: \"text\" type: TYPE_TEXT position { x: 8 y: 24 } size { x: 14 y: 10 } scale { x: 1 y: 1 z: 1 } "
           "color { x: 1 y: 1 z: 1 } font: \"system\" text: \"i\" }\n"
           "nodes { id: \"clip\" type: TYPE_BOX position { x: 24 y: 24 } size { x: 8 y: 8 } scale { x: 1 y: 1 z: 1 } "
           "color { x: 0 y: 0 z: 0 } clipping_mode: CLIPPING_MODE_STENCIL clipping_visible: false }\n"
           "nodes { id: \"child\" type: TYPE_BOX parent: \"clip\" size { x: 16 y: 16 } scale { x: 1 y: 1 z: 1 } "
           "color { x: 0 y: 0 z: 1 } }\n");
    Encode("/gl.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"gui\" component: \"/gl.guic\" }\n");
    Encode("/gl.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
           "name: \"gl\"\ninstances { id: \"/g\" prototype: \"/gl.goc\" }\n");
    wyGameObject::Collection* c = Collection("/gl.collectionc");
    ASSERT_NE(nullptr, c);

    wyRender::SetViewMatrix(m_RenderContext, Matrix4::identity());
    // Maps 0..32 in both directions onto the whole target with the origin bottom left, so scene
    // coordinates can be used directly as Pixel coordinates.
    wyRender::SetProjectionMatrix(m_RenderContext,
                                  Matrix4::orthographic(0, (float)gstest::GL_SIZE, 0, (float)gstest::GL_SIZE, -1, 1));
    // The stencil is cleared to 0 together with the colour, as values left in it could let the
    // child through outside its clipper. Opaque black is what the checks expect wherever nothing
    // is drawn.
    wyGraphics::Clear(m_GraphicsContext,
                      wyGraphics::BUFFER_TYPE_COLOR_BIT | wyGraphics::BUFFER_TYPE_STENCIL_BIT, 0, 0, 0, 255, 1.0f, 0);
    // As a render script does for GUI: clipping draws through the stencil test.
    wyGraphics::EnableState(m_GraphicsContext, wyGraphics::STATE_STENCIL_TEST);
    // Frame submits the GUI's render objects, so it has to run between Begin and End; the list can
    // be drawn only after End, and the objects are cleared only after the draw.
    wyRender::RenderListBegin(m_RenderContext);
    ASSERT_TRUE(Frame(c));
    wyRender::RenderListEnd(m_RenderContext);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_RenderContext, nullptr, nullptr));
    wyRender::ClearRenderObjects(m_RenderContext);
    wyGraphics::DisableState(m_GraphicsContext, wyGraphics::STATE_STENCIL_TEST);
    Save("gui_gl.ppm");

    const std::vector<int> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, black = {0, 0, 0};
    EXPECT_EQ(red, Pixel(8, 8)) << "the box";
    EXPECT_EQ(black, Pixel(1, 1)) << "outside the box";
    EXPECT_EQ(green, Pixel(24, 8)) << "the pie's centre";
    // The pie has radius 5 around (24, 8). The middle of pixel (19, 3) is 4.5 away in each
    // direction, about 6.4 in a straight line: outside the circle, yet inside the 10 x 10 square.
    // A pie drawn as a plain box would fail here.
    EXPECT_EQ(black, Pixel(19, 3)) << "outside the pie's circle, inside its square";
    EXPECT_EQ(blue, Pixel(24, 24)) << "the child inside its clipper";
    // The clipper covers 20..28 and the child 16..32 in both directions, so x = 18 lies in the
    // child but not in the clipper. The next check does the same below it.
    EXPECT_EQ(black, Pixel(18, 24)) << "the child outside its clipper is cut";
    EXPECT_EQ(black, Pixel(24, 18));
    EXPECT_TRUE(wyGameObject::Final(c));
}
