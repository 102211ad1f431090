// The collection proxy: message sequences over frames (load, async_load,
// init, enable, disable, final, unload, time steps) read back from the
// proxied collection's script and the answers its sender gets, the lines
// the refused ones log, input reaching the proxied collection, and the
// proxy capacity of a collection.
#include <script/script.h>

#include "spawn_fixture.h"

namespace
{
    // The proxied level's script counts its init and final, keeps the time
    // steps it is updated with and counts its input.
    const char* const PROBE_SCRIPT = "function init(self)\n"
                                     "  inits = (inits or 0) + 1\n"
                                     "  msg.post('.', 'acquire_input_focus')\n"
                                     "end\n"
                                     "function final(self) finals = (finals or 0) + 1 end\n"
                                     "function update(self, dt)\n"
                                     "  dts[#dts + 1] = string.format('%g', dt)\n"
                                     "  if die then go.delete() end\n"
                                     "end\n"
                                     "function on_input(self, id, action) inputs = (inputs or 0) + 1 end\n";

    // The host's controller posts the statements in global todo when told
    // "go", so that it is the sender the proxy answers, and notes the answers.
    const char* const CONTROLLER_SCRIPT = "function init(self) msg.post('.', 'acquire_input_focus') end\n"
                                          "function on_message(self, id)\n"
                                          "  if id == hash('go') then assert(loadstring(todo))()\n"
                                          "  elseif id == hash('proxy_loaded') then got = got .. ' loaded'\n"
                                          "  elseif id == hash('proxy_unloaded') then got = got .. ' unloaded' end\n"
                                          "end\n";

    // Packs the shared globals into one string to compare. For example "i1 f0 [ loaded] dt=1,1"
    // means one init, no final, one answer and two updates with step 1. The space before "loaded"
    // comes from how the controller appends answers. Missing counters read as 0, but got and dts
    // must be set before the call, since formatting or joining nil raises an error.
    const char* const SUMMARY = "function summary()\n"
                                "  return string.format('i%d f%d [%s] dt=%s', inits or 0, finals or 0, got,\n"
                                "                       table.concat(dts, ','))\n"
                                "end\n";

    // A host object in collection "main" carries a controller script and three proxies. A test
    // hands Lua statements to the controller with Send, runs a Frame so that they are executed and
    // their messages delivered, then compares Summary and the log. The host and the proxied level
    // write to the same Lua globals, which is why one string can describe both.
    struct CollectionProxyTest : public gstest::SpawnTest
    {
        void SetUp() override
        {
            gstest::SpawnTest::SetUp();
            if (HasFatalFailure())
                return;
            WriteScriptObject("/px/probe.goc", PROBE_SCRIPT);
            WriteCollection("/px/level.collectionc", "name: \"level\" instances { id: \"/probe\" prototype: \"/px/probe.goc\" }\n");
            // Its name is the host collection's.
            WriteCollection("/px/clash.collectionc", "name: \"main\" instances { id: \"/probe\" prototype: \"/px/probe.goc\" }\n");
            // A proxy names its collection without loading it, so the host can be created even
            // though nothing is written for the missing one.
            WriteProxy("/px/level.collectionproxyc", "/px/level.collectionc");
            WriteProxy("/px/missing.collectionproxyc", "/px/missing.collectionc");
            WriteProxy("/px/clash.collectionproxyc", "/px/clash.collectionc");
            // The component id "controller" given below is the one Send posts to, and it also
            // appears as the sender in the logged refusals.
            WriteLua("/px/controller.scriptc", CONTROLLER_SCRIPT);
            WritePrototype("/px/host.goc", "components { id: \"controller\" component: \"/px/controller.scriptc\" }\n"
                                           "components { id: \"level\" component: \"/px/level.collectionproxyc\" }\n"
                                           "components { id: \"missing\" component: \"/px/missing.collectionproxyc\" }\n"
                                           "components { id: \"clash\" component: \"/px/clash.collectionproxyc\" }\n");
            WriteCollection("/px/main.collectionc", "name: \"main\" instances { id: \"/host\" prototype: \"/px/host.goc\" }\n");
            // Defined once per test. The resets in the tests assign other globals and leave this
            // function in place.
            ASSERT_EQ(0, luaL_dostring(L(), SUMMARY));
        }

        std::string Summary()
        {
            // If the call fails, Lua leaves the error message where the result would be, so the
            // stack still holds one value to pop and the message appears in the comparison. A
            // value that is no text gives a null pointer, which std::string must not be built
            // from, hence the check.
            lua_getglobal(L(), "summary");
            EXPECT_EQ(0, lua_pcall(L(), 0, 1, 0));
            std::string s = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
            lua_pop(L(), 1);
            return s;
        }

        void Send(wyGameObject::Collection* c, const std::string& todo)
        {
            lua_pushstring(L(), todo.c_str());
            lua_setglobal(L(), "todo");
            Post(c, "/host", "controller", "go");
        }
    };
}

TEST_F(CollectionProxyTest, MessageSequencesOverFrames)
{
    // The summary accumulates over the whole case, while the log line belongs to one frame only.
    // The line is given without its "ERROR:GAMESYS: " prefix and without the part naming sender
    // and receiver, which the loop checks separately.
    struct Step
    {
        const char* m_Todo;    // posted by the controller before the frame ("" none)
        float m_DT;            // the frame's time step
        const char* m_Summary; // the level's counts, the controller's answers, the level's time steps
        const char* m_Line;    // the one ERROR line the frame logs, or ""
    };
    // Steps of a case run in order against the same host, so each one starts from the state the
    // previous ones left.
    struct Case
    {
        const char* m_Name;
        std::vector<Step> m_Steps;
    };
    // Proxies update before the frame's messages arrive. The frame that enables a level therefore
    // adds no time step, and the frame that disables or unloads it still adds one. With factor 0.5
    // and steps of 1, mode 1 saves time until a whole step is due: 0.5 gives 0, then 1.0 gives 1,
    // so the level sees 0,1,0,1. Mode 0 passes 0.5 on every frame.
    const Case cases[] = {
        {"load, init and enable in one frame",
         {{"msg.post('#level', 'load') msg.post('#level', 'init') msg.post('#level', 'enable')", 1, "i1 f0 [ loaded] dt=", ""},
          {"", 1, "i1 f0 [ loaded] dt=1", ""},
          {"", 1, "i1 f0 [ loaded] dt=1,1", ""}}},
        {"enable runs init first",
         {{"msg.post('#level', 'load')", 1, "i0 f0 [ loaded] dt=", ""},
          {"", 1, "i0 f0 [ loaded] dt=", ""},
          {"msg.post('#level', 'enable')", 1, "i1 f0 [ loaded] dt=", ""},
          {"msg.post('#level', 'disable')", 1, "i1 f0 [ loaded] dt=1", ""},
          {"msg.post('#level', 'final')", 1, "i1 f1 [ loaded] dt=1", ""}}},
        {"unload answers in the next update",
         {{"msg.post('#level', 'load') msg.post('#level', 'enable')", 1, "i1 f0 [ loaded] dt=", ""},
          {"msg.post('#level', 'unload')", 1, "i1 f1 [ loaded] dt=1", ""},
          {"", 1, "i1 f1 [ loaded unloaded] dt=1", ""},
          {"msg.post('#level', 'unload')", 1, "i1 f1 [ loaded unloaded] dt=1",
           "The collection /px/level.collectionc could not be unloaded since it was never loaded."}}},
        {"async_load then unload",
         {{"msg.post('#level', 'async_load') msg.post('#level', 'unload')", 1, "i0 f0 [] dt=",
           "The collection /px/level.collectionc could not be unloaded since it was never loaded."},
          {"", 1, "i0 f0 [] dt=", ""},
          {"msg.post('#level', 'enable')", 1, "i0 f0 [] dt=",
           "The collection /px/level.collectionc could not be initialized since it has not been loaded."}}},
        {"discrete half steps",
         {{"msg.post('#level', 'load') msg.post('#level', 'enable')"
           " msg.post('#level', 'set_time_step', { factor = 0.5, mode = 1 })", 1, "i1 f0 [ loaded] dt=", ""},
          {"", 1, "i1 f0 [ loaded] dt=0", ""},
          {"", 1, "i1 f0 [ loaded] dt=0,1", ""},
          {"", 1, "i1 f0 [ loaded] dt=0,1,0", ""},
          {"", 1, "i1 f0 [ loaded] dt=0,1,0,1", ""},
          // Messages arrive after the proxy's update: the frame still steps.
          {"msg.post('#level', 'reset_time_step')", 1, "i1 f0 [ loaded] dt=0,1,0,1,0", ""},
          {"", 1, "i1 f0 [ loaded] dt=0,1,0,1,0,1", ""},
          {"", 1, "i1 f0 [ loaded] dt=0,1,0,1,0,1,1", ""}}},
        {"continuous half steps",
         {{"msg.post('#level', 'load') msg.post('#level', 'enable')"
           " msg.post('#level', 'set_time_step', { factor = 0.5, mode = 0 })", 1, "i1 f0 [ loaded] dt=", ""},
          {"", 1, "i1 f0 [ loaded] dt=0.5", ""},
          {"", 1, "i1 f0 [ loaded] dt=0.5,0.5", ""}}},
        {"refusals",
         {{"msg.post('#level', 'init')", 1, "i0 f0 [] dt=",
           "The collection /px/level.collectionc could not be initialized since it has not been loaded."},
          {"msg.post('#level', 'final')", 1, "i0 f0 [] dt=",
           "The collection /px/level.collectionc could not be finalized since it was never initialized."},
          {"msg.post('#level', 'load')", 1, "i0 f0 [ loaded] dt=", ""},
          {"msg.post('#level', 'load')", 1, "i0 f0 [ loaded] dt=",
           "The collection /px/level.collectionc could not be loaded since it was already."},
          {"msg.post('#level', 'disable')", 1, "i0 f0 [ loaded] dt=",
           "The collection /px/level.collectionc could not be disabled since it is not enabled."},
          {"msg.post('#level', 'init')", 1, "i1 f0 [ loaded] dt=", ""},
          {"msg.post('#level', 'init')", 1, "i1 f0 [ loaded] dt=",
           "The collection /px/level.collectionc could not be initialized since it has been already."},
          {"msg.post('#level', 'enable')", 1, "i1 f0 [ loaded] dt=", ""},
          {"msg.post('#level', 'enable')", 1, "i1 f0 [ loaded] dt=1",
           "The collection /px/level.collectionc could not be enabled since it is already."}}},
        // Its deletion runs in the proxied collection's post-update.
        {"an object deleting itself goes within the frame",
         {{"msg.post('#level', 'load') msg.post('#level', 'enable')", 1, "i1 f0 [ loaded] dt=", ""},
          {"die = true", 1, "i1 f0 [ loaded] dt=1", ""},
          {"", 1, "i1 f1 [ loaded] dt=1,1", ""},
          {"", 1, "i1 f1 [ loaded] dt=1,1", ""}}},
        {"a missing file",
         {{"msg.post('#missing', 'load')", 1, "i0 f0 [] dt=", "The collection /px/missing.collectionc could not be loaded."},
          {"", 1, "i0 f0 [] dt=", ""}}},
    };
    for (const Case& k : cases)
    {
        // The probe and the controller append to these globals, so each case starts them afresh.
        // Clearing die matters most: if it stayed true, the next level's object would delete
        // itself in its first update.
        ASSERT_EQ(0, luaL_dostring(L(), "inits, finals, inputs, die, got, dts = nil, nil, nil, nil, '', {}"));
        wyGameObject::Collection* c = Collection("/px/main.collectionc");
        ASSERT_NE(nullptr, c) << k.m_Name;
        // Drops whatever creating the host logged, so that the first frame is judged only on its
        // own lines.
        m_Log.Clear();
        int frame = 0;
        for (const Step& s : k.m_Steps)
        {
            ++frame;
            if (s.m_Todo[0])
                Send(c, s.m_Todo);
            Frame(c, s.m_DT);
            EXPECT_EQ(s.m_Summary, Summary()) << k.m_Name << ", frame " << frame;
            std::vector<std::string> lines = Lines("ERROR:GAMESYS: ");
            // The assertion on the size guards the access to lines[0]. In the other branch
            // lines[0] is only evaluated when the expectation fails, and then the vector is not
            // empty.
            if (s.m_Line[0])
            {
                ASSERT_EQ(1u, lines.size()) << k.m_Name << ", frame " << frame;
                // Finding the text at position 0 means the line starts with it. The second check
                // stops at "#" because the receiver differs between cases, being either the level
                // or the missing proxy.
                EXPECT_EQ(0u, lines[0].find(std::string("ERROR:GAMESYS: ") + s.m_Line)) << lines[0];
                EXPECT_NE(std::string::npos, lines[0].find(" sent from main:/host#controller to main:/host#"))
                    << lines[0];
            }
            else
                EXPECT_TRUE(lines.empty()) << k.m_Name << ", frame " << frame << ": " << lines[0];
            // Without this a refusal would be counted again in every later frame of the case.
            m_Log.Clear();
        }
        // The next case creates "main" and loads "level" again, and a proxy refuses a name that is
        // still live. The frame without a collection runs before those names are used again.
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(CollectionProxyTest, AsyncLoadAnswersWhenThePreloaderIsDone)
{
    wyGameObject::Collection* c = Collection("/px/main.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, luaL_dostring(L(), "inits, finals, got, dts = nil, nil, '', {}"));
    // The two loads end differently: the level gives an answer to the controller, the missing one
    // only a log line. The loop waits until both have been seen.
    Send(c, "msg.post('#level', 'async_load') msg.post('#missing', 'async_load')");
    // A bound many times what the two small loads need, in frames.
    for (int i = 0; i < 2000 && (Summary() != "i0 f0 [ loaded] dt=" || Lines("ERROR:GAMESYS: ").empty()); ++i)
    {
        // Frames let the proxies notice finished loads and deliver the answers, while the sleep
        // gives the loading some real time. The 2000 rounds of 1 ms wait at least about 2 seconds
        // before giving up, and the checks after the loop then report what is missing.
        Frame(c);
        usleep(1000);
    }
    EXPECT_EQ("i0 f0 [ loaded] dt=", Summary());
    // The failed one says so, where the script would wait for an answer.
    EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: The collection /px/missing.collectionc could not be loaded.\n"}),
              Lines("ERROR:GAMESYS: "));
    Send(c, "msg.post('#level', 'enable')");
    // The first frame delivers enable, which also runs init. The second is the first to update the
    // level, so only one step of 1 is recorded.
    Frame(c, 1);
    Frame(c, 1);
    EXPECT_EQ("i1 f0 [ loaded] dt=1", Summary());
}

TEST_F(CollectionProxyTest, ProxiedCollectionWhoseNameIsLiveIsRefused)
{
    wyGameObject::Collection* c = Collection("/px/main.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, luaL_dostring(L(), "inits, finals, got, dts = nil, nil, '', {}"));
    m_Log.Clear();
    // The file's path is unique, but the collection in it is called "main", like the host that is
    // running. The clash is therefore one of names, not of files.
    Send(c, "msg.post('#clash', 'load')");
    Frame(c);
    // No init and no answer: the probe never ran and the controller was not told of a load.
    EXPECT_EQ("i0 f0 [] dt=", Summary());
    std::vector<std::string> lines = Lines("ERROR:GAMESYS: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("ERROR:GAMESYS: The collection /px/clash.collectionc could not be loaded.")) << lines[0];
}

TEST_F(CollectionProxyTest, EnabledCollectionGetsInputAfterItsProxy)
{
    wyGameObject::Collection* c = Collection("/px/main.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, luaL_dostring(L(), "inits, finals, got, dts = nil, nil, '', {}"));
    Send(c, "msg.post('#level', 'load') msg.post('#level', 'enable')");
    Frame(c);
    // The level has to be running before input is sent, otherwise a count of 0 could not be told
    // from input that was lost on the way.
    ASSERT_EQ("i1 f0 [ loaded] dt=", Summary());
    // The probe counts every on_input call whatever its id, so any action id would do here.
    wyGameObject::InputAction action;
    action.m_ActionId = wyHashString64("jump");
    // Input is dispatched to the host collection only. The count can reach 1 only if the proxy
    // passes it on, since the controller counts nothing.
    EXPECT_EQ(wyGameObject::UPDATE_RESULT_OK, wyGameObject::DispatchInput(c, &action, 1));
    EXPECT_EQ(1, Global("inputs"));
    // The disable message takes effect during the frame, so the frame must run before the second
    // dispatch. The count then stays at 1 from the first.
    Send(c, "msg.post('#level', 'disable')");
    Frame(c);
    EXPECT_EQ(wyGameObject::UPDATE_RESULT_OK, wyGameObject::DispatchInput(c, &action, 1));
    EXPECT_EQ(1, Global("inputs")) << "a disabled collection gets none";
}

TEST_F(CollectionProxyTest, NinthProxyOfACollectionIsRefused)
{
    std::string instances;
    // Each object has just one proxy, so the limit is shown to hold for the collection as a whole
    // and not per object: /p0 to /p7 fill the 8 places and /p8 is one too many.
    for (int i = 0; i < 9; ++i)
        instances += "instances { id: \"/p" + std::to_string(i) + "\" prototype: \"/px/one.goc\" }\n";
    WritePrototype("/px/one.goc", "components { id: \"proxy\" component: \"/px/level.collectionproxyc\" }\n");
    WriteCollection("/px/nine.collectionc", "name: \"nine\"\n" + instances);
    // One refused component makes the load of the whole collection fail, instead of giving a
    // collection with eight working proxies.
    EXPECT_NE(wyResource::RESULT_OK, Get("/px/nine.collectionc"));
    // Comparing the full vector also proves that the refusal is logged once and that no other line
    // of this kind follows from the failed load.
    EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: Collection proxy could not be created since the buffer is full (8), "
                                        "tweak \"collection_proxy.max_count\" in the config file.\n"}),
              Lines("ERROR:GAMESYS: "));
}
