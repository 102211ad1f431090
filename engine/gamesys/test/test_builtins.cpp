// The built-in archive the program links: its entries are the compiled text
// sources of engine/engine/content (read back with protoc), every material
// links under Mesa, a component naming no material gets its kind's, the
// default render script draws a frame, the system font draws text inside its
// metrics' box and a Linux gamepad finds its map.
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <sstream>

#include <gameobject/lua_module.wbx.h>
#include <gamesys/render_resources.h>
#include <glfw/glfw_joystick.h>
#include <hid/hid.h>
#include <input/input.wbx.h>
#include <render/font.wbx.h>
#include <render/font_map.h>
#include <render/render.wbx.h>
#include <render/render_script.h>
#include <render/text_render.h>
#include <resource/resource_archive.h>
#include <resource/resource_preloader.h>
#include <resource_builtins.h>
#include <wbx/wbx_codec.h>

#include "render_kinds_fixture.h"

#include "gamesys/resources/res_gui.h"
#include "gamesys/resources/res_private.h"
#include "gamesys/resources/res_sprite.h"

namespace
{
    namespace ra = wyResourceArchive;

    // Opens the archive anew on each call and returns the entry's content as it was before it was
    // packed. A missing entry records a test failure and gives an empty string. The checks are
    // EXPECT and not ASSERT because ASSERT can't be used in a function that returns a value.
    std::string ReadEntry(const char* name)
    {
        ra::Archive* archive = nullptr;
        EXPECT_EQ(ra::RESULT_OK, ra::WrapArchiveBuffer(wyResourceBuiltinsArchive, wyResourceBuiltinsArchive_SIZE, &archive));
        ra::EntryInfo info;
        std::string bytes;
        if (archive && ra::FindEntry(archive, name, &info) == ra::RESULT_OK)
        {
            // The buffer takes the unpacked size, m_Size. The size in the archive,
            // m_CompressedSize, can be smaller or be the STORED marker.
            bytes.resize(info.m_Size);
            EXPECT_EQ(ra::RESULT_OK, ra::Read(archive, &info, &bytes[0]));
        }
        else
            ADD_FAILURE() << name << " is not in the archive";
        ra::Delete(archive);
        return bytes;
    }

    // The text-format tokens of a source or of protoc's output, comments
    // dropped, so that the two layouts compare.
    std::vector<std::string> Tokens(const std::string& text)
    {
        std::vector<std::string> tokens;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
        {
            size_t hash = line.find('#');
            // A line is cut at the hash unless a quote comes before it, as the hash may then be
            // part of a string. With no quote at all, find gives npos, which is greater than any
            // position, so the line is cut too. The line # say "hi" becomes empty, while name:
            // "a#b" stays whole.
            if (hash != std::string::npos && line.find('"') > hash)
                line.resize(hash);
            std::istringstream words(line);
            std::string word;
            // Splitting at white space makes indentation and line breaks irrelevant, but not the
            // spacing within a field: "x: 1" gives two tokens and "x:1" one. The sources therefore
            // have to put a space where protoc puts one.
            while (words >> word)
                tokens.push_back(word);
        }
        return tokens;
    }

    // This list is kept by hand. A material added to the archive is checked for linking only once
    // its name is here.
    const char* const MATERIALS[] = {
        "/builtins/materials/gui.materialc",        "/builtins/materials/model.materialc",
        "/builtins/materials/particlefx.materialc", "/builtins/materials/spine.materialc",
        "/builtins/materials/sprite.materialc",     "/builtins/materials/tile_map.materialc",
        "/builtins/fonts/font.materialc",           "/builtins/fonts/font-df.materialc",
        "/builtins/fonts/font-fnt.materialc",       "/builtins/fonts/label.materialc",
        "/builtins/fonts/label-df.materialc",       "/builtins/fonts/label-fnt.materialc",
        "/builtins/fonts/system_font.materialc",
    };

    // Runs on a real OpenGL driver, so shaders are truly compiled and pixels can be read back. The
    // factory gets the linked-in archive, so paths under /builtins load without the test writing
    // them.
    class Builtins : public gstest::RenderKindsTest
    {
    protected:
        bool UsesGL() const override { return true; }
        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }
    };
}

TEST(BuiltinArchive, EntriesAreFoundAndEncipheredAsTheirKindSays)
{
    ra::Archive* archive = nullptr;
    ASSERT_EQ(ra::RESULT_OK, ra::WrapArchiveBuffer(wyResourceBuiltinsArchive, wyResourceBuiltinsArchive_SIZE, &archive));
    // The two flags are independent: an entry can be enciphered, and it can be stored without
    // compression. The cases include the archive's first and last names, where a search by name is
    // most likely to be off by one.
    struct Case { const char* m_Name; bool m_Enciphered; bool m_Stored; };
    const Case cases[] = {
        {"/builtins/connect/connect.collectionc", false, false}, // first in name order
        {"/builtins/connect/connect.gui_scriptc", true, false},
        {"/builtins/connect/connect.guic", false, false},
        {"/builtins/connect/connect.scriptc", true, false},
        {"/builtins/connect/connect_logo.texturec", false, false},
        {"/builtins/fonts/font-df.fpc", false, false},
        {"/builtins/fonts/system_font.fontc", false, false},
        {"/builtins/graphics/particle_blob.texturec", false, false},
        {"/builtins/graphics/particle_blob.texturesetc", false, false},
        {"/builtins/input/default.gamepadsc", false, false},
        {"/builtins/materials/sprite.vpc", false, false},
        {"/builtins/render/default.display_profilesc", false, true},
        {"/builtins/render/default.render_scriptc", true, false},
        {"/builtins/render/default.renderc", false, true},
        {"/builtins/scripts/mobdebug.luac", true, false},
        {"/builtins/scripts/socket.luac", true, false}, // last
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ra::EntryInfo info;
        ASSERT_EQ(ra::RESULT_OK, ra::FindEntry(archive, c.m_Name, &info));
        EXPECT_EQ(c.m_Enciphered, (info.m_Flags & ra::ENTRY_FLAG_ENCRYPTED) != 0);
        // For an uncompressed entry, m_CompressedSize holds the marker STORED instead of a size,
        // so it must be compared with the marker before it is used as a length.
        EXPECT_EQ(c.m_Stored, info.m_CompressedSize == ra::STORED);
    }
    ra::EntryInfo info;
    // Near misses that a loose comparison would accept: names one character shorter than an entry,
    // one that is a character longer than the last entry, and one that sorts after all of them.
    for (const char* absent : {"", "/builtins/fonts/font-df.fp", "/builtins/materials/sprite.vp",
                               "/builtins/scripts/socket.luacc", "/builtins/zzz"})
        EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive, absent, &info)) << absent;
    ra::Delete(archive);
}

TEST(BuiltinArchive, ProtocDecodesEntriesIntoTheirSourcesFields)
{
    wytest::TempDir dir("builtins");
    struct Case { const char* m_Entry; const char* m_Source; const char* m_Proto; const char* m_Type; };
    const Case cases[] = {
        {"/builtins/materials/sprite.materialc", "materials/sprite.material", "render/material.proto",
         "wyRenderWBX.MaterialDesc"},
        {"/builtins/fonts/label-df.materialc", "fonts/label-df.material", "render/material.proto",
         "wyRenderWBX.MaterialDesc"},
        {"/builtins/render/default.renderc", "render/default.render", "render/render.proto",
         "wyRenderWBX.RenderPrototypeDesc"},
        {"/builtins/render/default.display_profilesc", "render/default.display_profiles", "render/render.proto",
         "wyRenderWBX.DisplayProfiles"},
        {"/builtins/input/default.gamepadsc", "input/default.gamepads", "input/input.proto", "wyInputWBX.GamepadMaps"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Entry);
        std::string bin = dir.Path() + "/entry.bin", text = dir.Path() + "/entry.txt";
        ASSERT_TRUE(wytest::WriteFile(bin, ReadEntry(c.m_Entry)));
        // With --decode, protoc reads the binary message from its input and prints it as text, so
        // the entry file is fed in and the text file catches the output. The import roots are
        // needed because the schema is named relative to one of them and may import from the
        // others.
        ASSERT_TRUE(wytest::RunWithFiles(WY_PROTOC,
                                         {WY_PROTOC, std::string("--decode=") + c.m_Type,
                                          std::string("-I") + WY_RENDER_PROTO_DIR, std::string("-I") + WY_INPUT_PROTO_DIR,
                                          std::string("-I") + WY_WBX_PROTO_ROOT, c.m_Proto},
                                         bin, text));
        // The tokens are compared in order. protoc prints fields by field number, so a source that
        // lists the same fields in another order fails here although it means the same.
        EXPECT_EQ(Tokens(wytest::ReadFile(std::string(WY_BUILTINS_SOURCE_DIR) + "/" + c.m_Source)),
                  Tokens(wytest::ReadFile(text)));
    }
    // Programs are their GLSL source as written.
    EXPECT_EQ(wytest::ReadFile(std::string(WY_BUILTINS_SOURCE_DIR) + "/materials/sprite.fp"),
              ReadEntry("/builtins/materials/sprite.fpc"));
}

TEST_F(Builtins, EveryMaterialLinksUnderMesa)
{
    for (const char* name : MATERIALS)
    {
        SCOPED_TRACE(name);
        void* m = nullptr;
        ASSERT_EQ(wyResource::RESULT_OK, Get(name, &m));
        wyRender::Material* material = (wyRender::Material*)m;
        // The loads above already assert success, but a program that failed to link could still
        // leave a material without a usable program. A handle of 0 and a location of -1 are the
        // signs of that.
        EXPECT_NE(0u, wyRender::GetMaterialProgram(material));
        // A linked program reflects its uniforms.
        EXPECT_NE(-1, wyRender::GetMaterialConstantLocation(material, wyHashString64("view_proj")));
        // A GLSL compiler may drop a uniform that the shader doesn't use, so a location other than
        // -1 also shows that the sampler takes part in the result.
        EXPECT_NE(-1, wyRender::GetMaterialConstantLocation(material, wyHashString64("texture_sampler")));
        // Render scripts pick what to draw by material tags. A material with an empty mask would
        // load without error and then match no tag predicate.
        EXPECT_NE(0u, wyRender::GetMaterialTagMask(material));
    }
    // Drivers can report trouble in a program that still links, so the graphics log has to be
    // empty of warnings as well as errors.
    EXPECT_TRUE(Lines("ERROR:GRAPHICS: ").empty());
    EXPECT_TRUE(Lines("WARNING:GRAPHICS: ").empty());
}

// A component file that names no material (no field, an empty one, or the
// schema's default, which names a source file no content source holds)
// gets its kind's built-in compiled material, through the preloader as
// through a plain get; a file that names its own keeps it.
TEST_F(Builtins, ComponentsNamingNoMaterialGetTheBuiltinOfTheirKind)
{
    using wyGameSystem::ComponentMaterialPath;
    // Every kind's built-in is a material of the archive.
    for (int kind = 0; kind < wyGameSystem::MATERIAL_KIND_COUNT; ++kind)
    {
        // A null path asks for the default of the kind. Looping up to MATERIAL_KIND_COUNT brings a
        // newly added kind into the test by itself.
        const char* builtin = ComponentMaterialPath((wyGameSystem::MaterialKind)kind, nullptr);
        SCOPED_TRACE(builtin);
        wyRender::Material* material = nullptr;
        ASSERT_EQ(wyResource::RESULT_OK,
                  wyGameSystem::GetComponentMaterial(m_Factory, (wyGameSystem::MaterialKind)kind, "", &material));
        // Compares pointers: the material handed out has to be the one the factory holds under the
        // built-in name, not a second load of it. The check comes before the release, while the
        // reference is still held.
        EXPECT_EQ(Loaded(builtin), material);
        wyResource::Release(m_Factory, material);
    }
    const char* own = "/sprite/m.materialc";
    // EXPECT_EQ on two char pointers compares addresses, so a path that the file names itself must
    // come back as the very same pointer, not as a copy.
    EXPECT_EQ(own, ComponentMaterialPath(wyGameSystem::MATERIAL_KIND_SPRITE, own));
    // The kind asked for is sprite but the path is the gui source, and the result is the compiled
    // gui material. A built-in source path is thus mapped by what it names, and the kind doesn't
    // override it.
    EXPECT_STREQ("/builtins/materials/gui.materialc",
                 ComponentMaterialPath(wyGameSystem::MATERIAL_KIND_SPRITE, "/builtins/materials/gui.material"));

    // The trailing space lets a case append a material field directly to this text.
    const char* const SPRITE = "tile_set: \"/gui/walk.texturesetc\" default_animation: \"walk\" ";
    struct Case
    {
        const char* m_Name;
        std::string m_Text;
        const char* m_Material;
    };
    const Case cases[] = {
        {"/none.spritec", SPRITE, "/builtins/materials/sprite.materialc"},
        {"/empty.spritec", std::string(SPRITE) + "material: \"\"", "/builtins/materials/sprite.materialc"},
        {"/source.spritec", std::string(SPRITE) + "material: \"/builtins/materials/sprite.material\"",
         "/builtins/materials/sprite.materialc"},
        {"/named.spritec", std::string(SPRITE) + "material: \"/builtins/materials/model.materialc\"",
         "/builtins/materials/model.materialc"},
        {"/none.guic", "script: \"\"", "/builtins/materials/gui.materialc"},
        {"/source.guic", "script: \"\" material: \"/builtins/materials/gui.material\"",
         "/builtins/materials/gui.materialc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        bool sprite = strstr(c.m_Name, ".spritec") != nullptr;
        if (sprite)
            Encode(c.m_Name, "gamesys/sprite.proto", "wyGameSystemWBX.SpriteDesc", c.m_Text);
        else
            Encode(c.m_Name, "gui/gui.proto", "wyGuiWBX.SceneDesc", c.m_Text);
        wyResource::HPreloader preloader = wyResource::NewPreloader(m_Factory, c.m_Name);
        wyResource::Result r = wyResource::RESULT_PENDING;
        // The loop is bounded so that a load that hangs fails the test instead of blocking it:
        // 10000 rounds with 100 microseconds of sleep are at least one second. If the result is
        // still pending after that, the check below fails.
        for (int i = 0; i < 10000 && r == wyResource::RESULT_PENDING; ++i)
        {
            r = wyResource::UpdatePreloader(preloader, 1000);
            if (r == wyResource::RESULT_PENDING)
                usleep(100);
        }
        EXPECT_EQ(wyResource::RESULT_OK, r);
        void* resource = nullptr;
        // The resource is fetched before the preloader is deleted, so the test has its own
        // reference by the time the preloader gives up what it holds.
        ASSERT_EQ(wyResource::RESULT_OK, Get(c.m_Name, &resource));
        wyResource::DeletePreloader(preloader);
        // The two resource structs are unrelated types, so the file's extension decides the cast.
        // Choosing the wrong one would read a pointer from the wrong offset.
        void* material = sprite ? (void*)((wyGameSystem::SpriteResource*)resource)->m_Material
                                : (void*)((wyGameSystem::GuiSceneResource*)resource)->m_Material;
        EXPECT_NE(nullptr, material);
        EXPECT_EQ(Loaded(c.m_Material), material);
    }
    EXPECT_TRUE(Lines("ERROR:").empty());
    EXPECT_TRUE(Lines("WARNING:RESOURCE: ").empty());
}

TEST_F(Builtins, DefaultRenderScriptDrawsAFrame)
{
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/builtins/render/default.renderc", &resource));
    wyGameSystem::RenderScriptPrototype* prototype = (wyGameSystem::RenderScriptPrototype*)resource;
    // Init has to run before the script gets messages or updates, because it is where a render
    // script sets up the state, such as predicates, that its update uses.
    ASSERT_EQ(wyRender::RENDER_SCRIPT_RESULT_OK, wyRender::InitRenderScriptInstance(prototype->m_Instance));

    // A quad of the sprite material, white texture, green tint.
    void* m = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/builtins/materials/sprite.materialc", &m));
    wyRender::Material* material = (wyRender::Material*)m;
    // The texture is white and the tint is green with full alpha, so the expected pixel is pure
    // green. Any other colour would mean that the texture or the constant didn't reach the shader.
    wyRender::SetMaterialProgramConstant(material, wyHashString64("tint"), Vectormath::Aos::Vector4(0, 1, 0, 1));
    wyGraphics::TextureCreationParams creation;
    creation.m_Width = 1;
    creation.m_Height = 1;
    wyGraphics::Texture* texture = wyGraphics::NewTexture(m_GraphicsContext, creation);
    const uint8_t white[4] = {255, 255, 255, 255};
    wyGraphics::TextureParams tp;
    tp.m_Data = white;
    tp.m_DataSize = 4;
    tp.m_Width = 1;
    tp.m_Height = 1;
    tp.m_MinFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
    tp.m_MagFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
    wyGraphics::SetTexture(texture, tp);
    // Three position floats and two texture coordinates make 20 bytes per vertex, in the order
    // used by the quad array below. The names have to match the attributes of the sprite shader.
    wyGraphics::VertexElement elements[] = {{"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
                                            {"texcoord0", 0, 2, wyGraphics::TYPE_FLOAT, false}};
    wyGraphics::VertexDeclaration* vd = wyGraphics::NewVertexDeclaration(m_GraphicsContext, elements, 2);
    // Everything left of x = 10: the render script projects the window's
    // 32 pixels.
    const float B = 10000.0f, R = 10.0f;
    // Two triangles with six vertices of five floats each. They share the diagonal from (R, -B) to
    // (-B, B). B lies far outside the window, so only the right edge at x = 10 is visible.
    const float quad[] = {-B, -B, 0, 0, 0, R, -B, 0, 1, 0, -B, B, 0, 0, 1,
                          -B, B, 0, 0, 1, R, -B, 0, 1, 0, R,  B, 0, 1, 1};
    wyGraphics::HVertexBuffer vb =
        wyGraphics::NewVertexBuffer(m_GraphicsContext, sizeof(quad), quad, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
    // The render object is handed to the list by address as the user data of the dispatch, so it
    // has to stay alive until the render script has drawn.
    wyRender::RenderObject ro;
    ro.m_Material = material;
    ro.m_VertexBuffer = vb;
    ro.m_VertexDeclaration = vd;
    ro.m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
    ro.m_VertexCount = 6;
    ro.m_Textures[0] = texture;

    // The game's clear colour arrives as a message.
    wyRenderWBX::ClearColor clear;
    clear.m_Color.m_X = 1.0f;
    clear.m_Color.m_Y = 0.0f;
    clear.m_Color.m_Z = 0.0f;
    clear.m_Color.m_W = 1.0f;
    wyMessage::URL to = {};
    to.m_Socket = wyRender::GetRenderSocket(m_RenderContext);
    // The message only waits in the render socket until the script instance is dispatched. That
    // has to happen before the script's update, or the frame would be cleared with the previous
    // colour.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &to, wyHashString64("clear_color"), 0,
                                                    (uintptr)wyRenderWBX::ClearColor::m_WBXDescriptor, &clear,
                                                    sizeof(clear), 0));
    wyRender::DispatchRenderScriptInstance(prototype->m_Instance);

    wyRender::RenderListBegin(m_RenderContext);
    uint8_t dispatch = wyRender::RenderListMakeDispatch(
        m_RenderContext,
        [](const wyRender::RenderListDispatchParams& params) {
            // The callback is also called for other operations than the batch, and adding the
            // object there would draw it more than once. The lambda captures nothing, so it can be
            // passed as a plain function pointer, and the object arrives through m_UserData.
            if (params.m_Operation == wyRender::RENDER_LIST_OPERATION_BATCH)
                wyRender::AddToRender(params.m_Context, (wyRender::RenderObject*)params.m_UserData);
        },
        &ro);
    wyRender::RenderListEntry* entry = wyRender::RenderListAlloc(m_RenderContext, 1);
    *entry = wyRender::RenderListEntry();
    entry->m_Dispatch = dispatch;
    // The script draws by predicate, and an entry is selected by this mask. Left at its default,
    // the quad wouldn't be recognised as having the material's tags.
    entry->m_TagMask = wyRender::GetMaterialTagMask(material);
    wyRender::RenderListSubmit(m_RenderContext, entry, entry + 1);
    wyRender::RenderListEnd(m_RenderContext);
    // Nothing is drawn until here: the script's update clears the window, sets the projection and
    // draws the entries its predicates select. The list has to be closed by then, and the render
    // objects must not be cleared earlier.
    ASSERT_EQ(wyRender::RENDER_SCRIPT_RESULT_OK, wyRender::UpdateRenderScriptInstance(prototype->m_Instance));
    wyRender::ClearRenderObjects(m_RenderContext);

    // Column 4 lies left of the quad's edge at 10 and column 28 right of it. The first pixel shows
    // the quad covering the red clear colour, the second that the message set this colour and that
    // the quad ends where the projection says.
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Pixel(4, 16)) << "the sprite, drawn by the tile predicate";
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Pixel(28, 16)) << "the clear colour";
    wyGraphics::DeleteVertexBuffer(vb);
    wyGraphics::DeleteVertexDeclaration(vd);
    wyGraphics::DeleteTexture(texture);
}

TEST_F(Builtins, SystemFontDrawsTextInsideItsMetricsBox)
{
    std::string bytes = ReadEntry("/builtins/fonts/system_font.fontc");
    void* message = nullptr;
    ASSERT_EQ(wyWBX::RESULT_OK,
              wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), wyRenderWBX::FontMap::m_WBXDescriptor, &message));
    EXPECT_STREQ("/builtins/fonts/system_font.materialc", ((wyRenderWBX::FontMap*)message)->m_Material);
    wyRender::FontMapParams params;
    ASSERT_TRUE(wyRender::GetFontMapParams((wyRenderWBX::FontMap*)message, &params));
    wyWBX::FreeMessage(message);
    wyRender::FontMap* font = wyRender::NewFontMap(m_GraphicsContext, params);
    ASSERT_NE(nullptr, font);
    void* m = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/builtins/fonts/system_font.materialc", &m));
    // The font file only names its material by path, so the test loads it and attaches it before
    // any text is drawn.
    wyRender::SetFontMapMaterial(font, (wyRender::Material*)m);

    wyRender::TextMetrics metrics;
    wyRender::GetTextMetrics(font, "Hi", 0.0f, false, 1.0f, 0.0f, &metrics);
    // The box the ink is checked against is built from these metrics, so they have to be plausible
    // first.
    ASSERT_GT(metrics.m_Width, 4.0f);
    ASSERT_GT(metrics.m_MaxAscent, 4.0f);
    // Top-aligned in a box 28 high at (2, 2): the baseline lies at
    // 2 + (28 - max ascent), rounded.
    const float x = 2.0f, y = 2.0f, box_height = 28.0f;
    wyRender::DrawTextParams p;
    p.m_Text = "Hi";
    p.m_WorldTransform = Vectormath::Aos::Matrix4::translation(Vectormath::Aos::Vector3(x, y, 0.0f));
    p.m_Height = box_height;
    p.m_FaceColor = Vectormath::Aos::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    // Only queues the text. Its vertices go into the render list when FlushTexts runs, which is
    // why that call stands between RenderListBegin and RenderListEnd.
    wyRender::DrawText(m_RenderContext, font, 0, 0, p);
    // Adding 0.5 and cutting to an integer rounds a positive value to the nearest whole pixel.
    // With a max ascent of 10.3 the distance is 17.7, which becomes 18, and the baseline lies at
    // 20. Without the rounding the expected box could be off by part of a pixel.
    const float baseline = y + (float)(int)(box_height - metrics.m_MaxAscent + 0.5f);
    const float left = x, right = x + metrics.m_Width, bottom = baseline - metrics.m_MaxDescent,
                top = baseline + metrics.m_MaxAscent;

    // Window pixels: the system font's material draws under view_proj.
    wyRender::SetViewMatrix(m_RenderContext, Vectormath::Aos::Matrix4::identity());
    // With an identity view, this projection makes one world unit one pixel, with the origin at
    // the bottom left. The metrics can then be compared with pixel positions directly.
    wyRender::SetProjectionMatrix(m_RenderContext, Vectormath::Aos::Matrix4::orthographic(
                                                       0.0f, (float)gstest::GL_SIZE, 0.0f, (float)gstest::GL_SIZE, -1.0f, 1.0f));
    wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    wyGraphics::EnableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    wyRender::RenderListBegin(m_RenderContext);
    wyRender::FlushTexts(m_RenderContext, wyRender::MAJOR_ORDER_POST, 0, false);
    wyRender::RenderListEnd(m_RenderContext);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_RenderContext, 0, 0));
    wyGraphics::DisableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    wyRender::ClearRenderObjects(m_RenderContext);

    uint32_t ink = 0, stray = 0;
    for (uint32_t row = 0; row < gstest::GL_SIZE; ++row)
        for (uint32_t col = 0; col < gstest::GL_SIZE; ++col)
        {
            // The background is black and the text white, so a red value above 0 is enough to
            // count a pixel as ink, however faint the edge of a glyph is.
            if (Pixel(col, row)[0] == 0)
                continue;
            // A pixel is judged by its centre: column 2 counts as 2.5, which lies inside a box
            // whose left edge is 2.
            const float cx = (float)col + 0.5f, cy = (float)row + 0.5f;
            if (cx >= left && cx <= right && cy >= bottom && cy <= top)
                ++ink;
            else
                ++stray;
        }
    EXPECT_EQ(0u, stray);
    // An empty picture has no stray pixels either, so a minimum of ink is needed to show that the
    // text was drawn at all.
    EXPECT_GT(ink, 20u) << "the H's stems and bar and the i";
    wyRender::DeleteFontMap(font);
}

namespace
{
    // One fed joystick named as the xpad driver names its pads.
    struct FedPad
    {
        // Raw values as the device would report them, indexed like the code tables that Discover
        // fills. The lengths 8 and 11 have to agree with the counts given there.
        int32_t m_Axes[8];
        int32_t m_Buttons[11];
    };
    // The device source carries a null context, so its callbacks reach the pad through this
    // global. A test changes it here, and the change is seen at the next HID update.
    FedPad g_Pad;

    int Discover(void*, wyGlfwJoy::DeviceInfo* infos, int max)
    {
        if (max < 1)
            return 0;
        wyGlfwJoy::DeviceInfo& info = infos[0];
        memset(&info, 0, sizeof(info));
        // The name is the key by which the pad is matched to an entry of the built-in gamepad
        // maps, so another spelling would leave it unmapped.
        strcpy(info.m_Name, "Microsoft X-Box 360 pad");
        info.m_Kind = wyGlfwJoy::KIND_GAMEPAD;
        // X, Y, Z, RX, RY, RZ, HAT0X, HAT0Y
        const uint16_t axes[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x11};
        info.m_AxisCount = 8;
        for (int a = 0; a < 8; ++a)
        {
            info.m_AxisCode[a] = axes[a];
            // Raw values are scaled by this range, so -1000 and 1000 are full deflection and 0 is
            // the centre.
            info.m_AxisMin[a] = -1000;
            info.m_AxisMax[a] = 1000;
        }
        const uint16_t buttons[11] = {0x130, 0x131, 0x133, 0x134, 0x136, 0x137, 0x13a, 0x13b, 0x13c, 0x13d, 0x13e};
        info.m_ButtonCount = 11;
        // The codes have gaps, so a button's index in this table is not its distance from the
        // first code. Index 0 is the one the test presses as A.
        for (int b = 0; b < 11; ++b)
            info.m_ButtonCode[b] = buttons[b];
        return 1;
    }

    // There is one device, so its index is ignored. Every axis and button is marked as read
    // successfully, and the result 1 reports that the device is still there.
    int Read(void*, int, int32_t* axes, uint8_t* axis_ok, int32_t* buttons, uint8_t* button_ok)
    {
        for (int a = 0; a < 8; ++a)
        {
            axes[a] = g_Pad.m_Axes[a];
            axis_ok[a] = 1;
        }
        for (int b = 0; b < 11; ++b)
        {
            buttons[b] = g_Pad.m_Buttons[b];
            button_ok[b] = 1;
        }
        return 1;
    }

    void Close(void*) {}
    const wyGlfwJoy::DeviceSource g_Source = {nullptr, Discover, Read, Close};
}

TEST(BuiltinGamepads, LinuxPadFindsItsMap)
{
    memset(&g_Pad, 0, sizeof(g_Pad));
    // A trigger rests at the low end of its range. Left at the 0 from memset, which is the middle,
    // both triggers would look half pressed.
    g_Pad.m_Axes[2] = g_Pad.m_Axes[5] = -1000; // triggers at rest
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    // The fake backend and the device source have to be in place before glfwInit, so that the
    // library never looks for real windows or pads on the machine running the test.
    wyGlfwJoy::SetDeviceSource(&g_Source);
    ASSERT_EQ(1, glfwInit());
    ASSERT_EQ(1, glfwOpenWindow(200, 100, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    wyHID::Context* hid = wyHID::NewContext(wyHID::NewContextParams());
    ASSERT_TRUE(wyHID::Init(hid));
    // Reads the pad once at rest, so it is known to the HID context before the maps are registered
    // and the button press further down is a change of state.
    wyHID::Update(hid);
    wyInput::NewContextParams input_params;
    input_params.m_HidContext = hid;
    wyInput::Context* input = wyInput::NewContext(input_params);

    wytest::TempDir dir("builtins");
    wyResource::NewFactoryParams params;
    params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
    params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
    // The factory's own location is an empty temporary directory, so the gamepad maps can only
    // come from the built-in archive.
    wyResource::HFactory factory = wyResource::NewFactory(&params, ("file:" + dir.Path()).c_str());
    ASSERT_NE(nullptr, factory);
    wyGameSystem::GuiContext gui;
    wyGameSystem::PhysicsContext physics = {};
    ASSERT_EQ(wyResource::RESULT_OK, wyGameSystem::RegisterResourceTypes(factory, nullptr, &gui, input, &physics));
    void* maps = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::Get(factory, "/builtins/input/default.gamepadsc", &maps));
    wyInput::RegisterGamepads(input, (wyInputWBX::GamepadMaps*)maps);

    wyInputWBX::GamepadTrigger triggers[3] = {};
    triggers[0].m_Input = wyInputWBX::GAMEPAD_RPAD_DOWN;
    triggers[0].m_Action = "jump";
    triggers[1].m_Input = wyInputWBX::GAMEPAD_LSTICK_UP;
    triggers[1].m_Action = "up";
    triggers[2].m_Input = wyInputWBX::GAMEPAD_RTRIGGER;
    triggers[2].m_Action = "fire";
    wyInputWBX::InputBinding message;
    // The binding message is built in memory instead of being loaded. Zeroing it leaves its other
    // trigger arrays with a count of 0, and only the gamepad triggers are filled in. They are
    // given by pointer, so the local array has to live until SetBinding returns.
    memset(&message, 0, sizeof(message));
    message.m_GamepadTrigger.m_Data = triggers;
    message.m_GamepadTrigger.m_ArrayCount = 3;
    wyInput::Binding* binding = wyInput::NewBinding(input);
    wyInput::SetBinding(binding, &message);
    // A null result here means that no map was found for the pad's name, and the values checked
    // below could not be read.
    wyInput::GamepadBinding* pad = wyInput::GetGamepadBinding(binding, 0);
    ASSERT_NE(nullptr, pad) << "the pad is mapped";

    g_Pad.m_Buttons[0] = 1;      // A
    // Up is negative on this axis, yet the action is expected at +1, so the map has to turn the
    // sign around. Trigger axis 5 goes from its rest value of -1000 to 1000, which has to give 1
    // and not 2.
    g_Pad.m_Axes[1] = -1000;     // stick up (evdev: negative)
    g_Pad.m_Axes[5] = 1000;      // right trigger fully pressed
    // The order matters: the HID update copies g_Pad into the HID state, and the binding update
    // turns that state into actions. The other way round, the binding would still see the pad at
    // rest.
    wyHID::Update(hid);
    wyInput::UpdateBinding(binding, 1.0f / 60.0f);
    EXPECT_TRUE(wyInput::Pressed(pad, wyHashString64("jump")));
    EXPECT_NEAR(1.0f, wyInput::GetValue(pad, wyHashString64("up")), 1e-3f);
    EXPECT_NEAR(1.0f, wyInput::GetValue(pad, wyHashString64("fire")), 1e-3f);

    // Torn down from user to provider: the binding before its input context, the maps before their
    // factory, the input context before the HID context it reads from.
    wyInput::DeleteBinding(binding);
    wyResource::Release(factory, maps);
    wyResource::DeleteFactory(factory);
    wyInput::DeleteContext(input);
    wyHID::Final(hid);
    wyHID::DeleteContext(hid);
    glfwTerminate();
    // The device source is a process-wide setting, so it is taken back to keep the fed pad out of
    // tests that run later.
    wyGlfwJoy::SetDeviceSource(nullptr);
}

TEST(BuiltinScripts, LibrariesCompileAndReturnTheirModules)
{
    for (const char* name : {"/builtins/scripts/socket.luac", "/builtins/scripts/mobdebug.luac"})
    {
        SCOPED_TRACE(name);
        std::string bytes = ReadEntry(name);
        void* message = nullptr;
        ASSERT_EQ(wyWBX::RESULT_OK,
                  wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), wyLuaWBX::LuaModule::m_WBXDescriptor, &message));
        wyLuaWBX::LuaModule* module = (wyLuaWBX::LuaModule*)message;
        // Each require that the build finds in a script is listed here. The libraries show require
        // lines in their comments, and those must not count as dependencies.
        EXPECT_EQ(0u, module->m_Modules.m_ArrayCount) << "usage comments require nothing";
        // A new state for each script shows that it loads with only the standard libraries and
        // doesn't lean on what the other one defined.
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        ASSERT_EQ(0, luaL_loadbuffer(L, (const char*)module->m_Source.m_Script.m_Data,
                                     module->m_Source.m_Script.m_ArrayCount, module->m_Source.m_Filename))
            << lua_tostring(L, -1);
        // Runs the chunk and keeps one result, which is the table that require would hand to a
        // game script.
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_istable(L, -1));
        if (strstr(name, "socket"))
        {
            // The ticker calls back once per full interval of the time it is fed.
            lua_settop(L, 1);
            // The module comes in as the chunk's vararg. The time adds up to 0.2, then 0.4, then
            // 1.5, so the first two ticks call nothing and the third has to call back three times,
            // once for each 0.5. A ticker that fired at most once per call would return 1.
            ASSERT_EQ(0, luaL_loadstring(L, "local net = ...; local n = 0\n"
                                            "local tick = net.ticker(0.5, function() n = n + 1 end)\n"
                                            "tick(0.2); tick(0.2); tick(1.1); return n"));
            lua_pushvalue(L, 1);
            ASSERT_EQ(0, lua_pcall(L, 1, 1, 0)) << lua_tostring(L, -1);
            EXPECT_EQ(3, (int)lua_tointeger(L, -1));
        }
        lua_close(L);
        wyWBX::FreeMessage(message);
    }
}
