// The label component on the recording device, every kind registered: the
// pivots' offsets, whole-pixel placement, colours as properties, the batch
// key, the blend mode's fallback, the pool's limit, texts set by the
// "label" module and by msg.post (their copies' lifetimes are for the
// sanitizer build to watch), and a reload under a label showing the
// description's text. Content: test/data/label (a one-glyph font, its
// material, a label material with the constant "tint", a label).
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <wbx/wbx.h>

#include "render_kinds_fixture.h"

#include "gamesys/components/comp_label.h"
#include "gamesys/label.wbx.h"

using namespace Vectormath::Aos;

namespace
{
    // The Write helpers encode content under /t, Load turns instance lines into a collection, Draw
    // runs one frame and counts its draw calls, and Label finds the component for a look at its
    // fields.
    struct LabelTest : public gstest::RenderKindsTest
    {
        void SetUp() override
        {
            // The label material's program reports these uniforms.
            static const wyGraphics::RecordedUniform uniforms[] = {
                {"view_proj", wyGraphics::TYPE_FLOAT_MAT4, 0},
                {"tint", wyGraphics::TYPE_FLOAT_VEC4, 1},
                {"texture_sampler", wyGraphics::TYPE_SAMPLER_2D, 2},
            };
            gstest::RenderKindsTest::SetUp();
            // The base class's assertions return only from its own SetUp, so a failure there has
            // to be caught here before the graphics context is used.
            if (HasFatalFailure())
                return;
            // msg.post finds a message's schema by its name.
            wyWBX::RegisterAllTypes();
            // Has to come before a test loads the label material, whose program takes its uniforms
            // from this table. Without "tint" in it there would be no such property to set.
            wyGraphics::SetRecordedUniforms(uniforms, sizeof(uniforms) / sizeof(uniforms[0]));
            // Collections make a GUI world, whose texture needs the window's limits.
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            // Reached only when the window did open, since the assertion above returns otherwise.
            m_WindowOpen = true;
            // Enough for the nine labels of the pivot test. The value counts when a collection is
            // created, so a test that wants another limit sets it before Load.
            m_Label.m_MaxLabelCount = 16;
            m_Label.m_Subpixels = 1;
            // Empty bodies will do: the recording device does not run shaders and reports the
            // uniforms set above.
            WriteProgram("/label/v.vpc", "void main() {}\n");
            WriteProgram("/label/f.fpc", "void main() {}\n");
            m_Dir.Write("/t/.keep", "");
        }

        // A label of a 40 x 20 box with the given pivot, scale and text.
        void WriteLabel(const std::string& path, const char* pivot, float scale_x = 1.0f, float scale_y = 1.0f,
                        const char* text = "AAA")
        {
            // Text that does not fit would be cut by snprintf. The label's text goes between
            // quotes unescaped, so it must hold no double quote or backslash.
            char buf[1024];
            snprintf(buf, sizeof(buf),
                     "size { x: 40 y: 20 } scale { x: %g y: %g z: 1 } color { x: 1 y: 1 z: 1 w: 1 }\n"
                     "outline { x: 0 y: 0 z: 0 w: 1 } shadow { x: 0.5 y: 0.5 z: 0.5 w: 0.75 }\n"
                     "leading: 1 tracking: 0 pivot: %s blend_mode: BLEND_MODE_ALPHA line_break: false\n"
                     "text: \"%s\" font: \"/label/a.fontc\" material: \"/label/label.materialc\"\n",
                     scale_x, scale_y, pivot, text);
            Encode(path, "gamesys/label.proto", "wyGameSystemWBX.LabelDesc", buf);
        }

        // A game object with the label "label" and, when given, a script "script".
        void WriteObject(const std::string& path, const std::string& label, const std::string& script = "")
        {
            std::string text = "components { id: \"label\" component: \"" + label + "\" }\n";
            // The script is optional; a label object without one has a single component.
            if (!script.empty())
                text += "components { id: \"script\" component: \"" + script + "\" }\n";
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        void WriteScript(const std::string& path, std::string source)
        {
            // A quoted string in the text format cannot run over a line end, so each newline
            // becomes a backslash and an n. The search goes on at i + 2, behind the two characters
            // just put in. Double quotes are not escaped, which is why the scripts here use single
            // ones.
            for (size_t i = source.find('\n'); i != std::string::npos; i = source.find('\n', i + 2))
                source.replace(i, 1, "\\n");
            Encode(path, "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                   "source { script: \"" + source + "\" filename: \"" + path + "\" }\n");
        }

        static std::string Instance(const std::string& id, const std::string& prototype, float x = 0.0f,
                                    float y = 0.0f)
        {
            char buf[256];
            // Nine significant digits bring a float back unchanged, so 10.6f is the same value
            // after its way through the text.
            snprintf(buf, sizeof(buf), "instances { id: \"/%s\" prototype: \"%s\" position { x: %.9g y: %.9g } }\n",
                     id.c_str(), prototype.c_str(), x, y);
            return buf;
        }

        wyGameObject::Collection* Load(const std::string& instances)
        {
            // Every call writes to the same path, so a test has one main collection. A null result
            // means that loading failed, and the pool test expects just that.
            Encode("/t/main.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
                   "name: \"main\"\n" + instances);
            return Collection("/t/main.collectionc");
        }

        // The instance of id ("/" + id in the collection).
        wyGameObject::Instance* Obj(wyGameObject::Collection* c, const char* id)
        {
            return Find(c, (std::string("/") + id).c_str());
        }

        wyGameSystem::LabelWorld* World(wyGameObject::Collection* c)
        {
            // The world is found in steps: the extension gives the resource type, the type gives
            // the component's index in the register, and the index gives the collection's world.
            // Any step that fails ends in null.
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "labelc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::LabelWorld*)wyGameObject::GetWorld(c, index);
        }

        wyGameSystem::LabelComponent* Label(wyGameObject::Collection* c, const char* id)
        {
            wyGameSystem::LabelWorld* world = World(c);
            wyGameObject::Instance* instance = Obj(c, id);
            if (!world || !instance)
                return nullptr;
            // Searches the pool for the label that belongs to the instance. The first match is
            // returned, so this suits objects with one label, the only sort WriteObject makes.
            for (uint32 i = 0; i < world->m_Components.Size(); ++i)
            {
                wyGameSystem::LabelComponent* l = &world->m_Components.GetRawObjects()[i];
                if (l->m_Instance == instance)
                    return l;
            }
            return nullptr;
        }

        // One frame that builds the render list and draws it; the draw calls it made.
        uint32 Draw(wyGameObject::Collection* c)
        {
            // Cleared first so that the counts cover this frame alone. The calls stay recorded
            // afterwards, and a test can still ask Calls about them.
            wyGraphics::ClearRecordedCalls();
            wyRender::RenderListBegin(m_RenderContext);
            // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile
            // in a function that returns a count.
            EXPECT_TRUE(wyGameObject::Update(c, &m_UpdateContext));
            EXPECT_TRUE(wyGameObject::Render(c));
            wyRender::RenderListEnd(m_RenderContext);
            EXPECT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_RenderContext, nullptr, nullptr));
            wyRender::ClearRenderObjects(m_RenderContext);
            EXPECT_TRUE(wyGameObject::PostUpdate(c));
            EXPECT_TRUE(wyGameObject::PostUpdate(m_Register));
            // Both kinds of draw call are added up, so the result does not depend on whether the
            // text is drawn with indices.
            return Calls("DrawArrays") + Calls("DrawElements");
        }

        uint32 Calls(const char* prefix)
        {
            uint32 n = 0;
            // Matches only the beginning of a recorded call. A bare name counts it with whatever
            // arguments, and a prefix such as "BlendFunc(0x1, 0x303)" asks for particular ones.
            for (uint32 i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
                if (strncmp(wyGraphics::GetRecordedCall(i), prefix, strlen(prefix)) == 0)
                    ++n;
            return n;
        }

        std::string Global(const char* name)
        {
            lua_getglobal(L(), name);
            // Only for strings, numbers and nil: lua_tostring gives null for a boolean or a table.
            // The text is copied before the pop, after which Lua may free it.
            std::string value = lua_isnil(L(), -1) ? "nil" : lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return value;
        }

        static Vector4 V4(const wyGameObject::PropertyDesc& d)
        {
            const float* v = d.m_Variant.m_V4;
            return Vector4(v[0], v[1], v[2], v[3]);
        }
    };

    // Allows 1e-5 per element, unlike the exact comparison used for stored constants.
    void ExpectNear(const Vector4& expected, const Vector4& actual, const char* what)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(expected.getElem(i), actual.getElem(i), 1e-5f) << what << " element " << i;
    }
}

TEST_F(LabelTest, PivotsPlaceTheScaledBoxAroundThePosition)
{
    // A box 40 x 20 scaled by (2, 1): 80 x 20 in the world.
    struct Case
    {
        const char* m_Pivot;
        float m_X, m_Y; // the box's bottom-left corner from the position
    } cases[] = {
        {"PIVOT_CENTER", -40, -10}, {"PIVOT_N", -40, -20}, {"PIVOT_NE", -80, -20},
        {"PIVOT_E", -80, -10},      {"PIVOT_SE", -80, 0},  {"PIVOT_S", -40, 0},
        {"PIVOT_SW", 0, 0},         {"PIVOT_W", 0, -10},   {"PIVOT_NW", 0, -20},
    };
    // The pivot's name serves as file name, object name and instance id, so the same string finds
    // the component again after the draw.
    std::string instances;
    for (const Case& k : cases)
    {
        WriteLabel(std::string("/t/") + k.m_Pivot + ".labelc", k.m_Pivot, 2.0f, 1.0f);
        WriteObject(std::string("/t/") + k.m_Pivot + ".goc", std::string("/t/") + k.m_Pivot + ".labelc");
        instances += Instance(k.m_Pivot, std::string("/t/") + k.m_Pivot + ".goc", 100.0f, 50.0f);
    }
    wyGameObject::Collection* c = Load(instances);
    ASSERT_NE(nullptr, c);
    // The draw also has to come before the checks below, as they read the transforms worked out
    // during the frame.
    EXPECT_EQ(1u, Draw(c)) << "nine texts of one key, one draw";
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Pivot);
        const wyGameSystem::LabelComponent* l = Label(c, k.m_Pivot);
        ASSERT_NE(nullptr, l);
        const Vector4 t = l->m_World.getCol3();
        // The offset comes from the scaled box. For PIVOT_NE the corner is at 100 - 80 = 20 and 50
        // - 20 = 30; with the unscaled width of 40, x would be 60.
        EXPECT_FLOAT_EQ(100.0f + k.m_X, t.getX());
        EXPECT_FLOAT_EQ(50.0f + k.m_Y, t.getY());
        EXPECT_FLOAT_EQ(2.0f, length(l->m_World.getCol0().getXYZ())) << "the axes carry the scale";
        EXPECT_FLOAT_EQ(1.0f, length(l->m_World.getCol1().getXYZ()));
    }
}

TEST_F(LabelTest, WithoutSubpixelsTheTranslationIsTruncatedTowardZero)
{
    // This pivot has no offset, so the translation is the object's position and nothing else takes
    // part in the rounding.
    WriteLabel("/t/sw.labelc", "PIVOT_SW");
    WriteObject("/t/sw.goc", "/t/sw.labelc");
    wyGameObject::Collection* c = Load(Instance("right", "/t/sw.goc", 10.6f, 20.4f) +
                                       Instance("left", "/t/sw.goc", -10.6f, -20.4f));
    ASSERT_NE(nullptr, c);
    struct Case
    {
        uint32 m_Subpixels;
        const char* m_Id;
        float m_X, m_Y;
    } cases[] = {
        {0, "right", 10.0f, 20.0f},
        {0, "left", -10.0f, -20.0f},
        {1, "right", 10.6f, 20.4f},
        {1, "left", -10.6f, -20.4f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.m_Id) + (k.m_Subpixels ? " subpixels" : " whole pixels"));
        // Changed after loading, and the next frame already follows it. The last two cases also
        // show that the fraction was not lost: the transform is worked out again from the object's
        // position.
        m_Label.m_Subpixels = k.m_Subpixels;
        Draw(c);
        const Vector4 t = Label(c, k.m_Id)->m_World.getCol3();
        EXPECT_FLOAT_EQ(k.m_X, t.getX());
        EXPECT_FLOAT_EQ(k.m_Y, t.getY());
    }
}

TEST_F(LabelTest, ColourPropertiesChangeOnlyTheirOwnValue)
{
    wyGameObject::Collection* c = Load(Instance("a", "/label/hello.goc"));
    ASSERT_NE(nullptr, c);
    wyGameObject::Instance* a = Obj(c, "a");
    const uint64 label = wyHashString64("label");
    // Only the alpha of the face colour is set to 0. The outline and shadow alphas, 1 and 0.75,
    // must come back unchanged.
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(a, label, wyHashString64("color.w"), wyGameObject::PropertyVar(0.0f)));
    struct Case
    {
        const char* m_Property;
        Vector4 m_Value;
    } cases[] = {
        {"color", Vector4(1, 1, 1, 0)},
        {"outline", Vector4(0, 0, 0, 1)},
        {"shadow", Vector4(0.5f, 0.5f, 0.5f, 0.75f)},
    };
    for (const Case& k : cases)
    {
        wyGameObject::PropertyDesc d;
        ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
                  wyGameObject::GetProperty(a, label, wyHashString64(k.m_Property), d))
            << k.m_Property;
        ExpectNear(k.m_Value, V4(d), k.m_Property);
    }
    // Vector3 properties, whole or by element; a mismatched type is refused.
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(a, label, wyHashString64("size"), wyGameObject::PropertyVar(Vector3(8, 4, 1))));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(a, label, wyHashString64("scale.y"), wyGameObject::PropertyVar(3.0f)));
    // A single number does not fill a whole vector. The x of 1 checked at the end shows that the
    // refused value was not stored.
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
              wyGameObject::SetProperty(a, label, wyHashString64("scale"), wyGameObject::PropertyVar(3.0f)));
    const wyGameSystem::LabelComponent* l = Label(c, "a");
    EXPECT_FLOAT_EQ(8.0f, l->m_Size.getX());
    EXPECT_FLOAT_EQ(3.0f, l->m_Scale.getY());
    EXPECT_FLOAT_EQ(1.0f, l->m_Scale.getX());
}

TEST_F(LabelTest, EqualLabelsShareABatchUntilAConstantSplitsThem)
{
    wyGameObject::Collection* c = Load(Instance("a", "/label/hello.goc", 0, 0) + Instance("b", "/label/hello.goc", 0, 0));
    ASSERT_NE(nullptr, c);
    // The key is already worked out when the collection is loaded, before the first frame.
    EXPECT_EQ(Label(c, "a")->m_MixedHash, Label(c, "b")->m_MixedHash);
    EXPECT_EQ(1u, Draw(c));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(Obj(c, "b"), wyHashString64("label"), wyHashString64("tint"),
                                        wyGameObject::PropertyVar(Vector4(1, 0, 0, 1))));
    // Compared without a frame in between, so setting the constant has to renew the key at once.
    EXPECT_NE(Label(c, "a")->m_MixedHash, Label(c, "b")->m_MixedHash);
    EXPECT_EQ(2u, Draw(c));
    // The same value on the other: one key again.
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(Obj(c, "a"), wyHashString64("label"), wyHashString64("tint"),
                                        wyGameObject::PropertyVar(Vector4(1, 0, 0, 1))));
    // The key depends on the constants' names and values, not on which label holds them, so two
    // separate but equal overrides meet in one batch again.
    EXPECT_EQ(Label(c, "a")->m_MixedHash, Label(c, "b")->m_MixedHash);
    EXPECT_EQ(1u, Draw(c));
}

TEST_F(LabelTest, UnknownBlendModeIsLoggedAndDrawnAsAlpha)
{
    wyGameObject::Collection* c = Load(Instance("a", "/label/hello.goc"));
    ASSERT_NE(nullptr, c);
    wyGameSystem::LabelComponent* l = Label(c, "a");
    // A number the schema does not name, as a newer tool may write.
    const wyGameSystemWBX::LabelDesc::BlendMode saved = l->m_Resource->m_LabelDesc->m_BlendMode;
    // Written straight into the loaded description, and the draw that follows still picks it up,
    // so the mode is read when the label is rendered.
    l->m_Resource->m_LabelDesc->m_BlendMode = (wyGameSystemWBX::LabelDesc::BlendMode)2;
    EXPECT_EQ(1u, Draw(c));
    // Put back before the checks, so the shared description is whole again whatever their outcome.
    l->m_Resource->m_LabelDesc->m_BlendMode = saved;
    // Counting all error lines as well as the particular one rules out a second, different error.
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: ").size());
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Label: Unknown blend mode: 2").size());
    EXPECT_EQ(1u, Calls("BlendFunc(0x1, 0x303)")) << "one, one minus source alpha";
}

TEST_F(LabelTest, LabelBeyondThePoolIsRefusedWithItsLine)
{
    // Lowered before Load, since the pool gets its size along with the collection.
    m_Label.m_MaxLabelCount = 1;
    // One label fits and the second does not, and that makes the whole collection fail, not only
    // the second object.
    EXPECT_EQ(nullptr, Load(Instance("a", "/label/hello.goc") + Instance("b", "/label/hello.goc")));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Label could not be created since the label buffer is full (1).").size());
}

TEST_F(LabelTest, ModuleAndMessageTextsAreTheLabelsOwnCopies)
{
    // In init the second text replaces the first, so the first copy has to be released. The 5000
    // characters raise a Lua error, which pcall catches; the result is kept in a global as a
    // string, the form Global can read. Both instances run this and store the same value.
    WriteScript("/t/texts.scriptc",
                "function init(self)\n"
                "  label.set_text('#label', 'A')\n"
                "  label.set_text('#label', 'AA')\n"
                "  local ok, err = pcall(label.set_text, '#label', string.rep('x', 5000))\n"
                "  long_refused = tostring(not ok) .. ' ' .. tostring(err)\n"
                "end\n"
                "function on_message(self, message_id, message)\n"
                "  if message_id == hash('by_post') then\n"
                "    msg.post('#label', 'set_text', {text = 'AAAA'})\n"
                "  end\n"
                "end\n");
    WriteObject("/t/texts.goc", "/label/hello.labelc", "/t/texts.scriptc");
    wyGameObject::Collection* c = Load(Instance("a", "/t/texts.goc") + Instance("b", "/t/texts.goc"));
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(Frame(c));
    // Still "AA" after the attempt with the long text, so the refused call changed nothing.
    EXPECT_STREQ("AA", wyGameSystem::GetLabelText(Label(c, "a")));
    EXPECT_NE(std::string::npos, Global("long_refused").find("true"));
    EXPECT_NE(std::string::npos, Global("long_refused").find("longer than a message carries")) << Global("long_refused");
    // The text takes two hops: this message makes the script post "set_text", and that one has to
    // reach the label. Two frames leave time for both.
    Post(c, "/a", "script", "by_post");
    ASSERT_TRUE(Frame(c));
    ASSERT_TRUE(Frame(c));
    EXPECT_STREQ("AAAA", wyGameSystem::GetLabelText(Label(c, "a")));
    EXPECT_STREQ("AA", wyGameSystem::GetLabelText(Label(c, "b")));
    // A label with its own text destroyed: the copy goes with it.
    wyGameObject::Delete(c, Obj(c, "b"));
    // The object is removed during this frame, so the draw after it finds one label.
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(1u, Draw(c));
    // The refused long text was reported to the calling script alone and left no error line in the
    // log.
    EXPECT_TRUE(Lines("ERROR:").empty());
}

TEST_F(LabelTest, SetTextWithoutTextInsideThePayloadIsRefused)
{
    wyGameObject::Collection* c = Load(Instance("a", "/label/hello.goc"));
    ASSERT_NE(nullptr, c);
    // An offset past the payload, and an address as a pointer-carrying post would hold.
    const uintptr_t offsets[] = {64, (uintptr_t)"outside"};
    for (uintptr_t offset : offsets)
    {
        // The field has a pointer's type, but in a message it holds the distance of the text from
        // the start of the payload. The payload is just this 8-byte struct, so 64 points past its
        // end, and so does a real address.
        wyGameSystemWBX::SetText set = {(const char*)offset};
        const wyWBX::Descriptor* d = wyGameSystemWBX::SetText::m_WBXDescriptor;
        // The descriptor goes with the message to tell the receiver which schema the bytes follow.
        Post(c, "/a", "label", "set_text", (uintptr)d, &set, sizeof(set));
        ASSERT_TRUE(Frame(c));
    }
    EXPECT_STREQ("AAA", wyGameSystem::GetLabelText(Label(c, "a")));
    // One line for each of the two messages, while the label keeps the text of its description.
    EXPECT_EQ(2u, Lines("ERROR:GAMESYS: A set_text message of 8 bytes holds no text inside it.").size());
}

TEST_F(LabelTest, ReloadUnderALabelShowingTheDescriptionsTextShowsTheNewText)
{
    WriteLabel("/t/r.labelc", "PIVOT_CENTER", 1.0f, 1.0f, "AAA");
    WriteObject("/t/r.goc", "/t/r.labelc");
    wyGameObject::Collection* c = Load(Instance("shows_desc", "/t/r.goc") + Instance("own", "/t/r.goc"));
    ASSERT_NE(nullptr, c);
    // The text directly follows the struct, so its offset is the struct's own size, 8 bytes.
    wyGameSystemWBX::SetText set = {(const char*)(uintptr_t)sizeof(wyGameSystemWBX::SetText)};
    char payload[sizeof(set) + 4];
    memcpy(payload, &set, sizeof(set));
    // Four bytes: three characters and the terminating zero, which fills the 12-byte payload
    // exactly.
    memcpy(payload + sizeof(set), "AA!", 4);
    Post(c, "/own", "label", "set_text", (uintptr)wyGameSystemWBX::SetText::m_WBXDescriptor, payload, sizeof(payload));
    // Delivers the text before the reload, so that by then one label has a copy of its own and the
    // other still shows the description's.
    ASSERT_TRUE(Frame(c));
    WriteLabel("/t/r.labelc", "PIVOT_CENTER", 1.0f, 1.0f, "A A A A");
    // Both labels use this one resource. The reload replaces the description, and a label that
    // kept pointing at the old text would be reading memory no longer meant for it.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/t/r.labelc", nullptr));
    EXPECT_STREQ("A A A A", wyGameSystem::GetLabelText(Label(c, "shows_desc")));
    EXPECT_STREQ("AA!", wyGameSystem::GetLabelText(Label(c, "own")));
    // Drawing after the reload makes the renderer read both texts. They differ, but the key is the
    // same, so one draw call is enough.
    EXPECT_EQ(1u, Draw(c));
}
