/*
 * Tests an SSDP service end to end: what it announces, which searches it answers, what it records
 * about other devices, and the small HTTP server that serves device descriptions. The fixture
 * opens the service and plays the other side itself with plain UDP sockets, so both directions can
 * be compared byte for byte. The service moves only when Update is called, so the waiting helpers
 * keep calling it while they listen or poll. The tests at the end skip the namespaces and call the
 * datagram handler and the URL host formatter directly.
 */
#include <gtest/gtest.h>
#include <expat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/ssdp.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>
#include "http_test_client.h"
#include "netns_pair.h"
#include "wylib/services/ssdp_private.h"

// Every test here runs in two private network namespaces joined by a veth
// pair (netns_pair.h): the service in "local" on 10.77.0.1, the test's own
// SSDP peer in "peer" on 10.77.0.2 (and 10.88.0.2, off the local subnet).
// No packet leaves them.
namespace
{
    const char* const LOCAL = "10.77.0.1";
    const char* const PEER = "10.77.0.2";
    const char* const FAR_PEER = "10.88.0.2";
    const char* const GROUP = "239.255.255.250";

    // One received datagram with its sender. The port is kept in host byte order, so a test can
    // hand it back to SendFromPeer to answer the sender.
    struct Datagram
    {
        std::string m_Text;
        std::string m_From;
        uint16 m_FromPort;
    };

    struct sockaddr_in SockAddr(const char* address, uint16 port)
    {
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }

    // An IPv4 address sits in the last of the address words, in network byte order, which is the
    // form inet_pton writes.
    wySocket::Address Ipv4(const char* text)
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        inet_pton(AF_INET, text, &a.m_address[3]);
        return a;
    }

    // The extra text goes in between HOST and NT, so it must be empty or whole header lines, each
    // with its own CRLF, such as "CACHE-CONTROL: max-age=1\r\n". Without it the message carries no
    // lifetime and the service falls back to its default.
    std::string Notify(const std::string& usn, const std::string& nts, const std::string& extra = "")
    {
        return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n" + extra + "NT: upnp:rootdevice\r\nNTS: " + nts +
               "\r\nUSN: " + usn + "\r\nLOCATION: http://10.77.0.2:80/d\r\n\r\n";
    }

    std::string Search(const std::string& st)
    {
        return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + st +
               "\r\n\r\n";
    }

    // Asks the kernel for the port a socket really has, which is needed for sockets bound to port
    // 0, where the kernel picks one.
    uint16 LocalPort(int fd)
    {
        struct sockaddr_in a;
        socklen_t length = sizeof(a);
        getsockname(fd, (struct sockaddr*)&a, &length);
        return ntohs(a.sin_port);
    }

    void CountDevice(void* context, const uint64*, wySSDP::Device*)
    {
        ++*(uint32*)context;
    }

    // Input and result of one lookup: the hash goes in, the rest is filled in on a match. Find()
    // initialises it by position, so the order of the fields matters.
    struct FindContext
    {
        uint64 m_Hash;
        bool m_Found;
        uint64 m_Expires;
        std::string m_Usn;
    };

    // Called for each discovered device. The table is keyed by the 64-bit hash of the whole USN,
    // so the lookup compares hashes, and m_UDN is copied out so that a test can check the text as
    // well. For a discovered device that field holds the full USN, including the part after "::".
    void FindDevice(void* context, const uint64* hash, wySSDP::Device* device)
    {
        FindContext* c = (FindContext*)context;
        if (*hash == c->m_Hash)
        {
            c->m_Found = true;
            c->m_Expires = device->m_Expires;
            c->m_Usn = device->m_DeviceDesc.m_UDN;
        }
    }

    class SsdpTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Many tests look for DEBUG lines in the log, so the level has to be lowered before
            // the service runs. TearDown sets the level again for whatever runs next.
            wyLogSetlevel(WY_LOG_SEVERITY_DEBUG);
            std::string error;
            ASSERT_TRUE(m_Net.Setup(&error)) << error;
            m_Desc.m_Id = "engine";
            m_Desc.m_DeviceType = "upnp:rootdevice";
            // The description server replaces ${HTTP-HOST} with the host from the request's Host
            // header, without the port.
            m_Desc.m_DeviceDescription = "<root><host>${HTTP-HOST}</host></root>";
            strcpy(m_Desc.m_UDN, "uuid:0f0e0d0c-0000-1111-2222-333344445555");
        }

        void TearDown() override
        {
            // The pointer is null when a test never opened the service or has already deleted it
            // and cleared the pointer.
            if (m_SSDP)
                wySSDP::Delete(m_SSDP);
            for (int fd : m_PeerSockets)
                close(fd);
            wyLogSetlevel(WY_LOG_SEVERITY_USER_DEBUG);
        }

        // The service opened to the network (0.0.0.0).
        void Open(uint32 max_age = 60, uint32 interval = 30, bool announce = true)
        {
            wySSDP::NewParams params;
            params.m_MaxAge = max_age;
            params.m_AnnounceInterval = interval;
            params.m_Announce = announce;
            params.m_Address = Ipv4("0.0.0.0");
            ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::New(&params, &m_SSDP));
        }

        // A UDP socket in the peer namespace bound to address:port; the
        // SSDP port also joins the group there.
        int PeerSocket(const char* address, uint16 port)
        {
            int fd = -1;
            // A socket belongs to the network namespace it was created in, so only its setup has
            // to run inside the peer. Afterwards the descriptor can be used from the test's own
            // code and still sends and receives as the peer.
            m_Net.InPeer([&]() {
                fd = socket(AF_INET, SOCK_DGRAM, 0);
                int on = 1;
                setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
                // Multicast datagrams are addressed to the group, and a socket bound to a unicast
                // address would not get them, so the SSDP port is bound to any address. Other
                // ports bind to the given address because it becomes the sender address that the
                // service sees.
                struct sockaddr_in a = SockAddr(port == 1900 ? "0.0.0.0" : address, port);
                EXPECT_EQ(0, bind(fd, (struct sockaddr*)&a, sizeof(a)));
                struct in_addr interface_address;
                inet_pton(AF_INET, PEER, &interface_address);
                // Multicast leaves through the interface that owns PEER even when the socket is
                // bound to FAR_PEER. That is how a sender from off the subnet can still reach the
                // group.
                setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface_address, sizeof(interface_address));
                if (port == 1900)
                {
                    struct ip_mreq mreq;
                    inet_pton(AF_INET, GROUP, &mreq.imr_multiaddr);
                    mreq.imr_interface = interface_address;
                    EXPECT_EQ(0, setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)));
                }
            });
            // TearDown closes the socket, so callers must not close it themselves.
            m_PeerSockets.push_back(fd);
            return fd;
        }

        void SendFromPeer(int fd, const std::string& text, const char* to, uint16 port)
        {
            struct sockaddr_in a = SockAddr(to, port);
            // sendto returns the number of bytes sent, so this also catches a datagram that was
            // refused or cut.
            ASSERT_EQ((ssize_t)text.size(), sendto(fd, text.data(), text.size(), 0, (struct sockaddr*)&a, sizeof(a)));
        }

        // Datagrams waiting on fd now.
        static std::vector<Datagram> Drain(int fd)
        {
            std::vector<Datagram> out;
            for (;;)
            {
                char buf[2048];
                struct sockaddr_in from;
                socklen_t len = sizeof(from);
                // MSG_DONTWAIT makes an empty queue return -1 at once, which ends the loop. An
                // empty datagram returns 0 and is kept. Anything beyond 2048 bytes would be cut
                // off.
                ssize_t n = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, (struct sockaddr*)&from, &len);
                if (n < 0)
                    return out;
                char text[64];
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
                out.push_back(Datagram{std::string(buf, (size_t)n), text, ntohs(from.sin_port)});
            }
        }

        // Updates the service and collects what reaches fd from the
        // service's address, for duration_us or until want datagrams came.
        std::vector<Datagram> Collect(int fd, uint64 duration_us, size_t want = 0, bool search = false)
        {
            std::vector<Datagram> got;
            uint64 start = wyTime::GetTime();
            while (wyTime::GetTime() - start < duration_us)
            {
                if (m_SSDP)
                    wySSDP::Update(m_SSDP, search);
                // Only the first Update asks for a search. Repeating the request on each pass
                // could send more than one M-SEARCH.
                search = false;
                for (const Datagram& d : Drain(fd))
                    if (d.m_From == LOCAL)
                        got.push_back(d);
                if (want && got.size() >= want)
                    break;
                wyTime::Sleep(2000);
            }
            return got;
        }

        uint32 DiscoveredCount()
        {
            uint32 count = 0;
            wySSDP::IterateDevicesInternal(m_SSDP, CountDevice, &count);
            return count;
        }

        // Takes the complete USN, for example "uuid:a::upnp:rootdevice", not just the uuid part.
        // If there is no match, m_Found stays false and the other results stay empty.
        FindContext Find(const std::string& usn)
        {
            FindContext c = {wyHashString64(usn.c_str()), false, 0, ""};
            wySSDP::IterateDevicesInternal(m_SSDP, FindDevice, &c);
            return c;
        }

        // Updates until the discovered count reaches count (bounded).
        bool UpdateUntilDiscovered(uint32 count, uint64 timeout_us = 2000000)
        {
            uint64 start = wyTime::GetTime();
            while (DiscoveredCount() != count)
            {
                if (wyTime::GetTime() - start > timeout_us)
                    return false;
                wySSDP::Update(m_SSDP, false);
                wyTime::Sleep(1000);
            }
            return true;
        }

        // The port is chosen at run time and has to be asked for. The address that comes back is
        // ignored, because an announcement names the address of the interface it goes out on, here
        // LOCAL.
        std::string Location()
        {
            wySocket::Address address;
            uint16 port = 0;
            wySSDP::GetDescriptionServerName(m_SSDP, &address, &port);
            return "http://" + std::string(LOCAL) + ":" + std::to_string(port) + "/";
        }

        uint16 DescriptionPort()
        {
            wySocket::Address address;
            uint16 port = 0;
            wySSDP::GetDescriptionServerName(m_SSDP, &address, &port);
            return port;
        }

        // Sends the requests to the description server over loopback and returns the replies. The
        // exchange is given Update as a callback because the server answers only while the service
        // is being updated.
        std::vector<wytest::HttpReply> Describe(const std::vector<std::string>& requests)
        {
            wySocket::Address address;
            uint16 port = 0;
            wySSDP::GetDescriptionServerName(m_SSDP, &address, &port);
            return wytest::HttpExchangeWhile([this]() { wySSDP::Update(m_SSDP, false); }, wytest::LoopbackAddress(), port,
                                             requests);
        }

        wytest::NetnsPair m_Net;
        // Null while no service is open. A test that deletes the service itself must set this back
        // to null, or TearDown would delete it a second time.
        wySSDP::SSDP* m_SSDP = 0;
        wySSDP::DeviceDesc m_Desc;
        // Descriptors from PeerSocket, kept so that they are closed even when an assertion ends
        // the test early.
        std::vector<int> m_PeerSockets;
    };
}

TEST_F(SsdpTest, ParamsAndAnnounceIntervalBelowMaxAge)
{
    wySSDP::NewParams defaults;
    EXPECT_EQ(60u, defaults.m_MaxAge);
    EXPECT_EQ(30u, defaults.m_AnnounceInterval);
    EXPECT_TRUE(defaults.m_Announce);
    EXPECT_EQ(wySocket::DOMAIN_IPV4, defaults.m_Address.m_family);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), defaults.m_Address.m_address[3]);

    wytest::LogCapture log;
    wySSDP::NewParams params;
    // Equal values are the boundary case: the interval must be strictly smaller, so 30 with 30 is
    // refused and 30 with 60 is accepted.
    params.m_MaxAge = 30;
    params.m_AnnounceInterval = 30;
    // Starts as a non-null value, so that the null check after the failed call shows New writes
    // the pointer even when it fails.
    wySSDP::SSDP* ssdp = (wySSDP::SSDP*)1;
    EXPECT_EQ(wySSDP::RESULT_NETWORK_ERROR, wySSDP::New(&params, &ssdp));
    EXPECT_EQ(nullptr, ssdp);
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: SSDP announceinterval must be less than maxage\n"));
    params.m_MaxAge = 60;
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::New(&params, &ssdp));
    wySSDP::Delete(ssdp);
}

TEST_F(SsdpTest, LoopbackDefaultStaysOffTheNetwork)
{
    int listener = PeerSocket(PEER, 1900);
    // A default record and a zeroed one both stay on loopback.
    wySSDP::NewParams zeroed;
    // Clearing the record also wipes the default loopback address. The interval and max age are
    // then set again so New accepts them, and announcing is turned on so that silence on the
    // network cannot come from m_Announce being false.
    memset((void*)&zeroed, 0, sizeof(zeroed));
    zeroed.m_MaxAge = 60;
    zeroed.m_AnnounceInterval = 30;
    zeroed.m_Announce = true;
    const wySSDP::NewParams cases[] = {wySSDP::NewParams(), zeroed};
    for (const wySSDP::NewParams& params : cases)
    {
        wytest::LogCapture log;
        ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::New(&params, &m_SSDP));
        ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &m_Desc));
        // Asks for a search as well, so both an announcement and an M-SEARCH would be due if the
        // service were open to the network.
        wySSDP::Update(m_SSDP, true);
        EXPECT_TRUE(Collect(listener, 200000).empty());
        EXPECT_FALSE(log.Contains("SSDP: Started on address"));
        // A search from the peer reaches nothing either.
        int searcher = PeerSocket(PEER, 0);
        SendFromPeer(searcher, Search("upnp:rootdevice"), GROUP, 1900);
        SendFromPeer(searcher, Search("upnp:rootdevice"), LOCAL, 1900);
        // This runs Update while the searches are pending. Answers go to the socket that searched,
        // not to the listener, so the searcher is drained separately afterwards.
        Collect(listener, 100000);
        EXPECT_TRUE(Drain(searcher).empty());

        wySocket::Address address;
        uint16 port = 0;
        wySSDP::GetDescriptionServerName(m_SSDP, &address, &port);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), address.m_address[3]);
        EXPECT_NE(0, port);
        wySSDP::Delete(m_SSDP);
        // Cleared for the second round and for TearDown, which would otherwise delete the same
        // service again.
        m_SSDP = 0;
    }
}

TEST_F(SsdpTest, AnnouncesOnUpdateAndSaysByebye)
{
    // The listener joins the group before the service opens, so the first announcement cannot be
    // missed.
    int listener = PeerSocket(PEER, 1900);
    wytest::LogCapture log;
    Open();
    wySSDP::DeviceDesc other = m_Desc;
    other.m_Id = "other";
    other.m_DeviceType = "urn:schemas-upnp-org:device:Basic:1";
    strcpy(other.m_UDN, "uuid:other");
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &m_Desc));
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &other));
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP device 'engine' registered\n"));

    std::vector<Datagram> got = Collect(listener, 1000000, 2);
    ASSERT_EQ(2u, got.size());
    std::map<std::string, std::string> by_usn;
    // USN is the last header, so the key runs from "USN: " to the end of the message, closing
    // blank line included. Keying by it makes the order of the two announcements irrelevant. The
    // USN itself is the device's UDN, "::" and its type.
    for (const Datagram& d : got)
        by_usn[d.m_Text.substr(d.m_Text.find("USN: "))] = d.m_Text;
    EXPECT_EQ("NOTIFY * HTTP/1.1\r\nSERVER: Torvex SSDP 1.0\r\nCACHE-CONTROL: max-age=60\r\n"
              "HOST: 239.255.255.250:1900\r\nLOCATION: " + Location() + "engine\r\nNTS: ssdp:alive\r\n"
              "NT: upnp:rootdevice\r\nUSN: uuid:0f0e0d0c-0000-1111-2222-333344445555::upnp:rootdevice\r\n\r\n",
              by_usn["USN: uuid:0f0e0d0c-0000-1111-2222-333344445555::upnp:rootdevice\r\n\r\n"]);
    EXPECT_EQ(1u, by_usn.count("USN: uuid:other::urn:schemas-upnp-org:device:Basic:1\r\n\r\n"));
    EXPECT_TRUE(log.Contains("INFO:WYLIB: SSDP: Started on address 10.77.0.1\n"));
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP Announcing 'engine' on interface wya\n"));

    // Not again before the interval.
    EXPECT_TRUE(Collect(listener, 200000).empty());

    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::DeregisterDevice(m_SSDP, "engine"));
    EXPECT_EQ(wySSDP::RESULT_NOT_REGISTERED, wySSDP::DeregisterDevice(m_SSDP, "engine"));
    got = Collect(listener, 1000000, 1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("NOTIFY * HTTP/1.1\r\nSERVER: Torvex SSDP 1.0\r\nHOST: 239.255.255.250:1900\r\nNTS: ssdp:byebye\r\n"
              "NT: upnp:rootdevice\r\nUSN: uuid:0f0e0d0c-0000-1111-2222-333344445555::upnp:rootdevice\r\n\r\n",
              got[0].m_Text);
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP device 'engine' deregistered\n"));
    // Still succeeds, which shows that removing "engine" left the other device registered.
    EXPECT_EQ(wySSDP::RESULT_OK, wySSDP::DeregisterDevice(m_SSDP, "other"));
}

TEST_F(SsdpTest, SearchesAreAnsweredPerMatchingDeviceFromLocalSendersOnly)
{
    Open(60, 30, false);
    wySSDP::DeviceDesc other = m_Desc;
    other.m_Id = "other";
    other.m_DeviceType = "urn:schemas-upnp-org:device:Basic:1";
    strcpy(other.m_UDN, "uuid:other");
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &m_Desc));
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &other));
    wySSDP::Update(m_SSDP, false);

    // Only "engine" has the type that is searched for, so one search gets exactly one answer
    // although two devices are registered.
    const std::string expected = "HTTP/1.1 200 OK\r\nSERVER: Torvex SSDP 1.0\r\nCACHE-CONTROL: max-age=60\r\n"
                                 "LOCATION: " + Location() + "engine\r\nST: upnp:rootdevice\r\nEXT:\r\n"
                                 "USN: uuid:0f0e0d0c-0000-1111-2222-333344445555::upnp:rootdevice\r\n"
                                 "Content-Length: 0\r\n\r\n";
    int near_peer = PeerSocket(PEER, 0);
    int far_peer = PeerSocket(FAR_PEER, 0);
    struct Case
    {
        const char* m_Name;
        int m_From;
        const char* m_To;
        std::string m_ST;
        size_t m_Answers;
    };
    // The last two cases differ only in the destination: a sender off the subnet is answered when
    // it searches through the group, but not when it writes to the service directly.
    const Case cases[] = {
        {"multicast, matching ST", near_peer, GROUP, "upnp:rootdevice", 1},
        {"multicast, ST of nothing registered", near_peer, GROUP, "ssdp:all", 0},
        {"unicast from the local subnet", near_peer, LOCAL, "upnp:rootdevice", 1},
        {"multicast from off the subnet", far_peer, GROUP, "upnp:rootdevice", 1},
        {"unicast from off the subnet", far_peer, LOCAL, "upnp:rootdevice", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wytest::LogCapture log;
        SendFromPeer(c.m_From, Search(c.m_ST), c.m_To, 1900);
        // Answers come back to the port the search was sent from. When none is expected the full
        // 200 ms is spent listening; otherwise the wait ends with the first answer, or after one
        // second.
        std::vector<Datagram> got = Collect(c.m_From, c.m_Answers ? 1000000 : 200000, c.m_Answers);
        ASSERT_EQ(c.m_Answers, got.size());
        if (c.m_Answers)
        {
            EXPECT_EQ(expected, got[0].m_Text);
        }
        // Comparing pointers is enough here, since the table stores the LOCAL pointer itself.
        if (c.m_From == far_peer && c.m_To == LOCAL)
        {
            EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP search from 10.88.0.2:"));
        }
    }

    wytest::LogCapture log;
    SendFromPeer(near_peer, "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n\r\n", GROUP, 1900);
    Collect(near_peer, 100000);
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Malformed search package. Missing ST header\n"));
}

TEST_F(SsdpTest, NotifyRecordsRenewsExpiresAndByebyeRemoves)
{
    Open();
    wySSDP::Update(m_SSDP, false);
    int peer = PeerSocket(PEER, 0);
    wytest::LogCapture log;

    SendFromPeer(peer, Notify("uuid:a::upnp:rootdevice", "ssdp:alive"), GROUP, 1900);
    // This device gets a lifetime of one second, so that its expiry can be seen later in the same
    // test.
    SendFromPeer(peer, Notify("uuid:short::upnp:rootdevice", "ssdp:alive", "CACHE-CONTROL: max-age=1\r\n"), GROUP, 1900);
    ASSERT_TRUE(UpdateUntilDiscovered(2));
    uint64 now = wyTime::GetTime();
    FindContext a = Find("uuid:a::upnp:rootdevice");
    ASSERT_TRUE(a.m_Found);
    // Without CACHE-CONTROL a device is kept for 1800 s.
    EXPECT_NEAR((double)(a.m_Expires - now), 1800e6, 2e6);
    EXPECT_EQ("uuid:a::upnp:rootdevice", a.m_Usn);
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP new uuid:a::upnp:rootdevice (http://10.77.0.2:80/d) (announce)\n"));

    SendFromPeer(peer, Notify("uuid:a::upnp:rootdevice", "ssdp:alive"), GROUP, 1900);
    // Only here to run Update for 100 ms. The return value is not needed, because the renewal
    // shows up in the log.
    Collect(peer, 100000);
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP renew uuid:a::upnp:rootdevice (announce)\n"));

    // max-age=1 expires after a second.
    wyTime::Sleep(1100000);
    wySSDP::Update(m_SSDP, false);
    EXPECT_EQ(1u, DiscoveredCount());
    EXPECT_FALSE(Find("uuid:short::upnp:rootdevice").m_Found);
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP expired uuid:short::upnp:rootdevice\n"));

    // Byebye of a USN never seen changes nothing; of a known one removes it.
    SendFromPeer(peer, Notify("uuid:never::upnp:rootdevice", "ssdp:byebye"), GROUP, 1900);
    Collect(peer, 100000);
    EXPECT_EQ(1u, DiscoveredCount());
    SendFromPeer(peer, Notify("uuid:a::upnp:rootdevice", "ssdp:byebye"), GROUP, 1900);
    ASSERT_TRUE(UpdateUntilDiscovered(0));
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP unannounce (removing) uuid:a::upnp:rootdevice\n"));

    // Malformed datagrams are logged and dropped.
    log.Clear();
    SendFromPeer(peer, "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n", GROUP, 1900);
    SendFromPeer(peer, "garbage without a head", GROUP, 1900);
    static const char with_nul[] = "NOTIFY * HTTP/1.1\r\nUSN: x\0y\r\n\r\n";
    // The length is passed explicitly because the text contains a zero byte. Built from the
    // pointer alone, the string would end at "USN: x" and the case would not be tested.
    SendFromPeer(peer, std::string(with_nul, sizeof(with_nul) - 1), GROUP, 1900);
    Collect(peer, 200000);
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Malformed message from 10.77.0.2:"));
    EXPECT_TRUE(log.Contains(". Missing USN header.\n"));
    EXPECT_EQ(0u, DiscoveredCount());

    SendFromPeer(peer, Notify("uuid:b::upnp:rootdevice", "ssdp:alive"), GROUP, 1900);
    ASSERT_TRUE(UpdateUntilDiscovered(1));
    wySSDP::ClearDiscovered(m_SSDP);
    EXPECT_EQ(0u, DiscoveredCount());
}

TEST_F(SsdpTest, SearchSendsMSearchAndRecordsResponses)
{
    Open(60, 30, false);
    int listener = PeerSocket(PEER, 1900);
    wySSDP::Update(m_SSDP, false);
    wytest::LogCapture log;
    // Announcing is off, so the one datagram expected here is the M-SEARCH. Its sender port is
    // needed below, as that is where the service listens for responses.
    std::vector<Datagram> got = Collect(listener, 1000000, 1, true);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("M-SEARCH * HTTP/1.1\r\nSERVER: Torvex SSDP 1.0\r\nHOST: 239.255.255.250:1900\r\n"
              "MAN: \"ssdp:discover\"\r\nMX: 3\r\nST: upnp:rootdevice\r\n\r\n",
              got[0].m_Text);
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP M-SEARCH\n"));

    // Answers go to the searching interface socket; only 200 with a USN counts.
    int responder = PeerSocket(PEER, 0);
    const std::string ok = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=100\r\nST: upnp:rootdevice\r\n"
                           "USN: uuid:found::upnp:rootdevice\r\nLOCATION: http://10.77.0.2:1/x\r\n\r\n";
    SendFromPeer(responder, "HTTP/1.1 404 Not Found\r\nUSN: uuid:not::upnp:rootdevice\r\n\r\n", LOCAL, got[0].m_FromPort);
    SendFromPeer(responder, "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", LOCAL, got[0].m_FromPort);
    // The valid response is sent last. Once it has been recorded, the two bad ones queued before
    // it on the same socket have been handled too, and the checks on them mean something.
    SendFromPeer(responder, ok, LOCAL, got[0].m_FromPort);
    ASSERT_TRUE(UpdateUntilDiscovered(1));
    FindContext found = Find("uuid:found::upnp:rootdevice");
    ASSERT_TRUE(found.m_Found);
    EXPECT_NEAR((double)(found.m_Expires - wyTime::GetTime()), 100e6, 2e6);
    EXPECT_TRUE(log.Contains("DEBUG:WYLIB: SSDP new uuid:found::upnp:rootdevice (http://10.77.0.2:1/x) (search-response)\n"));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Malformed message from 10.77.0.2:" + std::to_string(LocalPort(responder)) +
                             ". Missing USN header.\n"));
    EXPECT_FALSE(Find("uuid:not::upnp:rootdevice").m_Found);
}

TEST_F(SsdpTest, FloodIsSpreadOverUpdates)
{
    Open(60, 30, false);
    wySSDP::Update(m_SSDP, false);
    int peer = PeerSocket(PEER, 0);
    // The steps below hold only if two full batches fit into 150 and three cover it, so
    // MAX_DATAGRAMS_PER_UPDATE has to lie between 50 and 75. Change this number together with that
    // constant.
    const uint32 sent = 150;
    for (uint32 i = 0; i < sent; ++i)
        SendFromPeer(peer, Notify("uuid:flood-" + std::to_string(i), "ssdp:alive"), GROUP, 1900);
    // Gives all the datagrams time to be queued at the service, so that the first count is limited
    // by the batch size and not by late arrivals.
    wyTime::Sleep(100000);
    wySSDP::Update(m_SSDP, false);
    EXPECT_EQ(wySSDP::MAX_DATAGRAMS_PER_UPDATE, DiscoveredCount());
    wySSDP::Update(m_SSDP, false);
    EXPECT_EQ(2 * wySSDP::MAX_DATAGRAMS_PER_UPDATE, DiscoveredCount());
    wySSDP::Update(m_SSDP, false);
    EXPECT_EQ(sent, DiscoveredCount());
}

TEST_F(SsdpTest, TableLimits)
{
    Open(60, 30, false);
    std::vector<std::string> ids;
    std::vector<wySSDP::DeviceDesc> descs(33, m_Desc);
    // All the names are built before any c_str() is taken. Growing the vector moves its strings,
    // which could leave earlier pointers dangling.
    for (int i = 0; i < 33; ++i)
        ids.push_back("device" + std::to_string(i));
    for (int i = 0; i < 33; ++i)
    {
        descs[i].m_Id = ids[i].c_str();
        EXPECT_EQ(i < 32 ? wySSDP::RESULT_OK : wySSDP::RESULT_OUT_OF_RESOURCES, wySSDP::RegisterDevice(m_SSDP, &descs[i]));
    }
    // The table is full at this point, yet the duplicate gets its own result, so the check for a
    // known id comes before the check for free space.
    EXPECT_EQ(wySSDP::RESULT_ALREADY_REGISTERED, wySSDP::RegisterDevice(m_SSDP, &descs[0]));
    EXPECT_EQ(wySSDP::RESULT_NOT_REGISTERED, wySSDP::DeregisterDevice(m_SSDP, "device32"));

    // 1025 devices announce themselves: the last is refused with the warning.
    wySSDP::Update(m_SSDP, false);
    int peer = PeerSocket(PEER, 0);
    wytest::LogCapture log;
    const uint32 total = wySSDP::MAX_DISCOVERED_DEVICES + 1;
    // The inner loop advances i. Each batch of 60 is read before the next is sent, so the socket's
    // queue does not overflow and lose datagrams. The last batch runs from 1020 to 1025, and the
    // count expected after it is capped at the table size.
    for (uint32 i = 0; i < total;)
    {
        uint32 batch_end = std::min(total, i + 60);
        for (; i < batch_end; ++i)
            SendFromPeer(peer, Notify("uuid:many-" + std::to_string(i), "ssdp:alive"), GROUP, 1900);
        ASSERT_TRUE(UpdateUntilDiscovered(std::min(i, wySSDP::MAX_DISCOVERED_DEVICES))) << i;
    }
    uint64 start = wyTime::GetTime();
    // The count can reach its limit before the last datagram has been read, so updates go on until
    // the warning appears, for at most a second.
    while (!log.Contains("WARNING:WYLIB: Out of SSDP entries. Ignoring message\n") && wyTime::GetTime() - start < 1000000)
        wySSDP::Update(m_SSDP, false);
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Out of SSDP entries. Ignoring message\n"));
    EXPECT_EQ(wySSDP::MAX_DISCOVERED_DEVICES, DiscoveredCount());
    // Numbering starts at 0, so the 1025th device is number 1024. This name assumes a table of
    // 1024 entries.
    EXPECT_FALSE(Find("uuid:many-1024").m_Found);
}

TEST_F(SsdpTest, DescriptionServer)
{
    Open(60, 30, false);
    // Long enough that the finished response does not fit, which gives the 500 reply and the
    // formatting error -3 checked below.
    std::string big(1100, 'x');
    wySSDP::DeviceDesc too_big = m_Desc;
    too_big.m_Id = "big";
    too_big.m_DeviceDescription = big.c_str();
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &m_Desc));
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &too_big));

    wytest::LogCapture log;
    std::vector<wytest::HttpReply> r = Describe({
        "GET /engine HTTP/1.1\r\nhost: localhost:" + std::to_string(DescriptionPort()) + "\r\n\r\n",
        "GET /a/b/engine HTTP/1.1\r\n\r\n",
        "GET /x HTTP/1.1\r\n\r\n",
        "GET engine HTTP/1.1\r\n\r\n",
        "GET /big HTTP/1.1\r\n\r\n",
    });
    ASSERT_EQ(5u, r.size());
    EXPECT_EQ("HTTP/1.1 200 OK", r[0].m_StatusLine);
    EXPECT_EQ("<root><host>localhost</host></root>", r[0].m_Body);
    // The text after the last '/' names the device; a request without a
    // Host header fills in nothing.
    EXPECT_EQ("HTTP/1.1 200 OK", r[1].m_StatusLine);
    EXPECT_EQ("<root><host></host></root>", r[1].m_Body);
    EXPECT_EQ("HTTP/1.1 404 Not Found", r[2].m_StatusLine);
    EXPECT_EQ("Device not found", r[2].m_Body);
    EXPECT_EQ("HTTP/1.1 400 Bad Request", r[3].m_StatusLine);
    EXPECT_EQ("Bad URL", r[3].m_Body);
    EXPECT_EQ("HTTP/1.1 500 Internal Server Error", r[4].m_StatusLine);
    EXPECT_EQ("Internal error", r[4].m_Body);
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Error formating http response (-3)\n"));
    EXPECT_FALSE(log.Contains("Unsupported status code"));
    const char* types[] = {"text/xml", "text/xml", "text/plain", "text/plain", "text/plain"};
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_NE(std::string::npos, r[i].m_Head.find(std::string("\r\nContent-Type:") + types[i] + "\r\n")) << i;
}

namespace
{
    // The element structure and text of an XML document, as expat reads it.
    struct XmlRead
    {
        std::string m_Elements; // names of the elements, in document order
        std::string m_HostText; // character data inside <host>
        int m_Depth = 0;
        bool m_InHost = false;
        bool m_Ok = false;
    };

    void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char**)
    {
        XmlRead* x = (XmlRead*)user;
        x->m_Elements += std::string("<") + name + ">";
        // Set again at each start tag, so a child element inside <host> ends the collecting, and
        // so does any end tag.
        x->m_InHost = strcmp(name, "host") == 0;
    }

    void XMLCALL OnEnd(void* user, const XML_Char*)
    {
        ((XmlRead*)user)->m_InHost = false;
    }

    void XMLCALL OnText(void* user, const XML_Char* text, int length)
    {
        XmlRead* x = (XmlRead*)user;
        if (x->m_InHost)
            x->m_HostText.append(text, (size_t)length);
    }

    XmlRead ReadXml(const std::string& document)
    {
        XmlRead x;
        XML_Parser p = XML_ParserCreate(0);
        XML_SetUserData(p, &x);
        XML_SetElementHandler(p, OnStart, OnEnd);
        XML_SetCharacterDataHandler(p, OnText);
        // The final argument marks the document as complete, so an element left open counts as an
        // error and m_Ok becomes false.
        x.m_Ok = XML_Parse(p, document.data(), (int)document.size(), 1) == XML_STATUS_OK;
        XML_ParserFree(p);
        return x;
    }
}

// The Host header names this machine or the request is refused: what
// reaches the document is a loopback name or literal, one of the machine's
// addresses or its host name, kept whole (an IPv6 literal with its
// brackets), as text, never as markup.
TEST_F(SsdpTest, DescriptionHostIsThisMachineKeptWholeAsText)
{
    Open(60, 30, false);
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &m_Desc));
    const std::string port = ":" + std::to_string(DescriptionPort());
    char hostname[256] = {0};
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::GetHostname(hostname, sizeof(hostname)));
    struct Case
    {
        std::string host;
        // The text that must appear in <host>, always without the port. Null means the request
        // must get a 403.
        const char* text; // 0: refused
    } cases[] = {
        {"localhost" + port, "localhost"},
        {"[::1]" + port, "[::1]"},
        {"127.0.0.1" + port, "127.0.0.1"},
        {std::string(LOCAL) + port, LOCAL},
        {hostname + port, hostname},
        {"a</host><script>alert(1)</script><host>" + port, 0},
        {"&amp;&lt;\"'&" + port, 0},
        {"]]><!ENTITY x \"y\">", 0},
        {std::string(PEER) + port, 0},
        {"evil.example" + port, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host);
        std::vector<wytest::HttpReply> r = Describe({"GET /engine HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n"});
        ASSERT_EQ(1u, r.size());
        if (!c.text)
        {
            EXPECT_EQ("HTTP/1.1 403 Forbidden", r[0].m_StatusLine);
            EXPECT_EQ("Forbidden", r[0].m_Body);
            continue;
        }
        EXPECT_EQ("HTTP/1.1 200 OK", r[0].m_StatusLine);
        XmlRead x = ReadXml(r[0].m_Body);
        EXPECT_TRUE(x.m_Ok) << r[0].m_Body;
        // Exactly these two elements and no others: this shows that the host added no markup of
        // its own.
        EXPECT_EQ("<root><host>", x.m_Elements) << r[0].m_Body;
        EXPECT_EQ(c.text, x.m_HostText) << r[0].m_Body;
    }
    // A page on another origin gets nothing either.
    std::vector<wytest::HttpReply> r =
        Describe({"GET /engine HTTP/1.1\r\nHost: localhost" + port + "\r\nOrigin: http://evil.example\r\n\r\n"});
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("HTTP/1.1 403 Forbidden", r[0].m_StatusLine);
}

// A client that no one here wrote, gssdp-discover (gupnp-tools), finds the
// device from the peer namespace.
TEST_F(SsdpTest, RealClientDiscoversTheDevice)
{
    Open();
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::RegisterDevice(m_SSDP, &m_Desc));
    wySSDP::Update(m_SSDP, false);
    std::string output;
    // The client runs in the peer namespace on its end of the pair, wyb. It gets answers only
    // while the service is updated, so Update is passed along to be called during the run.
    int status = m_Net.Run(true, {"gssdp-discover", "-i", "wyb", "-t", "upnp:rootdevice", "-n", "2"}, &output, 8000000,
                           [this]() { wySSDP::Update(m_SSDP, false); });
    EXPECT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find("uuid:0f0e0d0c-0000-1111-2222-333344445555::upnp:rootdevice")) << output;
    EXPECT_NE(std::string::npos, output.find(Location() + "engine")) << output;
}

// Datagrams straight into the handler, as the sockets hand them over: no
// network needed.
TEST(SsdpDatagram, ManyAndRepeatedHeadersFillTheHeaderTable)
{
    wySSDP::NewParams params;
    wySSDP::SSDP* ssdp = nullptr;
    ASSERT_EQ(wySSDP::RESULT_OK, wySSDP::New(&params, &ssdp));
    wySocket::Address from = wySocket::AddressFromIPString("127.0.0.1");
    // The counts lie just below, at and just above 64, and then far beyond it. They count only the
    // X headers; HOST, NT and NTS come on top.
    struct { int distinct; int repeats; } cases[] = {{63, 3}, {64, 3}, {65, 3}, {200, 10}};
    for (auto& c : cases)
    {
        // A header seen before the table fills comes again after.
        std::string d = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n";
        // The size limit keeps the message near that of a real datagram. With 200 asked for, the
        // text starts at 85 bytes, reaches 775 after X99 and stops at 1407 after X178, so 179
        // headers are added.
        for (int i = 0; i < c.distinct && d.size() < 1400; ++i)
            d += "X" + std::to_string(i) + ":v\r\n";
        for (int i = 0; i < c.repeats; ++i)
            d += "NTS: ssdp:alive\r\n";
        d += "\r\n";
        // Must end with a result, not the full table's contract violation.
        wySSDP::HandleDatagramInternal(ssdp, d.data(), (uint32)d.size(), true, from, 1900);
    }
    wySSDP::Delete(ssdp);
}

// LOCATION is a URL: an interface's IPv6 address goes in brackets, so the
// port after it is not read as part of the address.
TEST(SsdpLocation, HostOfTheUrlParsesAsAnAddress)
{
    struct Case
    {
        const char* address;
        const char* host;
    } cases[] = {
        {"10.77.0.1", "10.77.0.1"},
        {"fe80::1:2", "[fe80::1:2]"},
        // The longest text an address has, brackets included, still fits.
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]"},
    };
    for (const auto& c : cases)
    {
        wySocket::Address a;
        ASSERT_TRUE(wySocket::ParseNumericAddress(c.address, &a));
        char host[64];
        wySSDP::UrlHostText(a, host, sizeof(host));
        EXPECT_STREQ(c.host, host);
    }
}
