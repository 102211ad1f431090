// The registration tables and the table-driven registration: the rows the
// game systems hold, the contexts each kind receives, the FATAL stop of the
// resource kinds, the WARNING stop of the component kinds, and the two
// records with constructors.
#include <set>

#include "gamesys_fixture.h"

#include "gamesys/registration_private.h"

using namespace wyGameSystem;

namespace
{
    // Registration order of every resource kind the game systems have.
    const char* const RESOURCE_ORDER[] = {
        "collectionproxyc", "collisionobjectc", "convexshapec",  "emitterc",      "particlefxc",
        "texturec",         "vpc",              "fpc",           "fontc",         "modelc",
        "materialc",        "guic",             "gui_scriptc",   "wavc",          "oggc",
        "soundc",           "camerac",          "input_bindingc", "gamepadsc",    "factoryc",
        "collectionfactoryc", "labelc",         "lightc",        "render_scriptc", "renderc",
        "spritec",          "texturesetc",      "tilegridc",     "animationsetc", "meshsetc",
        "skeletonc",        "rigscenec",        "spinemodelc",   "display_profilesc"};

    // One bit each, combined with | in the rows below. ComponentRowsFillTheKindRecord tests the
    // three bits one by one: D | R must set the user data and reads flags of the registered type
    // and leave the writes flag clear.
    const uint32 D = COMPONENT_FLAG_USER_DATA, R = COMPONENT_FLAG_READS_TRANSFORMS,
                 W = COMPONENT_FLAG_WRITES_TRANSFORMS;

    // What one row of COMPONENT_TYPE_ROWS has to hold. The table test finds the entry by extension
    // and then compares the other three fields with the row.
    struct ExpectedComponent
    {
        const char* m_Extension;
        ComponentContextKind m_Context;
        // Has to differ from the other rows' priorities and from 200 and 250, which are already
        // taken when the component rows are checked.
        uint16 m_Priority;
        uint32 m_Flags;
    };

    // Sorted by rising priority, and the order itself is checked: the table test walks this list
    // forward only. A new kind goes where its priority puts it, as emitterc (750) sits between
    // modelc (700) and particlefxc (800), and its row must take the same place in the real table.
    const ExpectedComponent COMPONENT_ORDER[] = {
        {"collectionproxyc", COMPONENT_CONTEXT_COLLECTION_PROXY, 100, D},
        {"guic", COMPONENT_CONTEXT_GUI, 300, D},
        {"collisionobjectc", COMPONENT_CONTEXT_PHYSICS, 400, D | R | W},
        {"camerac", COMPONENT_CONTEXT_RENDER, 500, D | R},
        {"soundc", COMPONENT_CONTEXT_NONE, 600, D},
        {"modelc", COMPONENT_CONTEXT_MODEL, 700, D},
        {"emitterc", COMPONENT_CONTEXT_NONE, 750, D},
        {"particlefxc", COMPONENT_CONTEXT_PARTICLEFX, 800, D | R},
        {"factoryc", COMPONENT_CONTEXT_FACTORY, 900, D},
        {"collectionfactoryc", COMPONENT_CONTEXT_COLLECTION_FACTORY, 950, D},
        {"lightc", COMPONENT_CONTEXT_RENDER, 1000, D | R},
        {"spritec", COMPONENT_CONTEXT_SPRITE, 1100, D | R},
        {"tilegridc", COMPONENT_CONTEXT_RENDER, 1200, D | R},
        {"spinemodelc", COMPONENT_CONTEXT_SPINE_MODEL, 1300, D | R | W},
        {"labelc", COMPONENT_CONTEXT_LABEL, 1400, D | R},
    };

    // Takes the array by reference so that N is deduced from its type. COMPONENT_ORDER gives 15
    // and RESOURCE_ORDER 34, and passing a plain pointer does not compile instead of giving a
    // wrong count.
    template <typename T, size_t N>
    constexpr size_t Count(const T (&)[N])
    {
        return N;
    }

    // Test kinds: create records the context it was handed.
    std::map<std::string, void*> g_CreateContexts;

    // Files the context under the extension of the created file, so a test can look up by kind
    // what the factory passed in. A second file of the same kind overwrites the first one's entry.
    wyResource::Result TestCreate(const wyResource::ResourceCreateParams& p)
    {
        // The last dot counts: "/x.guic" is filed under "guic", and a name without a dot under the
        // empty key.
        const char* dot = strrchr(p.m_Name, '.');
        g_CreateContexts[dot ? dot + 1 : ""] = p.m_Context;
        p.m_Resource->m_Resource = new int(0); // distinct per file: the factory keys by address
        return wyResource::RESULT_OK;
    }
    // Frees the int that TestCreate allocated. The cast has to name that same type, because the
    // resource is kept as an untyped pointer.
    wyResource::Result TestDestroy(const wyResource::ResourceDestroyParams& p)
    {
        delete (int*)p.m_Resource->m_Resource;
        return wyResource::RESULT_OK;
    }

    // The world is the context pointer itself and nothing is allocated, which is why
    // TestDeleteWorld has nothing to release.
    wyGameObject::CreateResult TestNewWorld(const wyGameObject::ComponentNewWorldParams& p)
    {
        *p.m_World = p.m_Context;
        return wyGameObject::CREATE_RESULT_OK;
    }
    wyGameObject::CreateResult TestDeleteWorld(const wyGameObject::ComponentDeleteWorldParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }
    // Does no work. What matters is its address, which ComponentRowsFillTheKindRecord expects to
    // find in the registered type.
    wyGameObject::CreateResult TestCreateComponent(const wyGameObject::ComponentCreateParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }
    wyGameObject::CreateResult TestDestroyComponent(const wyGameObject::ComponentDestroyParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }
    // Put into a row together with TestUpdate, since a row with an Update callback must also have
    // AddToUpdate; the table test holds the real rows to that rule.
    wyGameObject::CreateResult TestAddToUpdate(const wyGameObject::ComponentAddToUpdateParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }
    wyGameObject::UpdateResult TestUpdate(const wyGameObject::ComponentsUpdateParams&)
    {
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Initialised by position, so the values must stay in the order of the struct's fields. The
    // two fields left null do not keep a row from registering.
    ResourceTypeRow ResourceRow(const char* extension, ResourceContextKind context)
    {
        return {extension, context, nullptr, TestCreate, TestDestroy, nullptr};
    }

    // Starts from a zeroed row, so each callback not set here is null, and the kind record test
    // relies on that. The row is returned by value, so a test can add callbacks to its own copy
    // before registering it.
    ComponentTypeRow ComponentRow(const char* extension, ComponentContextKind context, uint16 priority,
                                  uint32 flags)
    {
        ComponentTypeRow row = {};
        row.m_Extension = extension;
        row.m_Context = context;
        row.m_Priority = priority;
        row.m_Flags = flags;
        row.m_NewWorld = TestNewWorld;
        row.m_DeleteWorld = TestDeleteWorld;
        row.m_Create = TestCreateComponent;
        row.m_Destroy = TestDestroyComponent;
        return row;
    }

    // Ends a table: the loops over rows stop at the first null extension. A local table without
    // this last row would be read past its end.
    const ResourceTypeRow END_RESOURCE_ROW = {nullptr, RESOURCE_CONTEXT_NONE, nullptr, nullptr, nullptr, nullptr};
    // The empty braces leave m_Extension null, which is what makes this row an end mark.
    const ComponentTypeRow END_COMPONENT_ROW = {};

    // Owns one distinct object for each context, so a row that is handed the wrong one shows up as
    // a different address. The factory, register, log and directory used by the tests come from
    // the base fixture.
    struct RegistrationTest : public gstest::GameSystemTest
    {
        // Stand-ins for the engine's contexts: only their addresses matter.
        char m_Render, m_Graphics, m_Input;
        PhysicsContext m_Physics = {};
        ParticleFXContext m_ParticleFX = {};
        // Has no braces, unlike its neighbours, because GuiContext has a constructor that sets its
        // defaults; ConstructorsSetTheirDefaults checks them.
        GuiContext m_Gui;
        SpriteContext m_Sprite = {};
        CollectionProxyContext m_Proxy = {};
        FactoryContext m_FactoryContext = {};
        CollectionFactoryContext m_CollectionFactory = {};
        SpineModelContext m_Spine = {};
        ModelContext m_Model = {};
        LabelContext m_Label = {};
        // Points at the members above and is passed to both RegisterResourceRows and
        // RegisterComponentRows, which pick from it the context that a row's kind names.
        RegistrationContexts m_Contexts;

        void SetUp() override
        {
            gstest::GameSystemTest::SetUp();
            // The map is global and outlives a test, so entries left by an earlier one have to go
            // before contexts are looked up.
            g_CreateContexts.clear();
            // The address of a char is cast to a context type here and in the next two lines. Such
            // a pointer may be stored and compared but must not be dereferenced, which is why the
            // tests that load files or compare contexts use rows with the Test callbacks.
            m_Contexts.m_RenderContext = (wyRender::RenderContext*)&m_Render;
            m_Contexts.m_GraphicsContext = (wyGraphics::Context*)&m_Graphics;
            m_Contexts.m_InputContext = (wyInput::Context*)&m_Input;
            m_Contexts.m_Physics = &m_Physics;
            m_Contexts.m_ParticleFX = &m_ParticleFX;
            m_Contexts.m_Gui = &m_Gui;
            m_Contexts.m_Sprite = &m_Sprite;
            m_Contexts.m_CollectionProxy = &m_Proxy;
            m_Contexts.m_Factory = &m_FactoryContext;
            m_Contexts.m_CollectionFactory = &m_CollectionFactory;
            m_Contexts.m_SpineModel = &m_Spine;
            m_Contexts.m_Model = &m_Model;
            m_Contexts.m_Label = &m_Label;
        }

        // The lookup's result is ignored and type starts at 0, so the tests read 0 as "this
        // extension is not registered".
        wyResource::ResourceType TypeOf(const char* extension)
        {
            wyResource::ResourceType type = 0;
            wyResource::GetTypeFromExtension(m_Factory, extension, &type);
            return type;
        }
    };
}

// Walks the real table and the expected list together. The index into the list only moves forward,
// which makes one pass check both membership and order.
TEST(RegistrationTables, RowsFollowTheRegistrationOrder)
{
    // Every kind has its row, in the registration order, and the component
    // kinds keep their priorities and flags.
    size_t next = 0, rows = 0;
    for (const ResourceTypeRow* row = RESOURCE_TYPE_ROWS; row->m_Extension; ++row, ++rows)
    {
        // Passes over names that have no row; the count after the loop catches those. If vpc had
        // no row, next would go from 5 (texturec) to 7 (fpc) and the walk would end with 33 rows
        // against 34 names. A row out of order has its name behind next, so the search runs to the
        // end of the list and the assert below fails.
        while (next < Count(RESOURCE_ORDER) && strcmp(RESOURCE_ORDER[next], row->m_Extension) != 0)
            ++next;
        ASSERT_LT(next, Count(RESOURCE_ORDER)) << row->m_Extension << " is unknown or out of order";
        EXPECT_NE(nullptr, row->m_Create) << row->m_Extension;
        EXPECT_NE(nullptr, row->m_Destroy) << row->m_Extension;
        EXPECT_NE(nullptr, row->m_Recreate) << row->m_Extension;
        // Steps past the matched name, so a second row with the same extension cannot match it
        // again and counts as out of order.
        ++next;
    }
    EXPECT_EQ(Count(RESOURCE_ORDER), rows) << "a resource kind has no row";
    next = 0;
    rows = 0;
    // Seeding the set makes a component row with priority 200 or 250 fail the insert below, just
    // as a priority repeated within the table does.
    std::set<uint16> priorities = {200, 250}; // the game object runtime's scripts and property animation
    for (const ComponentTypeRow* row = COMPONENT_TYPE_ROWS; row->m_Extension; ++row, ++rows)
    {
        while (next < Count(COMPONENT_ORDER) && strcmp(COMPONENT_ORDER[next].m_Extension, row->m_Extension) != 0)
            ++next;
        // Has to be a fatal check, because the next line indexes COMPONENT_ORDER with next.
        ASSERT_LT(next, Count(COMPONENT_ORDER)) << row->m_Extension << " is unknown or out of order";
        const ExpectedComponent& e = COMPONENT_ORDER[next];
        EXPECT_EQ(e.m_Priority, row->m_Priority) << row->m_Extension;
        EXPECT_EQ(e.m_Flags, row->m_Flags) << row->m_Extension;
        EXPECT_EQ(e.m_Context, row->m_Context) << row->m_Extension;
        // insert reports false in second when the value was already in the set.
        EXPECT_TRUE(priorities.insert(row->m_Priority).second) << row->m_Extension << " shares its priority";
        // Reads as "Update implies AddToUpdate": a row with neither passes, and so does one with
        // AddToUpdate alone.
        EXPECT_TRUE(!row->m_Update || row->m_AddToUpdate) << row->m_Extension << ": Update needs AddToUpdate";
        ++next;
    }
    EXPECT_EQ(Count(COMPONENT_ORDER), rows) << "a component kind has no row";
}

// Resource kinds are registered first because component registration looks up the resource type of
// each row's extension and stops when there is none.
TEST_F(RegistrationTest, EntryPointsRegisterTheTablesRows)
{
    // The register can hold types before the call, so the test measures growth and not a total.
    uint32 before = wyGameObject::GetComponentTypeCount(m_Register);
    // Two arguments are null on purpose of the call's shape: registering needs to succeed without
    // those contexts, since no file is created here.
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceTypes(m_Factory, nullptr, &m_Gui, nullptr, &m_Physics));
    ASSERT_EQ(wyGameObject::RESULT_OK,
              RegisterComponentTypes(m_Factory, m_Register, nullptr, &m_Physics, &m_ParticleFX, &m_Gui, &m_Sprite,
                                     &m_Proxy, &m_FactoryContext, &m_CollectionFactory, &m_Spine, &m_Model, &m_Label));
    uint32 rows = 0;
    for (const ResourceTypeRow* row = RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
        EXPECT_NE(0u, TypeOf(row->m_Extension)) << row->m_Extension;
    for (const ComponentTypeRow* row = COMPONENT_TYPE_ROWS; row->m_Extension; ++row, ++rows)
        EXPECT_NE(nullptr, wyGameObject::FindComponentType(m_Register, TypeOf(row->m_Extension), nullptr));
    // An exact sum, so a component type registered from outside the table would fail here as well
    // as a missing one.
    EXPECT_EQ(before + rows, wyGameObject::GetComponentTypeCount(m_Register));
    EXPECT_TRUE(Lines("FATAL:GAMESYS: ").empty());
    EXPECT_TRUE(Lines("WARNING:GAMESYS: ").empty());
}

TEST_F(RegistrationTest, ResourceKindsGetTheContextTheirRowNames)
{
    const ResourceTypeRow rows[] = {
        ResourceRow("collectionproxyc", RESOURCE_CONTEXT_NONE), ResourceRow("collisionobjectc", RESOURCE_CONTEXT_PHYSICS),
        ResourceRow("texturec", RESOURCE_CONTEXT_GRAPHICS),     ResourceRow("fontc", RESOURCE_CONTEXT_RENDER),
        ResourceRow("guic", RESOURCE_CONTEXT_GUI),               ResourceRow("input_bindingc", RESOURCE_CONTEXT_INPUT),
        END_RESOURCE_ROW};
    // Parallel to rows: entry i is the context that row i names, with null for
    // RESOURCE_CONTEXT_NONE. The end row has no entry, and the loop stops before it would need
    // one.
    const void* expected[] = {nullptr, &m_Physics, &m_Graphics, &m_Render, &m_Gui, &m_Input};
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceRows(m_Factory, rows, m_Contexts));
    for (size_t i = 0; rows[i].m_Extension; ++i)
    {
        std::string name = std::string("/x.") + rows[i].m_Extension;
        // The content is arbitrary, because TestCreate looks at the file's name and context and
        // not at its data. The file has to exist so that Get reaches the create callback.
        m_Dir.Write(name, "x");
        ASSERT_EQ(wyResource::RESULT_OK, Get(name.c_str())) << name;
        EXPECT_EQ(expected[i], g_CreateContexts[rows[i].m_Extension]) << name;
    }
}

TEST_F(RegistrationTest, SecondResourceRegistrationStopsAtItsFirstRow)
{
    const ResourceTypeRow rows[] = {ResourceRow("collectionproxyc", RESOURCE_CONTEXT_NONE),
                                    ResourceRow("collisionobjectc", RESOURCE_CONTEXT_PHYSICS),
                                    ResourceRow("guic", RESOURCE_CONTEXT_GUI), END_RESOURCE_ROW};
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceRows(m_Factory, rows, m_Contexts));
    // Taken before the second attempt, so the checks at the end can show that the refused
    // registration left the existing type numbers alone.
    const wyResource::ResourceType types[] = {TypeOf("collectionproxyc"), TypeOf("collisionobjectc"), TypeOf("guic")};
    m_Log.Clear();

    // A later row free in the factory must not be reached either.
    const ResourceTypeRow again[] = {ResourceRow("collectionproxyc", RESOURCE_CONTEXT_NONE),
                                     ResourceRow("spritec", RESOURCE_CONTEXT_NONE), END_RESOURCE_ROW};
    EXPECT_EQ(wyResource::RESULT_ALREADY_REGISTERED, RegisterResourceRows(m_Factory, again, m_Contexts));
    // Compares the whole log, so a second line, for example one for a later row, would fail too.
    EXPECT_EQ((std::vector<std::string>{"FATAL:GAMESYS: Unable to register resource type: collectionproxyc\n"}),
              m_Log.Lines());
    EXPECT_EQ(types[0], TypeOf("collectionproxyc"));
    EXPECT_EQ(types[1], TypeOf("collisionobjectc"));
    EXPECT_EQ(types[2], TypeOf("guic"));
    EXPECT_EQ(0u, TypeOf("spritec"));
}

TEST_F(RegistrationTest, MissingResourceKindStopsComponentRegistration)
{
    // Resource registration stopped before "guic".
    const ResourceTypeRow resources[] = {ResourceRow("collectionproxyc", RESOURCE_CONTEXT_NONE),
                                         ResourceRow("collisionobjectc", RESOURCE_CONTEXT_PHYSICS), END_RESOURCE_ROW};
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceRows(m_Factory, resources, m_Contexts));
    // guic sits between two kinds whose resource types do exist. That way only the stop at guic
    // can explain why collisionobjectc is not registered afterwards.
    const ComponentTypeRow components[] = {ComponentRow("collectionproxyc", COMPONENT_CONTEXT_COLLECTION_PROXY, 100, D),
                                           ComponentRow("guic", COMPONENT_CONTEXT_GUI, 300, D),
                                           ComponentRow("collisionobjectc", COMPONENT_CONTEXT_PHYSICS, 400, D | R | W),
                                           END_COMPONENT_ROW};
    uint32 before = wyGameObject::GetComponentTypeCount(m_Register);
    m_Log.Clear();
    // The factory's own code, -7, appears only in the log line; the caller gets the general
    // RESULT_UNKNOWN_ERROR.
    EXPECT_EQ(wyGameObject::RESULT_UNKNOWN_ERROR, RegisterComponentRows(m_Factory, m_Register, components, m_Contexts));
    EXPECT_EQ((std::vector<std::string>{"WARNING:GAMESYS: Unable to get resource type for 'guic' (-7)\n"}),
              m_Log.Lines());
    // Nothing is rolled back: the proxy kind registered before the stop stays in the register,
    // hence one more than before.
    EXPECT_EQ(before + 1, wyGameObject::GetComponentTypeCount(m_Register));
    EXPECT_NE(nullptr, wyGameObject::FindComponentType(m_Register, TypeOf("collectionproxyc"), nullptr));
    EXPECT_EQ(nullptr, wyGameObject::FindComponentType(m_Register, TypeOf("collisionobjectc"), nullptr));
}

TEST_F(RegistrationTest, RealResourceTableRegisteredTwiceStopsAtTheProxyKind)
{
    // A second registration of the real table fails on its first row.
    ASSERT_STREQ("collectionproxyc", RESOURCE_TYPE_ROWS[0].m_Extension);
    // The expected log line names row 0, so the check above pins that premise first. If the table
    // ever began with another kind, the test would stop there and not at a puzzling text mismatch.
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceTypes(m_Factory, nullptr, &m_Gui, nullptr, &m_Physics));
    m_Log.Clear();
    EXPECT_EQ(wyResource::RESULT_ALREADY_REGISTERED,
              RegisterResourceTypes(m_Factory, nullptr, &m_Gui, nullptr, &m_Physics));
    EXPECT_EQ((std::vector<std::string>{"FATAL:GAMESYS: Unable to register resource type: collectionproxyc\n"}),
              m_Log.Lines());
}

TEST_F(RegistrationTest, RealComponentTableWithoutGuiStopsAfterTheProxyKind)
{
    // The harness's factory has the game object kinds only; give it the
    // proxy kind and no "guic".
    const ResourceTypeRow first[] = {RESOURCE_TYPE_ROWS[0], END_RESOURCE_ROW};
    // Registers the real first row followed by an end row, so the factory knows collectionproxyc
    // but the second component row, guic, finds no type.
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceRows(m_Factory, first, m_Contexts));
    uint32 before = wyGameObject::GetComponentTypeCount(m_Register);
    m_Log.Clear();
    EXPECT_EQ(wyGameObject::RESULT_UNKNOWN_ERROR,
              RegisterComponentTypes(m_Factory, m_Register, nullptr, &m_Physics, &m_ParticleFX, &m_Gui, &m_Sprite,
                                     &m_Proxy, &m_FactoryContext, &m_CollectionFactory, &m_Spine, &m_Model, &m_Label));
    EXPECT_EQ((std::vector<std::string>{"WARNING:GAMESYS: Unable to get resource type for 'guic' (-7)\n"}),
              m_Log.Lines());
    // One more than before, because the real component table puts collectionproxyc ahead of guic
    // and the rows after guic are not reached.
    EXPECT_EQ(before + 1, wyGameObject::GetComponentTypeCount(m_Register));
    EXPECT_NE(nullptr, wyGameObject::FindComponentType(m_Register, TypeOf("collectionproxyc"), nullptr));
}

// The other way for a component row to fail: its resource type is found but the register refuses
// it. The register's code then comes back unchanged and nothing is logged, whereas a missing
// resource type gives RESULT_UNKNOWN_ERROR and a warning.
TEST_F(RegistrationTest, RegisterRefusalIsReturnedWithoutALine)
{
    const ResourceTypeRow resources[] = {ResourceRow("factoryc", RESOURCE_CONTEXT_NONE),
                                         ResourceRow("lightc", RESOURCE_CONTEXT_NONE), END_RESOURCE_ROW};
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceRows(m_Factory, resources, m_Contexts));
    const ComponentTypeRow first[] = {ComponentRow("factoryc", COMPONENT_CONTEXT_FACTORY, 900, D), END_COMPONENT_ROW};
    ASSERT_EQ(wyGameObject::RESULT_OK, RegisterComponentRows(m_Factory, m_Register, first, m_Contexts));
    // lightc has a resource type and is free in the register, so its absence afterwards shows that
    // the loop ended at the refused factoryc row.
    const ComponentTypeRow again[] = {ComponentRow("factoryc", COMPONENT_CONTEXT_FACTORY, 900, D),
                                      ComponentRow("lightc", COMPONENT_CONTEXT_RENDER, 1000, D | R), END_COMPONENT_ROW};
    m_Log.Clear();
    EXPECT_EQ(wyGameObject::RESULT_ALREADY_REGISTERED, RegisterComponentRows(m_Factory, m_Register, again, m_Contexts));
    EXPECT_TRUE(m_Log.Lines().empty());
    EXPECT_EQ(nullptr, wyGameObject::FindComponentType(m_Register, TypeOf("lightc"), nullptr));
}

// Registers rows built from the cases, then reads each component type back and compares it field
// by field with the case it came from.
TEST_F(RegistrationTest, ComponentRowsFillTheKindRecord)
{
    struct Case
    {
        const char* m_Extension;
        ComponentContextKind m_Context;
        // An untyped pointer, so that the addresses of the different context types fit in one
        // column; null stands for COMPONENT_CONTEXT_NONE.
        const void* m_Expected;
        uint32 m_Flags;
    };
    // One case for each context kind that COMPONENT_ORDER uses. A new context kind needs a case
    // here, or its mapping to a member of m_Contexts goes unchecked by this test.
    const Case cases[] = {
        {"collectionproxyc", COMPONENT_CONTEXT_COLLECTION_PROXY, &m_Proxy, D},
        {"guic", COMPONENT_CONTEXT_GUI, &m_Gui, D},
        {"collisionobjectc", COMPONENT_CONTEXT_PHYSICS, &m_Physics, D | R | W},
        {"camerac", COMPONENT_CONTEXT_RENDER, &m_Render, D | R},
        {"soundc", COMPONENT_CONTEXT_NONE, nullptr, D},
        {"modelc", COMPONENT_CONTEXT_MODEL, &m_Model, D},
        {"particlefxc", COMPONENT_CONTEXT_PARTICLEFX, &m_ParticleFX, D | R},
        {"factoryc", COMPONENT_CONTEXT_FACTORY, &m_FactoryContext, D},
        {"collectionfactoryc", COMPONENT_CONTEXT_COLLECTION_FACTORY, &m_CollectionFactory, D},
        {"spritec", COMPONENT_CONTEXT_SPRITE, &m_Sprite, D | R},
        {"spinemodelc", COMPONENT_CONTEXT_SPINE_MODEL, &m_Spine, D | R | W},
        {"labelc", COMPONENT_CONTEXT_LABEL, &m_Label, D | R},
    };
    std::vector<ResourceTypeRow> resources;
    std::vector<ComponentTypeRow> components;
    // Counted up per case, giving 1000 to 1011, so that no two rows share a priority and a
    // mixed-up record is noticed.
    uint16 priority = 1000;
    for (const Case& c : cases)
    {
        // The resource rows name no context, so a context found in the component type can only
        // have come from the component row.
        resources.push_back(ResourceRow(c.m_Extension, RESOURCE_CONTEXT_NONE));
        components.push_back(ComponentRow(c.m_Extension, c.m_Context, priority++, c.m_Flags));
    }
    // Set on the first row alone and before registering, because the rows are read at
    // registration. The checks at the end expect to find both callbacks in the proxy kind.
    components[0].m_AddToUpdate = TestAddToUpdate;
    components[0].m_Update = TestUpdate;
    resources.push_back(END_RESOURCE_ROW);
    components.push_back(END_COMPONENT_ROW);
    ASSERT_EQ(wyResource::RESULT_OK, RegisterResourceRows(m_Factory, resources.data(), m_Contexts));
    ASSERT_EQ(wyGameObject::RESULT_OK, RegisterComponentRows(m_Factory, m_Register, components.data(), m_Contexts));

    // Restarts the count, so this loop must visit the cases in the order in which the rows were
    // built.
    priority = 1000;
    for (const Case& c : cases)
    {
        const wyGameObject::ComponentType* t =
            wyGameObject::FindComponentType(m_Register, TypeOf(c.m_Extension), nullptr);
        ASSERT_NE(nullptr, t) << c.m_Extension;
        EXPECT_STREQ(c.m_Extension, t->m_Name);
        EXPECT_EQ(c.m_Expected, t->m_Context) << c.m_Extension;
        EXPECT_EQ(priority++, t->m_UpdateOrderPrio) << c.m_Extension;
        // Both sides are reduced to bool, since the masked flag keeps its bit value. For labelc, D
        // | R gives true, true and false over these three lines.
        EXPECT_EQ((c.m_Flags & D) != 0, (bool)t->m_InstanceHasUserData) << c.m_Extension;
        EXPECT_EQ((c.m_Flags & R) != 0, (bool)t->m_ReadsTransforms) << c.m_Extension;
        EXPECT_EQ((c.m_Flags & W) != 0, (bool)t->m_WritesTransforms) << c.m_Extension;
        EXPECT_EQ(&TestNewWorld, t->m_NewWorldFunction);
        EXPECT_EQ(&TestCreateComponent, t->m_CreateFunction);
        EXPECT_EQ(nullptr, t->m_OnReloadFunction) << "callbacks the row leaves out stay null";
        EXPECT_EQ(nullptr, t->m_SetPropertiesFunction);
    }
    const wyGameObject::ComponentType* proxy =
        wyGameObject::FindComponentType(m_Register, TypeOf("collectionproxyc"), nullptr);
    EXPECT_EQ(&TestUpdate, proxy->m_UpdateFunction);
    EXPECT_EQ(&TestAddToUpdate, proxy->m_AddToUpdateFunction);
}

TEST(ContextRecords, ConstructorsSetTheirDefaults)
{
    // The constructor reserves room for 128 worlds without adding one, so size and capacity are
    // checked apart.
    GuiContext gui;
    EXPECT_EQ(0u, gui.m_Worlds.Size());
    EXPECT_EQ(128u, gui.m_Worlds.Capacity());
    EXPECT_EQ(nullptr, gui.m_RenderContext);
    EXPECT_EQ(nullptr, gui.m_GuiContext);
    EXPECT_EQ(nullptr, gui.m_ScriptContext);
    EXPECT_EQ(64u, gui.m_MaxGuiComponents);

    ScriptLibContext libs;
    EXPECT_EQ(nullptr, libs.m_LuaState);
    EXPECT_EQ(nullptr, libs.m_Factory);
    EXPECT_EQ(nullptr, libs.m_Register);
}

// Pins the exact spelling, which is not uniform: collectionfactory is one word while
// collection_proxy has an underscore. A changed string would name a different setting.
TEST(ContextRecords, SettingKeys)
{
    EXPECT_STREQ("collectionfactory.max_count", COLLECTION_FACTORY_MAX_COUNT_KEY);
    EXPECT_STREQ("collection_proxy.max_count", COLLECTION_PROXY_MAX_COUNT_KEY);
    EXPECT_STREQ("physics.max_collisions", PHYSICS_MAX_COLLISIONS_KEY);
    EXPECT_STREQ("physics.max_contacts", PHYSICS_MAX_CONTACTS_KEY);
    EXPECT_STREQ("factory.max_count", FACTORY_MAX_COUNT_KEY);
}
