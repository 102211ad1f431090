#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <engine/engine.h>
#include <engine/engine.wbx.h>
#include <engineservice/engine_service.h>
#include <script/http.wbx.h>
#include <wbx/wbx.h>
#include <wylib/log_server.h>
#include <wylib/message.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>

#include "engineservice/engine_service_private.h"
#include "http_test_client.h"
#include "netns_pair.h"

namespace
{
    wySocket::Address Ipv4(const char* text)
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        inet_pton(AF_INET, text, &a.m_address[3]);
        return a;
    }

    std::string Get(const std::string& path, const std::string& host = "localhost")
    {
        return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    }

    std::string PostRequest(const std::string& path, const std::string& body)
    {
        return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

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
            wyWBX::RegisterAllTypes();
            m_Engine = wyEngine::New(nullptr);
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::NewSocket(wyEngine::SYSTEM_SOCKET_NAME, &m_Engine->m_SystemSocket));
            m_Service = wyEngineService::New((uint16)0);
            ASSERT_NE(nullptr, m_Service);
        }

        void TearDown() override
        {
            wyEngineService::Delete(m_Service);
            for (wyMessage::HSocket s : m_Sockets)
                wyMessage::DeleteSocket(s);
            if (m_Engine)
                wyEngine::Delete(m_Engine);
        }

        wyMessage::HSocket AddSocket(const char* name)
        {
            wyMessage::HSocket s = 0;
            EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket(name, &s));
            m_Sockets.push_back(s);
            return s;
        }

        std::vector<wytest::HttpReply> Exchange(const std::vector<std::string>& requests)
        {
            return wytest::HttpExchangeWhile([this]() { wyEngineService::Update(m_Service); }, Ipv4("127.0.0.1"),
                                             wyEngineService::GetPort(m_Service), requests);
        }

        wyEngine::Engine* m_Engine = nullptr;
        wyEngineService::EngineService* m_Service = nullptr;
        std::vector<wyMessage::HSocket> m_Sockets;
    };

    uint32 CountMessages(wyMessage::HSocket socket)
    {
        return wyMessage::Dispatch(socket, [](wyMessage::Message*, void*) {}, nullptr);
    }
}

TEST_F(EngineServiceTest, PingInfoAndAPostedToggleThatTakesEffectAtDispatch)
{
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
    wyMessage::Dispatch(m_Engine->m_SystemSocket, wyEngine::Dispatch, m_Engine);
    EXPECT_TRUE(m_Engine->m_ShowProfile);
}

TEST_F(EngineServiceTest, PostedMessageCarriesTheDecodedPayloadAndTypeHash)
{
    // set_update_frequency { frequency = 1 (varint 30) }
    std::string body("\x08\x1e", 2);
    ASSERT_EQ("OK", Exchange({PostRequest("/post/@system/set_update_frequency/ignored/parts", body)})[0].m_Body);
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
                          Seen* s = (Seen*)user;
                          s->m_Id = m->m_Id;
                          s->m_Descriptor = m->m_Descriptor;
                          s->m_Frequency = ((wyEngineWBX::SetUpdateFrequency*)m->m_Data)->m_Frequency;
                          s->m_HasSender = m->m_Sender.m_Socket != 0;
                      },
                      &seen));
    EXPECT_EQ(wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor->m_NameHash, seen.m_Id);
    EXPECT_EQ((uintptr)wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, seen.m_Descriptor);
    EXPECT_EQ(30, seen.m_Frequency);
    EXPECT_FALSE(seen.m_HasSender);
}

// Each refusal answers 400 with its reason, posts nothing, and reads the
// whole body away: the ping that follows on the same connection is answered.
TEST_F(EngineServiceTest, RefusalsAnswer400AndKeepTheConnectionInStep)
{
    AddSocket("@http");
    AddSocket("@__http_worker_0");
    AddSocket("@physics");
    AddSocket("@tracking");
    wyMessage::HSocket plain = AddSocket("plain");
    ASSERT_NE(nullptr, wyWBX::GetDescriptor("http_request"));

    struct Case
    {
        const char* m_Name;
        std::string m_Request;
        const char* m_Reason;
    };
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
        wytest::LogCapture log;
        std::vector<wytest::HttpReply> replies = Exchange({c.m_Request, Get("/ping")});
        ASSERT_EQ(2u, replies.size());
        EXPECT_EQ(400, StatusOf(replies[0]));
        EXPECT_EQ(c.m_Reason, replies[0].m_Body);
        EXPECT_EQ("PONG\n", replies[1].m_Body);
        EXPECT_TRUE(log.Contains(std::string("ERROR:ENGINE: ") + c.m_Reason + "\n"));
        EXPECT_EQ(0u, CountMessages(m_Engine->m_SystemSocket));
        EXPECT_EQ(0u, CountMessages(plain));
    }
}

TEST_F(EngineServiceTest, ABodyOfExactlyTheLimitIsRead)
{
    // 1024 bytes of a string field's worth: tag, two-byte length, 1021 bytes.
    std::string body("\x0a\xfd\x07", 3);
    body += std::string(1021, 'p');
    ASSERT_EQ(1024u, body.size());
    std::vector<wytest::HttpReply> replies = Exchange({PostRequest("/post/@system/start_record", body)});
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("OK", replies[0].m_Body);
    EXPECT_EQ(1u, CountMessages(m_Engine->m_SystemSocket));
}

TEST_F(EngineServiceTest, DeviceDescriptionAndLoopbackOnlyByDefault)
{
    wySocket::Address address;
    uint16 port = 0;
    wyWebServer::GetName(m_Service->m_WebServer, &address, &port);
    EXPECT_EQ(Ipv4("127.0.0.1").m_address[3], address.m_address[3]);
    EXPECT_EQ(nullptr, m_Service->m_SSDP);
    EXPECT_FALSE(m_Service->m_DeviceRegistered);

    const std::string description = m_Service->m_DeviceDescription;
    const std::string port_text = std::to_string(port);
    const std::string udn = m_Service->m_DeviceDesc.m_UDN;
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
    EXPECT_NE(std::string::npos, description.find("<torvex:url>http://${HTTP-HOST}:" + port_text + "</torvex:url>"));
    EXPECT_NE(std::string::npos,
              description.find("<torvex:logPort>" + std::to_string(wyLogGetPort()) + "</torvex:logPort>"));
}

TEST(EngineServiceVariables, TemplateKeys)
{
    wyEngineService::EngineService service;
    memset(&service, 0, sizeof(service));
    strcpy(service.m_DeviceDesc.m_UDN, "torvex-1.2.3.4-");
    strcpy(service.m_PortText, "8001");
    strcpy(service.m_LogPortText, "4321");
    strcpy(service.m_Name, "box");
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
    struct Case
    {
        std::vector<const char*> m_Argv;
        bool m_Open;
        uint16 m_ServicePort;
        uint16 m_ProfilerPort;
        bool m_Warns;
    };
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
        SCOPED_TRACE(c.m_Argv.back());
        EXPECT_EQ(c.m_Open, args.m_OpenToNetwork);
        EXPECT_EQ(c.m_ServicePort, args.m_ServicePort);
        EXPECT_EQ(c.m_ProfilerPort, args.m_ProfilerPort);
        EXPECT_EQ(c.m_Warns, log.Contains("WARNING:ENGINE: Invalid port"));

        wySocket::Address a = wyEngineService::ListenAddress(&args);
        EXPECT_EQ(wySocket::DOMAIN_IPV4, a.m_family);
        EXPECT_EQ(c.m_Open ? 0u : Ipv4("127.0.0.1").m_address[3], a.m_address[3]);
    }
}

TEST(EngineServiceNew, BusyPortFailsWithTheLoggedError)
{
    wyEngineService::EngineService* first = wyEngineService::New((uint16)0);
    ASSERT_NE(nullptr, first);
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, wyEngineService::New(wyEngineService::GetPort(first)));
    EXPECT_TRUE(log.Contains("ERROR:ENGINE: Unable to create engine web-server ("));
    wyEngineService::Delete(first);
}

// Opened to the network, inside two private namespaces joined by a veth
// pair: a search from the peer finds the engine, and the description it
// points to names the service's real port. Nothing leaves the namespaces.
TEST(EngineServiceNetwork, OpenedServiceIsFoundByASearchAndServesItsDescription)
{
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

    int fd = -1;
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
    ASSERT_GE(fd, 0);
    // Let the service see its interface before searching.
    for (int i = 0; i < 5; ++i)
        wyEngineService::Update(service);
    const std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                               "MX: 1\r\nST: upnp:rootdevice\r\n\r\n";
    struct sockaddr_in group;
    memset(&group, 0, sizeof(group));
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);

    std::string answer;
    uint64 start = wyTime::GetTime();
    uint64 last_sent = 0;
    while (answer.empty() && wyTime::GetTime() - start < 5000000)
    {
        if (wyTime::GetTime() - last_sent > 500000)
        {
            sendto(fd, search.data(), search.size(), 0, (struct sockaddr*)&group, sizeof(group));
            last_sent = wyTime::GetTime();
        }
        wyEngineService::Update(service);
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0 && std::string(buf, (size_t)n).find("HTTP/1.1 200") == 0)
            answer.assign(buf, (size_t)n);
        wyTime::Sleep(2000);
    }
    close(fd);
    ASSERT_FALSE(answer.empty());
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
    std::vector<wytest::HttpReply> replies =
        wytest::HttpExchangeWhile([&]() { wyEngineService::Update(service); }, Ipv4(location.substr(0, colon).c_str()),
                                  description_port, {Get(location.substr(slash), location.substr(0, colon))});
    ASSERT_EQ(1u, replies.size());
    const std::string url = "<torvex:url>http://" + location.substr(0, colon) + ":" + std::to_string(port) + "</torvex:url>";
    EXPECT_NE(std::string::npos, replies[0].m_Body.find(url)) << replies[0].m_Raw;

    wyEngineService::Delete(service);
}
