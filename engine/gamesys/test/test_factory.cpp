// The factory component and factory.create: spawns from game object scripts
// (placement, scale, properties, the caller current again afterwards),
// argument errors, the factory and spawn-index capacities, creates from a
// GUI script that travel as messages (also to a factory gone before they
// arrive), and "create" messages posted by hand with ids and indices. After
// every case the collection's free spawn indices are back where they began.
#include <math.h>

#include <gameobject/gameobject_script.h>
#include <script/script.h>

#include "spawn_fixture.h"

#include "gamesys/components/comp_gui.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/resources/res_factory.h"

using wyGameObject::Point3;
using wyGameObject::Quat;
using wyGameObject::Vector3;

namespace
{
    // Leaves its traces in Lua globals, which the tests read from the shared Lua state. The count
    // shows whether an init ran at all, and the value shows which property reached it.
    const char* const SPAWNED_SCRIPT = "function init(self)\n"
                                       "  spawned_count = (spawned_count or 0) + 1\n"
                                       "  spawned_value = self.value\n"
                                       "end\n";

    // The caller sits at (1, 2, 3), turned a quarter about z, scaled 2.
    const char* const CALLER_PLACE = "position { x: 1 y: 2 z: 3 } rotation { x: 0 y: 0 z: 0.70710677 w: 0.70710677 } "
                                     "scale3 { x: 2 y: 2 z: 2 }";

    // Every case writes small files, loads a collection from them, and compares the free spawn
    // indices with the number counted before any script ran. An index that leaks or is returned
    // twice shows up as a different number.
    struct FactoryTest : public gstest::SpawnTest
    {
        uint32 m_FreeAtStart = 0;

        void SetUp() override
        {
            gstest::SpawnTest::SetUp();
            if (HasFatalFailure())
                return;
            // The factory below names this object as its prototype. The property "value" defaults
            // to 0, which is what a spawn without properties reports.
            WriteScriptObject("/fac/spawned.goc", SPAWNED_SCRIPT, "", NumberProperty("value", 0));
            WriteFactory("/fac/spawned.factoryc", "/fac/spawned.goc");
        }

        // A collection "calls" whose /caller has a factory "factory" and a
        // script whose init runs body (after the free indices are counted).
        wyGameObject::Collection* Calls(const std::string& body, const std::string& more_instances = "")
        {
            // The body is pasted between the head of init and a closing "end". A caller may
            // therefore close init itself and open another function, whose end is then the one
            // added here.
            WriteScriptObject("/fac/caller.goc", "function init(self)\n" + body + "\nend\n",
                              "components { id: \"factory\" component: \"/fac/spawned.factoryc\" }\n");
            WriteCollection("/fac/calls.collectionc", std::string("name: \"calls\" instances { id: \"/caller\" "
                                                                  "prototype: \"/fac/caller.goc\" ") +
                                                          CALLER_PLACE + " }\n" + more_instances);
            void* c = nullptr;
            if (Get("/fac/calls.collectionc", &c) != wyResource::RESULT_OK)
                return nullptr;
            // Counted after loading but before Init, because the body may already spawn while init
            // runs.
            m_FreeAtStart = FreeIndices((wyGameObject::Collection*)c);
            EXPECT_TRUE(wyGameObject::Init((wyGameObject::Collection*)c));
            return (wyGameObject::Collection*)c;
        }

        // The hash in global name, 0 when it holds none.
        uint64 HashGlobal(const char* name)
        {
            lua_getglobal(L(), name);
            // IsHash is asked first because CheckHash raises a Lua error on any other type, and no
            // protected call surrounds this one.
            uint64 h = wyScript::IsHash(L(), -1) ? wyScript::CheckHash(L(), -1) : 0;
            lua_pop(L(), 1);
            return h;
        }

        // Deletes the objects spawned and checks that their indices came back.
        void ExpectIndicesBack(wyGameObject::Collection* c, std::initializer_list<uint64> spawned, const char* what)
        {
            // An id that no longer names an object is skipped, so the caller may list objects that
            // are already gone.
            for (uint64 id : spawned)
                if (wyGameObject::Instance* i = wyGameObject::GetInstanceFromIdentifier(c, id))
                    wyGameObject::Delete(c, i);
            // Delete only marks the object. The frame carries out the deletion, and only then is
            // its index free again.
            EXPECT_TRUE(Frame(c)) << what;
            EXPECT_EQ(m_FreeAtStart, FreeIndices(c)) << what;
        }
    };

    void ExpectNear(const Vector3& expected, const Vector3& got, const char* what)
    {
        EXPECT_NEAR(expected.getX(), got.getX(), 1e-4f) << what;
        EXPECT_NEAR(expected.getY(), got.getY(), 1e-4f) << what;
        EXPECT_NEAR(expected.getZ(), got.getZ(), 1e-4f) << what;
    }
}

// factory.create in a game object script must have made the object by the time it returns. Each
// case is checked right after Init, with no frame in between.
TEST_F(FactoryTest, GameObjectScriptSpawnsAtOnce)
{
    struct Case
    {
        const char* m_Name;
        const char* m_Call;    // the arguments after the URL
        Vector3 m_Position;
        Vector3 m_Scale;       // the new object's own scale
        double m_Value;        // its property "value"
    };
    // Each row changes one argument and leaves the others nil or empty, so the remaining columns
    // show the defaults taken from the caller. A single number as scale applies to all three axes:
    // 3 gives (3, 3, 3).
    const Case cases[] = {
        // Only the URL: the caller's world position, rotation and scale.
        {"url only", "", Vector3(1, 2, 3), Vector3(2, 2, 2), 0},
        {"position", ", vmath.vector3(5, 6, 7)", Vector3(5, 6, 7), Vector3(2, 2, 2), 0},
        {"properties", ", nil, nil, { value = 7 }", Vector3(1, 2, 3), Vector3(2, 2, 2), 7},
        {"number scale", ", nil, nil, {}, 3", Vector3(1, 2, 3), Vector3(3, 3, 3), 0},
        // A zero element in a Vector3 is the caller's to choose.
        {"vector scale with a zero", ", nil, nil, {}, vmath.vector3(1, 0, 2)", Vector3(1, 2, 3), Vector3(1, 0, 2), 0},
    };
    for (const Case& k : cases)
    {
        // The Lua state outlives the collection, so a value left by the previous case would
        // otherwise pass for this one's.
        lua_pushnil(L());
        lua_setglobal(L(), "spawned_value");
        // "made" and "after" are globals on purpose of the checks below: the id returned, and the
        // id of the object that is current once the spawn is done.
        wyGameObject::Collection* c = Calls(std::string("made = factory.create('#factory'") + k.m_Call + ")\n"
                                            "after = go.get_id()");
        ASSERT_NE(nullptr, c) << k.m_Name;
        uint64 made = HashGlobal("made");
        wyGameObject::Instance* spawned = wyGameObject::GetInstanceFromIdentifier(c, made);
        ASSERT_NE(nullptr, spawned) << k.m_Name;
        // Exactly one index is in use while the spawned object lives.
        EXPECT_EQ(m_FreeAtStart - 1, FreeIndices(c)) << k.m_Name;
        // The new object's init ran in between; the caller is current again.
        EXPECT_EQ(wyHashString64("/caller"), HashGlobal("after")) << k.m_Name;
        EXPECT_EQ(k.m_Value, Global("spawned_value")) << k.m_Name;
        ExpectNear(k.m_Position, Vector3(wyGameObject::GetPosition(spawned)), k.m_Name);
        ExpectNear(k.m_Scale, wyGameObject::GetScale(spawned), k.m_Name);
        // No case passes a rotation, so each spawn takes the caller's world rotation. It is a turn
        // about z, so z and w describe it fully.
        Quat expected = wyGameObject::GetWorldRotation(Find(c, "/caller"));
        Quat r = wyGameObject::GetRotation(spawned);
        EXPECT_NEAR(expected.getZ(), r.getZ(), 1e-4f) << k.m_Name;
        EXPECT_NEAR(expected.getW(), r.getW(), 1e-4f) << k.m_Name;
        ExpectIndicesBack(c, {made}, k.m_Name);
        EXPECT_TRUE(Lines("ERROR:").empty()) << k.m_Name;
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

// Each call must raise its error before an object is made, and an index taken on the way must have
// been given back.
TEST_F(FactoryTest, ArgumentErrorsSpawnNothing)
{
    struct Case
    {
        const char* m_Call;
        const char* m_Error;
    };
    // A number as scale must be above 0, unlike a zero element inside a vector, which the test
    // above accepts. The third case builds 100 properties named p1 to p100 to exceed what a create
    // can carry.
    const Case cases[] = {
        {"factory.create('#factory', nil, nil, {}, 0)", "The scale supplied to factory.create must be greater than 0."},
        {"factory.create('#factory', nil, nil, {}, -1)", "The scale supplied to factory.create must be greater than 0."},
        {"local t = {} for i = 1, 100 do t['p' .. i] = i end factory.create('#factory', nil, nil, t)",
         "the properties supplied to factory.create are too many."},
        {"factory.create('#nothing')", "The component could not be found"},
    };
    for (const Case& k : cases)
    {
        lua_pushnil(L());
        lua_setglobal(L(), "spawned_count");
        // pcall catches the error, so init itself succeeds, as Calls expects, and the text is kept
        // in the global err. If no error were raised, err would be "nil" and the search below
        // would fail.
        wyGameObject::Collection* c =
            Calls(std::string("local ok, e = pcall(function() ") + k.m_Call + " end)\nerr = tostring(e)");
        ASSERT_NE(nullptr, c) << k.m_Call;
        EXPECT_NE(std::string::npos, GlobalText("err").find(k.m_Error)) << k.m_Call << ": " << GlobalText("err");
        // Global gives -1 for a global that holds nothing, so no spawned object ran its init.
        EXPECT_EQ(-1, Global("spawned_count")) << k.m_Call;
        // Nothing is listed for deletion: the indices must be complete without any help.
        ExpectIndicesBack(c, {}, k.m_Call);
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(FactoryTest, NoFreeSpawnIndexSpawnsNothing)
{
    // The text closes init and opens on_message, so the create runs only when a message arrives,
    // after the loop below has used up the indices.
    wyGameObject::Collection* c = Calls("end\nfunction on_message(self, id)\n  made = factory.create('#factory')");
    ASSERT_NE(nullptr, c);
    std::vector<uint32> taken;
    // Takes indices until 0xffffffff says that none is left, and remembers them, since each must
    // be released again.
    for (uint32 i = wyGameObject::AcquireInstanceIndex(c); i != 0xffffffff; i = wyGameObject::AcquireInstanceIndex(c))
        taken.push_back(i);
    Post(c, "/caller", "script", "make");
    ASSERT_TRUE(Frame(c));
    // A full buffer is not a Lua error here: factory.create returns without an id, so the global
    // holds no hash, and one line is logged.
    EXPECT_EQ(0u, HashGlobal("made"));
    EXPECT_EQ(-1, Global("spawned_count"));
    EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: factory.create can not create gameobject since the buffer is full.\n"}),
              Lines("ERROR:"));
    for (uint32 i : taken)
        wyGameObject::ReleaseInstanceIndex(i, c);
    // Also proves that the refused create did not release an index it never got, as the number
    // would then differ.
    EXPECT_EQ(m_FreeAtStart, FreeIndices(c));
}

TEST_F(FactoryTest, FactoryBeyondTheWorldsSlotsIsRefused)
{
    std::string instances;
    // 129 objects with one factory each, one more than the 128 slots.
    for (int i = 0; i < 129; ++i)
        instances += "instances { id: \"/f" + std::to_string(i) + "\" prototype: \"/fac/holder.goc\" }\n";
    WritePrototype("/fac/holder.goc", "components { id: \"factory\" component: \"/fac/spawned.factoryc\" }\n");
    WriteCollection("/fac/many.collectionc", "name: \"many\"\n" + instances);
    // The one factory too many fails the load of the whole collection; it is not left out
    // silently.
    EXPECT_NE(wyResource::RESULT_OK, Get("/fac/many.collectionc"));
    EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: Can not create more factory components since the buffer is full (128).\n"}),
              Lines("ERROR:GAMESYS: "));
}

namespace
{
    // An object "/gui" with a GUI scene whose script creates from on_input
    // (to the URL in global target), a factory "factory" and a script that
    // posts "create" by hand on "make" (index post_index, id post_id).
    struct PostedCreateTest : public FactoryTest
    {
        // Both senders of "create" live on one object: the GUI script through factory.create, and
        // the plain script through msg.post. As in Calls, the indices are counted before Init.
        wyGameObject::Collection* Scene(const std::string& more_instances = "")
        {
            // The target is read from a global when on_input runs, so one scene serves creates to
            // its own factory and to another object's. Returning true is what makes the input
            // count as consumed.
            WriteLua("/fac/s.gui_scriptc", "function on_input(self, id, action)\n"
                                           "  made = factory.create(target, vmath.vector3(4, 5, 6), nil, { value = 9 })\n"
                                           "  return true\n"
                                           "end\n");
            Encode("/fac/s.guic", "gui/gui.proto", "wyGuiWBX.SceneDesc",
                   "script: \"/fac/s.gui_scriptc\"\nmaterial: \"/gui/gui.materialc\"\n");
            // A Lua table drops fields set to nil, so a nil post_index or post_id leaves that
            // field out of the message altogether.
            WriteLua("/fac/poster.scriptc", "function on_message(self, id)\n"
                                            "  msg.post('#factory', 'create', { position = vmath.vector3(0, 0, 0),\n"
                                            "    rotation = vmath.quat(), index = post_index, id = post_id })\n"
                                            "end\n");
            WritePrototype("/fac/gui.goc", "components { id: \"gui\" component: \"/fac/s.guic\" }\n"
                                           "components { id: \"factory\" component: \"/fac/spawned.factoryc\" }\n"
                                           "components { id: \"script\" component: \"/fac/poster.scriptc\" }\n");
            WriteCollection("/fac/scene.collectionc",
                            "name: \"scene\" instances { id: \"/gui\" prototype: \"/fac/gui.goc\" }\n" + more_instances);
            void* c = nullptr;
            if (Get("/fac/scene.collectionc", &c) != wyResource::RESULT_OK)
                return nullptr;
            m_FreeAtStart = FreeIndices((wyGameObject::Collection*)c);
            EXPECT_TRUE(wyGameObject::Init((wyGameObject::Collection*)c));
            return (wyGameObject::Collection*)c;
        }

        // Runs the GUI script's on_input, which creates through target.
        void GuiCreate(wyGameObject::Collection* c, const char* target)
        {
            // Must be set before the call below, which runs on_input at once.
            lua_pushstring(L(), target);
            lua_setglobal(L(), "target");
            wyGameObject::Instance* gui = Find(c, "/gui");
            ASSERT_NE(nullptr, gui);
            uint8 index = 0;
            // The GUI component's handler is called directly, with no input system involved, so
            // its index and user data are looked up here as the engine would pass them.
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::GetComponentIndex(gui, wyHashString64("gui"), &index));
            const wyGameObject::Prototype::Component* component = nullptr;
            uintptr_t* user_data = nullptr;
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::GetComponent(gui, index, &component, &user_data));
            wyGameObject::InputAction action;
            action.m_ActionId = wyHashString64("touch");
            wyGameObject::ComponentOnInputParams params = {};
            params.m_Instance = gui;
            params.m_InputAction = &action;
            params.m_UserData = user_data;
            // Consumed proves that on_input ran through to its return; the id it got is then in
            // the global made.
            EXPECT_EQ(wyGameObject::INPUT_RESULT_CONSUMED, wyGameSystem::CompGuiOnInput(params));
        }

        // Sets what the poster sends and wakes it. An index of 0xffffffff or an id of 0 stands for
        // a field left out. Nothing is spawned until the caller runs a frame, and one frame covers
        // both the wake-up and the "create" that it posts.
        void PostCreate(wyGameObject::Collection* c, uint32 index, uint64 id)
        {
            if (index == 0xffffffff)
                lua_pushnil(L());
            else
                lua_pushnumber(L(), index);
            lua_setglobal(L(), "post_index");
            if (id)
                wyScript::PushHash(L(), id);
            else
                lua_pushnil(L());
            lua_setglobal(L(), "post_id");
            Post(c, "/gui", "script", "make");
        }
    };
}

// A GUI script's create is in two halves: the index is taken and the id made from it at once,
// while the object appears only when the message is handled.
TEST_F(PostedCreateTest, GuiScriptGetsTheIdAtOnceAndTheObjectAtTheNextDispatch)
{
    wyGameObject::Collection* c = Scene();
    ASSERT_NE(nullptr, c);
    GuiCreate(c, "#factory");
    uint64 made = HashGlobal("made");
    ASSERT_NE(0u, made);
    // The id can already be stored or sent on, but it does not yet lead to an object.
    EXPECT_EQ(nullptr, wyGameObject::GetInstanceFromIdentifier(c, made)) << "travels as a message";
    EXPECT_EQ(m_FreeAtStart - 1, FreeIndices(c)) << "its index is taken at once";
    ASSERT_TRUE(Frame(c));
    wyGameObject::Instance* spawned = wyGameObject::GetInstanceFromIdentifier(c, made);
    ASSERT_NE(nullptr, spawned);
    EXPECT_EQ(9, Global("spawned_value")) << "the properties travel behind the record";
    ExpectNear(Vector3(4, 5, 6), Vector3(wyGameObject::GetPosition(spawned)), "position");
    // Still one less than at the start: the arriving message uses the index reserved for it and
    // does not take a second.
    EXPECT_EQ(m_FreeAtStart - 1, FreeIndices(c));
    ExpectIndicesBack(c, {made}, "gui create");
    EXPECT_TRUE(Lines("ERROR:").empty());
}

// The index is reserved when the message is posted, so if the receiver goes away first, nobody
// would be left to use it or give it back.
TEST_F(PostedCreateTest, CreateToAFactoryGoneBeforeItArrivesGivesItsIndexBack)
{
    WritePrototype("/fac/holder.goc", "components { id: \"factory\" component: \"/fac/spawned.factoryc\" }\n");
    wyGameObject::Collection* c = Scene("instances { id: \"/holder\" prototype: \"/fac/holder.goc\" }\n");
    ASSERT_NE(nullptr, c);
    GuiCreate(c, "/holder#factory");
    ASSERT_NE(0u, HashGlobal("made"));
    EXPECT_EQ(m_FreeAtStart - 1, FreeIndices(c));
    // DoDelete removes the holder at once, while the create is still queued. A deletion put off to
    // the frame could let the message arrive first.
    wyGameObject::DoDelete(c, Find(c, "/holder"));
    EXPECT_EQ(m_FreeAtStart, FreeIndices(c)) << "the create can no longer be handled";
    // The result is not checked, as the message has nowhere to go. What counts is that nothing
    // spawns and the index is not given back a second time.
    Frame(c); // the create finds no receiver
    EXPECT_EQ(-1, Global("spawned_count"));
    EXPECT_EQ(m_FreeAtStart, FreeIndices(c));
}

// An index in a hand-written "create" is honoured only while it is reserved for that factory.
// Otherwise two objects could share one index, or one index could be freed twice.
TEST_F(PostedCreateTest, PostedCreateUsesOnlyAnIndexHandedOutForIt)
{
    wyGameObject::Collection* c = Scene();
    ASSERT_NE(nullptr, c);
    GuiCreate(c, "#factory");
    ASSERT_TRUE(Frame(c));
    uint64 made = HashGlobal("made");
    ASSERT_NE(nullptr, wyGameObject::GetInstanceFromIdentifier(c, made));
    uint32 used = 0;
    // An id is built from its index, so trying the indices in turn finds the one behind made.
    // Reaching m_FreeAtStart without a match fails the assertion below.
    while (used < m_FreeAtStart && wyGameObject::ConstructInstanceId(used) != made)
        ++used;
    ASSERT_LT(used, m_FreeAtStart);
    // Taking an index and giving it straight back yields a number that is valid and free, but
    // reserved for nobody.
    uint32 never = wyGameObject::AcquireInstanceIndex(c);
    wyGameObject::ReleaseInstanceIndex(never, c);
    m_Log.Clear();

    struct Case
    {
        const char* m_Name;
        uint32 m_Index;
    };
    const Case cases[] = {
        {"already used", used},
        {"past the capacity", m_FreeAtStart + 1},
        {"never handed out", never},
    };
    for (const Case& k : cases)
    {
        PostCreate(c, k.m_Index, 0);
        ASSERT_TRUE(Frame(c)) << k.m_Name;
        std::vector<std::string> lines = Lines("ERROR:GAMESYS: ");
        ASSERT_EQ(1u, lines.size()) << k.m_Name;
        // Only the start of the line is compared: a find result of 0 means that the line begins
        // with this text. It names the index, the sender and the receiver.
        EXPECT_EQ(0u, lines[0].find("ERROR:GAMESYS: The spawn index " + std::to_string(k.m_Index) +
                                    " of the create message was not handed out for this factory. Message 'create' sent from scene:/gui#script to scene:/gui#factory."))
            << lines[0];
        // The 1 is the object the GUI script made before the loop, and it still holds the only
        // index in use.
        EXPECT_EQ(1, Global("spawned_count")) << k.m_Name << ": nothing spawned";
        EXPECT_EQ(m_FreeAtStart - 1, FreeIndices(c)) << k.m_Name;
        m_Log.Clear();
    }

    // A given id and no index: spawned under that id, no index touched.
    PostCreate(c, 0xffffffff, wyHashString64("/given"));
    ASSERT_TRUE(Frame(c));
    EXPECT_NE(nullptr, Find(c, "/given"));
    EXPECT_EQ(m_FreeAtStart - 1, FreeIndices(c));
    // Neither id nor index: an index of its own.
    PostCreate(c, 0xffffffff, 0);
    ASSERT_TRUE(Frame(c));
    // The GUI's object, "/given" and this one. Only the first and the last hold an index, hence 2
    // fewer than at the start.
    EXPECT_EQ(3, Global("spawned_count"));
    EXPECT_EQ(m_FreeAtStart - 2, FreeIndices(c));
    EXPECT_TRUE(Lines("ERROR:").empty());
    // Also deletes "/given", which has no index to return. The count must end at the start value,
    // not above it.
    wyGameObject::DeleteAll(c);
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(m_FreeAtStart, FreeIndices(c));
}

// Covers factory, collection factory and proxy together. A reload must change the existing
// resource object, as components keep pointers to it, and a failed one must leave it whole.
TEST_F(FactoryTest, SpawningKindsReloadInPlace)
{
    // Each kind: its file, a good reload and the path the object then names.
    WriteScriptObject("/fac/other.goc", "");
    WriteCollectionFactory("/fac/c.collectionfactoryc", "/fac/a.collectionc");
    WriteProxy("/fac/p.collectionproxyc", "/fac/a.collectionc");
    void *factory = nullptr, *collection_factory = nullptr, *proxy = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fac/spawned.factoryc", &factory));
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fac/c.collectionfactoryc", &collection_factory));
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fac/p.collectionproxyc", &proxy));
    // These read through the pointers fetched above each time they are called. They therefore show
    // the state after a reload, and also that the object is still the same one.
    auto factory_path = [&] { return std::string(((wyGameSystem::FactoryResource*)factory)->m_FactoryDesc->m_Prototype); };
    auto collection_path = [&] {
        return std::string(((wyGameSystem::CollectionFactoryResource*)collection_factory)->m_CollectionFactoryDesc->m_Prototype);
    };
    auto proxy_path = [&] {
        return std::string(((wyGameSystem::CollectionProxyResource*)proxy)->m_CollectionProxyDesc->m_Collection);
    };
    EXPECT_EQ(1u, RefCount("/fac/spawned.goc")) << "the factory holds its prototype";

    // Bytes that are no description leave each as it was.
    for (const char* name : {"/fac/spawned.factoryc", "/fac/c.collectionfactoryc", "/fac/p.collectionproxyc"})
    {
        // In a protobuf file each 0xff announces a further byte of the same number, so three of
        // them end in the middle of it and cannot be parsed.
        m_Dir.Write(name, "\xff\xff\xff");
        EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, name, nullptr)) << name;
    }
    // A factory naming a prototype that is missing keeps its old one.
    WriteFactory("/fac/spawned.factoryc", "/fac/missing.goc");
    EXPECT_NE(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/fac/spawned.factoryc", nullptr));
    EXPECT_EQ("/fac/spawned.goc", factory_path());
    EXPECT_EQ("/fac/a.collectionc", collection_path());
    EXPECT_EQ("/fac/a.collectionc", proxy_path());
    // Neither failed reload dropped the reference or added another.
    EXPECT_EQ(1u, RefCount("/fac/spawned.goc"));

    WriteFactory("/fac/spawned.factoryc", "/fac/other.goc");
    WriteCollectionFactory("/fac/c.collectionfactoryc", "/fac/b.collectionc");
    WriteProxy("/fac/p.collectionproxyc", "/fac/b.collectionc");
    for (const char* name : {"/fac/spawned.factoryc", "/fac/c.collectionfactoryc", "/fac/p.collectionproxyc"})
        EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, name, nullptr)) << name;
    EXPECT_EQ("/fac/other.goc", factory_path());
    EXPECT_EQ("/fac/b.collectionc", collection_path());
    EXPECT_EQ("/fac/b.collectionc", proxy_path());
    // 0 means that the factory held the last reference. One left behind would keep the old
    // prototype loaded.
    EXPECT_EQ(0u, RefCount("/fac/spawned.goc")) << "the old prototype is released";
    EXPECT_EQ(1u, RefCount("/fac/other.goc"));
}

TEST_F(PostedCreateTest, RefusedPostGivesItsIndexBack)
{
    wyGameObject::Collection* c = Scene();
    ASSERT_NE(nullptr, c);
    // A socket bound below one create: the post is refused.
    wyMessage::SetMaxQueuedBytes(16);
    // With at most 16 bytes allowed in the queue, the create does not fit. By then its index has
    // already been taken, so the failed post must undo that.
    GuiCreate(c, "#factory");
    // Set back right after the single create, so that the frame below does not run under the small
    // limit.
    wyMessage::SetMaxQueuedBytes(0);
    // The script gets no id, so it cannot hold one for an object that will never come.
    EXPECT_EQ(0u, HashGlobal("made"));
    EXPECT_EQ(m_FreeAtStart, FreeIndices(c));
    std::vector<std::string> lines = Lines("ERROR:GAMESYS: ");
    ASSERT_EQ(1u, lines.size());
    // The text ends at the open bracket, so whatever reason follows is not compared.
    EXPECT_EQ(0u, lines[0].find("ERROR:GAMESYS: factory.create could not post the create message (")) << lines[0];
    ASSERT_TRUE(Frame(c));
    // The frame handled no create: the refused message was not left in the queue.
    EXPECT_EQ(-1, Global("spawned_count"));
}
