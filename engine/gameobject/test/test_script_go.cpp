// The "go" module: the optional instance argument, transforms, get and set,
// animate with its completion function and curves, deletion, and the
// helpers that component modules use.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <script/script.h>

#include "script_fixture.h"

using namespace wyGameObject;
using gotest::ScriptFixture;

namespace
{
    // Gives the hashed form of a path such as "/b", which is what GetInstanceFromIdentifier looks
    // instances up by.
    uint64 H(const char* s) { return wyHashString64(s); }

    // One row of a test table: a chunk and the text it must produce. An empty expected text stands
    // for a chunk that returns nothing and raises no error, as with go.delete_all({}).
    struct Case
    {
        const char* m_Chunk;
        const char* m_Expected; // the result, or the error text when it starts with "test:"
    };

    // Sets up two instances at different places, /a at x = 1 and /b at x = 2, so that a position
    // read back from Lua tells which of them the function acted on.
    struct GoFixture : public ScriptFixture
    {
        Instance* m_A = nullptr;
        Instance* m_B = nullptr;
        // A second collection that stays empty. A path such as 'other:/a' must therefore be
        // refused because of its collection, before the lack of an instance there could matter.
        Collection* m_Other = nullptr;

        // The base set-up goes first because Load, Make and the register used below come from it.
        // A failed ASSERT leaves only this function, at that point.
        void SetUp() override
        {
            ScriptFixture::SetUp();
            // The script does nothing by itself, so what changes on the instances comes from the
            // chunks and from the test bodies.
            Script* s = Load("function init(self) end");
            ASSERT_NE(nullptr, s);
            m_A = Make(s, "/a");
            m_B = Make(s, "/b");
            ASSERT_TRUE(m_A && m_B);
            SetPosition(m_A, Point3(1.0f, 0.0f, 0.0f));
            SetPosition(m_B, Point3(2.0f, 0.0f, 0.0f));
            // Made in the same register as the main collection, which lets chunks use the name
            // "other" in a path.
            m_Other = NewCollection("other", nullptr, m_Register, 4);
            ASSERT_NE(nullptr, m_Other);
            // Runs after both instances exist, so that they are initialised with the collection
            // before a test body starts.
            ASSERT_TRUE(Init(m_Collection));
        }
        // The extra collection goes before the base tear-down, because it was made with the
        // register that the base fixture provides.
        void TearDown() override
        {
            DeleteCollection(m_Other);
            ScriptFixture::TearDown();
        }

        // Runs the rows in order as the given instance. Nothing is reset between rows, so a value
        // written by one is seen by the next, and moving or inserting a row can change later
        // results. EXPECT is used so that one failing row does not hide those after it.
        void Check(Instance* as, const std::vector<Case>& cases)
        {
            for (const Case& c : cases)
            {
                // Lua puts the chunk name and the line before an error text, so "test:1:" is an
                // error on the first line of the chunk. The five characters compared decide
                // whether the row is checked as an error or as a result.
                if (strncmp(c.m_Expected, "test:", 5) == 0)
                    EXPECT_EQ(c.m_Expected, ErrorAs(as, c.m_Chunk)) << c.m_Chunk;
                else
                    EXPECT_EQ(c.m_Expected, ResultAs(as, c.m_Chunk)) << c.m_Chunk;
            }
        }
    };
}

// An id followed by a further argument is ignored and the caller is used: go.get_position('/b',
// 'extra') gives 1, the x of /a, and not 2. An id may be a text, a hash or a url, and a text
// without the slash, 'b', also finds /b.
TEST_F(GoFixture, TheInstanceArgumentCountsOnlyWhenItIsTheLast)
{
    // The order matters here. The reads of /b expect 2 and so come before the row that moves it to
    // 5. The next row passes an extra 1 after '/b', so it moves /a to 5 instead. The row with '/c'
    // shows that go.get_id hashes a path without needing such an instance.
    Check(m_A, {
                   {"return go.get_position().x", "1"},
                   {"return go.get_position('/b').x", "2"},
                   {"return go.get_position(hash('/b')).x", "2"},
                   {"return go.get_position(msg.url('main', '/b', '')).x", "2"},
                   {"return go.get_position('/b', 'extra').x", "1"},
                   {"return go.get_world_position('b').x", "2"},
                   {"go.set_position(vmath.vector3(5, 0, 0), '/b') return go.get_position('/b').x", "5"},
                   {"go.set_position(vmath.vector3(5, 0, 0), '/b', 1) return go.get_position().x", "5"},
                   {"go.get_position('/missing')", "test:1: Instance /missing not found"},
                   {"go.get_position('other:/a')",
                    "test:1: function called can only access instances within the same collection."},
                   {"go.set_position(1)", "test:1: bad argument #1 to 'set_position' (vector3 expected, got number)"},
                   {"return go.get_id()", "hash: [/a]"},
                   {"return go.get_id('b') == hash('/b') and go.get_id('/c') == hash('/c')", "true"},
                   {"local a, b = go.screen_ray(3, 4) return tostring(a) .. tostring(b)",
                    "vmath.vector3(3, 4, 1)vmath.vector3(0, 0, -1)"},
               });
    // Without a current instance there is no caller to fall back on. The argument number in the
    // error is one past the arguments passed, so it is #1 for a call with none.
    wytest::ClearInstance(L());
    EXPECT_EQ("test:1: bad argument #1 to 'get_position' (GOScriptInstance expected, got nil)",
              m_Script->Error("go.get_position()"));
}

TEST_F(GoFixture, ScaleMustBePositive)
{
    Check(m_A, {
                   {"go.set_scale(0)", "test:1: The scale supplied to go.set_scale must be greater than 0."},
                   {"go.set_scale(vmath.vector3(1, 0, 1))",
                    "test:1: Vector passed to go.set_scale contains components that are below or equal to zero"},
                   {"go.set_scale(2) return go.get_scale() .. ' ' .. tostring(go.get_scale_vector())",
                    "2 vmath.vector3(2, 2, 2)"},
                   {"go.set_scale(vmath.vector3(1, 3, 2)) return go.get_scale()", "1"},
                   {"go.set_rotation(vmath.quat(0, 0, 0, 1)) return tostring(go.get_rotation())",
                    "vmath.quat(0, 0, 0, 1)"},
               });
}

// The setters in loops long enough to be compiled write what the C
// functions write and fail as they fail, with the compiler on and off.
TEST_F(GoFixture, TransformSettersInCompiledLoopsActAsWithTheCompilerOff)
{
    // Rows that must fail use i < 290, so 289 good passes come first and the error arises in a
    // loop that has long been running. Their good passes also reset /a: the vector3() row moves it
    // back to the origin, which is why the later row with a hash expects 0 for its x. Rows with a
    // line break before the failing call expect "test:2:". The last pass gives i / 600 = 0.5, and
    // the quaternion is read back as written, without being normalised.
    const std::vector<Case> cases = {
        {"local v = vmath.vector3()\n"
         "for i = 1, 300 do v.x = i go.set_position(v) end\n"
         "return tostring(go.get_position()) .. ' ' .. go.get_position('/b').x",
         "vmath.vector3(300, 0, 0) 2"},
        {"local v = vmath.vector3(0, 7, 0)\n"
         "for i = 1, 300 do v.x = i go.set_position(v, '/b') end\n"
         "return go.get_position().x .. ' ' .. tostring(go.get_position('/b'))",
         "300 vmath.vector3(300, 7, 0)"},
        {"for i = 1, 300 do go.set_rotation(vmath.quat(0, 0, i / 600, 1)) end\n"
         "return tostring(go.get_rotation())",
         "vmath.quat(0, 0, 0.5, 1)"},
        {"for i = 1, 300 do go.set_scale(i / 100) end\n"
         "local a = tostring(go.get_scale_vector())\n"
         "for i = 1, 300 do go.set_scale(vmath.vector3(1, i, 2)) end\n"
         "return a .. ' ' .. tostring(go.get_scale_vector())",
         "vmath.vector3(3, 3, 3) vmath.vector3(1, 300, 2)"},
        {"for i = 1, 300 do go.set_scale(i < 290 and 1 or 0) end",
         "test:1: The scale supplied to go.set_scale must be greater than 0."},
        {"for i = 1, 300 do go.set_scale(vmath.vector3(1, i < 290 and 1 or -1, 1)) end",
         "test:1: Vector passed to go.set_scale contains components that are below or equal to zero"},
        {"for i = 1, 300 do go.set_position(i < 290 and vmath.vector3() or vmath.vector4()) end",
         "test:1: bad argument #1 to 'set_position' (vector3 expected, got userdata)"},
        {"for i = 1, 300 do go.set_rotation(i < 290 and vmath.quat() or vmath.vector4()) end",
         "test:1: bad argument #1 to 'set_rotation' (quat expected, got userdata)"},
        {"for i = 1, 300 do go.set_position(vmath.vector3(), i < 290 and '/b' or '/missing') end",
         "test:1: Instance /missing not found"},
        // Another game object named by a hash.
        {"local v, b = vmath.vector3(0, 7, 0), hash('/b')\n"
         "for i = 1, 300 do v.x = i go.set_position(v, b) end\n"
         "return go.get_position().x .. ' ' .. tostring(go.get_position(b))",
         "0 vmath.vector3(300, 7, 0)"},
        {"local b = hash('/b')\n"
         "for i = 1, 300 do\n"
         "  go.set_rotation(vmath.quat(0, 0, i / 600, 1), b) go.set_scale(i / 100, b)\n"
         "end\n"
         "local a = tostring(go.get_scale_vector(b))\n"
         "for i = 1, 300 do go.set_scale(vmath.vector3(1, i, 2), b) end\n"
         "return tostring(go.get_rotation(b)) .. ' ' .. a .. ' ' .. tostring(go.get_scale_vector(b)) .. ' ' ..\n"
         "  tostring(go.get_rotation()) .. ' ' .. tostring(go.get_scale_vector())",
         "vmath.quat(0, 0, 0.5, 1) vmath.vector3(3, 3, 3) vmath.vector3(1, 300, 2) vmath.quat(0, 0, 0, 1) "
         "vmath.vector3(1, 1, 1)"},
        {"go.set_position(vmath.vector3(), '/b')\n"
         "for i = 1, 300 do go.set_position(vmath.vector3(i, 0, 0), hash('/b'), 1) end\n"
         "return go.get_position().x .. ' ' .. go.get_position('/b').x",
         "300 0"},
        {"for i = 1, 300 do go.set_position(vmath.vector3(), hash(i < 290 and '/b' or '/missing')) end",
         "test:1: Instance hash: [/missing] not found"},
        {"for i = 1, 300 do go.set_scale(i < 290 and 1 or 0, hash('/b')) end",
         "test:1: The scale supplied to go.set_scale must be greater than 0."},
        // Arguments missing, or tables that answer a type's metatable: the C
        // function's texts.
        {"for i = 1, 300 do if i < 290 then go.set_position(vmath.vector3()) else go.set_position() end end",
         "test:1: bad argument #1 to 'set_position' (vector3 expected, got no value)"},
        {"for i = 1, 300 do if i < 290 then go.set_rotation(vmath.quat()) else go.set_rotation() end end",
         "test:1: bad argument #1 to 'set_rotation' (quat expected, got no value)"},
        {"for i = 1, 300 do if i < 290 then go.set_scale(1) else go.set_scale() end end",
         "test:1: bad argument #1 to 'set_scale' (number expected, got no value)"},
        {"local fake = setmetatable({}, {__metatable = getmetatable(vmath.vector3())})\n"
         "for i = 1, 300 do go.set_position(i < 290 and vmath.vector3() or fake) end",
         "test:2: bad argument #1 to 'set_position' (vector3 expected, got table)"},
        {"local fake = setmetatable({}, {__metatable = getmetatable(vmath.vector3())})\n"
         "for i = 1, 300 do go.set_scale(i < 290 and vmath.vector3(1, 1, 1) or fake) end",
         "test:2: bad argument #1 to 'set_scale' (number expected, got table)"},
        {"local fake = setmetatable({}, getmetatable(hash('/b')))\n"
         "for i = 1, 300 do go.set_position(vmath.vector3(), i < 290 and hash('/b') or fake) end",
         "test:2: bad argument #2 to 'set_position' (url expected, got table)"},
    };
    // The same table runs in both modes against the same expected texts, so a difference between
    // compiled and interpreted calls shows up as a failure in one of the rounds.
    for (const char* mode : {"jit.on()", "jit.off()"})
    {
        ASSERT_EQ(0, m_Script->Run(mode));
        Check(m_A, cases);
        // The first row expects /b at x = 2, but the table leaves both instances elsewhere, so the
        // second round needs the starting positions back. Rotation and scale need no reset,
        // because the rows write them before they read them.
        SetPosition(m_A, Point3(1.0f, 0.0f, 0.0f));
        SetPosition(m_B, Point3(2.0f, 0.0f, 0.0f));
    }
    // The last round left the compiler off. It is turned on again so that the loop below runs in
    // the compiled mode's setting.
    ASSERT_EQ(0, m_Script->Run("jit.on()"));
    // With no script instance current, the C function answers.
    wytest::ClearInstance(L());
    // The vector is argument #1, so the absent instance is reported as #2. The first pass of the
    // loop already fails.
    EXPECT_EQ("test:1: bad argument #2 to 'set_position' (GOScriptInstance expected, got nil)",
              m_Script->Error("for i = 1, 300 do go.set_position(vmath.vector3()) end"));
}

// The getters in loops long enough to be compiled answer what the C
// functions answer and fail as they fail, with the compiler on and off.
TEST_F(GoFixture, TransformGettersInCompiledLoopsActAsWithTheCompilerOff)
{
    // The sums check every pass and not just the last: 300 * (1 + 2 + 3) = 1800, 300 * 0.5 = 150
    // and 300 * (9 + 9) = 5400. In the 5400 row, the extra 1 after the hash makes the call read
    // /a, whose y is 2 from the first row. The last row also relies on that position, and puts
    // vmath.vector3 back so that later chunks find the real one.
    const std::vector<Case> cases = {
        {"go.set_position(vmath.vector3(1, 2, 3)) local s = 0\n"
         "for i = 1, 300 do local p = go.get_position() s = s + p.x + p.y + p.z end\n"
         "return s .. ' ' .. tostring(go.get_position()) .. ' ' .. type(go.get_position())",
         "1800 vmath.vector3(1, 2, 3) userdata"},
        {"go.set_rotation(vmath.quat(0, 0, 0.5, 1)) local q\n"
         "for i = 1, 300 do q = go.get_rotation() end\n"
         "return tostring(q) .. ' ' .. tostring(go.get_rotation(hash('/b')))",
         "vmath.quat(0, 0, 0.5, 1) vmath.quat(0, 0, 0, 1)"},
        {"go.set_scale(vmath.vector3(3, 0.5, 2)) local s = 0\n"
         "for i = 1, 300 do s = s + go.get_scale() end\n"
         "return s .. ' ' .. tostring(go.get_scale_vector()) .. ' ' .. go.get_scale(hash('/b'))",
         "150 vmath.vector3(3, 0.5, 2) 1"},
        // Another game object: by hash, by text (the C function), or the
        // caller's own when the id is not the last argument.
        {"go.set_position(vmath.vector3(0, 9, 0), '/b') local s = 0\n"
         "for i = 1, 300 do s = s + go.get_position(hash('/b')).y + go.get_position('/b').y end\n"
         "return s .. ' ' .. go.get_position(hash('/b'), 1).y .. ' ' .. tostring(go.get_scale_vector(hash('/b')))",
         "5400 2 vmath.vector3(1, 1, 1)"},
        {"for i = 1, 300 do go.get_position(hash(i < 290 and '/b' or '/missing')) end",
         "test:1: Instance hash: [/missing] not found"},
        {"for i = 1, 300 do go.get_rotation(i < 290 and '/b' or '/missing') end", "test:1: Instance /missing not found"},
        {"local fake = setmetatable({}, getmetatable(hash('/b')))\n"
         "for i = 1, 300 do go.get_scale(i < 290 and hash('/b') or fake) end",
         "test:2: bad argument #1 to 'get_scale' (url expected, got table)"},
        // The getters' values are the module's own: a script's vmath.vector3 is not asked.
        {"local v3 = vmath.vector3 vmath.vector3 = function() return 'mine' end\n"
         "local p for i = 1, 300 do p = go.get_position() end vmath.vector3 = v3\n"
         "return tostring(p)",
         "vmath.vector3(1, 2, 3)"},
    };
    // Here the reset comes before each round, so both modes start from the same state whatever the
    // rows did before.
    for (const char* mode : {"jit.on()", "jit.off()"})
    {
        ASSERT_EQ(0, m_Script->Run(mode));
        SetPosition(m_A, Point3(0.0f, 9.0f, 0.0f));
        SetPosition(m_B, Point3(2.0f, 0.0f, 0.0f));
        // The rows read the rotation and scale of /b without setting them, and expect the identity
        // and 1.
        SetRotation(m_B, Quat::identity());
        SetScale(m_A, 1.0f);
        SetScale(m_B, 1.0f);
        Check(m_A, cases);
    }
    // Leaves the Lua state with the compiler on, as the setter test does.
    ASSERT_EQ(0, m_Script->Run("jit.on()"));
}

// A property may be named by text or by hash, and '.' means the calling instance. The error texts
// repeat the target as the script wrote it, and go.get and go.set differ in the capital of "Could
// not find", so the texts must not be merged. Setting 'scale' takes a number and refuses a
// vector3.
TEST_F(GoFixture, GetAndSetResolveTheirTargetAndNameEachFailure)
{
    Check(m_A, {
                   {"return go.get('/b', 'position.x')", "2"},
                   {"go.set('/b', 'position.x', 4) return go.get('/b', hash('position.x'))", "4"},
                   {"go.get('/missing', 'position')", "test:1: Could not find any instance with id '/missing'."},
                   {"go.set('/missing', 'position', 1)", "test:1: could not find any instance with id '/missing'."},
                   {"go.get('other:/a', 'position')",
                    "test:1: go.get can only access instances within the same collection."},
                   {"go.set('other:/a', 'position', 1)",
                    "test:1: go.set can only access instances within the same collection."},
                   {"go.get('#nothing', 'x')", "test:1: could not find component 'nothing' when resolving '#nothing'"},
                   {"go.get('.', 'nothing')", "test:1: '.' does not have any property called 'nothing'"},
                   {"go.set('.', 'position', hash('x'))", "test:1: the property 'position' of '.' must be a vmath.vector3"},
                   {"go.set('.', 'scale', vmath.vector3())", "test:1: the property 'scale' of '.' must be a number"},
               });
}

// Unlike go.get, the property errors name the resolved target: '.' is reported as 'main:/a'.
// go.cancel_animations shares the collection error of go.animate, including that name.
TEST_F(GoFixture, AnimateValidatesItsArguments)
{
    // Two different checks refuse a target value. The text 'far' is no kind of value that can be
    // animated, while a hash passes that check and then fails against the type of 'position'. A
    // plain number fails the same way on the whole vector but is accepted for 'position.x'.
    Check(m_A, {
                   {"go.animate('.', 'position.x', 7, 1, 0, 1)", "test:1: invalid playback mode when starting an animation"},
                   {"go.animate('.', 'position.x', -1, 1, 0, 1)", "test:1: invalid playback mode when starting an animation"},
                   {"go.animate('.', 'position.x', 1, 1, 41, 1)", "test:1: invalid easing constant"},
                   {"go.animate('.', 'position.x', 1, 1, -1, 1)", "test:1: invalid easing constant"},
                   {"go.animate('.', 'position.x', 1, 1, 'linear', 1)",
                    "test:1: easing must be either a easing constant or a vmath.vector"},
                   {"go.animate('.', 'position.x', 1, 'far', 0, 1)",
                    "test:1: only numerical values can be used as target values for animation"},
                   {"go.animate('.', 'position', 1, hash('x'), 0, 1)",
                    "test:1: The property 'position' of 'main:/a' has incorrect type"},
                   {"go.animate('.', 'nothing', 1, 1, 0, 1)",
                    "test:1: 'main:/a' does not have any property called 'nothing'"},
                   {"go.animate('/missing', 'position.x', 1, 1, 0, 1)",
                    "test:1: Could not find any instance with id '/missing'."},
                   {"go.animate('other:/a', 'position.x', 1, 1, 0, 1)",
                    "test:1: go.animate can only animate instances within the same collection."},
                   {"go.cancel_animations('other:/a', 'position.x')",
                    "test:1: go.animate can only animate instances within the same collection."},
                   {"go.animate('.', 'position.x', 1, 1, 0, 'long')",
                    "test:1: bad argument #6 to 'animate' (number expected, got string)"},
                   // Errors after the curve and the callback were checked take no references.
                   {"go.animate('.', 'position', 1, 1, vmath.vector({0, 1}), 1, 0, function() end)",
                    "test:1: The property 'position' of 'main:/a' has incorrect type"},
                   {"go.animate('.', 'position.x', go.PLAYBACK_ONCE_FORWARD, 3, go.EASING_OUTINBOUNCE, 1) return 'ok'",
                    "ok"},
               });
}

// The function is called with the self of the script that started the animation, even though the
// animated instance is another one, and with the url and the hashed property of the target.
TEST_F(GoFixture, TheCompleteFunctionRunsOnceWhenTheAnimationEndsAndNotOnCancel)
{
    // With a duration of 1, each frame advances the animation by half, so it ends on the second
    // frame.
    m_Frame.m_DT = 0.5f;
    // The script instance of /a is kept in a global, so that the function can compare it with the
    // self it receives later. The second animation is cancelled in the same chunk, before a frame
    // has run.
    ASSERT_EQ("", ErrorAs(m_A, "self_of_a = __wy_script_instance__\n"
                               "go.animate('/b', 'position.x', go.PLAYBACK_ONCE_FORWARD, 10, go.EASING_LINEAR, 1, 0,\n"
                               "  function(self, url, property)\n"
                               "    trace[#trace + 1] = tostring(self == self_of_a) .. ':' .. tostring(url.path == hash('/b'))\n"
                               "      .. ':' .. tostring(property == hash('position.x'))\n"
                               "  end)\n"
                               "go.animate('.', 'position.y', go.PLAYBACK_ONCE_FORWARD, 10, go.EASING_LINEAR, 1, 0,\n"
                               "  function() trace[#trace + 1] = 'cancelled' end)\n"
                               "go.cancel_animations('.', 'position.y')"));
    EXPECT_TRUE(Frame());
    EXPECT_EQ("", Trace());
    // Halfway from 2 to 10: 2 + 8 * 0.5 = 6.
    EXPECT_FLOAT_EQ(6.0f, GetPosition(m_B).getX());
    EXPECT_TRUE(Frame());
    EXPECT_EQ("true:true:true", Trace());
    EXPECT_FLOAT_EQ(10.0f, GetPosition(m_B).getX());
    // A further frame shows that the function does not run again. Trace hands over what was
    // gathered and empties it, so an empty text here means nothing was added since the last call.
    EXPECT_TRUE(Frame());
    EXPECT_EQ("", Trace());
    // Both the finished animation and the cancelled one must have left the collection.
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
}

// The curve keeps its vector alive in the Lua state, not through the script
// that started it: that script may be deleted while the animation runs on.
TEST_F(GoFixture, AVectorCurveOutlivesTheScriptThatStartedIt)
{
    // Each frame advances the one-second curves by a quarter. Both curves are straight lines,
    // whether given by two samples or three, so the values can be worked out by hand.
    m_Frame.m_DT = 0.25f;
    ASSERT_EQ("", ErrorAs(m_A, "go.animate('/b', 'position', go.PLAYBACK_LOOP_FORWARD, vmath.vector3(10, 0, 0),\n"
                               "  vmath.vector({0, 1}), 1, 0, function() trace[#trace + 1] = 'stopped' end)\n"
                               "go.animate('/b', 'position.z', go.PLAYBACK_LOOP_FORWARD, 4, vmath.vector({0, 0.5, 1}), 1)"));
    EXPECT_TRUE(Frame());
    // After one frame x is 2 + 8 * 0.25 = 4, and z is 4 * 0.25 = 1. The z value comes from the
    // second animation, since the first would have held it at 0.
    EXPECT_FLOAT_EQ(4.0f, GetPosition(m_B).getX());
    EXPECT_FLOAT_EQ(1.0f, GetPosition(m_B).getZ());
    // The frame that follows carries out the deletion. The collection of garbage comes after it,
    // when the script can no longer hold the vectors, so a curve that relied on the script would
    // lose its samples before the last frame.
    Delete(m_Collection, m_A);
    EXPECT_TRUE(Frame());
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_TRUE(Frame());
    // Three frames in, x is 2 + 8 * 0.75 = 8, so the curve is still being read correctly. The
    // empty trace below shows that deleting the starting script does not count as completion.
    EXPECT_FLOAT_EQ(8.0f, GetPosition(m_B).getX());
    EXPECT_EQ("", Trace());
    // The later position.z animation replaced the vector's z element.
    EXPECT_EQ(4u, GetAnimationCount(m_Collection));
}

// A path that finds nothing is skipped with a warning, while a bone or an instance of another
// collection raises an error. Deletion is first a mark on the instance, and the next frame removes
// it.
TEST_F(GoFixture, DeleteAndDeleteAll)
{
    Script* s = Load("function init(self) end");
    Instance* c = Make(s, "/c");
    Instance* d = Make(s, "/d");
    ASSERT_TRUE(c && d);
    // The bone flag is what makes go.delete_all refuse /d.
    SetBone(d, true);
    Check(m_B, {
                   {"go.delete_all()", ""},
                   {"go.delete_all({})", ""},
                   {"go.delete_all({'/missing'})", ""},
                   {"go.delete_all({'/d'})", "test:1: Can not delete subinstances of spine components. '/d'"},
                   {"go.delete_all({'other:/a'})",
                    "test:1: function called can only access instances within the same collection."},
               });
    // Exactly one line each: an empty table is accepted silently, and the bone and the foreign
    // instance raise errors instead of warnings. The counts are taken before the next chunk, which
    // names '/missing' again.
    EXPECT_EQ(1u, Lines("WARNING:GAMEOBJECT: go.delete_all() needs a table as its first argument").size());
    EXPECT_EQ(1u, Lines("WARNING:GAMEOBJECT: go.delete_all(): instance could not be resolved").size());
    EXPECT_FALSE(IsToBeDeleted(m_A) || IsToBeDeleted(m_B) || IsToBeDeleted(c) || IsToBeDeleted(d));

    // The missing path stands in the middle to show that the entries after it are still handled.
    // Text and hash entries may be mixed in one table.
    EXPECT_EQ("", ErrorAs(m_B, "go.delete_all({'/c', '/missing', hash('/a')})"));
    EXPECT_TRUE(IsToBeDeleted(m_A) && IsToBeDeleted(c));
    // An explicit nil is taken as the caller, here /b, and is logged because it deletes self.
    EXPECT_EQ("", ErrorAs(m_B, "go.delete(nil)"));
    EXPECT_TRUE(m_Log.Contains("WARNING:GAMEOBJECT: go.delete() invoked with nil and self will be deleted"));
    EXPECT_TRUE(IsToBeDeleted(m_B));
    // Until this frame the instances are only marked. Afterwards /b can no longer be found by its
    // identifier, while /d, which was refused, still can.
    EXPECT_TRUE(Frame());
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(m_Collection, H("/b")));
    EXPECT_NE(nullptr, GetInstanceFromIdentifier(m_Collection, H("/d")));
}

namespace
{
    // What a component kind's script module does with its first argument.
    int LookUpComponent(lua_State* L)
    {
        // The collection travels as the closure's first upvalue, so the script does not pass it.
        Collection* collection = (Collection*)lua_touserdata(L, lua_upvalueindex(1));
        // A missing or nil second argument becomes a null extension, which asks for no particular
        // component type.
        const char* extension = lua_isnoneornil(L, 2) ? nullptr : lua_tostring(L, 2);
        uintptr_t user_data = 1;
        wyMessage::URL url;
        void* world = nullptr;
        // A failed lookup raises a Lua error and does not return here, so the result below is
        // pushed only for a component that was found.
        GetComponentUserDataFromLua(L, 1, collection, extension, &user_data, &url, &world);
        // True needs all of it at once: user data, a world, a url whose fragment is the script
        // component, and a current script instance.
        lua_pushboolean(L, user_data != 0 && world != nullptr && url.m_Fragment == wyHashString64("script") &&
                               GetInstanceFromLua(L) != nullptr);
        return 1;
    }
}

TEST_F(GoFixture, ComponentModulesFindTheirComponentThroughTheCallingScript)
{
    // The pointer must be pushed first, because lua_pushcclosure takes it off the stack as the
    // upvalue. lua_setglobal then takes the closure, which leaves the stack as it was.
    lua_pushlightuserdata(L(), m_Collection);
    lua_pushcclosure(L(), LookUpComponent, 1);
    lua_setglobal(L(), "look_up");
    // '#script' has no path, so the component is sought on the calling instance, /a. The missing
    // instance is reported with the whole text, fragment included.
    Check(m_A, {
                   {"return look_up('/b#script')", "true"},
                   {"return look_up('#script')", "true"},
                   {"look_up('/missing#script')", "test:1: Instance /missing#script not found"},
                   {"look_up('/b#nothing')", "test:1: The component could not be found"},
                   {"look_up('other:/a#script')",
                    "test:1: function called can only access instances within the same collection."},
                   // No factory: no extension names a registered type.
                   {"look_up('#script', 'spritec')", "test:1: Component type 'spritec' not found"},
               });
    // The same '#script' that was found above now fails, since it has no calling instance to start
    // from. GetInstanceFromLua reports this state with a null pointer and raises no error.
    wytest::ClearInstance(L());
    EXPECT_EQ("test:1: function called is not available from this script-type.", m_Script->Error("look_up('#script')"));
    EXPECT_EQ(nullptr, GetInstanceFromLua(L()));
}
