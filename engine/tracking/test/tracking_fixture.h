// Shared pieces of the analytics tests: a fake analytics service on
// loopback, project settings, a save home per test, runs of the tracking
// context driven to a settled state, the saved files read back and a strict
// JSON check of the posted bodies.
#ifndef TRACKING_FIXTURE_H
#define TRACKING_FIXTURE_H

#include <arpa/inet.h>
#include <ctype.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <script/script.h>
#include <tracking/tracking.h>
#include <wylib/configfile.h>
#include <wylib/connection_pool.h>
#include <wylib/http_client.h>
#include <wylib/time.h>
#include <wytest/files.h>
#include <wytest_net/http_test_server.h>
#include <wytest/log_capture.h>
#include <wytest_script/script_harness.h>

namespace trackingtest
{
    // A loopback port nothing listens on: connections to it are refused.
    inline uint16 DeadPort()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        uint16 port = 0;
        if (bind(fd, (sockaddr*)&address, sizeof(address)) == 0 &&
            getsockname(fd, (sockaddr*)&address, &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }

    inline std::string Url(uint16 port, const char* path)
    {
        return "http://localhost:" + std::to_string(port) + path;
    }

    // The analytics service: "/config" gives the stid and event endpoints
    // (the event endpoint may be set elsewhere, a dead port say), "/stid"
    // the identifier, "/events" the status the test sets. Any other path,
    // and "/config" while m_ConfigStatus is not 200, gives that status.
    class FakeService
    {
    public:
        FakeService()
            : m_ConfigStatus(200), m_EventStatus(200), m_EventDrops(0), m_EventStalls(0),
              m_Server(false, [this](const wytest::SeenRequest& request) { return Answer(request); })
        {
        }
        bool Ok() const { return m_Server.Ok(); }
        uint16 Port() const { return m_Server.Port(); }
        std::string ConfigUrl() const { return Url(Port(), "/config"); }
        std::vector<wytest::SeenRequest> Requests() { return m_Server.Requests(); }
        std::vector<wytest::SeenRequest> Posts()
        {
            std::vector<wytest::SeenRequest> posts;
            for (const wytest::SeenRequest& r : Requests())
                if (r.m_Head.compare(0, 5, "POST ") == 0)
                    posts.push_back(r);
            return posts;
        }
        // The body "/stid" answers with.
        void SetStid(const std::string& body)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stid = body;
        }
        // Where "/config" sends the events; this server's "/events" when empty.
        void SetEventUrl(const std::string& url)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_EventUrl = url;
        }

        std::atomic<int> m_ConfigStatus;
        std::atomic<int> m_EventStatus;
        // Posts to "/events" still to be answered by closing the connection
        // without a reply.
        std::atomic<int> m_EventDrops;
        // Posts to "/events" still to be left without a reply, the
        // connection kept open until the client closes it.
        std::atomic<int> m_EventStalls;

    private:
        static std::string Status(int code)
        {
            switch (code)
            {
            case 200: return "200 OK";
            case 404: return "404 Not Found";
            case 500: return "500 Internal Server Error";
            default: return std::to_string(code) + " Service Unavailable";
            }
        }

        wytest::ScriptReply Answer(const wytest::SeenRequest& request)
        {
            std::string path = request.Path();
            if (path == "/config" && m_ConfigStatus == 200)
            {
                std::string event_url;
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    event_url = m_EventUrl.empty() ? Url(Port(), "/events") : m_EventUrl;
                }
                std::string body = "{\"stid_url\": \"" + Url(Port(), "/stid") + "\", \"event_url\": \"" + event_url + "\"}";
                return wytest::ScriptReply(wytest::HttpResponse("200 OK", body));
            }
            if (path == "/config")
                return wytest::ScriptReply(wytest::HttpResponse(Status(m_ConfigStatus).c_str(), "down"));
            if (path == "/stid")
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                return wytest::ScriptReply(wytest::HttpResponse("200 OK", m_Stid));
            }
            if (path == "/events" && m_EventStalls.fetch_sub(1) > 0)
                return wytest::ScriptReply("", wytest::ScriptReply::THEN_STALL);
            if (path == "/events" && m_EventDrops.fetch_sub(1) > 0)
                return wytest::ScriptReply("", wytest::ScriptReply::THEN_CLOSE);
            if (path == "/events")
                return wytest::ScriptReply(wytest::HttpResponse(Status(m_EventStatus).c_str(), ""));
            return wytest::ScriptReply(wytest::HttpResponse("404 Not Found", ""));
        }

        std::mutex m_Mutex;
        std::string m_EventUrl;
        std::string m_Stid = "stid-1\n";
        wytest::ScriptServer m_Server;
    };

    // A strict JSON check (RFC 8259 grammar, no extensions): true when text
    // is one complete JSON value.
    class JsonCheck
    {
    public:
        static bool Valid(const std::string& text)
        {
            JsonCheck c(text);
            c.Space();
            if (!c.Value(0))
                return false;
            c.Space();
            return c.m_At == text.size();
        }

    private:
        explicit JsonCheck(const std::string& text) : m_Text(text), m_At(0) {}
        int Peek() const { return m_At < m_Text.size() ? (unsigned char)m_Text[m_At] : -1; }
        void Space()
        {
            while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')
                ++m_At;
        }
        bool Literal(const char* word)
        {
            size_t n = strlen(word);
            if (m_Text.compare(m_At, n, word) != 0)
                return false;
            m_At += n;
            return true;
        }
        bool String()
        {
            if (Peek() != '"')
                return false;
            ++m_At;
            while (true)
            {
                int c = Peek();
                if (c < 0x20)  // the end, or a raw control character
                    return false;
                ++m_At;
                if (c == '"')
                    return true;
                if (c != '\\')
                    continue;
                c = Peek();
                ++m_At;
                if (c == 'u')
                {
                    for (int i = 0; i < 4; ++i, ++m_At)
                        if (!isxdigit(Peek()))
                            return false;
                }
                else if (!strchr("\"\\/bfnrt", c) || c == 0)
                    return false;
            }
        }
        bool Number()
        {
            size_t start = m_At;
            if (Peek() == '-')
                ++m_At;
            if (Peek() == '0')
                ++m_At;
            else if (isdigit(Peek()))
                while (isdigit(Peek()))
                    ++m_At;
            else
                return false;
            if (Peek() == '.')
            {
                ++m_At;
                if (!isdigit(Peek()))
                    return false;
                while (isdigit(Peek()))
                    ++m_At;
            }
            if (Peek() == 'e' || Peek() == 'E')
            {
                ++m_At;
                if (Peek() == '+' || Peek() == '-')
                    ++m_At;
                if (!isdigit(Peek()))
                    return false;
                while (isdigit(Peek()))
                    ++m_At;
            }
            return m_At > start;
        }
        bool Value(int depth)
        {
            if (depth > 64)
                return false;
            int c = Peek();
            if (c == '"')
                return String();
            if (c == '{' || c == '[')
            {
                const char close = c == '{' ? '}' : ']';
                ++m_At;
                Space();
                if (Peek() == close)
                {
                    ++m_At;
                    return true;
                }
                while (true)
                {
                    Space();
                    if (close == '}')
                    {
                        if (!String())
                            return false;
                        Space();
                        if (Peek() != ':')
                            return false;
                        ++m_At;
                        Space();
                    }
                    if (!Value(depth + 1))
                        return false;
                    Space();
                    if (Peek() == ',')
                    {
                        ++m_At;
                        continue;
                    }
                    if (Peek() != close)
                        return false;
                    ++m_At;
                    return true;
                }
            }
            if (c == 't')
                return Literal("true");
            if (c == 'f')
                return Literal("false");
            if (c == 'n')
                return Literal("null");
            return Number();
        }

        const std::string& m_Text;
        size_t m_At;
    };

    class TrackingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fresh shared pool: idle connections of earlier tests would
            // hold its slots for their keep-alive time.
            wyConnectionPool::Params pool;
            wyHttpClient::SetConnectionPoolParams(&pool);
            m_SaveHome = new wytest::TempDir("tracking");
            setenv("WY_SAVE_HOME", m_SaveHome->Path().c_str(), 1);
            // The HTTP service's cache folder admits one process; tests run
            // side by side, so each has its own.
            const char* data_home = getenv("XDG_DATA_HOME");
            m_HadDataHome = data_home != nullptr;
            if (data_home)
                m_DataHome = data_home;
            m_DataFolder = new wytest::TempDir("tracking-data");
            setenv("XDG_DATA_HOME", m_DataFolder->Path().c_str(), 1);
            m_RefCountAtStart = wyScript::GetLuaRefCount();
        }

        void TearDown() override
        {
            EndRun();
            // Interned hash values keep their references past the context.
            EXPECT_EQ(m_RefCountAtStart + m_InternedByRuns, wyScript::GetLuaRefCount()) << "live references leaked";
            for (wyConfigFile::HConfig config : m_Configs)
                wyConfigFile::Delete(config);
            unsetenv("WY_SAVE_HOME");
            if (m_HadDataHome)
                setenv("XDG_DATA_HOME", m_DataHome.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
            delete m_DataFolder;
            delete m_SaveHome;
        }

        // Settings from INI text; deleted at the end of the test.
        wyConfigFile::HConfig Settings(const std::string& text)
        {
            wyConfigFile::HConfig config = 0;
            EXPECT_EQ(wyConfigFile::RESULT_OK,
                      wyConfigFile::LoadFromBuffer(text.c_str(), (uint32)text.size(), 0, 0, &config));
            m_Configs.push_back(config);
            return config;
        }

        // Settings with app id "app", "tracking.url" = url and project version "1.2".
        wyConfigFile::HConfig AppSettings(const std::string& url)
        {
            return Settings("[tracking]\napp_id = app\nurl = " + url + "\n[project]\nversion = 1.2\n");
        }

        // Creates and starts a tracking context (save folder "game", engine
        // version "9.9"), ending the previous run first.
        void StartRun(const wyTracking::NewParams& params)
        {
            EndRun();
            m_Tracking = wyTracking::New(params);
            ASSERT_NE(nullptr, m_Tracking);
            m_Script = wyTracking::GetScriptContext(m_Tracking);
            m_RunRefs = wyScript::GetLuaRefCount();
            m_RunHashes = wyScript::GetInternedHashCount(m_Script);
            wyTracking::Start(m_Tracking, "game", "9.9");
        }
        void StartRun(wyConfigFile::HConfig config)
        {
            wyTracking::NewParams params;
            params.m_Config = config;
            StartRun(params);
        }

        // Finalises and deletes the running context.
        void EndRun()
        {
            if (!m_Tracking)
                return;
            wyTracking::Finalize(m_Tracking);
            m_InternedByRuns += (int)wyScript::GetInternedHashCount(m_Script);
            wyTracking::Delete(m_Tracking);
            m_Tracking = nullptr;
        }

        // Requests the script has in flight: each holds one callback
        // reference until its reply is delivered. Interned hashes hold
        // references of their own.
        int InFlight()
        {
            return wyScript::GetLuaRefCount() - m_RunRefs -
                   ((int)wyScript::GetInternedHashCount(m_Script) - m_RunHashes);
        }

        // Updates without advancing time until no request is in flight
        // (replies delivered, and the requests that follow them at once
        // answered too); at most 10 seconds.
        void Settle()
        {
            uint64 deadline = wyTime::GetTime() + 10000000;
            while (InFlight() > 0 && wyTime::GetTime() < deadline)
            {
                if (wyMessage::HasMessages(wyTracking::GetSocket(m_Tracking)))
                    wyTracking::Update(m_Tracking, 0.0f);
                else
                    wyTime::Sleep(1000);
            }
            ASSERT_EQ(0, InFlight()) << "a request had no reply within 10 s";
        }

        // One frame of dt seconds, then Settle.
        void Step(float dt)
        {
            wyTracking::Update(m_Tracking, dt);
            Settle();
        }

        std::string SavePath(const std::string& name) { return m_SaveHome->Path() + "/" + name; }

        // The names in the save home.
        std::vector<std::string> SavedFiles()
        {
            std::vector<std::string> names;
            DIR* dir = opendir(m_SaveHome->Path().c_str());
            if (!dir)
                return names;
            while (struct dirent* e = readdir(dir))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(dir);
            return names;
        }

        // Evaluates expression in a script context where `t` is the saved
        // table in the file name of the save home.
        std::string Saved(const std::string& name, const std::string& expression)
        {
            wytest::ScriptContext reader;
            std::string chunk = "local t = sys.load('" + SavePath(name) + "') return " + expression;
            return reader.Result(chunk.c_str());
        }

        // Saves the table the Lua expression gives as the file name of the save home.
        void SaveInHome(const std::string& name, const std::string& expression)
        {
            wytest::ScriptContext writer;
            std::string chunk = "sys.save('" + SavePath(name) + "', " + expression + ")";
            ASSERT_EQ(0, writer.Run(chunk.c_str())) << chunk;
        }

        // Evaluates expression in a script context where `b` is the decoded JSON body.
        static std::string Body(const std::string& body, const std::string& expression)
        {
            wytest::ScriptContext reader;
            lua_State* L = reader.L();
            lua_pushlstring(L, body.data(), body.size());
            lua_setglobal(L, "body_text");
            std::string chunk = "local b = json.decode(body_text) return " + expression;
            return reader.Result(chunk.c_str());
        }

        wytest::LogCapture m_Log;
        wytest::TempDir* m_SaveHome = nullptr;
        wytest::TempDir* m_DataFolder = nullptr;
        std::string m_DataHome;
        bool m_HadDataHome = false;
        std::vector<wyConfigFile::HConfig> m_Configs;
        wyTracking::Context* m_Tracking = nullptr;
        wyScript::Context* m_Script = nullptr;
        int m_RefCountAtStart = 0;
        int m_RunRefs = 0;
        int m_RunHashes = 0;
        int m_InternedByRuns = 0;
    };
}

#endif
