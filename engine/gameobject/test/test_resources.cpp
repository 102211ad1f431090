// The game object resource kinds over a real factory and content folder:
// prototypes, scripts and their modules, collections, reloads, and the
// refusals of damaged content.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gameobject/gameobject_script.h>

#include "resource_fixture.h"

using namespace wyGameObject;
using gotest::InstanceText;
using gotest::ResourceFixture;

namespace
{
    // Both callbacks print the id of the object they run on, so the printed text shows which
    // instances were reached and in what order.
    const char* const LOGGER = "function init(self) print('init ' .. tostring(go.get_id())) end\n"
                               "function on_reload(self) print('reloaded ' .. tostring(go.get_id())) end\n";
}

// Each refusal is checked twice: by its result and log line, and by asking whether the files named
// in the prototype are still loaded. A refused prototype must give back every reference it took on
// the way.
TEST_F(ResourceFixture, PrototypesRefuseDuplicateIdsAndComponentsNoKindRuns)
{
    m_Content.Lua("/log.scriptc", LOGGER);
    m_Content.Lua("/util.luac", "return {}");
    // The two uses of 'a' are separated by 'b', so comparing each id with just its neighbour would
    // not find the clash.
    m_Content.Prototype("/dup.goc", {{"a", "/log.scriptc"}, {"b", "/log.scriptc"}, {"a", "/log.scriptc"}});
    m_Content.Prototype("/kindless.goc", {{"script", "/log.scriptc"}, {"module", "/util.luac"}});
    m_Content.Prototype("/empty.goc", {});

    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/dup.goc"));
    EXPECT_EQ(1u, Lines("ERROR:GAMEOBJECT: The id 'a' has already been used in the prototype /dup.goc.").size());
    EXPECT_FALSE(Loaded("/log.scriptc")); // both references released

    // A .luac file is content that scripts can require, as the next test does, but a prototype
    // can't run it as a component. The refusal names the component, the prototype and the file.
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/kindless.goc"));
    EXPECT_TRUE(m_Log.Contains(
        "ERROR:GAMEOBJECT: The component 'module' in the prototype /kindless.goc is a /util.luac, which no component kind runs."));
    // The valid script beside the refused module has to be released as well.
    EXPECT_FALSE(Loaded("/log.scriptc"));
    EXPECT_FALSE(Loaded("/util.luac"));

    void* empty = nullptr;
    // An empty component list is valid and gives a prototype of size zero, unlike the two refusals
    // above.
    ASSERT_EQ(wyResource::RESULT_OK, Get("/empty.goc", &empty));
    EXPECT_EQ(0u, ((Prototype*)empty)->m_Components.Size());
}

// The chunks leave their results in globals of the shared Lua context (value, loads), which Result
// reads back afterwards.
TEST_F(ResourceFixture, ScriptsNeedAFileForEveryModuleTheyRequire)
{
    // loads counts how often this chunk runs: the first run finds nil, takes 0 and stores 1.
    m_Content.Lua("/util.luac", "loads = (loads or 0) + 1 return {twice = function(x) return 2 * x end}");
    // Two required names with one file: the lists of names and files must have the same length.
    m_Content.Lua("/short.scriptc", "", {"util", "other"}, {"/util.luac"});
    m_Content.Lua("/uses.scriptc", "local util = require 'util' value = util.twice(21)", {"util"}, {"/util.luac"});
    // Modules that require each other are each added once.
    m_Content.Lua("/ping.luac", "return {}", {"pong"}, {"/pong.luac"});
    // pong leads back to ping, so following requirements without noting what is already added
    // would not end.
    m_Content.Lua("/pong.luac", "return {}", {"ping"}, {"/ping.luac"});
    m_Content.Lua("/cycle.scriptc", "", {"ping"}, {"/ping.luac"});

    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/short.scriptc"));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: The script /short.scriptc requires 2 modules but names the files of 1."));
    EXPECT_FALSE(Loaded("/util.luac"));

    ASSERT_EQ(wyResource::RESULT_OK, Get("/uses.scriptc"));
    // util.twice(21) gives 42, and loads is 1 after a single run. The script calls require at its
    // top level, so the module has to be in place before the script's own chunk runs.
    EXPECT_EQ("42 1", m_Script->Result("return value .. ' ' .. loads"));
    ASSERT_EQ(wyResource::RESULT_OK, Get("/cycle.scriptc"));
    EXPECT_TRUE(wyScript::ModuleLoaded(m_Script->Get(), "ping"));
    EXPECT_TRUE(wyScript::ModuleLoaded(m_Script->Get(), "pong"));

    // A module reloads in the context: its chunk runs again.
    m_Content.Lua("/util.luac", "loads = (loads or 0) + 1 return {twice = function(x) return 3 * x end}");
    // The global loads survives in the context, so the second run of the chunk takes it from 1 to
    // 2.
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/util.luac", nullptr));
    EXPECT_EQ("2", m_Script->Result("return tostring(loads)"));
}

TEST_F(ResourceFixture, CollectionsLoadWithParentsAndScaleAlongZ)
{
    m_Content.Lua("/log.scriptc", LOGGER);
    m_Content.Prototype("/logger.goc", {{"script", "/log.scriptc"}});
    // Children are named without the leading slash. Of 'b' and 'c' only /b exists, so one link is
    // made and the other is logged without failing the load.
    m_Content.Collection("/main.collectionc",
                         "name: \"main\" scale_along_z: 1\n" + InstanceText("/a", "/logger.goc", {"b", "c"}) +
                             InstanceText("/b", "/logger.goc", {}, "position { x: 1 } scale3 { x: 0 y: 0 z: 0 } scale: 3"));
    m_Content.Collection("/same_name.collectionc", "name: \"main\"\n");

    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/main.collectionc", &resource));
    Collection* c = (Collection*)resource;
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: Child not found: c"));
    Instance* a = Find(c, "/a");
    Instance* b = Find(c, "/b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, GetParent(b));
    // Depth counts the steps up to a root: /a is at 0 and its child /b at 1.
    EXPECT_EQ(1u, GetDepth(b));
    // The flag is written once on the collection and must arrive at the root and the child alike.
    EXPECT_TRUE(ScaleAlongZ(a) && ScaleAlongZ(b));
    // With scale3 all zero the uniform scale applies, so z is 3 and not 0.
    EXPECT_FLOAT_EQ(3.0f, GetScale(b).getZ());
    EXPECT_EQ("", Printed()); // not initialised until its owner starts it
    EXPECT_TRUE(Init(c));
    EXPECT_EQ("init hash: [/a] init hash: [/b]", Printed());

    // The path is new, but the first collection is still loaded under the name "main". The clash
    // is on the name inside the file.
    EXPECT_EQ(wyResource::RESULT_OUT_OF_RESOURCES, Get("/same_name.collectionc"));

    // An id clash and an id without a path are only logged.
    m_Content.Collection("/clash.collectionc", "name: \"clash\"\n" + InstanceText("/x", "/logger.goc") +
                                                   InstanceText("/x", "/logger.goc") + InstanceText("y", "/logger.goc"));
    ASSERT_EQ(wyResource::RESULT_OK, Get("/clash.collectionc", &resource));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: Unable to set identifier /x. Name clash?"));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: The id of y has an incorrect format, missing path specifier."));
    // A refused id does not remove its instance: the two made as /x and the one made as y are all
    // counted.
    EXPECT_EQ(3u, GetInstanceCount((Collection*)resource));
}

// Two scripts with one user each tell a reload of /log.scriptc apart from one that reaches every
// instance: the latter would also print 'other reloaded'.
TEST_F(ResourceFixture, AScriptReloadKeepsTheOldScriptOnASyntaxErrorAndReachesOnlyItsUsers)
{
    m_Content.Lua("/log.scriptc", LOGGER);
    m_Content.Lua("/other.scriptc", "function on_reload(self) print('other reloaded') end");
    m_Content.Prototype("/logger.goc", {{"script", "/log.scriptc"}});
    m_Content.Prototype("/other.goc", {{"script", "/other.scriptc"}});
    m_Content.Collection("/main.collectionc",
                         "name: \"main\"\n" + InstanceText("/a", "/logger.goc") + InstanceText("/o", "/other.goc"));
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/main.collectionc", &resource));
    Collection* c = (Collection*)resource;
    ASSERT_TRUE(Init(c));
    // Reading the output also empties it, so the init line of /a can't be mistaken for output of a
    // reload.
    Printed();

    m_Content.Lua("/log.scriptc", "function init(self");
    // The header is cut off and does not compile. No on_reload may run for a reload that failed,
    // hence the empty output below.
    EXPECT_NE(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/log.scriptc", nullptr));
    EXPECT_EQ("", Printed());
    m_Content.Lua("/log.scriptc", "function on_reload(self) print('new ' .. tostring(go.get_id())) end");
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/log.scriptc", nullptr));
    // The text starts with 'new', so the on_reload that ran comes from the new source and not from
    // the one it replaced.
    EXPECT_EQ("new hash: [/a]", Printed());
}

// The instances form the chain /p, /c, /d, and the failing component sits on the topmost one. The
// two below must survive that failure intact until the collection itself is destroyed.
TEST_F(ResourceFixture, AFailingComponentOfAParentLeavesItsChildrenWhole)
{
    m_Content.Prototype("/fail.goc", {{"fail", "/x.failc"}});
    m_Content.Prototype("/empty.goc", {});
    m_Content.Collection("/fails.collectionc", "name: \"fails\"\n" + InstanceText("/p", "/fail.goc", {"c"}) +
                                                   InstanceText("/c", "/empty.goc", {"d"}) +
                                                   InstanceText("/d", "/empty.goc"));
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/fails.collectionc"));
    // The half-made collection goes at the register's post-update, its
    // surviving children with it.
    PostUpdate(m_Register);
    // Checked after the post-update because the collection's instances hold their prototypes until
    // it is destroyed.
    EXPECT_FALSE(Loaded("/empty.goc"));
    EXPECT_FALSE(Loaded("/fail.goc"));
}

TEST_F(ResourceFixture, MissingPrototypesAndDamagedFilesFail)
{
    m_Content.Prototype("/empty.goc", {});
    // The good instance comes first, so the load has something to undo when /nowhere.goc can't be
    // found.
    m_Content.Collection("/missing.collectionc", "name: \"missing\"\n" + InstanceText("/a", "/empty.goc") +
                                                     InstanceText("/b", "/nowhere.goc"));
    m_Content.Raw("/damaged.collectionc", "\xff\xff\xff");
    m_Content.Raw("/damaged.goc", "\xff\xff\xff");
    m_Content.Raw("/damaged.scriptc", "\xff\xff\xff");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/missing.collectionc"));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: Could not instantiate game object from prototype /nowhere.goc."));
    for (const char* name : {"/damaged.collectionc", "/damaged.goc", "/damaged.scriptc"})
        EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get(name)) << name;
    void* anim = nullptr;
    m_Content.Raw("/a.animc", "x");
    // The file exists, and the answer is NOT_SUPPORTED rather than FORMAT_ERROR: it is the kind
    // that is refused, not the content.
    EXPECT_EQ(wyResource::RESULT_NOT_SUPPORTED, wyResource::Get(m_Factory, "/a.animc", &anim));
    // The collection that failed over /nowhere.goc still holds /empty.goc until this call.
    PostUpdate(m_Register);
    EXPECT_FALSE(Loaded("/empty.goc"));
}
