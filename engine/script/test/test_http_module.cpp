// The "http" module: requests from a script against loopback servers, the
// answer delivered as the script component delivers it (the receiver URL's
// function word taken once and called with the decoded response), argument
// errors and the shared service.
#include <string.h>
#include <string>
#include <vector>

#include <wylib/hash.h>
#include <wylib/http_client.h>
#include <wylib/time.h>
#include <wytest_net/http_test_server.h>
#include <wytest_script/script_harness.h>
#include <wytest_net/tls_test_util.h>

#include "script/http_service.h"
#include "script/script_http.h"

using wytest::ScriptTest;

namespace
{
    // The same name must be used to register the type and to set the instance in SetUp.
    const char* const INSTANCE_TYPE = "HttpInstance";

    // The running instance is the component "script" of "/go" in the
    // socket the test dispatches.
    wyMessage::HSocket g_Collection = 0;

    // What the script component does with a message whose receiver names a
    // callback: take the function by its word, call it with the
    // instance, the message id, the decoded message and the sender.
    void DeliverCallback(wyMessage::Message* message, void* user_ptr)
    {
        // WaitForAnswers passes the fixture's Lua state as the user pointer of Dispatch.
        lua_State* L = (lua_State*)user_ptr;
        int top = lua_gettop(L);
        // Leaves the function on the stack, below the arguments pushed next. A failed ASSERT
        // returns from this function only, not from the test.
        ASSERT_TRUE(wyScript::TakeCallbackWord(L, message->m_Receiver.m_Function));
        ASSERT_TRUE(lua_isfunction(L, -1));
        // A word is taken once.
        EXPECT_FALSE(wyScript::TakeCallbackWord(L, message->m_Receiver.m_Function));
        // The four pushes follow the parameter order of on_answer: self, id, response, sender.
        wyScript::GetInstance(L);
        wyScript::PushHash(L, message->m_Id);
        wyScript::PushWBX(L, (const wyWBX::Descriptor*)message->m_Descriptor, (const char*)message->m_Data, true);
        wyScript::PushURL(L, message->m_Sender);
        EXPECT_EQ(0, wyScript::PCall(L, 4, 0));
        // The call consumes the function and its four arguments and asks for no results, so the
        // stack must be back at its starting height.
        EXPECT_EQ(top, lua_gettop(L));
    }

    // Sends the requested path back as the body, so a script can check which path the server saw.
    wytest::ScriptReply EchoPath(const wytest::SeenRequest& request)
    {
        return wytest::ScriptReply(wytest::HttpResponse("200 OK", request.Path()));
    }

    // Appends to a global table in order of arrival, so answers[1] is the first answer delivered.
    // Running the chunk again empties the table.
    const char* const CALLBACK =
        "answers = {}\n"
        "function on_answer(self, id, response, sender)\n"
        "    answers[#answers + 1] = {self = self, id = id, response = response, sender = sender}\n"
        "end\n";
}

// Gives each test a script instance bound to a message socket. A request returns to the test at
// once; its answer waits in g_Collection until WaitForAnswers dispatches it through
// DeliverCallback, which calls on_answer. The tests then read the global answers table with small
// Lua chunks.
class ScriptHttpTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // A fresh shared pool: idle connections of earlier tests in this
        // process would hold its slots for their keep-alive time.
        wyConnectionPool::Params pool;
        wyHttpClient::SetConnectionPoolParams(&pool);
        ScriptTest::SetUp();
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("http_collection", &g_Collection));
        // The instance's address must lie in the socket that the test dispatches, or the answers
        // would go elsewhere.
        wytest::SetFakeInstanceURL(g_Collection, "/go", "script");
        wytest::RegisterTestInstanceType(L(), INSTANCE_TYPE, wytest::FAKE_INSTANCE_META);
        wytest::SetTestInstance(L(), INSTANCE_TYPE, 0);
        ASSERT_EQ(0, Run(CALLBACK));
    }

    void TearDown() override
    {
        // Answers still on their way are dropped with the socket; every
        // test waits for the ones it made, so references balance.
        wytest::ClearInstance(L());
        // The stored answers refer to the instance and the response tables; letting go of them
        // comes before the base class tears the context down.
        lua_pushnil(L());
        lua_setglobal(L(), "answers");
        wyMessage::DeleteSocket(g_Collection);
        g_Collection = 0;
        // The limit is set without a context, so a value from one test would otherwise carry over
        // to the next.
        wyScript::SetHttpRequestTimeout(0);
        ScriptTest::TearDown();
    }

    // Dispatches the collection socket until count answers were delivered
    // in all (at most 10 seconds).
    void WaitForAnswers(int count)
    {
        // Times are in microseconds: 10000000 is ten seconds, and the sleep of 2000 below is two
        // milliseconds.
        uint64 deadline = wyTime::GetTime() + 10000000;
        while (Answers() < count && wyTime::GetTime() < deadline)
        {
            // Sleeps only when nothing was dispatched, so answers already queued are taken without
            // delay.
            if (wyMessage::Dispatch(g_Collection, DeliverCallback, L()) == 0)
                wyTime::Sleep(2000);
        }
        // An exact match: surplus answers fail as well as missing ones. The count runs from the
        // start of the test, not from the previous wait.
        ASSERT_EQ(count, Answers());
    }

    int Answers() { return atoi(Result("return #answers").c_str()); }

    std::string Url(uint16 port, const char* path) { return "http://localhost:" + std::to_string(port) + path; }

    // Takes the arguments as Lua source, so texts need their own quotes. Returns the result of
    // Run, 0 on success, which says only that the call raised nothing; the outcome of the request
    // comes with the answer.
    int Request(const std::string& args)
    {
        std::string chunk = "http.request(" + args + ")";
        return Run(chunk.c_str());
    }
};

TEST_F(ScriptHttpTest, CallbackGetsStatusBodyAndHeaders)
{
    // The explicit length keeps the zero byte; a plain literal would end after "a".
    std::string body("a\0b", 3);
    // The lambda refers to body, which is declared before the server and so outlives it.
    wytest::ScriptServer server(false, [&body](const wytest::SeenRequest&) {
        return wytest::ScriptReply(wytest::HttpResponse("200 OK", body, "Content-Type: text/html\r\nX-A:1\r\nX-a: 2\r\n"));
    });
    ASSERT_TRUE(server.Ok());
    ASSERT_EQ(0, Request("'" + Url(server.Port(), "/page") + "', 'GET', on_answer"));
    WaitForAnswers(1);

    EXPECT_EQ("200", Result("return answers[1].response.status"));
    EXPECT_EQ("true", Result("return answers[1].response.response == 'a\\0b'"));
    // Sent as Content-Type: scripts find header names in lower case. That is also why X-A and X-a
    // below share one key.
    EXPECT_EQ("text/html", Result("return answers[1].response.headers['content-type']"));
    // A later line of the same name replaces an earlier one.
    EXPECT_EQ("2", Result("return answers[1].response.headers['x-a']"));
    // Three bytes, with the zero byte counted.
    EXPECT_EQ("3", Result("return answers[1].response.headers['content-length']"));
    // hash_to_hex raises on anything but a hash, so this also shows that the id arrives as a hash
    // userdata.
    EXPECT_EQ("67bfb2d58376ddce", Result("return hash_to_hex(answers[1].id)"));
    EXPECT_EQ("true", Result("return answers[1].self == __wy_script_instance__"));
    EXPECT_EQ("nil", Result("return answers[1].sender.socket"));
    EXPECT_EQ("/page", server.Requests().at(0).Path());
}

TEST_F(ScriptHttpTest, PostSendsTextHeadersAndTheWholeBody)
{
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    // The header table mixes three kinds of entries: a string, a boolean that is skipped with a
    // warning, and a number key and value that are sent as text. The body holds a zero byte to
    // show that it isn't cut there.
    ASSERT_EQ(0, Request("'" + Url(server.Port(), "/form") +
                         "', 'POST', on_answer, {Accept = 'text/plain', Flag = true, [7] = 8}, 'x\\0y'"));
    // Checked before waiting, as the warning is logged while http.request runs. The comparison of
    // whole vectors also demands that it is the only one.
    EXPECT_EQ(std::vector<std::string>{"WARNING:SCRIPT: Ignoring non-string data passed as http request header data\n"},
              LogLines("WARNING"));
    WaitForAnswers(1);

    std::vector<wytest::SeenRequest> seen = server.Requests();
    ASSERT_EQ(1u, seen.size());
    // Position 0 means that the request line opens the head.
    EXPECT_EQ(0u, seen[0].m_Head.find("POST /form HTTP/1.1\r\n"));
    EXPECT_EQ("text/plain", seen[0].Header("Accept"));
    EXPECT_EQ("8", seen[0].Header("7"));
    EXPECT_EQ("", seen[0].Header("Flag"));
    EXPECT_EQ(std::string("x\0y", 3), seen[0].m_Body);
    EXPECT_EQ("200", Result("return answers[1].response.status"));
}

TEST_F(ScriptHttpTest, UrlsUpTo2048CharactersAreSent)
{
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    std::string base = Url(server.Port(), "/");
    // Pads the URL to exactly 2048 characters. With a five-digit port the base is 23 characters
    // long, so 2025 p's are added.
    std::string chunk = "base = '" + base + "'; url = base .. string.rep('p', 2048 - #base)";
    ASSERT_EQ(0, Run(chunk.c_str()));
    ASSERT_EQ(0, Run("http.request(url, 'GET', on_answer)"));
    // One character more, 2049, raises an error.
    EXPECT_EQ("test:1: http.request does not support URI longer than 2048 characters.",
              Error("http.request(url .. 'p', 'GET', on_answer)"));
    WaitForAnswers(1);
    // url:sub(#base) starts at the last character of the base, its slash, and so yields the path
    // that EchoPath sends back.
    EXPECT_EQ("true", Result("return answers[1].response.response == url:sub(#base)"));
    // The URL that was too long never reached the server.
    EXPECT_EQ(1u, server.Requests().size());
}

// The listener gives no answer, so the time limit ends each request. All three rows set half a
// second, by a different route: the options table, the native default or the configuration.
TEST_F(ScriptHttpTest, TimeLimitFromOptionsSettingOrDefault)
{
    struct Case
    {
        const char* m_Name;
        const char* m_Options;   // the sixth argument, or none
        uint64 m_Default;        // SetHttpRequestTimeout before the request
        const char* m_Config;    // settings of a second context, or none
    };
    // The options text starts with a comma because it is appended after on_answer; the two nils
    // stand for headers and body, which makes the table the sixth argument. Scripts and settings
    // give seconds (0.5), the native call microseconds (500000).
    const Case cases[] = {
        {"options", ", nil, nil, {timeout = 0.5}", 0, nullptr},
        {"default", "", 500000, nullptr},
        {"setting", "", 0, "[network]\nhttp_timeout = 0.5\n"},
    };
    wytest::SilentListener silent(false);
    ASSERT_TRUE(silent.Ok());
    std::string url = Url(silent.Port(), "/silent");
    int answers = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Must come before the second context is made: its configuration sets the limit, and a
        // later call with 0 would undo that.
        wyScript::SetHttpRequestTimeout(c.m_Default);
        wyConfigFile::HConfig config = 0;
        wytest::ScriptContext* other = nullptr;
        if (c.m_Config)
        {
            ASSERT_EQ(wyConfigFile::RESULT_OK,
                      wyConfigFile::LoadFromBuffer(c.m_Config, (uint32)strlen(c.m_Config), 0, 0, &config));
            // The request is still made from the fixture's context, so this row shows that a limit
            // configured by one context holds for another.
            other = new wytest::ScriptContext(config);
        }
        // The ERROR check below expects exactly one line, so the lines of earlier rows must go.
        m_Log.Clear();
        uint64 start = wyTime::GetTime();
        ASSERT_EQ(0, Request("'" + url + "', 'GET', on_answer" + c.m_Options));
        // The answers table isn't emptied between rows, so the expected total grows by one each
        // time.
        WaitForAnswers(++answers);
        uint64 elapsed = wyTime::GetTime() - start;
        // Allows the limit of 500000 to end up to 50000 early. The upper bound of five seconds
        // stays below the ten that WaitForAnswers would wait.
        EXPECT_GE(elapsed, 450000u);
        EXPECT_LT(elapsed, 5000000u);
        EXPECT_EQ("0", Result("return answers[#answers].response.status"));
        EXPECT_EQ(std::vector<std::string>{"ERROR:SCRIPT: HTTP request to '" + url +
                                           "' failed (http result: -1  socket result: -3)\n"},
                  LogLines("ERROR"));
        // The context goes before the configuration it was built from. Deleting a null pointer
        // does nothing, so rows without settings need no test here.
        delete other;
        if (config)
            wyConfigFile::Delete(config);
    }
}

// The top-level domain "invalid" is reserved and never resolves. A failed request still calls the
// callback, with status 0 and an empty body.
TEST_F(ScriptHttpTest, UnresolvableHostAnswersStatusZero)
{
    ASSERT_EQ(0, Request("'http://nosuchhost.invalid/x', 'GET', on_answer"));
    WaitForAnswers(1);
    EXPECT_EQ("0", Result("return answers[1].response.status"));
    EXPECT_EQ("", Result("return answers[1].response.response"));
    // next() raises on nil, so this proves that headers is a table, and an empty one.
    EXPECT_EQ("nil", Result("return next(answers[1].response.headers)"));
}

TEST_F(ScriptHttpTest, BadCallsRaiseAndSendNothing)
{
    struct Case
    {
        const char* m_Chunk;
        const char* m_Error;
    };
    // Each row breaks one argument and leaves those before it valid. The last two pass nil for
    // headers and body and are refused for a later argument, which shows that both may be left
    // out.
    const Case cases[] = {
        {"http.request('http://localhost:1/', 'GET')",
         "test:1: bad argument #3 to 'request' (function expected, got no value)"},
        {"http.request({}, 'GET', on_answer)", "test:1: bad argument #1 to 'request' (string expected, got table)"},
        {"http.request('http://localhost:1/', nil, on_answer)",
         "test:1: bad argument #2 to 'request' (string expected, got nil)"},
        {"http.request('http://localhost:1/', 'GET', on_answer, 'A:b')",
         "test:1: bad argument #4 to 'request' (table expected, got string)"},
        {"http.request('http://localhost:1/', 'POST', on_answer, nil, {})",
         "test:1: bad argument #5 to 'request' (string expected, got table)"},
        {"http.request('http://localhost:1/', 'GET', on_answer, nil, nil, 5)",
         "test:1: bad argument #6 to 'request' (table expected, got number)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Error, Error(c.m_Chunk)) << c.m_Chunk;

    // The same call with valid arguments must now fail, because there is no instance to deliver
    // the answer to.
    wytest::ClearInstance(L());
    EXPECT_EQ("test:1: http.request is not available from this script-type.",
              Error("http.request('http://localhost:1/', 'GET', on_answer)"));
    // Nothing was posted, so nothing comes back (the fixture checks that no
    // reference was kept).
    wyTime::Sleep(50000);
    EXPECT_FALSE(wyMessage::HasMessages(g_Collection));
}

TEST_F(ScriptHttpTest, ContextsShareOneService)
{
    wyHttpService::HttpService* service = wyScript::GetHttpService();
    ASSERT_NE(nullptr, service);
    {
        // Lives only in this block, so creating and destroying a second context is shown not to
        // replace or stop the service.
        wytest::ScriptContext other;
        EXPECT_EQ(service, wyScript::GetHttpService());
    }
    EXPECT_EQ(service, wyScript::GetHttpService());
    wyMessage::HSocket socket;
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("@http", &socket));
    // No other context is left in this test, so finalizing this one ends the service and removes
    // its "@http" socket.
    m_Script->Finalize();
    EXPECT_EQ(nullptr, wyScript::GetHttpService());
    EXPECT_EQ(wyMessage::RESULT_SOCKET_NOT_FOUND, wyMessage::GetSocket("@http", &socket));
}
