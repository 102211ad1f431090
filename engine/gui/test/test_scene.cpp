// Context, scene records, resource tables, dynamic textures and text metrics.
#include <string.h>

#include <lua.hpp>
#include <wylib/hash.h>

#include "gui_fixture.h"

using namespace wyGui;

// Checks the Lua side of a fresh scene: the instance reference leads to a userdata whose address
// is the Scene itself, and the data and context references lead to two plain tables.
TEST_F(GuiTest, NewSceneIsAGuiScriptInstanceWithThreeReferences)
{
    lua_State* L = this->L();
    // The top is noted so that the last stack check covers the reads below, where each lua_rawgeti
    // is matched by a lua_pop.
    int top = lua_gettop(L);
    int refs[3] = {m_Scene->m_InstanceReference, m_Scene->m_DataReference, m_Scene->m_ContextTableReference};
    // Lua's own markers for a missing reference and for nil are negative, so zero or above means
    // that a registry slot was taken.
    for (int ref : refs)
        EXPECT_GE(ref, 0);
    // The two tables need slots of their own; with one shared slot, writing to one would change
    // the other.
    EXPECT_NE(refs[1], refs[2]);

    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Scene->m_InstanceReference);
    // lua_touserdata gives the address of the userdata's block, so equality means the Scene lives
    // in that block and not behind a pointer stored in it.
    EXPECT_EQ(m_Scene, lua_touserdata(L, -1));
    EXPECT_TRUE(wyScript::IsUserType(L, -1, "GuiScriptInstance"));
    lua_pop(L, 1);
    for (int ref : {m_Scene->m_DataReference, m_Scene->m_ContextTableReference})
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        EXPECT_TRUE(lua_istable(L, -1));
        lua_pop(L, 1);
    }
    EXPECT_EQ(top, lua_gettop(L));

    // Made before any project resolution was set.
    uint32 w = 1, h = 1;
    // w and h start at 1, so the zeros checked next must have been written by the call.
    GetSceneResolution(m_Scene, w, h);
    EXPECT_EQ(0u, w);
    EXPECT_EQ(0u, h);
    EXPECT_EQ(1u, m_Scene->m_LayerToIndex.Size());
    // Stops the test if the default layer is missing, since the next line dereferences the result.
    // A new scene has this one layer at index 0 without any call to add it.
    ASSERT_NE(nullptr, m_Scene->m_LayerToIndex.Get(DEFAULT_LAYER));
    EXPECT_EQ(0, *m_Scene->m_LayerToIndex.Get(DEFAULT_LAYER));
    EXPECT_EQ(DEFAULT_LAYOUT, m_Scene->m_LayoutId);
}

// Reads the physical size and the dpi before the test changes anything, then shows that a project
// resolution is picked up by a scene made after it was set.
TEST_F(GuiTest, ContextDefaultsAndProjectResolution)
{
    uint32 w = 0, h = 0;
    GetPhysicalResolution(m_Context, w, h);
    EXPECT_EQ(640u, w);
    EXPECT_EQ(960u, h);
    EXPECT_EQ(360u, GetDisplayDpi(m_Scene));

    SetDefaultResolution(m_Context, 1280, 720);
    Scene* second = NewScene(m_Context, &m_DefaultSceneParams);
    GetSceneResolution(second, w, h);
    EXPECT_EQ(1280u, w);
    EXPECT_EQ(720u, h);
    DeleteScene(second);
}

// Uses the Lua reference count to find leaks: forty scenes with three references each must raise
// it by 120, and deleting them must bring it back to the start.
TEST_F(GuiTest, ScenesReleaseTheirReferencesAndLeaveTheStackAlone)
{
    int start = wyScript::GetLuaRefCount();
    int top = lua_gettop(L());
    std::vector<Scene*> scenes;
    // More than one growth step of the scene array.
    for (int i = 0; i < 40; ++i)
        scenes.push_back(NewScene(m_Context, &m_DefaultSceneParams));
    EXPECT_EQ(start + 40 * 3, wyScript::GetLuaRefCount());
    // Forty new scenes plus the one the fixture made.
    EXPECT_EQ(41u, m_Context->m_Scenes.Size());
    for (Scene* scene : scenes)
        DeleteScene(scene);
    EXPECT_EQ(start, wyScript::GetLuaRefCount());
    EXPECT_EQ(top, lua_gettop(L()));
    EXPECT_EQ(1u, m_Context->m_Scenes.Size());
    // The size alone would not show which scene is left; the fixture's own must be the survivor at
    // index 0.
    EXPECT_EQ(m_Scene, m_Context->m_Scenes[0]);
    // With their references released, the forty userdata are garbage. A full collection cleans
    // them up here, so a fault in that work shows in this test and not in a later one.
    lua_gc(L(), LUA_GCCOLLECT, 0);
}

// Filled by OnResize in the order of the calls. It is static and outlives a test, so the test
// clears it before use.
static std::vector<std::pair<const Scene*, uint32>> g_Resized;
// Packs both sizes into one number: 800 by 600 becomes 800 * 10000 + 600 = 8000600. This stays
// unambiguous while the height is below 10000.
static void OnResize(const Scene* scene, uint32 width, uint32 height)
{
    g_Resized.push_back({scene, width * 10000 + height});
}

// One call on the context must mark the scenes as changed and run the resize callback of those
// that have one. The callbacks run in the order the scenes were made, a before b.
TEST_F(GuiTest, PhysicalResolutionReachesEveryScene)
{
    g_Resized.clear();
    NewSceneParams params;
    params.m_OnWindowResizeCallback = OnResize;
    Scene* a = NewScene(m_Context, &params);
    Scene* b = NewScene(m_Context, &params);
    // The fixture's scene has no callback; it is still marked.
    m_Scene->m_ResChanged = 0;
    SetPhysicalResolution(m_Context, 800, 600);
    ASSERT_EQ(2u, g_Resized.size());
    EXPECT_EQ(a, g_Resized[0].first);
    EXPECT_EQ(b, g_Resized[1].first);
    EXPECT_EQ(800u * 10000 + 600, g_Resized[0].second);
    EXPECT_EQ(1u, m_Scene->m_ResChanged);
    EXPECT_EQ(1u, a->m_ResChanged);
    uint32 w = 0, h = 0;
    // Asked through a scene instead of the context, the call still gives the size that was set on
    // the context.
    GetPhysicalResolution(b, w, h);
    EXPECT_EQ(800u, w);
    EXPECT_EQ(600u, h);
    DeleteScene(a);
    DeleteScene(b);
}

// Fills each table to its limit and then adds one more under a new name, so the refusal comes from
// the capacity and not from a name already in use.
TEST_F(GuiTest, FullResourceTablesRefuseWithoutChange)
{
    NewSceneParams params;
    params.m_MaxTextures = 2;
    params.m_MaxFonts = 1;
    params.m_MaxSpineScenes = 1;
    Scene* s = NewScene(m_Context, &params);
    // These ints are never given a value. Their addresses serve as resource pointers, and the
    // tests compare nothing but pointer identity.
    int t[3], f[2], sp[2];
    EXPECT_EQ(RESULT_OK, AddTexture(s, "t0", &t[0], 0, 4, 4));
    EXPECT_EQ(RESULT_OK, AddTexture(s, "t1", &t[1], 0, 4, 4));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddTexture(s, "t2", &t[2], 0, 4, 4));
    EXPECT_EQ(2u, s->m_TextureMap.Size());
    // A refused add must leave no entry, or a lookup would find a texture whose add was reported
    // as failed.
    EXPECT_EQ(nullptr, s->m_TextureMap.Get(wyHashString64("t2")));
    EXPECT_EQ(RESULT_OK, AddFont(s, "f0", &f[0]));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddFont(s, "f1", &f[1]));
    EXPECT_EQ(RESULT_OK, AddSpineScene(s, "s0", &sp[0]));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddSpineScene(s, "s1", &sp[1]));

    // The dynamic-texture table has its own capacity of the same size.
    uint8 pixel[4] = {};
    // One RGBA pixel is 1 * 1 * 4 = 4 bytes, so the size check passes and the third call below can
    // fail on the full table alone.
    EXPECT_EQ(RESULT_OK, NewDynamicTexture(s, "d0", 1, 1, wyImage::TYPE_RGBA, false, pixel, 4));
    EXPECT_EQ(RESULT_OK, NewDynamicTexture(s, "d1", 1, 1, wyImage::TYPE_RGBA, false, pixel, 4));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, NewDynamicTexture(s, "d2", 1, 1, wyImage::TYPE_RGBA, false, pixel, 4));
    DeleteScene(s);
}

// Follows one node through the life of a texture name. The node keeps the hash of the name
// throughout, while its texture and texture set pointers are filled by an add and nulled by a
// removal, so the link can be made again later.
TEST_F(GuiTest, TexturesRepointNodesAndRemovalKeepsTheirIds)
{
    HNode a = Box(), b = Box();
    uint64 tex = wyHashString64("atlas");
    // The hash is set while no texture has this name yet, so AddTexture has to find the node by
    // its hash.
    Slot(a)->m_Node.m_TextureHash = tex;
    int texture1, texture2, set;
    EXPECT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", &texture1, &set, 64, 32));
    EXPECT_EQ(&texture1, Slot(a)->m_Node.m_Texture);
    EXPECT_EQ(&set, Slot(a)->m_Node.m_TextureSet);
    // b was given no hash of this name, so the add must pass it by.
    EXPECT_EQ(nullptr, Slot(b)->m_Node.m_Texture);
    const TextureInfo* info = m_Scene->m_TextureMap.Get(tex);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(64, info->m_TextureWidth);
    EXPECT_EQ(32, info->m_TextureHeight);

    // Adding under the same name replaces the entry and repoints again.
    EXPECT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", &texture2, 0, 64, 32));
    EXPECT_EQ(1u, m_Scene->m_TextureMap.Size());
    EXPECT_EQ(&texture2, Slot(a)->m_Node.m_Texture);

    // A flipbook over the texture set is cancelled when the set goes away.
    EXPECT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", &texture1, &set, 64, 32));
    Animation anim;
    // Zeroing the record clears m_Cancelled, so the 1 expected below must come from RemoveTexture.
    memset((void*)&anim, 0, sizeof(anim));
    anim.m_Node = a;
    // Pointing m_Value at the node's own flipbook position ties this record to that node's
    // flipbook.
    anim.m_Value = &Slot(a)->m_Node.m_FlipbookAnimPosition;
    m_Scene->m_Animations.Push(anim);
    // A nonzero hash, so that the 0 expected after the removal shows a reset.
    Slot(a)->m_Node.m_FlipbookAnimHash = 7;
    RemoveTexture(m_Scene, "atlas");
    EXPECT_EQ(0u, m_Scene->m_TextureMap.Size());
    EXPECT_EQ(tex, Slot(a)->m_Node.m_TextureHash);
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_Texture);
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_TextureSet);
    // The record stays in the array and is only flagged, so index 0 can still be read here.
    EXPECT_EQ(1u, m_Scene->m_Animations[0].m_Cancelled);
    EXPECT_EQ(0u, Slot(a)->m_Node.m_FlipbookAnimHash);

    // Registered again later, the kept id finds it.
    EXPECT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", &texture1, 0, 64, 32));
    EXPECT_EQ(&texture1, Slot(a)->m_Node.m_Texture);
    // Clearing follows the same rule as removing one texture: the pointer goes and the hash stays.
    ClearTextures(m_Scene);
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_Texture);
    EXPECT_EQ(tex, Slot(a)->m_Node.m_TextureHash);
}

// A node gets its font by hash, while the scene keeps a default of its own: the first font added.
// That default is a separate pointer, so it is still set after ClearFonts has emptied the map.
TEST_F(GuiTest, FontsRepointNodesAndTheFirstStaysDefault)
{
    HNode a = Box();
    Slot(a)->m_Node.m_FontHash = wyHashString64("big");
    int small_font, big_font;
    EXPECT_EQ(nullptr, m_Scene->m_DefaultFont);
    EXPECT_EQ(RESULT_OK, AddFont(m_Scene, "small", &small_font));
    EXPECT_EQ(RESULT_OK, AddFont(m_Scene, "big", &big_font));
    EXPECT_EQ(&small_font, m_Scene->m_DefaultFont);
    EXPECT_EQ(&big_font, Slot(a)->m_Node.m_Font);
    RemoveFont(m_Scene, "big");
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_Font);
    // Added again to link the node once more. Otherwise its font would already be null and the
    // check after ClearFonts would show nothing.
    EXPECT_EQ(RESULT_OK, AddFont(m_Scene, "big", &big_font));
    ClearFonts(m_Scene);
    EXPECT_EQ(0u, m_Scene->m_FontMap.Size());
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_Font);
    EXPECT_EQ(&small_font, m_Scene->m_DefaultFont);
}

// Spine scenes follow the rule of textures and fonts: an add links the nodes whose hash matches
// the name, and a removal nulls their pointer.
TEST_F(GuiTest, SpineScenesRepointNodes)
{
    HNode a = Box();
    Slot(a)->m_Node.m_SpineSceneHash = wyHashString64("hero");
    int hero;
    EXPECT_EQ(RESULT_OK, AddSpineScene(m_Scene, "hero", &hero));
    EXPECT_EQ(&hero, Slot(a)->m_Node.m_SpineScene);
    RemoveSpineScene(m_Scene, "hero");
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_SpineScene);
}

TEST_F(GuiTest, RemovingAnUnknownTextureIsAContractViolation)
{
    // The script context runs threads; re-execute instead of forking mid-run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Removing a name that is not registered ends the process, so a caller must know that the name
    // is there. The empty pattern accepts whatever is printed on the way out.
    EXPECT_DEATH(RemoveTexture(m_Scene, "nothing"), "");
}

// ---- Dynamic textures ------------------------------------------------------

TEST_F(GuiTest, DynamicTextureBufferSizes)
{
    // size is the byte count told to the call, not the length of the pixel buffer. log is the
    // start of the one error line expected, or null when no error may be logged.
    struct Case
    {
        uint32 w, h;
        wyImage::Type type;
        bool flip;
        uint32 size;
        wyGui::Result result;
        const char* log;
    };
    // The exact size is width * height * bytes per pixel: 2 * 2 * 4 = 16 for RGBA, 3 * 2 * 3 = 18
    // for RGB and 4 * 3 * 1 = 12 for luminance. Too few and too many bytes are both refused. In
    // the last case the product is 2^34, whose low 32 bits are 0, the very size passed, so the
    // check has to be made in more than 32 bits.
    const Case cases[] = {
        {2, 2, wyImage::TYPE_RGBA, false, 16, RESULT_OK, nullptr},
        {2, 2, wyImage::TYPE_RGBA, false, 15, RESULT_INVALID_REQUEST, "ERROR:GUI: Invalid image buffer size. Expected 16, got 15"},
        {2, 2, wyImage::TYPE_RGBA, false, 17, RESULT_INVALID_REQUEST, "ERROR:GUI: Invalid image buffer size. Expected 16, got 17"},
        {3, 2, wyImage::TYPE_RGB, true, 18, RESULT_OK, nullptr},
        {4, 3, wyImage::TYPE_LUMINANCE, false, 12, RESULT_OK, nullptr},
        {4, 3, wyImage::TYPE_LUMINANCE, false, 11, RESULT_INVALID_REQUEST, "ERROR:GUI: Invalid image buffer size. Expected 12, got 11"},
        // The product would pass 32 bits and wrap to a small size.
        {65536, 65536, wyImage::TYPE_RGBA, false, 0, RESULT_INVALID_REQUEST, "ERROR:GUI: Invalid image buffer size. Expected 17179869184, got 0"},
    };
    // Large enough for every accepted case, the biggest of which reads 18 bytes.
    std::vector<uint8> pixels(64, 0xAB);
    int i = 0;
    for (const Case& c : cases)
    {
        m_Log.Clear();
        // A new name for each case, since a name already in use would be refused for that reason
        // and hide the size check.
        std::string name = "t" + std::to_string(i++);
        EXPECT_EQ(c.result, NewDynamicTexture(m_Scene, name.c_str(), c.w, c.h, c.type, c.flip, pixels.data(), c.size))
            << name;
        std::vector<std::string> lines = LogLines("ERROR:GUI: ");
        if (c.log)
        {
            ASSERT_EQ(1u, lines.size()) << name;
            // A find result of 0 means the line begins with the expected text; what follows it is
            // not compared.
            EXPECT_EQ(0u, lines[0].find(c.log)) << lines[0];
        }
        else
            EXPECT_TRUE(lines.empty()) << name;
    }
}

TEST_F(GuiTest, FlippedPixelsAreStoredBottomRowFirst)
{
    // Every byte differs, so a row mirrored sideways would show as well as rows in the wrong
    // order: 1 2, 3 4, 5 6 must become 5 6, 3 4, 1 2.
    const uint8 rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "lum", 2, 3, wyImage::TYPE_LUMINANCE, true, rows, 6));
    uint32 w = 0, h = 0;
    // Starts as another type, so that TYPE_LUMINANCE must have been written by the call.
    wyImage::Type type = wyImage::TYPE_RGB;
    const void* buffer = 0;
    ASSERT_EQ(RESULT_OK, GetDynamicTextureData(m_Scene, "lum", &w, &h, &type, &buffer));
    EXPECT_EQ(2u, w);
    EXPECT_EQ(3u, h);
    EXPECT_EQ(wyImage::TYPE_LUMINANCE, type);
    const uint8 expected[6] = {5, 6, 3, 4, 1, 2};
    EXPECT_EQ(0, memcmp(expected, buffer, 6));

    // Without flip the bytes are kept as given.
    ASSERT_EQ(RESULT_OK, SetDynamicTextureData(m_Scene, "lum", 2, 3, wyImage::TYPE_LUMINANCE, false, rows, 6));
    ASSERT_EQ(RESULT_OK, GetDynamicTextureData(m_Scene, "lum", &w, &h, &type, &buffer));
    EXPECT_EQ(0, memcmp(rows, buffer, 6));
}

// The flip copies rows of width x 4, 1 or 3 bytes (3 for any other type
// value, whose exact size is 0): a buffer that is not a whole number of such
// rows is refused, and no data is left waiting.
TEST_F(GuiTest, FlipRowCheckLeavesNoBuffer)
{
    const wyImage::Type unknown = (wyImage::Type)7;
    uint8 pixels[16] = {};
    m_Log.Clear();
    // A size of 0 equals the exact size of an unknown type, so the first size check passes and the
    // refusal comes from the flip, where a row would be 2 * 3 = 6 bytes.
    EXPECT_EQ(RESULT_DATA_ERROR, NewDynamicTexture(m_Scene, "t", 2, 2, unknown, true, pixels, 0));
    // The failed create must leave no entry, or the create under the same name below would be
    // refused as a duplicate.
    EXPECT_EQ(nullptr, m_Scene->m_DynamicTextures.Get(wyHashString64("t")));
    std::vector<std::string> lines = LogLines("ERROR:GUI: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("ERROR:GUI: Invalid data size when flipping image buffer."));

    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, pixels, 16));
    EXPECT_EQ(RESULT_DATA_ERROR, SetDynamicTextureData(m_Scene, "t", 2, 2, unknown, true, pixels, 0));
    DynamicTexture* entry = m_Scene->m_DynamicTextures.Get(wyHashString64("t"));
    // The failed flip has dropped the 16 bytes that were waiting, yet width and type still
    // describe the image as created. A plain size mismatch, in contrast, leaves waiting data
    // alone, as DynamicTextureStates shows.
    EXPECT_EQ(nullptr, entry->m_Buffer);
    EXPECT_EQ(2u, entry->m_Width);
    EXPECT_EQ(wyImage::TYPE_RGBA, entry->m_Type);
    // A whole image flips.
    EXPECT_EQ(RESULT_OK, SetDynamicTextureData(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, true, pixels, 16));
    EXPECT_NE(nullptr, entry->m_Buffer);
}

// Takes one name through missing, created, deleted, created again, uploaded and given new data.
// Each block starts from the state the one before it left, so their order matters.
TEST_F(GuiTest, DynamicTextureStates)
{
    // red is a whole 2 by 2 RGBA image and blue a 1 by 1 one. Their different fill bytes let
    // memcmp tell which data is held.
    uint8 red[16], blue[4];
    memset(red, 0x11, sizeof(red));
    memset(blue, 0x22, sizeof(blue));
    uint32 w, h;
    wyImage::Type type;
    const void* buffer;

    // Missing names.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, DeleteDynamicTexture(m_Scene, "t"));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, SetDynamicTextureData(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, red, 16));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, GetDynamicTextureData(m_Scene, "t", &w, &h, &type, &buffer));

    // Created: pixels wait for upload; a second create is refused.
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, red, 16));
    EXPECT_EQ(RESULT_TEXTURE_ALREADY_EXISTS, NewDynamicTexture(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, red, 16));

    // Deleted: data can be neither set nor read.
    ASSERT_EQ(RESULT_OK, DeleteDynamicTexture(m_Scene, "t"));
    m_Log.Clear();
    // Deleting only marks the entry, which stays in the table. The answer is therefore an invalid
    // request and not the not-found result of a missing name.
    EXPECT_EQ(RESULT_INVALID_REQUEST, SetDynamicTextureData(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, red, 16));
    EXPECT_EQ(RESULT_INVALID_REQUEST, GetDynamicTextureData(m_Scene, "t", &w, &h, &type, &buffer));
    std::vector<std::string> lines = LogLines("ERROR:GUI: ");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].find("ERROR:GUI: Can't set texture data for deleted texture"));
    EXPECT_EQ(0u, lines[1].find("ERROR:GUI: Can't get texture data for deleted texture"));

    // Created again before it was ever uploaded: the new pixels, size and
    // type are the ones shown.
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "t", 1, 1, wyImage::TYPE_RGBA, false, blue, 4));
    ASSERT_EQ(RESULT_OK, GetDynamicTextureData(m_Scene, "t", &w, &h, &type, &buffer));
    EXPECT_EQ(1u, w);
    EXPECT_EQ(1u, h);
    EXPECT_EQ(0, memcmp(blue, buffer, 4));
    // The marked entry was used again; no second one was added for the same name.
    EXPECT_EQ(1u, m_Scene->m_DynamicTextures.Size());

    // Uploaded (the renderer took the buffer): nothing waits.
    DynamicTexture* entry = m_Scene->m_DynamicTextures.Get(wyHashString64("t"));
    // The test plays the renderer here: a non-null handle marks the texture as uploaded. The
    // pixels are released with free and the pointer is nulled, or the entry would go on pointing
    // at freed memory.
    entry->m_Handle = (void*)1;
    free(entry->m_Buffer);
    entry->m_Buffer = 0;
    m_Log.Clear();
    EXPECT_EQ(RESULT_DATA_ERROR, GetDynamicTextureData(m_Scene, "t", &w, &h, &type, &buffer));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: No texture data available for dynamic texture"));

    // New data waits again; a buffer shorter than the image is refused and
    // leaves the waiting data as it was.
    ASSERT_EQ(RESULT_OK, SetDynamicTextureData(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, red, 16));
    m_Log.Clear();
    EXPECT_EQ(RESULT_INVALID_REQUEST, SetDynamicTextureData(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, blue, 4));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: Invalid image buffer size. Expected 16, got 4"));
    ASSERT_EQ(RESULT_OK, GetDynamicTextureData(m_Scene, "t", &w, &h, &type, &buffer));
    EXPECT_EQ(2u, w);
    EXPECT_EQ(0, memcmp(red, buffer, 16));
    // The handle was made up, so it is taken away before the fixture deletes the scene.
    entry->m_Handle = 0;
}

// Once the renderer holds a texture, deleting and creating it again in one
// frame keeps that texture: the new pixels are not used.
TEST_F(GuiTest, RecreatingAnUploadedDynamicTextureKeepsIt)
{
    uint8 red[16] = {}, blue[4] = {};
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "t", 2, 2, wyImage::TYPE_RGBA, false, red, 16));
    DynamicTexture* entry = m_Scene->m_DynamicTextures.Get(wyHashString64("t"));
    entry->m_Handle = (void*)1;
    free(entry->m_Buffer);
    entry->m_Buffer = 0;
    ASSERT_EQ(RESULT_OK, DeleteDynamicTexture(m_Scene, "t"));
    // Reports success but only lifts the delete mark: the entry stays 2 by 2 and no buffer waits,
    // although 1 by 1 was asked for. The handle makes the difference from a texture that was never
    // uploaded, which does take the new pixels.
    EXPECT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "t", 1, 1, wyImage::TYPE_RGBA, false, blue, 4));
    EXPECT_EQ(0u, entry->m_Deleted);
    EXPECT_EQ(2u, entry->m_Width);
    EXPECT_EQ(nullptr, entry->m_Buffer);
}

// ---- Text metrics ------------------------------------------------------------

static const void* g_MeasuredFont;
// Builds the result from its arguments so that a test can see what was passed: "abc" with width 2
// gives 3 * 10 + 2 = 32, and the height is the leading with line breaks and the tracking without.
// The other fields are left alone.
static void MeasureText(const void* font, const char* text, float width, bool line_break, float leading,
                        float tracking, TextMetrics* out)
{
    g_MeasuredFont = font;
    out->m_Width = (float)strlen(text) * 10.0f + width;
    out->m_Height = line_break ? leading : tracking;
}

// The callback is passed in with the parameters of a new context, so the test makes a context and
// scene of its own instead of using the fixture's.
TEST_F(GuiTest, TextMetricsGoThroughTheCallback)
{
    wyGui::NewContextParams params;
    params.m_ScriptContext = m_Script->Get();
    params.m_GetTextMetricsCallback = MeasureText;
    Context* context = NewContext(&params);
    Scene* scene = NewScene(context, &m_DefaultSceneParams);
    int font;
    ASSERT_EQ(RESULT_OK, AddFont(scene, "body", &font));

    TextMetrics metrics;
    // Nonzero values, so that the zeros after the failed lookup must have been written by the
    // call.
    metrics.m_Width = 99.0f;
    metrics.m_MaxAscent = 5.0f;
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, GetTextMetrics(scene, "abc", "title", 0.0f, false, 1.0f, 0.0f, &metrics));
    EXPECT_EQ(0.0f, metrics.m_Width);
    EXPECT_EQ(0.0f, metrics.m_MaxAscent);

    metrics.m_MaxAscent = 5.0f;
    EXPECT_EQ(RESULT_OK, GetTextMetrics(scene, "abc", "body", 2.0f, true, 1.5f, 0.0f, &metrics));
    EXPECT_EQ(&font, g_MeasuredFont);
    EXPECT_EQ(32.0f, metrics.m_Width);
    EXPECT_EQ(1.5f, metrics.m_Height);
    // MeasureText does not write this field, so the 0 in place of 5 shows that the metrics are
    // cleared before the callback runs.
    EXPECT_EQ(0.0f, metrics.m_MaxAscent);
    // The font can also be named by its hash. Without line breaks the height is the tracking, here
    // 3.
    EXPECT_EQ(RESULT_OK, GetTextMetrics(scene, "a", wyHashString64("body"), 0.0f, false, 1.5f, 3.0f, &metrics));
    EXPECT_EQ(3.0f, metrics.m_Height);

    // The scene belongs to the context, so it is deleted first.
    DeleteScene(scene);
    DeleteContext(context, m_Script->Get());
}
