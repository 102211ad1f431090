/*
 * Tests the engine service over real sockets, in one thread: each exchange polls Update while the
 * client waits, because the servers answer only when polled. The fixture runs a loopback service
 * beside an engine record and inspects the "@system" queue to see what a request posted. The plain
 * tests cover switches, template keys and a busy port. The network tests first enter a pair of
 * private namespaces, find the service by an SSDP search from the peer, and then send hostile or
 * malformed requests to the service, the profiler and the description server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <engine/engine.h>
#include <engine/engine.wbx.h>
#include <engineservice/engine_service.h>
#include <script/http.wbx.h>
#include <wbx/wbx.h>
#include <wylib/log_server.h>
#include <wylib/message.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>

#include "engineservice/engine_service_private.h"
#include "http_test_client.h"
#include "netns_pair.h"

namespace
{
    // Puts the address in network byte order into the last of the four address words, the one the
    // tests compare with what ListenAddress and GetName give.
    wySocket::Address Ipv4(const char* text)
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        inet_pton(AF_INET, text, &a.m_address[3]);
        return a;
    }

    // "@HOST@" in a request becomes the server's own "127.0.0.1:<port>".
    const char* const HOST = "@HOST@";

    // Lets a test write its requests before the port is known. The search resumes behind the
    // inserted text, so a replacement is never scanned again.
    std::string WithHost(std::string request, const std::string& host)
    {
        for (size_t at = request.find(HOST); at != std::string::npos; at = request.find(HOST, at + host.size()))
            request.replace(at, strlen(HOST), host);
        return request;
    }

    // The default Host is the marker that WithHost fills in; a test that needs another name passes
    // it.
    std::string Get(const std::string& path, const std::string& host = HOST)
    {
        return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    }

    // The length is taken from the string's size, so bodies with zero bytes count in full. No
    // Origin is sent, as from a tool outside a browser.
    std::string PostRequest(const std::string& path, const std::string& body)
    {
        return "POST " + path + " HTTP/1.1\r\nHost: " + HOST + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

    // From "HTTP/1.1 400 Bad Request" it takes the text after the first space, and atoi stops at
    // the next one: 400. A line without a status gives 0.
    int StatusOf(const wytest::HttpReply& reply)
    {
        return atoi(reply.m_StatusLine.substr(reply.m_StatusLine.find(' ') + 1).c_str());
    }

    // An engine record with its "@system" socket, and the service on a port
    // the system picks.
    class EngineServiceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Has to come before any post: the service finds a message type by the hash of its
            // name among the registered types.
            wyWBX::RegisterAllTypes();
            m_Engine = wyEngine::New(nullptr);
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::NewSocket(wyEngine::SYSTEM_SOCKET_NAME, &m_Engine->m_SystemSocket));
            // The cast picks the overload: a bare 0 converts equally well to a port and to a null
            // NewParams pointer, and would not compile.
            m_Service = wyEngineService::New((uint16)0);
            ASSERT_NE(nullptr, m_Service);
        }

        // Also runs when an assertion in SetUp failed, so m_Service may still be null here, which
        // Delete accepts.
        void TearDown() override
        {
            wyEngineService::Delete(m_Service);
            for (wyMessage::HSocket s : m_Sockets)
                wyMessage::DeleteSocket(s);
            if (m_Engine)
                wyEngine::Delete(m_Engine);
        }

        // The socket is remembered for TearDown. The check is not a fatal one because gtest's
        // ASSERT macros cannot be used in a function that returns a value.
        wyMessage::HSocket AddSocket(const char* name)
        {
            wyMessage::HSocket s = 0;
            EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket(name, &s));
            m_Sockets.push_back(s);
            return s;
        }

        // Sends the requests in order and returns the replies in the same order. The lambda keeps
        // the service running during the wait.
        std::vector<wytest::HttpReply> Exchange(const std::vector<std::string>& requests)
        {
            uint16 port = wyEngineService::GetPort(m_Service);
            std::vector<std::string> sent;
            for (const std::string& r : requests)
                sent.push_back(WithHost(r, "127.0.0.1:" + std::to_string(port)));
            return wytest::HttpExchangeWhile([this]() { wyEngineService::Update(m_Service); }, Ipv4("127.0.0.1"), port,
                                             sent);
        }

        wyEngine::Engine* m_Engine = nullptr;
        wyEngineService::EngineService* m_Service = nullptr;
        std::vector<wyMessage::HSocket> m_Sockets;
    };

    // Counting empties the queue: the messages go to a handler that does nothing. A second call
    // gives 0, so one case leaves nothing behind for the next.
    uint32 CountMessages(wyMessage::HSocket socket)
    {
        return wyMessage::Dispatch(socket, [](wyMessage::Message*, void*) {}, nullptr);
    }
}

TEST_F(EngineServiceTest, PingInfoAndAPostedToggleThatTakesEffectAtDispatch)
{
    // The three requests go out together, so this also shows that the answers come back in order.
    std::vector<wytest::HttpReply> replies =
        Exchange({Get("/ping"), Get("/info"), PostRequest("/post/@system/toggle_profile", "")});
    ASSERT_EQ(3u, replies.size());
    EXPECT_EQ(200, StatusOf(replies[0]));
    EXPECT_EQ("PONG\n", replies[0].m_Body);
    EXPECT_EQ(200, StatusOf(replies[1]));
    EXPECT_EQ("{\"version\": \"1.2.96\"}", replies[1].m_Body);
    EXPECT_EQ(200, StatusOf(replies[2]));
    EXPECT_EQ("OK", replies[2].m_Body);

    // Posted, not yet handled: the flag flips when the socket is drained.
    EXPECT_FALSE(m_Engine->m_ShowProfile);
    // The real handler runs here for the first time, on the message that the HTTP request left in
    // the queue.
    wyMessage::Dispatch(m_Engine->m_SystemSocket, wyEngine::Dispatch, m_Engine);
    EXPECT_TRUE(m_Engine->m_ShowProfile);
}

TEST_F(EngineServiceTest, PostedMessageCarriesTheDecodedPayloadAndTypeHash)
{
    // set_update_frequency { frequency = 1 (varint 30) }
    std::string body("\x08\x1e", 2);
    // The path has two parts too many, which are ignored. In the body 0x08 is the tag of field 1
    // as a varint and 0x1e is 30.
    ASSERT_EQ("OK", Exchange({PostRequest("/post/@system/set_update_frequency/ignored/parts", body)})[0].m_Body);
    // m_HasSender starts as true, so the final check for false also needs the handler to have
    // written it.
    struct Seen
    {
        uint64 m_Id;
        uintptr m_Descriptor;
        int32 m_Frequency;
        bool m_HasSender;
    } seen = {0, 0, 0, true};
    EXPECT_EQ(1u, wyMessage::Dispatch(
                      m_Engine->m_SystemSocket,
                      [](wyMessage::Message* m, void* user) {
                          // The lambda captures nothing, so that it can be passed as a plain
                          // function; its results travel through the user pointer. The data is
                          // read here because it belongs to the message being dispatched.
                          Seen* s = (Seen*)user;
                          s->m_Id = m->m_Id;
                          s->m_Descriptor = m->m_Descriptor;
                          s->m_Frequency = ((wyEngineWBX::SetUpdateFrequency*)m->m_Data)->m_Frequency;
                          s->m_HasSender = m->m_Sender.m_Socket != 0;
                      },
                      &seen));
    EXPECT_EQ(wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor->m_NameHash, seen.m_Id);
    // The receiver gets the descriptor as an integer and can compare it with the type it expects.
    EXPECT_EQ((uintptr)wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, seen.m_Descriptor);
    EXPECT_EQ(30, seen.m_Frequency);
    EXPECT_FALSE(seen.m_HasSender);
}

// Each refusal answers 400 with its reason, posts nothing, and reads the
// whole body away: the ping that follows on the same connection is answered.
TEST_F(EngineServiceTest, RefusalsAnswer400AndKeepTheConnectionInStep)
{
    // These sockets really exist. Without them the lookup would fail first, and the refusals below
    // would say nothing about the check by name.
    AddSocket("@http");
    AddSocket("@__http_worker_0");
    AddSocket("@physics");
    AddSocket("@tracking");
    wyMessage::HSocket plain = AddSocket("plain");
    // For the same reason the type must be registered: otherwise http_request would be refused as
    // unknown, not as a type kept inside the process.
    ASSERT_NE(nullptr, wyWBX::GetDescriptor("http_request"));

    struct Case
    {
        const char* m_Name;
        std::string m_Request;
        const char* m_Reason;
    };
    // The reason tells which step refused. "Invalid request" comes from the path, the socket or
    // the type, before the body is decoded; "Invalid message" comes from the decoder. The lone
    // 0x08 is a tag without its value, and 0x0f is field 1 with wire type 7. In the 2^32 case the
    // last length byte, 0x10, is shifted by 28 bits, so the low 32 bits are all zero.
    const Case cases[] = {
        {"no message type", PostRequest("/post/@system", ""), "Invalid request"},
        {"no message type, trailing slash", PostRequest("/post/@system/", ""), "Invalid request"},
        {"unknown socket", PostRequest("/post/nosuch/toggle_profile", ""), "Invalid request"},
        {"unknown type", PostRequest("/post/@system/no_such_type", ""), "Invalid request"},
        {"other first part", PostRequest("/postal/@system/toggle_profile", ""), "Invalid request"},
        {"in-process socket", PostRequest("/post/@http/toggle_profile", ""), "Invalid request"},
        {"http worker socket", PostRequest("/post/@__http_worker_0/toggle_profile", ""), "Invalid request"},
        {"physics socket", PostRequest("/post/@physics/toggle_profile", ""), "Invalid request"},
        {"tracking socket", PostRequest("/post/@tracking/toggle_profile", ""), "Invalid request"},
        {"pointer-carrying type", PostRequest("/post/plain/http_request", std::string(40, '\x01')), "Invalid request"},
        {"response type", PostRequest("/post/plain/http_response", ""), "Invalid request"},
        {"body too large", PostRequest("/post/@system/toggle_profile", std::string(2000, 'a')), "Too large message"},
        {"damaged body", PostRequest("/post/@system/set_update_frequency", std::string("\x08", 1)), "Invalid message"},
        {"wrong wire type", PostRequest("/post/@system/exit", std::string("\x0f\x01\x02", 3)), "Invalid message"},
        // A length of 2^32 is no empty string: the reboot is not posted.
        {"length of 2^32", PostRequest("/post/@system/reboot", std::string("\x0a\x80\x80\x80\x80\x10", 6)),
         "Invalid message"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A new capture for each case, so a log line from an earlier one cannot satisfy the check.
        wytest::LogCapture log;
        // If part of a refused body stayed unread, it would be parsed as the next request and the
        // ping would not get its PONG.
        std::vector<wytest::HttpReply> replies = Exchange({c.m_Request, Get("/ping")});
        ASSERT_EQ(2u, replies.size());
        EXPECT_EQ(400, StatusOf(replies[0]));
        EXPECT_EQ(c.m_Reason, replies[0].m_Body);
        EXPECT_EQ("PONG\n", replies[1].m_Body);
        EXPECT_TRUE(log.Contains(std::string("ERROR:ENGINE: ") + c.m_Reason + "\n"));
        EXPECT_EQ(0u, CountMessages(m_Engine->m_SystemSocket));
        // Several cases aim at "plain", so both queues have to be empty.
        EXPECT_EQ(0u, CountMessages(plain));
    }
}

TEST_F(EngineServiceTest, ABodyOfExactlyTheLimitIsRead)
{
    // 1024 bytes of a string field's worth: tag, two-byte length, 1021 bytes.
    std::string body("\x0a\xfd\x07", 3);
    // The length bytes 0xfd 0x07 decode to 0x7d + 7 * 128 = 125 + 896 = 1021, which together with
    // the three bytes in front makes 1024.
    body += std::string(1021, 'p');
    ASSERT_EQ(1024u, body.size());
    std::vector<wytest::HttpReply> replies = Exchange({PostRequest("/post/@system/start_record", body)});
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("OK", replies[0].m_Body);
    // The message is only counted, never given to the engine's handler, so no recording starts.
    EXPECT_EQ(1u, CountMessages(m_Engine->m_SystemSocket));
}

TEST_F(EngineServiceTest, DeviceDescriptionAndLoopbackOnlyByDefault)
{
    wySocket::Address address;
    uint16 port = 0;
    // Asks the server itself which address it is bound to, instead of trusting the parameters it
    // was made with.
    wyWebServer::GetName(m_Service->m_WebServer, &address, &port);
    EXPECT_EQ(Ipv4("127.0.0.1").m_address[3], address.m_address[3]);
    // Without an SSDP object nothing is announced and Update skips that part.
    EXPECT_EQ(nullptr, m_Service->m_SSDP);
    EXPECT_FALSE(m_Service->m_DeviceRegistered);

    const std::string description = m_Service->m_DeviceDescription;
    const std::string port_text = std::to_string(port);
    const std::string udn = m_Service->m_DeviceDesc.m_UDN;
    // A find result of 0 means that the text starts with this. The device model follows and
    // differs between machines, so it is left out.
    EXPECT_EQ(0u, udn.find(std::string("torvex-") + m_Service->m_LocalAddress + "-"));
    EXPECT_STREQ("torvex", m_Service->m_DeviceDesc.m_Id);
    EXPECT_STREQ("upnp:rootdevice", m_Service->m_DeviceDesc.m_DeviceType);
    EXPECT_EQ(0u, description.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\""));
    const char* const expected[] = {
        "    <specVersion>\n        <major>1</major>\n        <minor>0</minor>\n    </specVersion>\n",
        "        <deviceType>upnp:rootdevice</deviceType>\n",
        "        <manufacturer>Torvex</manufacturer>\n",
        "        <modelName>Torvex Engine 1.0</modelName>\n",
    };
    for (const char* e : expected)
        EXPECT_NE(std::string::npos, description.find(e)) << e;
    EXPECT_NE(std::string::npos, description.find("xmlns:torvex="));
    EXPECT_NE(std::string::npos, description.find("<friendlyName>" + std::string(m_Service->m_Name) + "</friendlyName>"));
    EXPECT_NE(std::string::npos, description.find("<UDN>" + udn + "</UDN>"));
    // The stored text still holds the placeholder; the host is known only when a client asks for
    // the description.
    EXPECT_NE(std::string::npos, description.find("<torvex:url>http://${HTTP-HOST}:" + port_text + "</torvex:url>"));
    EXPECT_NE(std::string::npos,
              description.find("<torvex:logPort>" + std::to_string(wyLogGetPort()) + "</torvex:logPort>"));
}

TEST(EngineServiceVariables, TemplateKeys)
{
    // Filled by hand, not made by New: ReplaceVariable reads just these text fields, so no server
    // is needed.
    wyEngineService::EngineService service;
    memset(&service, 0, sizeof(service));
    strcpy(service.m_DeviceDesc.m_UDN, "torvex-1.2.3.4-");
    strcpy(service.m_PortText, "8001");
    strcpy(service.m_LogPortText, "4321");
    strcpy(service.m_Name, "box");
    // HTTP-HOST is what HOSTNAME expands to but is no key itself, and "udn" shows that case
    // matters. Both must give null.
    const struct
    {
        const char* m_Key;
        const char* m_Value;
    } cases[] = {
        {"UDN", "torvex-1.2.3.4-"},  {"TORVEX_PORT", "8001"},          {"TORVEX_LOG_PORT", "4321"},
        {"NAME", "box"},             {"HOSTNAME", "${HTTP-HOST}"},     {"ENGINE_VERSION", "1.2.96"},
        {"HTTP-HOST", nullptr},      {"udn", nullptr},
    };
    for (const auto& c : cases)
    {
        const char* got = wyEngineService::ReplaceVariable(&service, c.m_Key);
        if (c.m_Value)
            EXPECT_STREQ(c.m_Value, got) << c.m_Key;
        else
            EXPECT_EQ(nullptr, got) << c.m_Key;
    }
}

TEST(EngineServiceArgs, SwitchesAndPorts)
{
    // m_Argv includes the program name in front, as main receives it.
    struct Case
    {
        std::vector<const char*> m_Argv;
        bool m_Open;
        uint16 m_ServicePort;
        uint16 m_ProfilerPort;
        bool m_Warns;
    };
    // 8001 and 8002 are the defaults, which also remain after a refused value. 65536 is the first
    // number past the range and would become 0 if it were simply cut to 16 bits.
    const Case cases[] = {
        {{"wyengine"}, false, 8001, 8002, false},
        {{"wyengine", "game.projectc"}, false, 8001, 8002, false},
        {{"wyengine", "--dev-services-on-network"}, true, 8001, 8002, false},
        {{"wyengine", "--engine-service-port=9101", "--profiler-port=9102"}, false, 9101, 9102, false},
        {{"wyengine", "--engine-service-port=0"}, false, 8001, 8002, true},
        {{"wyengine", "--engine-service-port=65536"}, false, 8001, 8002, true},
        {{"wyengine", "--profiler-port=12x"}, false, 8001, 8002, true},
        {{"wyengine", "--profiler-port="}, false, 8001, 8002, true},
        {{"wyengine", "--engine-service-port=-5"}, false, 8001, 8002, true},
        // Only the exact switch opens the servers; a project setting cannot.
        {{"wyengine", "--dev-services-on-network=0", "--config=engine.open=1"}, false, 8001, 8002, false},
        // The program name is never a switch.
        {{"--dev-services-on-network"}, false, 8001, 8002, false},
    };
    for (const Case& c : cases)
    {
        wytest::LogCapture log;
        wyEngineService::ServiceArgs args;
        wyEngineService::ParseArgs((int)c.m_Argv.size(), c.m_Argv.data(), &args);
        // The last argument is enough to tell the cases apart in a failure message.
        SCOPED_TRACE(c.m_Argv.back());
        EXPECT_EQ(c.m_Open, args.m_OpenToNetwork);
        EXPECT_EQ(c.m_ServicePort, args.m_ServicePort);
        EXPECT_EQ(c.m_ProfilerPort, args.m_ProfilerPort);
        EXPECT_EQ(c.m_Warns, log.Contains("WARNING:ENGINE: Invalid port"));

        // Carries the parsed flag on to the address, so the exact-match rule is tested through to
        // what the server would bind.
        wySocket::Address a = wyEngineService::ListenAddress(&args);
        EXPECT_EQ(wySocket::DOMAIN_IPV4, a.m_family);
        EXPECT_EQ(c.m_Open ? 0u : Ipv4("127.0.0.1").m_address[3], a.m_address[3]);
    }
}

TEST(EngineServiceNew, BusyPortFailsWithTheLoggedError)
{
    // Holds a port the system picked, so the test needs no fixed number. It has to live until the
    // second New has failed.
    wyEngineService::EngineService* first = wyEngineService::New((uint16)0);
    ASSERT_NE(nullptr, first);
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, wyEngineService::New(wyEngineService::GetPort(first)));
    EXPECT_TRUE(log.Contains("ERROR:ENGINE: Unable to create engine web-server ("));
    wyEngineService::Delete(first);
}

namespace
{
    // Searches for root devices from the peer namespace until an answer
    // comes (update polls the servers meanwhile); the answer, or "".
    std::string SearchFromPeer(wytest::NetnsPair& net, const std::function<void()>& update)
    {
        int fd = -1;
        // A socket stays in the network namespace it was created in, so it can be used from
        // outside the peer afterwards and still sends from there.
        net.InPeer([&]() {
            fd = socket(AF_INET, SOCK_DGRAM, 0);
            struct sockaddr_in a;
            memset(&a, 0, sizeof(a));
            a.sin_family = AF_INET;
            inet_pton(AF_INET, "10.77.0.2", &a.sin_addr);
            EXPECT_EQ(0, bind(fd, (struct sockaddr*)&a, sizeof(a)));
            struct in_addr interface_address = a.sin_addr;
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface_address, sizeof(interface_address));
        });
        if (fd < 0)
            return std::string();
        // Let the service see its interface before searching.
        for (int i = 0; i < 5; ++i)
            update();
        // ST has to equal the device type the service registers. MX allows the answer to be
        // delayed by up to a second.
        const std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                   "MX: 1\r\nST: upnp:rootdevice\r\n\r\n";
        // The standard SSDP multicast group and port.
        struct sockaddr_in group;
        memset(&group, 0, sizeof(group));
        group.sin_family = AF_INET;
        group.sin_port = htons(1900);
        inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);

        std::string answer;
        uint64 start = wyTime::GetTime();
        uint64 last_sent = 0;
        // Gives up after 5000000 units of the clock and repeats the search every 500000, because a
        // datagram may be lost or come before the service listens.
        while (answer.empty() && wyTime::GetTime() - start < 5000000)
        {
            if (wyTime::GetTime() - last_sent > 500000)
            {
                sendto(fd, search.data(), search.size(), 0, (struct sockaddr*)&group, sizeof(group));
                last_sent = wyTime::GetTime();
            }
            update();
            char buf[2048];
            // Must not block: the service that is to answer runs in this same loop, through
            // update.
            ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            // Other datagrams are dropped; only a search answer starts with this status line.
            if (n > 0 && std::string(buf, (size_t)n).find("HTTP/1.1 200") == 0)
                answer.assign(buf, (size_t)n);
            wyTime::Sleep(2000);
        }
        close(fd);
        return answer;
    }

    // The port of "LOCATION: http://host:port/..." in a search answer, 0 without.
    uint16 LocationPort(const std::string& answer)
    {
        size_t at = answer.find("LOCATION: http://");
        if (at == std::string::npos)
            return 0;
        size_t colon = answer.find(':', at + 17);
        return colon == std::string::npos ? 0 : (uint16)atoi(answer.c_str() + colon + 1);
    }
}

// Opened to the network, inside two private namespaces joined by a veth
// pair: a search from the peer finds the engine, and the description it
// points to names the service's real port. Nothing leaves the namespaces.
TEST(EngineServiceNetwork, OpenedServiceIsFoundByASearchAndServesItsDescription)
{
    // Declared first and set up before the service is made, so the sockets open inside the
    // namespaces and are closed before these go away.
    wytest::NetnsPair net;
    std::string error;
    ASSERT_TRUE(net.Setup(&error)) << error;

    wyEngineService::NewParams params;
    params.m_Port = 0;
    params.m_OpenToNetwork = true;
    wyEngineService::EngineService* service = wyEngineService::New(&params);
    ASSERT_NE(nullptr, service);
    ASSERT_NE(nullptr, service->m_SSDP);
    EXPECT_TRUE(service->m_DeviceRegistered);
    wySocket::Address address;
    uint16 port = 0;
    wyWebServer::GetName(service->m_WebServer, &address, &port);
    EXPECT_EQ(0u, address.m_address[3]);

    std::string answer = SearchFromPeer(net, [&]() { wyEngineService::Update(service); });
    ASSERT_FALSE(answer.empty());
    // The unique service name in the answer starts with the UDN that the description also carries.
    EXPECT_NE(std::string::npos, answer.find(std::string("USN: ") + service->m_DeviceDesc.m_UDN));

    // LOCATION: http://10.77.0.1:<ssdp port>/<id>
    size_t at = answer.find("LOCATION: http://");
    ASSERT_NE(std::string::npos, at);
    std::string location = answer.substr(at + 17, answer.find("\r\n", at) - at - 17);
    size_t colon = location.find(':');
    size_t slash = location.find('/');
    ASSERT_NE(std::string::npos, colon);
    ASSERT_NE(std::string::npos, slash);
    uint16 description_port = (uint16)atoi(location.substr(colon + 1, slash - colon - 1).c_str());
    // The description comes from the SSDP side's own HTTP server, on a port other than the
    // service's. Host repeats the address and port of the LOCATION.
    std::vector<wytest::HttpReply> replies =
        wytest::HttpExchangeWhile([&]() { wyEngineService::Update(service); }, Ipv4(location.substr(0, colon).c_str()),
                                  description_port, {Get(location.substr(slash), location.substr(0, slash))});
    ASSERT_EQ(1u, replies.size());
    // The host comes from the request and the port from the service, which shows that the
    // placeholder was filled in at serving time.
    const std::string url = "<torvex:url>http://" + location.substr(0, colon) + ":" + std::to_string(port) + "</torvex:url>";
    EXPECT_NE(std::string::npos, replies[0].m_Body.find(url)) << replies[0].m_Raw;

    wyEngineService::Delete(service);
}

namespace
{
    // A WBX string field (length below 128).
    std::string StringField(int field, const std::string& text)
    {
        // The tag is the field number shifted by 3 with wire type 2: 0x0a for field 1, 0x12 for
        // field 2. StringField(1, "ab") gives 0a 02 61 62. From 128 on the length would need a
        // second byte.
        return std::string(1, (char)(field << 3 | 2)) + std::string(1, (char)text.size()) + text;
    }

    // Each line is different. 10000 of them come to 108890 bytes, far above the 8192 allowed for a
    // request head.
    std::string ManyHeaders(int count)
    {
        std::string h;
        for (int i = 0; i < count; ++i)
            h += "X-" + std::to_string(i) + ": v\r\n";
        return h;
    }

    // The engine record, its "@system" socket, the service opened to the
    // network inside the namespace pair, and the profiler: the three
    // development servers, polled together.
    struct ThreeServers
    {
        // The namespaces come first, so that the servers open their sockets inside them. The error
        // text is filled only if that step fails; for the later ones false is all the caller gets.
        bool Start(std::string* error)
        {
            if (!m_Net.Setup(error))
                return false;
            wyWBX::RegisterAllTypes();
            m_Engine = wyEngine::New(nullptr);
            if (wyMessage::NewSocket(wyEngine::SYSTEM_SOCKET_NAME, &m_Engine->m_SystemSocket) != wyMessage::RESULT_OK)
                return false;
            wyEngineService::NewParams params;
            params.m_Port = 0;
            params.m_OpenToNetwork = true;
            m_Service = wyEngineService::New(&params);
            if (!m_Service)
                return false;
            wyProfile::Initialize(256, 16384, 128, 0);
            // The description server's port is known only from a search answer, so the fixture
            // finds it the way a client would.
            m_DescriptionPort = LocationPort(SearchFromPeer(m_Net, Updater()));
            return m_DescriptionPort != 0 && wyProfile::GetHttpPort() != 0;
        }
        // Runs after a failed Start too, when the service or the engine may still be null.
        ~ThreeServers()
        {
            wyProfile::Finalize();
            wyEngineService::Delete(m_Service);
            if (m_Engine)
                wyEngine::Delete(m_Engine);
        }
        // The function keeps a pointer to this object and must not outlive it.
        std::function<void()> Updater()
        {
            return [this]() {
                wyEngineService::Update(m_Service);
                // Beginning and releasing a profile is what lets the profiler's server do its
                // work.
                wyProfile::Release(wyProfile::Begin());
            };
        }
        std::vector<wytest::HttpReply> Exchange(uint16 port, const std::string& request)
        {
            // The marker becomes the address of the server being asked, not of the service,
            // because each server refuses a Host that is not its own.
            return wytest::HttpExchangeWhile(Updater(), Ipv4("127.0.0.1"), port,
                                             {WithHost(request, "127.0.0.1:" + std::to_string(port))});
        }
        // As the first member it is destroyed last, after the destructor has closed the servers
        // that live in it.
        wytest::NetnsPair m_Net;
        wyEngine::Engine* m_Engine = nullptr;
        wyEngineService::EngineService* m_Service = nullptr;
        uint16 m_DescriptionPort = 0;
    };
}

// A web page the developer has open, a rebound name and malformed HTTP,
// against each development server: every one gets its status and acts on
// nothing (no message reaches "@system", so no reboot and no recording);
// the profiler's blobs stay readable from any origin.
TEST(DevelopmentServers, WebPagesAndMalformedRequestsActOnNothing)
{
    ThreeServers s;
    std::string error;
    ASSERT_TRUE(s.Start(&error)) << error;
    const uint16 service = wyEngineService::GetPort(s.m_Service);
    const uint16 profiler = wyProfile::GetHttpPort();
    const uint16 description = s.m_DescriptionPort;
    // What a hostile page would make the engine do.
    const std::string reboot = StringField(1, "--config=resource.uri=http://127.0.0.1:9/") +
                               StringField(2, "--config=bootstrap.main_collection=/evil.collectionc");
    const std::string record = StringField(1, "/tmp/wy_hostile_recording.ivf");
    // Each line in headers has to bring its own line end, since they go straight in front of
    // Content-Length.
    auto post = [](const std::string& path, const std::string& headers, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: @HOST@\r\n" + headers + "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The size of a chunk is written in hexadecimal, and a chunk of size 0 ends the body. There is
    // no Content-Length, so the server cannot know the length beforehand.
    auto chunked = [](const std::string& path, const std::string& body) {
        char size[16];
        snprintf(size, sizeof(size), "%zx", body.size());
        return "POST " + path + " HTTP/1.1\r\nHost: @HOST@\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body +
               "\r\n0\r\n\r\n";
    };
    // Same host as the servers but another port, which already makes it a different origin.
    const std::string page = "Origin: http://127.0.0.1:9\r\n";
    const std::string many = ManyHeaders(10000);
    // These lines are logged under WYLIB, by the web server library, before a handler sees the
    // request. The refusals logged under ENGINE come from PostHandler.
    const char* const FOREIGN_ORIGIN = "WARNING:WYLIB: Http request refused: a foreign Origin";
    const char* const FOREIGN_HOST = "WARNING:WYLIB: Http request refused: a Host that is not this server";
    const char* const METHOD = "WARNING:WYLIB: Http request method is none of GET, POST, HEAD and OPTIONS";
    const char* const CHUNKED = "WARNING:WYLIB: Http request body in a transfer coding (chunked)";
    const char* const HEAD_SIZE = "WARNING:WYLIB: Http request head larger than 8192 bytes";
    // Where no log line is expected, the answer is the profiler's own: it lets a foreign origin
    // read, and answers other methods with 405 and the ones it allows. A preflight to the service
    // gets 403, not 405, because its Origin is refused before the method reaches PostHandler.
    struct Case
    {
        const char* what;
        uint16 port;
        std::string request;
        int status;
        const char* line;      // the log line it gives, or 0 for none
        const char* attribute; // a header the answer carries, or 0
    } cases[] = {
        {"service: foreign origin reboots", service, post("/post/@system/reboot", page, reboot), 403, FOREIGN_ORIGIN, 0},
        {"service: foreign origin records", service, post("/post/@system/start_record", page, record), 403,
         FOREIGN_ORIGIN, 0},
        {"service: a rebound name", service,
         "POST /post/@system/reboot HTTP/1.1\r\nHost: evil.example:" + std::to_string(service) +
             "\r\nContent-Length: " + std::to_string(reboot.size()) + "\r\n\r\n" + reboot,
         403, FOREIGN_HOST, 0},
        {"service: GET on /post", service, Get("/post/@system/reboot"), 405,
         "WARNING:ENGINE: GET on /post refused: only POST posts a message", "\r\nAllow:POST\r\n"},
        {"service: HEAD on /post", service,
         "HEAD /post/@system/reboot HTTP/1.1\r\nHost: @HOST@\r\nConnection: close\r\n\r\n", 405,
         "WARNING:ENGINE: HEAD on /post refused: only POST posts a message", "\r\nAllow:POST\r\n"},
        {"service: OPTIONS on /post", service, "OPTIONS /post/@system/reboot HTTP/1.1\r\nHost: @HOST@\r\n\r\n", 405,
         "WARNING:ENGINE: OPTIONS on /post refused: only POST posts a message", "\r\nAllow:POST\r\n"},
        {"service: a preflight", service,
         "OPTIONS /post/@system/reboot HTTP/1.1\r\nHost: @HOST@\r\n" + page +
             "Access-Control-Request-Method: POST\r\n\r\n",
         403, FOREIGN_ORIGIN, 0},
        {"service: unknown method", service,
         "PUT /post/@system/reboot HTTP/1.1\r\nHost: @HOST@\r\nContent-Length: " + std::to_string(reboot.size()) +
             "\r\n\r\n" + reboot,
         405, METHOD, 0},
        {"service: chunked", service, chunked("/post/@system/reboot", reboot), 411, CHUNKED, 0},
        {"service: 10,000 headers", service, post("/post/@system/reboot", many, reboot), 431, HEAD_SIZE, 0},
        {"service: foreign origin pings", service, "GET /ping HTTP/1.1\r\nHost: @HOST@\r\n" + page + "\r\n", 403,
         FOREIGN_ORIGIN, 0},
        {"profiler: foreign origin reads", profiler, "GET /profile HTTP/1.1\r\nHost: @HOST@\r\n" + page + "\r\n", 200,
         0, "\r\nAccess-Control-Allow-Origin:*\r\n"},
        {"profiler: foreign origin reads names", profiler,
         "GET /strings HTTP/1.1\r\nHost: @HOST@\r\n" + page + "\r\n", 200, 0, "\r\nAccess-Control-Allow-Origin:*\r\n"},
        {"profiler: POST", profiler, post("/profile", page, "x"), 405, 0, "\r\nAllow:GET, HEAD\r\n"},
        {"profiler: a preflight", profiler,
         "OPTIONS /profile HTTP/1.1\r\nHost: @HOST@\r\n" + page + "Access-Control-Request-Method: PUT\r\n\r\n", 405, 0,
         "\r\nAllow:GET, HEAD\r\n"},
        {"profiler: a rebound name", profiler,
         "GET /profile HTTP/1.1\r\nHost: evil.example:" + std::to_string(profiler) + "\r\n\r\n", 403, FOREIGN_HOST, 0},
        {"profiler: unknown method", profiler, "BREW /profile HTTP/1.1\r\nHost: @HOST@\r\n\r\n", 405, METHOD, 0},
        {"profiler: chunked", profiler, chunked("/profile", "x"), 411, CHUNKED, 0},
        {"profiler: 10,000 headers", profiler, "GET /profile HTTP/1.1\r\n" + many + "\r\n", 431, HEAD_SIZE, 0},
        {"description: foreign origin", description, "GET /torvex HTTP/1.1\r\nHost: @HOST@\r\n" + page + "\r\n", 403,
         FOREIGN_ORIGIN, 0},
        {"description: a rebound name", description,
         "GET /torvex HTTP/1.1\r\nHost: evil.example:" + std::to_string(description) + "\r\n\r\n", 403, FOREIGN_HOST,
         0},
        {"description: unknown method", description, "BREW /torvex HTTP/1.1\r\nHost: @HOST@\r\n\r\n", 405, METHOD, 0},
        {"description: chunked", description, chunked("/torvex", "x"), 411, CHUNKED, 0},
        {"description: 10,000 headers", description, "GET /torvex HTTP/1.1\r\n" + many + "\r\n", 431, HEAD_SIZE, 0},
    };
    // A file left by an earlier run would make the check after the loop fail.
    remove("/tmp/wy_hostile_recording.ivf");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        wytest::LogCapture log;
        std::vector<wytest::HttpReply> replies = s.Exchange(c.port, c.request);
        // Exactly one reply: no leftover of a refused body may be answered as a second request.
        ASSERT_EQ(1u, replies.size());
        EXPECT_EQ(c.status, StatusOf(replies[0])) << replies[0].m_StatusLine;
        if (c.line)
        {
            EXPECT_TRUE(log.Contains(c.line));
        }
        if (c.attribute)
        {
            EXPECT_NE(std::string::npos, replies[0].m_Head.find(c.attribute)) << replies[0].m_Head;
        }
        // Each status used in the table, such as 411 or 431, must be one the web server has a text
        // for.
        EXPECT_FALSE(log.Contains("Unsupported status code"));
        // Checked after each case, for the other two servers as well, so a failure names the
        // request that got through.
        EXPECT_EQ(0u, CountMessages(s.m_Engine->m_SystemSocket));
    }
    // access returns 0 if the file exists, so any other value means that no recording was written.
    EXPECT_NE(0, access("/tmp/wy_hostile_recording.ivf", F_OK));

    // A tool outside a browser (no Origin, a form's content type, as curl
    // -d sends) still posts.
    std::vector<wytest::HttpReply> replies = s.Exchange(
        service, post("/post/@system/toggle_profile", "Content-Type: application/x-www-form-urlencoded\r\n", ""));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("OK", replies[0].m_Body);
    // Shows that the empty queues above come from the refusals and not from a service that has
    // stopped posting.
    EXPECT_EQ(1u, CountMessages(s.m_Engine->m_SystemSocket));
}

// Asked by an IPv6 literal, the description's service URL keeps the literal
// whole: "http://[::1]:<port>", a URL whose host parses as an address.
TEST(DevelopmentServers, DescriptionAskedByAnIpv6LiteralNamesAUrl)
{
    ThreeServers s;
    std::string error;
    ASSERT_TRUE(s.Start(&error)) << error;
    std::vector<wytest::HttpReply> replies = s.Exchange(
        s.m_DescriptionPort, "GET /torvex HTTP/1.1\r\nHost: [::1]:" + std::to_string(s.m_DescriptionPort) + "\r\n\r\n");
    ASSERT_EQ(1u, replies.size());
    ASSERT_EQ(200, StatusOf(replies[0]));
    const std::string& body = replies[0].m_Body;
    size_t at = body.find("<torvex:url>");
    size_t end = body.find("</torvex:url>");
    ASSERT_NE(std::string::npos, at);
    ASSERT_NE(std::string::npos, end);
    // 12 is the length of the opening tag.
    std::string url = body.substr(at + 12, end - at - 12);
    EXPECT_EQ("http://[::1]:" + std::to_string(wyEngineService::GetPort(s.m_Service)), url);
    // http://[address]:port, read as a URL reader reads it.
    ASSERT_EQ(0u, url.find("http://["));
    size_t close = url.find(']');
    ASSERT_NE(std::string::npos, close);
    struct in6_addr address;
    EXPECT_EQ(1, inet_pton(AF_INET6, url.substr(8, close - 8).c_str(), &address)) << url;
    ASSERT_EQ(':', url[close + 1]);
    EXPECT_EQ(wyEngineService::GetPort(s.m_Service), atoi(url.c_str() + close + 2));
}

// Clients no one here wrote, from the peer: gssdp-discover finds the
// engine, and curl fetches the LOCATION it names.
TEST(DevelopmentServers, RealClientsFindTheEngineAndFetchItsDescription)
{
    ThreeServers s;
    std::string error;
    ASSERT_TRUE(s.Start(&error)) << error;
    std::string output;
    // The updater is handed over because the tool waits for answers that the servers give only
    // while they are polled.
    int status = s.m_Net.Run(true, {"gssdp-discover", "-i", "wyb", "-t", "upnp:rootdevice", "-n", "2"}, &output,
                             8000000, s.Updater());
    EXPECT_EQ(0, status) << output;
    size_t at = output.find("Location: ");
    ASSERT_NE(std::string::npos, at) << output;
    // Skips the 10 characters of "Location: " and takes the rest of that line.
    std::string location = output.substr(at + 10, output.find_first_of("\r\n", at) - at - 10);
    // The port must be the one found by this file's own search, so two independent clients agree.
    EXPECT_EQ("http://10.77.0.1:" + std::to_string(s.m_DescriptionPort) + "/torvex", location);
    std::string fetched;
    // The page is thrown away and only the status code printed, so the output can be compared as a
    // whole.
    status = s.m_Net.Run(true, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", location}, &fetched, 8000000,
                         s.Updater());
    EXPECT_EQ(0, status) << fetched;
    EXPECT_EQ("200", fetched);
}
