// The HTTP request service over loopback servers: rotation over the
// workers, answers and their failures, the cache, and shutdown.
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/http_client.h>
#include <wylib/message.h>
#include <wylib/socket.h>
#include <wylib/time.h>
#include <wytest/files.h>
#include <wytest_net/http_test_server.h>
#include <wytest/log_capture.h>
#include <wytest_net/tls_test_util.h>

#include "script/http_service.h"
#include "script/services/http_service_private.h"

namespace
{
    struct Answer
    {
        uint64 m_Tag;     // receiver path: which request this answers
        uint32 m_Function;
        int m_Status;
        std::string m_Headers;
        std::string m_Body;
        bool m_FromNoSender;
    };

    void CollectAnswer(wyMessage::Message* message, void* user_ptr)
    {
        std::vector<Answer>* answers = (std::vector<Answer>*)user_ptr;
        ASSERT_EQ(wyHttpWBX::HttpResponse::m_WBXHash, message->m_Id);
        ASSERT_EQ((uintptr)wyHttpWBX::HttpResponse::m_WBXDescriptor, message->m_Descriptor);
        ASSERT_EQ(sizeof(wyHttpWBX::HttpResponse), message->m_DataSize);
        const wyHttpWBX::HttpResponse* response = (const wyHttpWBX::HttpResponse*)message->m_Data;
        Answer answer;
        answer.m_Tag = message->m_Receiver.m_Path;
        answer.m_Function = message->m_Receiver.m_Function;
        answer.m_Status = response->m_Status;
        answer.m_Headers.assign((const char*)(uintptr)response->m_Headers, response->m_HeadersLength);
        answer.m_Body.assign((const char*)(uintptr)response->m_Response, response->m_ResponseLength);
        answer.m_FromNoSender = message->m_Sender.m_Socket == 0;
        answers->push_back(answer);
    }

    char* Block(const std::string& text)
    {
        if (text.empty())
            return nullptr;
        char* block = (char*)malloc(text.size());
        memcpy(block, text.data(), text.size());
        return block;
    }

    // Opens when told to; waits are bounded so a broken test cannot hang.
    class Gate
    {
    public:
        void Open()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Open = true;
            m_Cond.notify_all();
        }
        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Cond.wait_for(lock, std::chrono::seconds(5), [this] { return m_Open; });
        }

    private:
        std::mutex m_Mutex;
        std::condition_variable m_Cond;
        bool m_Open = false;
    };

    class HttpServiceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Home = wytest::MakeTempDir("httpservice");
            ASSERT_FALSE(m_Home.empty());
            const char* old = getenv("XDG_DATA_HOME");
            m_HadHome = old != nullptr;
            if (old)
                m_OldHome = old;
            setenv("XDG_DATA_HOME", m_Home.c_str(), 1);
            // A fresh shared pool: idle connections of earlier tests in this
            // process would hold its slots for their keep-alive time.
            wyConnectionPool::Params pool;
            wyHttpClient::SetConnectionPoolParams(&pool);
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("http_test_requester", &m_Requester));
        }

        void TearDown() override
        {
            DeleteService();
            wyMessage::DeleteSocket(m_Requester);
            if (m_HadHome)
                setenv("XDG_DATA_HOME", m_OldHome.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
            wytest::RemoveTree(m_Home);
        }

        void StartService() { m_Service = wyHttpService::New(); }

        void DeleteService()
        {
            if (m_Service)
                wyHttpService::Delete(m_Service);
            m_Service = nullptr;
        }

        wyMessage::URL Requester(uint64 tag)
        {
            wyMessage::URL url;
            wyMessage::ResetURL(url);
            url.m_Socket = m_Requester;
            url.m_Path = tag;
            url.m_Function = 7;
            return url;
        }

        bool Request(uint64 tag, const std::string& url, const char* method = "GET", const std::string& headers = "",
                     const std::string& body = "", uint64 timeout = 0)
        {
            wyMessage::URL requester = Requester(tag);
            return wyHttpService::PostRequest(m_Service, &requester, method, url.c_str(), Block(headers),
                                              (uint32)headers.size(), Block(body), (uint32)body.size(), timeout);
        }

        std::string Url(uint16 port, const std::string& path) const
        {
            return "http://localhost:" + std::to_string(port) + path;
        }

        // Drains the requester socket until count answers arrived in all
        // (at most 10 seconds).
        std::vector<Answer>& WaitForAnswers(size_t count)
        {
            uint64 deadline = wyTime::GetTime() + 10000000;
            while (m_Answers.size() < count && wyTime::GetTime() < deadline)
            {
                if (wyMessage::Dispatch(m_Requester, CollectAnswer, &m_Answers) == 0)
                    wyTime::Sleep(2000);
            }
            EXPECT_EQ(count, m_Answers.size());
            return m_Answers;
        }

        std::vector<std::string> Lines(const char* prefix)
        {
            std::vector<std::string> lines;
            for (const std::string& line : m_Log.Lines())
                if (line.compare(0, strlen(prefix), prefix) == 0)
                    lines.push_back(line);
            return lines;
        }

        wytest::LogCapture m_Log;
        std::string m_Home;
        std::string m_OldHome;
        bool m_HadHome = false;
        wyMessage::HSocket m_Requester = 0;
        wyHttpService::HttpService* m_Service = nullptr;
        std::vector<Answer> m_Answers;
    };

    wytest::ScriptReply EchoPath(const wytest::SeenRequest& request)
    {
        return wytest::ScriptReply(wytest::HttpResponse("200 OK", request.Path()));
    }
}

TEST(HttpServiceSchemas, RegisteredInOrderWithTheirConstants)
{
    wyWBX::RegisterAllTypes();
    EXPECT_EQ(wyHttpWBX::StopHttp::m_WBXDescriptor, wyWBX::GetDescriptor("stop_http"));
    EXPECT_EQ(wyHttpWBX::HttpRequest::m_WBXDescriptor, wyWBX::GetDescriptor("http_request"));
    EXPECT_EQ(wyHttpWBX::HttpResponse::m_WBXDescriptor, wyWBX::GetDescriptor("http_response"));
    EXPECT_EQ(0xf13765942af6af1dULL, wyHttpWBX::HttpRequest::m_WBXHash);
    EXPECT_EQ(0x67bfb2d58376ddceULL, wyHttpWBX::HttpResponse::m_WBXHash);
    EXPECT_EQ(1u, wyHttpWBX::StopHttp::m_WBXDescriptor->m_Size);
    // Registration order within the unit: stop_http, http_request,
    // http_response (the list starts with the one registered last).
    std::vector<const wyWBX::Descriptor*> order;
    for (const wyWBX::Descriptor* d = wyWBX::GetFirstDescriptor(); d; d = d->m_Next)
        if (d == wyHttpWBX::StopHttp::m_WBXDescriptor || d == wyHttpWBX::HttpRequest::m_WBXDescriptor ||
            d == wyHttpWBX::HttpResponse::m_WBXDescriptor)
            order.insert(order.begin(), d);
    ASSERT_EQ(3u, order.size());
    EXPECT_EQ(wyHttpWBX::StopHttp::m_WBXDescriptor, order[0]);
    EXPECT_EQ(wyHttpWBX::HttpRequest::m_WBXDescriptor, order[1]);
    EXPECT_EQ(wyHttpWBX::HttpResponse::m_WBXDescriptor, order[2]);
}

TEST(HttpServiceSchemas, InProcessOnlySocketsAndTypes)
{
    EXPECT_TRUE(wyHttpService::IsInProcessOnlySocket("@http"));
    EXPECT_TRUE(wyHttpService::IsInProcessOnlySocket("@__http_worker_3"));
    EXPECT_FALSE(wyHttpService::IsInProcessOnlySocket("@httpx"));
    EXPECT_FALSE(wyHttpService::IsInProcessOnlySocket("main"));
    EXPECT_FALSE(wyHttpService::IsInProcessOnlySocket(nullptr));
    EXPECT_TRUE(wyHttpService::IsInProcessOnlyType(wyHttpWBX::HttpRequest::m_WBXDescriptor));
    EXPECT_TRUE(wyHttpService::IsInProcessOnlyType(wyHttpWBX::HttpResponse::m_WBXDescriptor));
    EXPECT_FALSE(wyHttpService::IsInProcessOnlyType(wyHttpWBX::StopHttp::m_WBXDescriptor));
}

// Request 0 is held by the server: with strict rotation request 4 waits
// behind it on worker 0 while the three other workers answer the rest.
TEST_F(HttpServiceTest, EightRequestsGoToTheWorkersInTurn)
{
    Gate gate;
    wytest::ScriptServer server(false, [&gate](const wytest::SeenRequest& request) {
        if (request.Path() == "/r0")
            gate.Wait();
        return EchoPath(request);
    });
    ASSERT_TRUE(server.Ok());
    StartService();
    for (uint64 i = 0; i < 8; ++i)
        ASSERT_TRUE(Request(i, Url(server.Port(), "/r" + std::to_string(i))));

    std::vector<Answer>& first = WaitForAnswers(6);
    std::vector<uint64> tags;
    for (const Answer& a : first)
        tags.push_back(a.m_Tag);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ((std::vector<uint64>{1, 2, 3, 5, 6, 7}), tags);

    gate.Open();
    std::vector<Answer>& all = WaitForAnswers(8);
    ASSERT_EQ(8u, all.size());
    EXPECT_EQ(0u, all[6].m_Tag);
    EXPECT_EQ(4u, all[7].m_Tag);
    for (const Answer& a : all)
    {
        EXPECT_EQ(200, a.m_Status);
        EXPECT_EQ("/r" + std::to_string(a.m_Tag), a.m_Body);
        EXPECT_EQ(7u, a.m_Function) << "the receiver URL comes back whole";
        EXPECT_TRUE(a.m_FromNoSender);
    }
    EXPECT_EQ(8u, m_Service->m_LoadBalanceCount);
    EXPECT_TRUE(Lines("ERROR").empty());
}

TEST_F(HttpServiceTest, AnswersCarryStatusHeadersAndBody)
{
    std::string binary("a\0b\0c", 5);
    wytest::ScriptServer server(false, [&binary](const wytest::SeenRequest& request) {
        if (request.Path() == "/missing")
            return wytest::ScriptReply(wytest::HttpResponse("404 Not Found", "no such page"));
        if (request.Path() == "/binary")
            return wytest::ScriptReply(wytest::HttpResponse("200 OK", binary, "Content-Type: text/html\r\nX-A:1\r\n"));
        return EchoPath(request);
    });
    ASSERT_TRUE(server.Ok());
    StartService();
    ASSERT_TRUE(Request(0, Url(server.Port(), "/missing")));
    ASSERT_TRUE(Request(1, Url(server.Port(), "/binary")));
    ASSERT_TRUE(Request(2, Url(server.Port(), "")));

    std::vector<Answer>& answers = WaitForAnswers(3);
    ASSERT_EQ(3u, answers.size());
    std::sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) { return a.m_Tag < b.m_Tag; });
    EXPECT_EQ(404, answers[0].m_Status);
    EXPECT_EQ("no such page", answers[0].m_Body);
    EXPECT_EQ(200, answers[1].m_Status);
    EXPECT_EQ(binary, answers[1].m_Body);
    // Lines "name:value\n" in the order received, no space after the colon.
    EXPECT_EQ("Content-Type:text/html\nX-A:1\nContent-Length:5\n", answers[1].m_Headers);
    // No path asks for "/".
    EXPECT_EQ("/", answers[2].m_Body);
    EXPECT_TRUE(Lines("ERROR").empty()) << "a 404 is no error of the service";
}

TEST_F(HttpServiceTest, PostSendsHeaderLinesAndBody)
{
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    StartService();
    std::string body("x\0y", 3);
    ASSERT_TRUE(Request(0, Url(server.Port(), "/post"), "POST", "Accept:text/plain\nX-Space: padded\nnocolon\n", body));
    // The method is cut to 15 characters.
    ASSERT_TRUE(Request(1, Url(server.Port(), "/long"), "PUTPUTPUTPUTPUTPUT"));
    WaitForAnswers(2);

    std::vector<wytest::SeenRequest> seen = server.Requests();
    ASSERT_EQ(2u, seen.size());
    std::sort(seen.begin(), seen.end(),
              [](const wytest::SeenRequest& a, const wytest::SeenRequest& b) { return a.Path() < b.Path(); });
    EXPECT_EQ("/post", seen[1].Path());
    EXPECT_EQ("text/plain", seen[1].Header("Accept"));
    EXPECT_NE(std::string::npos, seen[1].m_Head.find("\r\nX-Space:  padded\r\n")) << seen[1].m_Head;
    EXPECT_EQ(std::string::npos, seen[1].m_Head.find("nocolon"));
    EXPECT_EQ("3", seen[1].Header("Content-Length"));
    EXPECT_EQ(body, seen[1].m_Body);
    EXPECT_EQ(0u, seen[0].m_Head.find("PUTPUTPUTPUTPUT /long HTTP/1.1\r\n")) << seen[0].m_Head;
}

TEST_F(HttpServiceTest, NetworkFailuresAreAnsweredWithStatusZero)
{
    wytest::SilentListener silent(false);
    ASSERT_TRUE(silent.Ok());
    StartService();
    ASSERT_TRUE(Request(0, "http://nosuchhost.invalid/"));
    std::string slow = Url(silent.Port(), "/slow");
    ASSERT_TRUE(Request(1, slow, "GET", "", "", 300000));

    std::vector<Answer>& answers = WaitForAnswers(2);
    for (const Answer& a : answers)
    {
        EXPECT_EQ(0, a.m_Status);
        EXPECT_EQ("", a.m_Body);
    }
    std::vector<std::string> errors = Lines("ERROR:SCRIPT: ");
    ASSERT_EQ(2u, errors.size());
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ("ERROR:SCRIPT: HTTP request to '" + slow + "' failed (http result: -1  socket result: -3)\n",
              errors[0]);
    EXPECT_EQ("ERROR:SCRIPT: Unable to create HTTP connection to 'http://nosuchhost.invalid/'. No route to host?\n",
              errors[1]);
}

// The error lines name scheme, host and path only: a query string, a
// fragment or user information can hold a key or a token.
TEST_F(HttpServiceTest, FailureLinesLeaveOutQueriesAndUserInformation)
{
    wytest::SilentListener silent(false);
    ASSERT_TRUE(silent.Ok());
    StartService();
    ASSERT_TRUE(Request(0, "http://user:secret@nosuchhost.invalid/x?key=SECRET#frag"));
    ASSERT_TRUE(Request(1, Url(silent.Port(), "/slow?token=SECRET&a=1"), "GET", "", "", 300000));
    WaitForAnswers(2);
    std::vector<std::string> errors = Lines("ERROR:SCRIPT: ");
    ASSERT_EQ(2u, errors.size());
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ("ERROR:SCRIPT: HTTP request to '" + Url(silent.Port(), "/slow") +
                  "' failed (http result: -1  socket result: -3)\n",
              errors[0]);
    EXPECT_EQ("ERROR:SCRIPT: Unable to create HTTP connection to 'http://nosuchhost.invalid/x'. No route to host?\n",
              errors[1]);
    for (const std::string& line : Lines(""))
        EXPECT_EQ(std::string::npos, line.find("SECRET")) << line;
}

// Worker 0 takes requests 0, 4 and 8: the first two go to one server and
// share its client, the third goes to another port and gets a new one.
TEST_F(HttpServiceTest, WorkerKeepsItsClientForTheSameServer)
{
    wytest::ScriptServer a(false, EchoPath);
    wytest::ScriptServer b(false, EchoPath);
    ASSERT_TRUE(a.Ok() && b.Ok());
    StartService();
    wyHttpService::Worker* worker = m_Service->m_Workers[0];
    for (uint64 i = 0; i < 5; ++i)
        ASSERT_TRUE(Request(i, Url(a.Port(), "/a")));
    WaitForAnswers(5);
    ASSERT_NE(nullptr, worker->m_Client);
    wyHttpClient::Statistics stats;
    wyHttpClient::GetStatistics(worker->m_Client, &stats);
    EXPECT_EQ(2u, stats.m_Responses);

    for (uint64 i = 5; i < 9; ++i)
        ASSERT_TRUE(Request(i, Url(b.Port(), "/b")));
    WaitForAnswers(9);
    ASSERT_NE(nullptr, worker->m_Client);
    wyHttpClient::GetStatistics(worker->m_Client, &stats);
    EXPECT_EQ(1u, stats.m_Responses);
    EXPECT_EQ(b.Port(), worker->m_ClientURI.m_Port);
}

TEST_F(HttpServiceTest, GetAnswersAreCachedOnDisk)
{
    wytest::ScriptServer server(false, [](const wytest::SeenRequest& request) {
        if (request.Header("If-None-Match") == "\"v1\"")
            return wytest::ScriptReply("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nContent-Length: 0\r\n\r\n");
        return wytest::ScriptReply(wytest::HttpResponse("200 OK", "cached body", "ETag: \"v1\"\r\n"));
    });
    ASSERT_TRUE(server.Ok());
    StartService();
    ASSERT_NE(nullptr, m_Service->m_HttpCache);
    ASSERT_TRUE(Request(0, Url(server.Port(), "/c")));
    WaitForAnswers(1);
    ASSERT_TRUE(Request(1, Url(server.Port(), "/c")));
    std::vector<Answer>& answers = WaitForAnswers(2);
    EXPECT_EQ(200, answers[0].m_Status);
    EXPECT_EQ(304, answers[1].m_Status);
    EXPECT_EQ("cached body", answers[1].m_Body);
    ASSERT_EQ(2u, server.Requests().size());
    DeleteService();
    struct stat st;
    EXPECT_EQ(0, stat((m_Home + "/torvex/http-cache/index").c_str(), &st)) << "the cache is flushed on Delete";
}

TEST_F(HttpServiceTest, RunsWithoutCacheWhenItsFolderIsMissing)
{
    struct Case
    {
        const char* m_Blocker;  // a regular file placed here, under the data home
        const char* m_Home;     // XDG_DATA_HOME below the temporary folder
        const char* m_Warning;
    };
    const Case cases[] = {
        {"/file", "/file/below", "WARNING:SCRIPT: Unable to locate application support path (-19)\n"},
        {"/torvex/http-cache", "", "WARNING:SCRIPT: Unable to open http cache (-1)\n"},
    };
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Warning);
        std::string blocker = m_Home + c.m_Blocker;
        mkdir((m_Home + "/torvex").c_str(), 0755);
        ASSERT_TRUE(wytest::WriteFile(blocker, "not a folder"));
        setenv("XDG_DATA_HOME", (m_Home + c.m_Home).c_str(), 1);
        m_Log.Clear();
        m_Answers.clear();
        StartService();
        EXPECT_EQ(nullptr, m_Service->m_HttpCache);
        EXPECT_EQ(std::vector<std::string>{c.m_Warning}, Lines("WARNING"));
        ASSERT_TRUE(Request(0, Url(server.Port(), "/x")));
        std::vector<Answer>& answers = WaitForAnswers(1);
        ASSERT_EQ(1u, answers.size());
        EXPECT_EQ(200, answers[0].m_Status);
        DeleteService();
        unlink(blocker.c_str());
    }
}

TEST_F(HttpServiceTest, OtherMessagesAreRefusedByTheWorker)
{
    StartService();
    wyMessage::URL sender;
    wyMessage::ResetURL(sender);
    sender.m_Socket = m_Requester;
    sender.m_Path = wyHashString64("/tester");
    sender.m_Fragment = wyHashString64("script");
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    receiver.m_Socket = wyHttpService::GetSocket(m_Service);
    wyHttpWBX::HttpResponse response = {};
    ASSERT_EQ(wyMessage::RESULT_OK,
              wyMessage::Post(&sender, &receiver, wyHttpWBX::HttpResponse::m_WBXHash, 0,
                              (uintptr)wyHttpWBX::HttpResponse::m_WBXDescriptor, &response, sizeof(response), 0));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&sender, &receiver, 1, 0, 0, "x", 1, 0));
    // Delete joins the workers, so both lines are logged by then.
    DeleteService();
    std::vector<std::string> errors = Lines("ERROR:SCRIPT: ");
    ASSERT_EQ(2u, errors.size());
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ("ERROR:SCRIPT: Only http messages can be sent to the '@http' socket. Message sent from: "
              "http_test_requester:/tester#script\n",
              errors[0]);
    EXPECT_EQ("ERROR:SCRIPT: Unknown message 'http_response' sent to socket '@http' from "
              "http_test_requester:/tester#script.\n",
              errors[1]);
}

TEST_F(HttpServiceTest, AnswerToADeletedRequesterIsDropped)
{
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    StartService();
    wyMessage::HSocket gone;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("http_test_gone", &gone));
    wyMessage::URL requester;
    wyMessage::ResetURL(requester);
    requester.m_Socket = gone;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(gone));
    ASSERT_TRUE(wyHttpService::PostRequest(m_Service, &requester, "GET", Url(server.Port(), "/x").c_str(),
                                           Block("A:b\n"), 4, nullptr, 0, 0));
    uint64 deadline = wyTime::GetTime() + 5000000;
    while (!m_Log.Contains("Failed to return") && wyTime::GetTime() < deadline)
        wyTime::Sleep(2000);
    EXPECT_EQ(std::vector<std::string>{"WARNING:SCRIPT: Failed to return http-response. Requester deleted?\n"},
              Lines("WARNING"));
}

TEST_F(HttpServiceTest, UrlLengthIsBounded)
{
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    StartService();
    std::string base = Url(server.Port(), "/");
    std::string longest = base + std::string(wyHttpService::MAX_URL_LENGTH - base.size(), 'p');
    ASSERT_EQ(2048u, longest.size());
    ASSERT_TRUE(Request(0, longest));
    // Owned blocks are freed when the URL is refused.
    EXPECT_FALSE(Request(1, longest + "p", "POST", "A:b\n", "body"));
    std::vector<Answer>& answers = WaitForAnswers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(200, answers[0].m_Status);
    // The whole path, longer than a split URI holds, reaches the server.
    EXPECT_EQ(longest.substr(base.size() - 1), answers[0].m_Body);
}

// A worker blocked in a transfer returns once the shared pool is shut
// down, so Delete joins it at once.
TEST_F(HttpServiceTest, DeleteAfterPoolShutdownReturnsPromptly)
{
    wytest::ScriptServer server(false, [](const wytest::SeenRequest&) {
        return wytest::ScriptReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", wytest::ScriptReply::THEN_STALL);
    });
    ASSERT_TRUE(server.Ok());
    StartService();
    ASSERT_TRUE(Request(0, Url(server.Port(), "/stall")));
    uint64 deadline = wyTime::GetTime() + 5000000;
    while (server.Requests().empty() && wyTime::GetTime() < deadline)
        wyTime::Sleep(2000);
    ASSERT_EQ(1u, server.Requests().size());

    uint64 start = wyTime::GetTime();
    wyHttpClient::ShutdownConnectionPool();
    DeleteService();
    uint64 elapsed = wyTime::GetTime() - start;
    wyHttpClient::ReopenConnectionPool();
    EXPECT_LT(elapsed, 2000000u);
    // The request was answered (a failure) before its worker stopped.
    std::vector<Answer>& answers = WaitForAnswers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(0, answers[0].m_Status);
}

// Requests behind a stop are freed without being run or answered (the
// sanitizer build checks that nothing leaks).
TEST_F(HttpServiceTest, RequestsBehindAStopAreFreedUnanswered)
{
    wytest::ScriptServer server(false, EchoPath);
    ASSERT_TRUE(server.Ok());
    StartService();
    wyMessage::URL service_socket;
    wyMessage::ResetURL(service_socket);
    service_socket.m_Socket = wyHttpService::GetSocket(m_Service);
    // Worker 1 stops before its first request; the dispatcher stops after
    // handing out four.
    wyMessage::URL worker1;
    wyMessage::ResetURL(worker1);
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("@__http_worker_1", &worker1.m_Socket));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &worker1, wyHttpWBX::StopHttp::m_WBXHash, 0,
                                                    (uintptr)wyHttpWBX::StopHttp::m_WBXDescriptor, 0, 0, 0));
    for (uint64 i = 0; i < 4; ++i)
        ASSERT_TRUE(Request(i, Url(server.Port(), "/x"), "POST", "A:b\n", "body"));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &service_socket, wyHttpWBX::StopHttp::m_WBXHash, 0,
                                                    (uintptr)wyHttpWBX::StopHttp::m_WBXDescriptor, 0, 0, 0));
    for (uint64 i = 4; i < 8; ++i)
        ASSERT_TRUE(Request(i, Url(server.Port(), "/x"), "POST", "A:b\n", "body"));
    DeleteService();
    wyMessage::Dispatch(m_Requester, CollectAnswer, &m_Answers);
    std::vector<uint64> tags;
    for (const Answer& a : m_Answers)
        tags.push_back(a.m_Tag);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ((std::vector<uint64>{0, 2, 3}), tags);
}

// An https URL runs over TLS, verified against the test CA (the server
// speaks nothing else).
TEST_F(HttpServiceTest, HttpsUrlsUseTls)
{
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    ASSERT_TRUE(certs.m_Ok);
    std::string ca = certs.Path("ca.crt");
    wyConnectionPool::Params pool;
    pool.m_ExtraCAFile = ca.c_str();
    wyHttpClient::SetConnectionPoolParams(&pool);
    wytest::ScriptServer server(true, EchoPath);
    ASSERT_TRUE(server.Ok());
    StartService();
    ASSERT_TRUE(Request(0, "https://localhost:" + std::to_string(server.Port()) + "/secure"));
    std::vector<Answer>& answers = WaitForAnswers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(200, answers[0].m_Status);
    EXPECT_EQ("/secure", answers[0].m_Body);
    DeleteService();
    wyConnectionPool::Params plain;
    wyHttpClient::SetConnectionPoolParams(&plain);
}

namespace
{
    void CheckRequestLayout(wyMessage::Message* message, void* user_ptr)
    {
        *(bool*)user_ptr = true;
        const char* url = "http://example.invalid/p";
        EXPECT_EQ(wyHttpWBX::HttpRequest::m_WBXHash, message->m_Id);
        EXPECT_EQ((uintptr)wyHttpWBX::HttpRequest::m_WBXDescriptor, message->m_Descriptor);
        EXPECT_EQ(99u, message->m_Sender.m_Path);
        // Record (56 bytes on x86_64), method in 16 bytes, URL with its NUL.
        EXPECT_EQ(56u + 16u + strlen(url) + 1u, message->m_DataSize);
        const wyHttpWBX::HttpRequest* request = (const wyHttpWBX::HttpRequest*)message->m_Data;
        EXPECT_EQ(56u, (uintptr)request->m_Method);
        EXPECT_EQ(72u, (uintptr)request->m_Url);
        EXPECT_STREQ("ABCDEFGHIJKLMNO", (const char*)message->m_Data + 56);
        EXPECT_STREQ(url, (const char*)message->m_Data + 72);
        EXPECT_EQ(4u, request->m_HeadersLength);
        EXPECT_EQ(0, memcmp((const void*)(uintptr)request->m_Headers, "A:b\n", 4));
        EXPECT_EQ(0u, request->m_Request);
        EXPECT_EQ(0u, request->m_RequestLength);
        EXPECT_EQ(500000u, request->m_Timeout);
        free((void*)(uintptr)request->m_Headers);
    }
}

// The message PostRequest builds, read from a socket standing in for "@http".
TEST(HttpServiceLayout, RequestTextsFollowTheRecord)
{
    wyHttpService::HttpService stand_in;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("http_layout", &stand_in.m_Socket));
    wyMessage::URL requester;
    wyMessage::ResetURL(requester);
    requester.m_Socket = stand_in.m_Socket;
    requester.m_Path = 99;
    char* headers = (char*)malloc(4);
    memcpy(headers, "A:b\n", 4);
    ASSERT_TRUE(wyHttpService::PostRequest(&stand_in, &requester, "ABCDEFGHIJKLMNOPQRST", "http://example.invalid/p",
                                           headers, 4, nullptr, 0, 500000));
    bool seen = false;
    EXPECT_EQ(1u, wyMessage::Dispatch(stand_in.m_Socket, CheckRequestLayout, &seen));
    EXPECT_TRUE(seen);
    wyMessage::DeleteSocket(stand_in.m_Socket);
}
