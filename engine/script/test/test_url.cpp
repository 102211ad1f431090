// URL values in scripts: msg.url in its forms, resolution against the
// running instance, the url fields, text forms and error texts.
#include <string>
#include <vector>

#include <wylib/hash.h>
#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    // The running instance is the component "script" of the game object
    // "/hero" in the collection socket "main".
    wyMessage::HSocket g_Main = 0;

    // One row of a table. The chunk is an expression, not a statement, because ExpectCases puts it
    // inside "return tostring(...)". A row that needs statements wraps them in a function called
    // on the spot, as the field assignments do.
    struct Case
    {
        std::string m_Chunk;
        std::string m_Expected; // tostring of the result, or the error text
    };
}

class ScriptURLTest : public ScriptTest
{
protected:
    // The sockets come before SetFakeInstanceURL because it takes the handle stored in g_Main.
    // Registering the type does not make an instance current: a test that needs one calls
    // SetTestInstance itself, and the test without an instance relies on its absence.
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("main", &g_Main));
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("other", &m_Other));
        wytest::SetFakeInstanceURL(g_Main, "/hero", "script");
        wytest::RegisterTestInstanceType(L(), "UrlInstance", wytest::FAKE_INSTANCE_META);
    }
    // The instance is cleared through L(), so this has to come before the base TearDown.
    void TearDown() override
    {
        wytest::ClearInstance(L());
        wyMessage::DeleteSocket(g_Main);
        wyMessage::DeleteSocket(m_Other);
        // This handle is at file scope and outlives the fixture, so it is reset by hand. m_Other
        // is a member and starts at 0 again in the next fixture object.
        g_Main = 0;
        ScriptTest::TearDown();
    }

    // Runs each expression and compares its text, or its error text without prefix and position. A
    // mismatch is reported and the loop goes on, but a wrong number of results leaves this
    // function at that row, and the remaining rows are not run.
    void ExpectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            std::string chunk = std::string("return tostring(") + c.m_Chunk + ")";
            std::vector<std::string> results = Results(chunk.c_str());
            // Has to be an ASSERT, since the next step reads results[0].
            ASSERT_EQ(1u, results.size()) << c.m_Chunk;
            std::string got = results[0];
            const std::string prefix = "error: ";
            // Strips in two steps: "error: test:1: The socket 'nosuch' could not be found." first
            // loses "error: " and then "test:1: ". The position is removed only when it is there,
            // so an error raised without one is still compared whole.
            if (got.compare(0, prefix.size(), prefix) == 0)
            {
                // Errors carry the position of the calling line.
                got = got.substr(prefix.size());
                const std::string position = "test:1: ";
                if (got.compare(0, position.size(), position) == 0)
                    got = got.substr(position.size());
            }
            EXPECT_EQ(c.m_Expected, got) << c.m_Chunk;
        }
    }

    wyMessage::HSocket m_Other = 0;
};

TEST_F(ScriptURLTest, RelativeAndAbsoluteFormsResolveAgainstTheRunningInstance)
{
    wytest::SetTestInstance(L(), "UrlInstance", 0);
    // Near-equal forms differ here. As a single argument '' and '#' give the whole instance URL,
    // while '.' drops the fragment. Among three arguments an empty path also drops the fragment,
    // but nil for path and fragment keeps both if the socket is nil too. Once a socket is given,
    // nothing is filled in from the instance: ('main', nil, nil) yields "main:" with neither path
    // nor fragment.
    ExpectCases({
        {"msg.url()", "url: [main:/hero#script]"},
        {"msg.url(nil)", "url: [main:/hero#script]"},
        {"msg.url('#')", "url: [main:/hero#script]"},
        {"msg.url('')", "url: [main:/hero#script]"},
        {"msg.url('.')", "url: [main:/hero]"},
        {"msg.url('#weapon')", "url: [main:/hero#weapon]"},
        {"msg.url('enemy')", "url: [main:/enemy]"},
        {"msg.url('enemy#sprite')", "url: [main:/enemy#sprite]"},
        {"msg.url('/abs')", "url: [main:/abs]"},
        {"msg.url(hash('/enemy'))", "url: [main:/enemy]"},
        {"msg.url('other:/x#y')", "url: [other:/x#y]"},
        // With a socket part the path is taken as written, not resolved.
        {"msg.url('other:enemy')", "url: [other:enemy]"},
        {"msg.url('other:')", "url: [other:]"},
        {"msg.url('other:#f')", "url: [other:#f]"},
        {"msg.url(msg.url('other:/x'))", "url: [other:/x]"},
        // Three arguments.
        {"msg.url(nil, nil, nil)", "url: [main:/hero#script]"},
        {"msg.url(nil, nil, 'sprite')", "url: [main:/hero#sprite]"},
        {"msg.url(nil, 'enemy', nil)", "url: [main:/enemy]"},
        {"msg.url(nil, '', nil)", "url: [main:/hero]"},
        {"msg.url(nil, hash('/p'), hash('f'))", "url: [main:/p#f]"},
        {"msg.url('other', 'enemy', 'f')", "url: [other:enemy#f]"},
        {"msg.url('other', hash('/p'), nil)", "url: [other:/p]"},
        {"msg.url('main', nil, nil)", "url: [main:]"},
    });
}

TEST_F(ScriptURLTest, BadValuesRaiseTheirErrors)
{
    wytest::SetTestInstance(L(), "UrlInstance", 0);
    // The socket message depends on the form: with an absolute path it names the socket, 'nosuch',
    // and otherwise it quotes the whole text, 'nosuch:x'. The last two rows pass numbers, which
    // are no valid addresses, yet get the usage text: the argument count decides before the types
    // do.
    ExpectCases({
        {"msg.url('a:b:c')", "Could not parse 'a:b:c' because the URL is invalid (should be [socket:][path][#fragment])."},
        {"msg.url('a#b#c')", "Could not parse 'a#b#c' because the URL is invalid (should be [socket:][path][#fragment])."},
        {"msg.url('nosuch:/x')", "The socket 'nosuch' could not be found."},
        {"msg.url('nosuch:x')", "The socket in 'nosuch:x' could not be found."},
        {"msg.url(':x')", "The socket name in ':x' is invalid."},
        {"msg.url({})", "bad argument #1 to 'url' (url expected, got table)"},
        {"msg.url(true)", "bad argument #1 to 'url' (url expected, got boolean)"},
        {"msg.url('main', nil, 'sprite')", "Can't resolve id with specified socket and fragment."},
        {"msg.url('nosuch', nil, nil)", "The socket 'nosuch' could not be found."},
        {"msg.url('a#b', nil, nil)", "The socket 'a#b' is invalid."},
        {"msg.url(hash('x'), nil, nil)", "The socket '<userdata>' is invalid."},
        {"msg.url(nil, {}, nil)", "bad argument #2 to 'url' (hash expected, got table)"},
        {"msg.url(1, 2)", "Only msg.url(), msg.url(\"[socket:][path][#fragment]\") or msg.url(socket, path, fragment) is supported."},
        {"msg.url(1, 2, 3, 4)", "Only msg.url(), msg.url(\"[socket:][path][#fragment]\") or msg.url(socket, path, fragment) is supported."},
    });
}

TEST_F(ScriptURLTest, WithoutInstanceOnlyAbsoluteAddressesResolve)
{
    // SetTestInstance is not called in this test, so there are no defaults to take. That is not an
    // error: the missing parts stay 0, and a socket of 0 prints as <unknown>.
    ExpectCases({
        {"msg.url('main:/hero#script')", "url: [main:/hero#script]"},
        {"msg.url('main:/hero')", "url: [main:/hero]"},
        {"msg.url('nosuch:/x')", "The socket 'nosuch' could not be found."},
        {"msg.url()", "url: [<unknown>:]"},
        // No "__resolve_path": the path stays 0.
        {"msg.url('hero#f')", "url: [<unknown>:#f]"},
        {"msg.url(nil, nil, 'f')", "url: [<unknown>:#f]"},
    });
}

TEST_F(ScriptURLTest, FieldsReadAndAssign)
{
    // The socket field reads as a number, so its decimal text serves both as an expected result
    // and, further down, as a literal inside a chunk.
    std::string socket = std::to_string(g_Main);
    EXPECT_EQ(socket, Result("return msg.url('main:/a#b').socket"));
    EXPECT_EQ("true", Result("local u = msg.url('main:/a#b') return u.path == hash('/a') and u.fragment == hash('b')"));
    // With no instance current all three parts are 0, and a part that is 0 reads as nil instead of
    // as a number or hash.
    EXPECT_EQ("nil nil nil", Result("local u = msg.url() return tostring(u.socket)..' '..tostring(u.path)..' '..tostring(u.fragment)"));
    // The rows for bad assignments return nothing from their function. If the assignment did not
    // raise, tostring would complain about its missing argument, so the row would still fail.
    ExpectCases({
        {"(function() local u = msg.url('main:/a#b') u.path = nil return u end)()", "url: [main:#b]"},
        {"(function() local u = msg.url('main:/a#b') u.fragment = 'c' u.path = hash('/d') return u end)()", "url: [main:/d#c]"},
        {"(function() local u = msg.url('main:/a#b') u.socket = 'other' return u end)()", "url: [other:/a#b]"},
        {"(function() local u = msg.url('other:/a') u.socket = " + socket + " return u end)()", "url: [main:/a]"},
        {"(function() local u = msg.url('main:/a') u.socket = nil return u end)()", "url: [<unknown>:/a]"},
        {"msg.url().name", "msg.url only has fields socket, path, fragment."},
        {"(function() local u = msg.url() u.name = 1 end)()", "msg.url only has fields socket, path, fragment."},
        {"(function() local u = msg.url() u.socket = {} end)()", "Invalid type for socket, must be number, string or nil."},
        {"(function() local u = msg.url() u.socket = 65537 end)()", "Could not find the socket in 65537."},
        // A handle without a version was never handed out: refused, not a contract stop.
        {"(function() local u = msg.url() u.socket = 5 end)()", "Could not find the socket in 5."},
        {"(function() local u = msg.url() u.socket = 'nosuch' end)()", "Could not find the socket 'nosuch'."},
        {"(function() local u = msg.url() u.path = {} end)()", "Invalid type for path, must be hash, string or nil."},
        {"(function() local u = msg.url() u.fragment = true end)()", "Invalid type for fragment, must be hash, string or nil."},
    });
}

TEST_F(ScriptURLTest, TextFormsEqualityAndConcatenation)
{
    EXPECT_EQ("true", Result("return msg.url('main:/a#b') == msg.url('main:/a#b')"));
    EXPECT_EQ("false", Result("return msg.url('main:/a#b') == msg.url('main:/a#c')"));
    EXPECT_EQ("x[main:/a#b]", Result("return 'x' .. msg.url('main:/a#b')"));
    // A URL is accepted on the right of the concatenation but not on the left. Error gives the
    // message text, so non-empty means that the chunk failed.
    EXPECT_NE("", Error("return msg.url() .. 'x'"));

    // The function reference is carried but not compared.
    wyMessage::URL url = {g_Main, 7, wyHashString64("/a"), 0};
    // Pushed from native code to give the URL a function reference of 7, which the textual forms
    // in this test do not set.
    wyScript::PushURL(L(), url);
    lua_setglobal(L(), "with_function");
    EXPECT_EQ("true", Result("return with_function == msg.url('main:/a')"));
    wyMessage::URL* inside = 0;
    lua_getglobal(L(), "with_function");
    inside = wyScript::CheckURL(L(), -1);
    // Shows that 7 survived the push, so the equality above is not due to the field having been
    // lost.
    EXPECT_EQ(7u, inside->m_Function);
    lua_pop(L(), 1);

    // A versionless socket handle (as a posted payload may carry) prints as unknown.
    wyMessage::URL foreign = {5, 0, wyHashString64("/a"), 0};
    wyScript::PushURL(L(), foreign);
    lua_setglobal(L(), "foreign");
    EXPECT_EQ("url: [<unknown>:/a]", Result("return tostring(foreign)"));

    // Paths and fragments are cut at 31 characters, the whole text at 63.
    std::string long_id(40, 'p');
    std::string chunk = "return tostring(msg.url('main:/" + long_id + "#f'))";
    // The path is "/" and 40 letters, 41 characters. Cut at 31 it keeps the slash and 30 letters,
    // and the short fragment still follows.
    EXPECT_EQ("url: [main:/" + std::string(30, 'p') + "#f]", Result(chunk.c_str()));
    chunk = "return tostring(msg.url('main:/" + long_id + "#" + long_id + "'))";
    // Here the limit for the whole text applies too: "main:" takes 5, the cut path 31 and "#" 1,
    // together 37, which leaves 63 - 37 = 26 letters of the fragment.
    EXPECT_EQ("url: [main:/" + std::string(30, 'p') + "#" + std::string(26, 'p') + "]", Result(chunk.c_str()));
    url.m_Path = 0x1234;  // a hash no text was hashed to
    url.m_Fragment = 0;
    wyScript::PushURL(L(), url);
    lua_setglobal(L(), "unknown_path");
    EXPECT_EQ("url: [main:<unknown>]", Result("return tostring(unknown_path)"));

    // A deleted socket has no name any more.
    wyMessage::HSocket gone = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("gone", &gone));
    // The URL has to be made while the socket exists, because the text form looks the socket up by
    // name. Afterwards the global keeps the handle, and just the socket part of its text is lost.
    ASSERT_EQ(0, Run("gone_url = msg.url('gone:/a')"));
    wyMessage::DeleteSocket(gone);
    EXPECT_EQ("url: [<unknown>:/a]", Result("return tostring(gone_url)"));
}

TEST_F(ScriptURLTest, NativeResolutionReportsResultsAndTheDefault)
{
    wytest::SetTestInstance(L(), "UrlInstance", 0);
    // Resolved once through GetURL and then passed as the default for the text cases below.
    wyMessage::URL instance_url;
    wyMessage::ResetURL(instance_url);
    ASSERT_TRUE(wyScript::GetURL(L(), instance_url));

    struct TextCase
    {
        const char* m_Text;
        wyMessage::Result m_Result;
    };
    const TextCase cases[] = {
        {"a:b:c", wyMessage::RESULT_MALFORMED_URL},
        {":x", wyMessage::RESULT_INVALID_SOCKET_NAME},
        {"nosuch:x", wyMessage::RESULT_SOCKET_NOT_FOUND},
        {"main:x", wyMessage::RESULT_OK},
    };
    for (const TextCase& c : cases)
    {
        wyMessage::URL out;
        wyMessage::ResetURL(out);
        // The native text form returns a result code where msg.url raises an error, so the three
        // failing texts, which are also in the error test above, can be told apart here by value.
        EXPECT_EQ(c.m_Result, wyScript::ResolveURL(L(), c.m_Text, &out, &instance_url)) << c.m_Text;
    }

    // By stack index: out_default_url is the instance's URL in every form.
    lua_pushstring(L(), "other:/x");
    wyMessage::URL out, default_url;
    wyMessage::ResetURL(default_url);
    EXPECT_EQ(wyMessage::RESULT_OK, wyScript::ResolveURL(L(), -1, &out, &default_url));
    EXPECT_EQ(m_Other, out.m_Socket);
    EXPECT_EQ(wyHashString64("/x"), out.m_Path);
    EXPECT_EQ(0u, out.m_Fragment);
    // The default is the instance's /hero even though the text itself named another socket and
    // path.
    EXPECT_EQ(instance_url.m_Path, default_url.m_Path);
    EXPECT_EQ(g_Main, default_url.m_Socket);
    lua_pop(L(), 1);

    wytest::ClearInstance(L());
    // A marker value: the 0 expected below can then only come from the call writing to
    // default_url.
    default_url.m_Path = 5;
    // One past the top of the stack is an index with no value, the same as msg.url() without
    // arguments. With no instance it succeeds and gives zeros.
    EXPECT_EQ(wyMessage::RESULT_OK, wyScript::ResolveURL(L(), lua_gettop(L()) + 1, &out, &default_url));
    EXPECT_EQ(0u, default_url.m_Path);
    EXPECT_EQ(0u, out.m_Socket);
}
