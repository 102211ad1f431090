// Materials, render prototypes, render scripts and the small kinds on the
// recording device: what a file configures, what a refused file leaves
// referenced (nothing), and what a reload keeps.
#include <string.h>
#include <gamesys/render_resources.h>
#include <input/input.wbx.h>
#include <render/display_profiles.h>
#include <render/render_script.h>

#include "render_kinds_fixture.h"

#include "gamesys/resources/res_private.h"

namespace
{
    using Vectormath::Aos::Vector4;

    // Builds on the shared render fixture by putting a vertex and a fragment program on disk, so
    // the material files under /render have programs to load. Tests that read constants also call
    // Uniforms().
    class RenderKinds : public gstest::RenderKindsTest
    {
    protected:
        // The base set-up runs first; both programs are then written before a test body can load a
        // material that names them.
        void SetUp() override
        {
            gstest::RenderKindsTest::SetUp();
            WriteProgram("/render/v.vpc", "void main() {}\n");
            WriteProgram("/render/f.fpc", "void main() {}\n");
        }

        // Materials made while these uniforms are reflected.
        void Uniforms()
        {
            // Static storage keeps the table valid after this function returns, whether or not the
            // device holds on to the pointer it is given.
            static const wyGraphics::RecordedUniform uniforms[] = {
                {"view_proj", wyGraphics::TYPE_FLOAT_MAT4, 0},
                {"tint", wyGraphics::TYPE_FLOAT_VEC4, 1},
                {"glow", wyGraphics::TYPE_FLOAT_VEC4, 2},
                {"texture_sampler", wyGraphics::TYPE_SAMPLER_2D, 3},
            };
            // The count is written by hand and must follow the table: a fifth uniform added above
            // is not seen until this 4 becomes 5.
            wyGraphics::SetRecordedUniforms(uniforms, 4);
        }
    };
}

TEST_F(RenderKinds, MaterialFileSetsTagsConstantsAndPrograms)
{
    // Has to come before Get: a material picks up its constants from the uniforms reflected while
    // it is created, so a later call would leave the lookups below without their constants.
    Uniforms();
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/basic.materialc", &resource));
    wyRender::Material* m = (wyRender::Material*)resource;
    // The mask is the OR of one bitfield per tag, so the order of the tags does not matter, while
    // a tag too many or too few breaks the equality.
    EXPECT_EQ(wyRender::ConvertTagToBitfield(wyHashString64("tile")) | wyRender::ConvertTagToBitfield(wyHashString64("gui")),
              wyRender::GetMaterialTagMask(m));
    wyRender::Constant c;
    // Asserted rather than expected, because c holds nothing worth comparing when the constant is
    // not found.
    ASSERT_TRUE(wyRender::GetMaterialProgramConstant(m, wyHashString64("tint"), c));
    EXPECT_EQ(1.0f, c.m_Value.getX()) << "the vertex entry comes last";
    EXPECT_EQ(4.0f, c.m_Value.getW());
    ASSERT_TRUE(wyRender::GetMaterialProgramConstant(m, wyHashString64("glow"), c));
    EXPECT_EQ(0.0f, c.m_Value.getX()) << "no value: zero";
    ASSERT_TRUE(wyRender::GetMaterialProgramConstant(m, wyHashString64("view_proj"), c));
    // The file's constant type must reach the material as well as its values; here only the type
    // is compared.
    EXPECT_EQ(wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEWPROJ, c.m_Type);
    // Loaded gives the resource as a plain pointer and the getter gives a program handle, so both
    // are turned into integers to compare them.
    EXPECT_EQ((uintptr_t)Loaded("/render/v.vpc"), (uintptr_t)wyRender::GetMaterialVertexProgram(m));
    EXPECT_EQ((uintptr_t)Loaded("/render/f.fpc"), (uintptr_t)wyRender::GetMaterialFragmentProgram(m));
    wyResource::SResourceDescriptor d;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::GetDescriptor(m_Factory, "/render/v.vpc", &d));
    // User data 1 carries the name hash of the vertex program and user data 2 that of the fragment
    // program, both equal to the hash in the factory's descriptor. Swapping the two would fail
    // here.
    EXPECT_EQ(d.m_NameHash, wyRender::GetMaterialUserData1(m));
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::GetDescriptor(m_Factory, "/render/f.fpc", &d));
    EXPECT_EQ(d.m_NameHash, wyRender::GetMaterialUserData2(m));

    // Released with the material.
    m_Held.clear();
    // With m_Held emptied, this call is the one release of the reference Get took. The material
    // then goes away and gives back its programs, which is the only way both counts can reach
    // zero.
    wyResource::Release(m_Factory, m);
    EXPECT_EQ(0u, RefCount("/render/v.vpc"));
    EXPECT_EQ(0u, RefCount("/render/f.fpc"));
}

// Loads one bad file after another and checks after each that no dependency is still counted. A
// case that leaked would also fail the cases after it, so the first failing trace is the one to
// look at.
TEST_F(RenderKinds, RefusedFilesLeaveNothingReferenced)
{
    struct Case { const char* m_Name; wyResource::Result m_Result; };
    // The result depends on the kind that refuses. A missing program makes a material fail with
    // RESOURCE_NOT_FOUND, while a prototype answers OUT_OF_RESOURCES for a bad material, missing
    // or of the wrong kind, and FORMAT_ERROR for a script of the wrong kind.
    const Case cases[] = {
        {"/render/no_name.materialc", wyResource::RESULT_FORMAT_ERROR},
        {"/render/missing_program.materialc", wyResource::RESULT_RESOURCE_NOT_FOUND},
        {"/render/proto_missing.renderc", wyResource::RESULT_OUT_OF_RESOURCES},
        {"/render/needs_missing.render_scriptc", wyResource::RESULT_FORMAT_ERROR},
        {"/render/short_resources.render_scriptc", wyResource::RESULT_FORMAT_ERROR},
        // A dependency of another kind is refused, never used as this one.
        {"/render/wrong_kind.materialc", wyResource::RESULT_FORMAT_ERROR},
        {"/render/wrong_script.renderc", wyResource::RESULT_FORMAT_ERROR},
        {"/render/wrong_material.renderc", wyResource::RESULT_OUT_OF_RESOURCES},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A fresh capture for each case, so a line logged by an earlier file cannot satisfy the
        // check below.
        wytest::LogCapture log;
        EXPECT_EQ(c.m_Result, Get(c.m_Name));
        // Only this case has its message checked: the file names a fragment program where a vertex
        // program is expected.
        if (strstr(c.m_Name, "wrong_kind"))
        {
            EXPECT_TRUE(log.Contains("/render/f.fpc is not a vpc resource."));
        }
        // The list is the same for every case, so files that a case does not touch must read 0
        // too. It includes /util.luac, which is no render resource but must not stay referenced
        // either.
        for (const char* name : {"/render/v.vpc", "/render/f.fpc", "/render/basic.materialc",
                                 "/render/main.render_scriptc", "/util.luac"})
            EXPECT_EQ(0u, RefCount(name)) << name;
    }
    // Zero bytes is a separate case from a missing file: the file is found, and its content is
    // refused.
    m_Dir.Write("/render/empty.vpc", "");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/render/empty.vpc"));
}

TEST_F(RenderKinds, PrototypeRunsItsScriptWithItsMaterials)
{
    Uniforms();
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/proto.renderc", &resource));
    wyGameSystem::RenderScriptPrototype* p = (wyGameSystem::RenderScriptPrototype*)resource;
    ASSERT_NE(nullptr, p->m_Instance);
    // Pointer equality shows that the prototype shares the factory's script and material objects
    // and has no private copies.
    EXPECT_EQ(Loaded("/render/main.render_scriptc"), (void*)p->m_Script);
    ASSERT_EQ(1u, p->m_Materials.Size());
    EXPECT_EQ(Loaded("/render/basic.materialc"), (void*)p->m_Materials[0]);
    // Loading the prototype makes the instance, but the test runs init itself, and does so before
    // the first update.
    EXPECT_EQ(wyRender::RENDER_SCRIPT_RESULT_OK, wyRender::InitRenderScriptInstance(p->m_Instance));
    EXPECT_EQ(wyRender::RENDER_SCRIPT_RESULT_OK, wyRender::UpdateRenderScriptInstance(p->m_Instance));

    // An empty material list is valid: the prototype loads and its array has size 0.
    void* empty = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/proto_empty.renderc", &empty));
    EXPECT_EQ(0u, ((wyGameSystem::RenderScriptPrototype*)empty)->m_Materials.Size());
}

// Three reloads in a row on one prototype: one that fails, one that adds a material, and one of
// the script alone. It starts from the file without materials so that the size going from 0 to 1
// shows which reload took effect.
TEST_F(RenderKinds, PrototypeReloadKeepsItsInstance)
{
    Uniforms();
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/proto_empty.renderc", &resource));
    wyGameSystem::RenderScriptPrototype* p = (wyGameSystem::RenderScriptPrototype*)resource;
    // Kept from before the first reload, to compare with the instance after the successful one.
    wyRender::RenderScriptInstance* instance = p->m_Instance;

    // A reload whose material is missing changes nothing.
    wytest::WriteFile(m_Dir.Path() + "/render/proto_empty.renderc",
                      wytest::ReadFile(m_Dir.Path() + "/render/proto_missing.renderc"));
    EXPECT_EQ(wyResource::RESULT_OUT_OF_RESOURCES,
              wyResource::ReloadResource(m_Factory, "/render/proto_empty.renderc", nullptr));
    EXPECT_EQ(0u, p->m_Materials.Size());
    EXPECT_EQ(0u, RefCount("/render/basic.materialc"));
    // Still 1: the prototype keeps its own reference to the script, and whatever the failed
    // attempt took has been given back.
    EXPECT_EQ(1u, RefCount("/render/main.render_scriptc"));

    wytest::WriteFile(m_Dir.Path() + "/render/proto_empty.renderc",
                      wytest::ReadFile(m_Dir.Path() + "/render/proto.renderc"));
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/render/proto_empty.renderc", nullptr));
    // The material list is replaced around the same instance, so pointers to the instance held
    // elsewhere stay valid across a reload.
    EXPECT_EQ(instance, p->m_Instance);
    ASSERT_EQ(1u, p->m_Materials.Size());
    EXPECT_EQ(1u, RefCount("/render/basic.materialc"));
    EXPECT_EQ(1u, RefCount("/render/main.render_scriptc"));

    // Reloading the script runs on_reload in the prototype's instance.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/render/main.render_scriptc", nullptr));
    // A global that was never set reads as nil, which lua_tointeger turns into 0, so the check for
    // 1 fails if on_reload did not run. The pop takes the value off the stack again.
    lua_getglobal(L(), "reloaded");
    EXPECT_EQ(1, (int)lua_tointeger(L(), -1));
    lua_pop(L(), 1);
}

TEST_F(RenderKinds, SamplerValuesOutsideTheTablesClamp)
{
    struct Case { int32_t m_Value; wyGraphics::TextureWrap m_Wrap; wyGraphics::TextureFilter m_Min, m_Mag; };
    // Each column clamps to its own range. The value 3 already gives the same wrap as 6 and the
    // same mag filter as 1, yet still has a min filter of its own; -1 gives the same row as 0.
    const Case cases[] = {
        {0, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_FILTER_NEAREST, wyGraphics::TEXTURE_FILTER_NEAREST},
        {1, wyGraphics::TEXTURE_WRAP_MIRRORED_REPEAT, wyGraphics::TEXTURE_FILTER_LINEAR, wyGraphics::TEXTURE_FILTER_LINEAR},
        {3, wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR,
         wyGraphics::TEXTURE_FILTER_LINEAR},
        {6, wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR,
         wyGraphics::TEXTURE_FILTER_LINEAR},
        {-1, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_FILTER_NEAREST, wyGraphics::TEXTURE_FILTER_NEAREST},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_Wrap, wyGameSystem::MaterialWrap(c.m_Value)) << c.m_Value;
        EXPECT_EQ(c.m_Min, wyGameSystem::MaterialMinFilter(c.m_Value)) << c.m_Value;
        EXPECT_EQ(c.m_Mag, wyGameSystem::MaterialMagFilter(c.m_Value)) << c.m_Value;
    }
}

TEST_F(RenderKinds, GamepadMapsRefuseAReload)
{
    void* maps = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/pads.gamepadsc", &maps));
    EXPECT_EQ(wyResource::RESULT_NOT_SUPPORTED, wyResource::ReloadResource(m_Factory, "/render/pads.gamepadsc", nullptr));
    EXPECT_EQ(maps, Loaded("/render/pads.gamepadsc")) << "the old map stays in use";
    // Read through the pointer from before the attempt, so the contents must have survived the
    // refused reload and not just the address.
    EXPECT_STREQ("Test Pad", ((wyInputWBX::GamepadMaps*)maps)->m_Driver.m_Data[0].m_Device);
}

TEST_F(RenderKinds, BindingReloadChangesTheHeldBinding)
{
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/game.input_bindingc", &resource));
    wyInput::Binding* binding = (wyInput::Binding*)resource;
    EXPECT_NE(nullptr, wyInput::GetAction(binding, wyHashString64("jump")));
    // Checked before the reload, so that finding the action afterwards can only come from the new
    // file.
    EXPECT_EQ(nullptr, wyInput::GetAction(binding, wyHashString64("fire")));
    Encode("/render/game.input_bindingc", "input/input.proto", "wyInputWBX.InputBinding",
           "key_trigger { input: KEY_ENTER action: \"fire\" }\n");
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/render/game.input_bindingc", nullptr));
    // Whoever holds the binding keeps this pointer, so the reload has to change its contents in
    // place. The old action disappears because the new file replaces the triggers and is not
    // merged with them.
    EXPECT_EQ(binding, Loaded("/render/game.input_bindingc"));
    EXPECT_EQ(nullptr, wyInput::GetAction(binding, wyHashString64("jump")));
    EXPECT_NE(nullptr, wyInput::GetAction(binding, wyHashString64("fire")));

    m_Dir.Write("/render/game.input_bindingc", "\xff\xff\xff");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR,
              wyResource::ReloadResource(m_Factory, "/render/game.input_bindingc", nullptr));
    EXPECT_NE(nullptr, wyInput::GetAction(binding, wyHashString64("fire"))) << "a bad file keeps the binding";
}

TEST_F(RenderKinds, DisplayProfilesAreNamedByTheirPath)
{
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/profiles.display_profilesc", &resource));
    wyRender::DisplayProfiles* profiles = (wyRender::DisplayProfiles*)resource;
    // The name is the hash of the whole path, with its leading slash and its extension.
    EXPECT_EQ(wyHashString64("/render/profiles.display_profilesc"), wyRender::GetDisplayProfilesName(profiles));
    EXPECT_EQ(wyHashString64("Portrait"), wyRender::GetOptimalDisplayProfile(profiles, 700, 1300, 0, nullptr));
    Encode("/render/profiles.display_profilesc", "render/render.proto", "wyRenderWBX.DisplayProfiles",
           "profiles { name: \"Square\" qualifiers { width: 800 height: 800 } }\n");
    ASSERT_EQ(wyResource::RESULT_OK,
              wyResource::ReloadResource(m_Factory, "/render/profiles.display_profilesc", nullptr));
    // The same 700 by 1300 query as before now gets the 800 by 800 profile: with a single profile
    // left it is the best match, however different its shape.
    EXPECT_EQ(wyHashString64("Square"), wyRender::GetOptimalDisplayProfile(profiles, 700, 1300, 0, nullptr));
}

TEST_F(RenderKinds, EmitterFileWarnsOnceAndTheObjectRunsWithoutIt)
{
    // Every component kind gets a world, and the GUI world's texture needs an open window.
    wyGraphics::WindowParams window;
    ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
    // Reached only when the window did open, because the assertion above leaves the test on
    // failure.
    m_WindowOpen = true;
    // The content is arbitrary, since the file is not loaded; only its path appears in the
    // warning.
    m_Dir.Write("/old.emitterc", "anything");
    Encode("/with_emitter.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"emitter\" component: \"/old.emitterc\" }\n");
    // Two objects share the prototype, so a warning given per object would show up as two lines.
    Encode("/with_emitter.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
           "name: \"with_emitter\"\ninstances { id: \"/a\" prototype: \"/with_emitter.goc\" }\n"
           "instances { id: \"/b\" prototype: \"/with_emitter.goc\" }\n");
    wyGameObject::Collection* c = Collection("/with_emitter.collectionc");
    ASSERT_NE(nullptr, c);
    EXPECT_NE(nullptr, Find(c, "/a"));
    ASSERT_TRUE(Frame(c));
    std::vector<std::string> lines = Lines("WARNING:GAMESYS: ");
    // Asserted because the next check indexes lines[0].
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("/old.emitterc will not be loaded since emitter files are deprecated"))
        << lines[0];
}
