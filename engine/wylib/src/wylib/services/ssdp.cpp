/*
 * Announces registered devices by SSDP, answers searches for them, and keeps an expiring table of
 * devices heard on the network. Everything is driven by Update, which refreshes interfaces,
 * expires and announces devices, serves HTTP and then drains datagrams. One multicast socket takes
 * in NOTIFY and M-SEARCH requests; a socket per local interface sends messages and receives the
 * replies to searches. A small HTTP server returns the description that a device's LOCATION points
 * to. The handlers share the buffers and header table in the SSDP object, so its calls must not
 * overlap.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <arpa/inet.h>
#include <net/if.h>
#include "wylib/dstrings.h"
#include "wylib/hash.h"
#include "wylib/hashtable.h"
#include "wylib/net/http_client_private.h"
#include "wylib/http_server.h"
#include "wylib/os/listen_address_private.h"
#include "wylib/log.h"
#include "wylib/ssdp.h"
#include "wylib/services/ssdp_private.h"
#include "wylib/template.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"

namespace wySSDP
{
    static const char SSDP_MCAST_ADDR[] = "239.255.255.250";
    static const uint16 SSDP_PORT = 1900;
    static const int SSDP_MCAST_TTL = 4;
    // The most bytes read from one datagram, and also the size of the buffer in which outgoing
    // messages are formatted.
    static const uint32 DATAGRAM_SIZE = 1500;
    // In microseconds, so interfaces are listed again at most once every 4 seconds.
    static const uint64 INTERFACE_REFRESH_INTERVAL = 4000000;
    static const uint32 DESCRIPTION_SIZE = 1024;
    static const uint32 HTTP_HOST_SIZE = 64; // the request host, cut to 63 characters
    static const uint32 HTTP_HOST_ESCAPED_SIZE = HTTP_HOST_SIZE * 6; // each may become "&quot;"
    // In seconds; applies to a message whose CACHE-CONTROL header is absent or gives no max-age
    // digits.
    static const uint32 DEFAULT_MESSAGE_MAX_AGE = 1800;
    static const uint32 DISCOVERED_BUCKETS = 983;
    static const uint32 REGISTERED_BUCKETS = 17;
    static const uint32 HEADER_BUCKETS = 27;
    static const uint32 MAX_HEADERS = 64;
    static const uint32 MAX_HEADER_NAME = 64;

    // The ${...} keys are filled in by Replace. LOCATION ends in the device's id, which is what
    // OnHttpResponse looks up, so the path here and the lookup there must change together.
    static const char ANNOUNCE_TEMPLATE[] =
        "NOTIFY * HTTP/1.1\r\n"
        "SERVER: Torvex SSDP 1.0\r\n"
        "CACHE-CONTROL: max-age=${MAX_AGE}\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "LOCATION: http://${HOSTNAME}:${HTTPPORT}/${ID}\r\n"
        "NTS: ssdp:alive\r\n"
        "NT: ${NT}\r\n"
        "USN: ${UDN}::${DEVICE_TYPE}\r\n\r\n";

    // Uses keys of the device group alone, so DeregisterDevice can format it without a host name.
    // The USN must be built as in the announcement, because receivers find the entry to remove by
    // it.
    static const char UNANNOUNCE_TEMPLATE[] =
        "NOTIFY * HTTP/1.1\r\n"
        "SERVER: Torvex SSDP 1.0\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "NTS: ssdp:byebye\r\n"
        "NT: ${NT}\r\n"
        "USN: ${UDN}::${DEVICE_TYPE}\r\n\r\n";

    // Goes out from the interface sockets, so replies return to their ports and not to port 1900.
    // MX lets a responder wait up to 3 seconds, so answers may be read several Updates later.
    static const char SEARCH_MESSAGE[] =
        "M-SEARCH * HTTP/1.1\r\n"
        "SERVER: Torvex SSDP 1.0\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "MAN: \"ssdp:discover\"\r\n"
        "MX: 3\r\n"
        "ST: upnp:rootdevice\r\n\r\n";

    // The terminating NUL is not sent, hence the minus one here and in Update.
    static_assert(sizeof(SEARCH_MESSAGE) - 1 == 126, "the search message is 126 bytes");

    // ST repeats the text of the request, which still lies in m_Buffer; this is why the result is
    // formatted into m_SendBuffer.
    static const char SEARCH_RESPONSE_TEMPLATE[] =
        "HTTP/1.1 200 OK\r\n"
        "SERVER: Torvex SSDP 1.0\r\n"
        "CACHE-CONTROL: max-age=${MAX_AGE}\r\n"
        "LOCATION: http://${HOSTNAME}:${HTTPPORT}/${ID}\r\n"
        "ST: ${ST}\r\n"
        "EXT:\r\n"
        "USN: ${UDN}::${DEVICE_TYPE}\r\n"
        "Content-Length: 0\r\n\r\n";

    // When a device is next due on one interface. The entry is tied to the interface by address,
    // since positions in m_LocalAddr shift when interfaces come and go.
    struct AnnounceEntry
    {
        uint64 m_NextAnnounce; // microseconds
        wySocket::Address m_Address;
    };

    // A device offered by this process. Zero entries means it has not been announced anywhere yet,
    // which makes it due at once on every interface.
    struct RegisteredDevice
    {
        Device m_Device;
        AnnounceEntry m_Entries[MAX_INTERFACES];
        uint32 m_EntryCount;
    };

    // One local address with the socket that sends from it. Copies share the socket handle, so
    // exactly one copy may be treated as its owner; UpdateInterfaces hands it from the old list to
    // the new one.
    struct LocalInterface
    {
        wySocket::IfAddr m_IfAddr;
        uint32 m_Netmask;  // IPv4, network order; 0 when unknown
        uint32 m_Index;    // interface index, 0 when unknown
        wySocket::Socket m_Socket;
    };

    enum MessageKind
    {
        KIND_OTHER = 0,
        KIND_NOTIFY = 1,
        KIND_SEARCH = 2,
    };

    // The whole state of one service. m_Buffer holds the message being handled and m_Headers
    // points into it, so neither outlives the handling of a datagram.
    struct SSDP
    {
        uint32 m_MaxAge;
        char m_MaxAgeText[16];
        bool m_Announce;
        uint64 m_AnnounceInterval; // microseconds
        // Set when the multicast socket fails for good; the next Update then opens a new one.
        bool m_Reconnect;
        wySocket::Address m_ListenAddress;
        // One byte more than the largest datagram, for the NUL the head
        // parsers need.
        char m_Buffer[DATAGRAM_SIZE + 1];
        // Outgoing messages are formatted apart from the received one: a
        // search response quotes the request's ST.
        char m_SendBuffer[DATAGRAM_SIZE];
        char m_Description[DESCRIPTION_SIZE];
        // Keyed by the hash of the full USN, unlike the registered devices, which are keyed by the
        // hash of their id.
        wyHashTable<uint64, Device> m_DiscoveredDevices;
        wyHashTable<uint64, RegisteredDevice> m_RegisteredDevices;
        wyHashTable<uint64, const char*> m_Headers; // of the datagram being handled
        wySocket::Socket m_MCastSocket;
        // Kept sorted by address bytes, which the merge in UpdateInterfaces relies on. Entries
        // from m_LocalAddrCount on are not valid.
        LocalInterface m_LocalAddr[MAX_INTERFACES];
        uint32 m_LocalAddrCount;
        uint64 m_NextInterfaceRefresh;
        // Filled by OnHttpHeader and used by OnHttpResponse for the same request; empty when the
        // request had no Host header.
        char m_HttpHost[HTTP_HOST_ESCAPED_SIZE]; // XML-escaped
        wyHttpServer::HServer m_HttpServer;
        // The description server's port as text for the LOCATION header; 65535 needs 5 characters
        // and a NUL.
        char m_HttpPortText[8];
    };

    // What the parser callbacks gather from one datagram. HandleDatagram sets the defaults first,
    // so a header that does not occur leaves a usable value.
    struct RequestParseState
    {
        SSDP* m_SSDP;
        uint32 m_MaxAge;
        MessageKind m_Kind;
        int m_StatusCode;
        uint64 m_NTHash;
        uint64 m_NTSHash;
    };

    typedef wySocket::PacketInfo PacketInfo;

    enum DispatchResult
    {
        DISPATCH_NONE = 0,     // nothing was read (permanent failure)
        DISPATCH_HANDLED = 1,  // a datagram or a transient failure
    };

    NewParams::NewParams()
    {
        // Both this and the interval below are in seconds. New refuses an interval that is not
        // smaller than the maximum age.
        m_MaxAge = 60;
        m_AnnounceInterval = 30;
        m_Announce = true;
        m_Address = wyListenAddress::Loopback();
    }

    // Hashes text without entering it in the hash module's reverse table. Text from the network is
    // hashed here, so it leaves nothing behind.
    static uint64 HashNoReverse(const char* text)
    {
        return wyHashBufferNoReverse64(text, (uint32)strlen(text));
    }

    static void AddressText(const wySocket::Address& address, char* out, uint32 size)
    {
        wySocket::AddressToText(address, out, size);
    }

    // The address as the host of a URL: an IPv6 address in brackets.
    void UrlHostText(const wySocket::Address& address, char* out, uint32 size)
    {
        if (address.m_family != wySocket::DOMAIN_IPV6)
        {
            AddressText(address, out, size);
            return;
        }
        // 45 characters hold any IPv6 text.
        char text[48];
        AddressText(address, text, sizeof(text));
        // Turns fe80::1 into [fe80::1], so the colons of the address cannot be taken for the one
        // before the port. At most 45 characters, two brackets and a NUL make 48 bytes, which fit
        // the callers' 64.
        int n = snprintf(out, size, "[%.45s]", text);
        (void)n;
    }

    static bool SameAddress(const wySocket::Address& a, const wySocket::Address& b)
    {
        return memcmp(a.m_address, b.m_address, sizeof(a.m_address)) == 0;
    }

    // Orders addresses by their raw bytes. The order has no network meaning; it only has to be the
    // same for sorting and for the merge, and to give 0 exactly where SameAddress is true.
    static int CompareAddress(const wySocket::Address& a, const wySocket::Address& b)
    {
        return memcmp(a.m_address, b.m_address, sizeof(a.m_address));
    }

    static bool IsAnyAddress(const wySocket::Address& a)
    {
        return wySocket::Empty(a);
    }

    // ---- templates ----

    enum ReplaceGroups
    {
        REPLACE_DEVICE = 1,    // ID, UDN, NT, DEVICE_TYPE
        REPLACE_SSDP = 2,      // MAX_AGE, HTTPPORT
        REPLACE_HOSTNAME = 4,  // HOSTNAME
        REPLACE_ST = 8,        // ST
        REPLACE_HTTP_HOST = 16 // HTTP-HOST
    };

    // What Replace may draw on for one message. Fields belonging to a group that is not in
    // m_Groups may be null, so a group must be enabled only together with its fields.
    struct ReplaceContext
    {
        uint32 m_Groups;
        SSDP* m_SSDP;
        const DeviceDesc* m_Device;
        const char* m_Hostname;
        const char* m_ST;
    };

    // Gives the text for a template key, or 0 when the key is unknown or its group is off. The
    // returned text is not copied here, so it must stay in place until formatting ends.
    static const char* Replace(void* user_data, const char* key)
    {
        ReplaceContext* c = (ReplaceContext*)user_data;
        if (c->m_Groups & REPLACE_DEVICE)
        {
            if (strcmp(key, "ID") == 0)
                return c->m_Device->m_Id;
            if (strcmp(key, "UDN") == 0)
                return c->m_Device->m_UDN;
            if (strcmp(key, "NT") == 0 || strcmp(key, "DEVICE_TYPE") == 0)
                return c->m_Device->m_DeviceType;
        }
        if (c->m_Groups & REPLACE_SSDP)
        {
            if (strcmp(key, "MAX_AGE") == 0)
                return c->m_SSDP->m_MaxAgeText;
            if (strcmp(key, "HTTPPORT") == 0)
                return c->m_SSDP->m_HttpPortText;
        }
        if ((c->m_Groups & REPLACE_HOSTNAME) && strcmp(key, "HOSTNAME") == 0)
            return c->m_Hostname;
        if ((c->m_Groups & REPLACE_ST) && strcmp(key, "ST") == 0)
            return c->m_ST;
        if ((c->m_Groups & REPLACE_HTTP_HOST) && strcmp(key, "HTTP-HOST") == 0)
            return c->m_SSDP->m_HttpHost;
        return 0;
    }

    static wySocket::Address MulticastGroup()
    {
        wySocket::Address group;
        bool parsed = wySocket::ParseNumericAddress(SSDP_MCAST_ADDR, &group);
        WY_ASSERT(parsed);
        (void)parsed;
        return group;
    }

    // Sends from the given interface socket to the SSDP group. OpenInterfaceSocket has already
    // chosen the outgoing interface, so the socket passed decides which network hears the message.
    static wySocket::Result SendToGroup(wySocket::Socket socket, const char* message, uint32 length)
    {
        int sent = 0;
        return wySocket::SendTo(socket, message, (int)length, &sent, MulticastGroup(), SSDP_PORT);
    }

    // ---- multicast socket ----

    static void CloseSocket(wySocket::Socket* socket)
    {
        // Marks the handle invalid after deleting it, so calling this again on the same variable
        // does nothing.
        if (*socket != wySocket::INVALID_SOCKET_HANDLE)
            wySocket::Delete(*socket);
        *socket = wySocket::INVALID_SOCKET_HANDLE;
    }

    static bool OpenMulticastSocket(SSDP* ssdp)
    {
        // The old socket goes first because the new one binds the same port. Should a later step
        // fail, the handle stays invalid and Update leaves it out of its polling.
        CloseSocket(&ssdp->m_MCastSocket);

        // Loopback: bound there, it hears only this machine and joins no
        // group. Otherwise it listens on port 1900 of every address, as
        // group datagrams need, and joins the group on the chosen interface.
        bool loopback = wyListenAddress::IsLoopback(ssdp->m_ListenAddress);
        wySocket::Address bind_address;
        bind_address.m_family = wySocket::DOMAIN_IPV4;
        if (loopback)
            bind_address = wyListenAddress::Loopback();
        char bind_text[64];
        AddressText(bind_address, bind_text, sizeof(bind_text));
        // The socket made below is IPv4, so a listening address of another family is refused. The
        // text is rewritten first so that the error names the refused address and not the bind
        // address.
        if (ssdp->m_ListenAddress.m_family != wySocket::DOMAIN_IPV4)
        {
            AddressText(ssdp->m_ListenAddress, bind_text, sizeof(bind_text));
            wyLogError("Unable to resolve listening address '%s' for ssdp (%d)", bind_text, wySocket::RESULT_AFNOSUPPORT);
            return false;
        }

        wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
        wySocket::Result r = wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_DGRAM, wySocket::PROTOCOL_UDP, &s);
        if (r != wySocket::RESULT_OK)
        {
            wyLogError("Unable to create socket for ssdp");
            return false;
        }
        // Lets the port be shared with other SSDP programs on this machine, provided they allow it
        // too.
        wySocket::SetReuseAddress(s, true);
        // Tells each datagram's destination and arrival interface (the
        // search filter needs them).
        wySocket::SetPacketInfo(s, true);
        r = wySocket::Bind(s, bind_address, SSDP_PORT);
        if (r != wySocket::RESULT_OK)
        {
            wyLogError("Unable to bind ssdp socket to listening listen_address '%s' (%d)", bind_text, r);
            wySocket::Delete(s);
            return false;
        }
        if (!loopback)
        {
            wySocket::Address group = wySocket::AddressFromIPString(SSDP_MCAST_ADDR);
            if (group.m_family != wySocket::DOMAIN_IPV4)
            {
                wyLogError("Unable to resolve multicast address '%s' for ssdp (%d)", SSDP_MCAST_ADDR, wySocket::RESULT_HOST_NOT_FOUND);
                wySocket::Delete(s);
                return false;
            }
            r = wySocket::AddMembership(s, group, ssdp->m_ListenAddress, SSDP_MCAST_TTL);
            if (r != wySocket::RESULT_OK)
            {
                wyLogError("Unable to add broadcast membership for ssdp socket. No network connection? (%d)", r);
                wySocket::Delete(s);
                return false;
            }
        }
        // Stored only when every step has succeeded; the failure paths above delete the socket
        // themselves.
        ssdp->m_MCastSocket = s;
        return true;
    }

    // ---- interfaces ----

    static void SortInterfaces(wySocket::IfAddr* list, uint32 count)
    {
        // Insertion sort: larger addresses move one place up until the saved one fits. The list is
        // bounded by MAX_INTERFACES, so the quadratic cost stays small.
        for (uint32 i = 1; i < count; ++i)
        {
            wySocket::IfAddr a = list[i];
            uint32 j = i;
            while (j > 0 && CompareAddress(list[j - 1].m_Address, a.m_Address) > 0)
            {
                list[j] = list[j - 1];
                --j;
            }
            list[j] = a;
        }
    }

    // Opens the socket that sends and hears replies for one address. On failure it stays invalid,
    // and UpdateInterfaces tries again at its next refresh because the kept entry has no socket.
    static void OpenInterfaceSocket(LocalInterface* local)
    {
        local->m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        wySocket::Address address = local->m_IfAddr.m_Address;
        if (address.m_family != wySocket::DOMAIN_IPV4 && address.m_family != wySocket::DOMAIN_IPV6)
            return;
        wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
        if (wySocket::New(address.m_family, wySocket::TYPE_DGRAM, wySocket::PROTOCOL_UDP, &s) != wySocket::RESULT_OK)
            return;
        // SetMulticastIf makes group messages leave by this interface. Binding to port 0 lets the
        // system choose a free port, which keeps search replies apart from the traffic on port
        // 1900.
        if (wySocket::SetReuseAddress(s, true) != wySocket::RESULT_OK ||
            wySocket::SetMulticastIf(s, address) != wySocket::RESULT_OK ||
            wySocket::Bind(s, address, 0) != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return;
        }
        char text[64];
        AddressText(address, text, sizeof(text));
        wyLogInfo("SSDP: Started on address %s", text);
        local->m_Socket = s;
    }

    static void CloseInterfaceSocket(LocalInterface* local)
    {
        if (local->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
            return;
        char text[64];
        AddressText(local->m_IfAddr.m_Address, text, sizeof(text));
        wyLogInfo("SSDP: Done on address %s", text);
        CloseSocket(&local->m_Socket);
    }

    // Rebuilds the interface list and carries over the sockets of addresses that are still there.
    // Keeping them matters because a reply to an earlier search goes to the port it was sent from.
    static void UpdateInterfaces(SSDP* ssdp)
    {
        wySocket::IfAddr listed[MAX_INTERFACES];
        uint32 count = 0;
        wySocket::GetIfAddresses(listed, MAX_INTERFACES, &count);
        bool any = IsAnyAddress(ssdp->m_ListenAddress);
        // Open to the network, the service is also found from this machine:
        // the interface list leaves loopback out, so it is added here.
        if (any && count < MAX_INTERFACES)
        {
            wySocket::IfAddr& lo = listed[count];
            lo = wySocket::IfAddr();
            wyStrlCpy(lo.m_Name, "lo", sizeof(lo.m_Name));
            lo.m_Flags = wySocket::IfAddr::FLAGS_UP | wySocket::IfAddr::FLAGS_RUNNING | wySocket::IfAddr::FLAGS_INET;
            lo.m_Address = wyListenAddress::Loopback();
            lo.m_Netmask = htonl(0xff000000u);
            // The name gives 0 if there is no such interface, and SearchAllowed treats 0 as
            // unknown.
            lo.m_Index = if_nametoindex("lo");
            ++count;
        }
        SortInterfaces(listed, count);

        LocalInterface fresh[MAX_INTERFACES];
        uint32 fresh_count = 0;
        for (uint32 i = 0; i < count; ++i)
        {
            const wySocket::IfAddr& a = listed[i];
            if (wySocket::Empty(a.m_Address))
                continue;
            // A chosen listening address keeps discovery on its interface.
            if (!any && !SameAddress(a.m_Address, ssdp->m_ListenAddress))
                continue;
            LocalInterface* l = &fresh[fresh_count++];
            l->m_IfAddr = a;
            // SearchAllowed compares subnets for IPv4 alone; 0 takes other families out of that
            // test.
            l->m_Netmask = a.m_Address.m_family == wySocket::DOMAIN_IPV4 ? a.m_Netmask : 0;
            l->m_Index = a.m_Index;
            l->m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        }

        // Both lists are sorted: walk them together, keeping the sockets of
        // addresses that stay.
        uint32 old_index = 0;
        // With old addresses A, C and new ones B, C, the walk closes A, opens B and keeps the
        // socket of C. Filtering the sorted list did not change its order, so one pass is enough.
        for (uint32 j = 0; j < fresh_count; ++j)
        {
            while (old_index < ssdp->m_LocalAddrCount &&
                   CompareAddress(ssdp->m_LocalAddr[old_index].m_IfAddr.m_Address, fresh[j].m_IfAddr.m_Address) < 0)
            {
                wyLogDebug("SSDP Update: Destroying socket previously on #%02d", (int)old_index);
                CloseInterfaceSocket(&ssdp->m_LocalAddr[old_index]);
                ++old_index;
            }
            LocalInterface* old = old_index < ssdp->m_LocalAddrCount ? &ssdp->m_LocalAddr[old_index] : 0;
            if (old && SameAddress(old->m_IfAddr.m_Address, fresh[j].m_IfAddr.m_Address))
            {
                // The old entry is used up here whether or not it has a socket; one without a
                // socket falls through to a new attempt below.
                ++old_index;
                if (old->m_Socket != wySocket::INVALID_SOCKET_HANDLE)
                {
                    wyLogDebug("SSDP Update: Keeping socket on #%02d, previously on #%02d", (int)j, (int)(old_index - 1));
                    // The handle changes owner. The old entry is overwritten further down and must
                    // not be closed, or the kept socket would go with it.
                    fresh[j].m_Socket = old->m_Socket;
                    continue;
                }
            }
            wyLogDebug("SSDP Update: Creating new socket on #%02d", (int)j);
            OpenInterfaceSocket(&fresh[j]);
        }
        // Old addresses sorted after the last new one were not reached by the walk, so their
        // sockets are closed here. With an empty new list, this closes all of them.
        for (; old_index < ssdp->m_LocalAddrCount; ++old_index)
            CloseInterfaceSocket(&ssdp->m_LocalAddr[old_index]);

        // A byte copy, so LocalInterface must remain a plain structure. fresh_count cannot pass
        // MAX_INTERFACES, as it counts entries taken from the listed array.
        memcpy(ssdp->m_LocalAddr, fresh, sizeof(LocalInterface) * fresh_count);
        ssdp->m_LocalAddrCount = fresh_count;
    }

    // ---- announcing ----

    static void Announce(SSDP* ssdp, const DeviceDesc* device, LocalInterface* local)
    {
        wySocket::Domain family = local->m_IfAddr.m_Address.m_family;
        // An interface whose socket could not be opened is skipped without a message; this recurs
        // until a refresh opens it.
        if (local->m_Socket == wySocket::INVALID_SOCKET_HANDLE ||
            (family != wySocket::DOMAIN_IPV4 && family != wySocket::DOMAIN_IPV6))
            return;
        wyLogDebug("SSDP Announcing '%s' on interface %s", device->m_Id, local->m_IfAddr.m_Name);
        char hostname[64];
        UrlHostText(local->m_IfAddr.m_Address, hostname, sizeof(hostname));
        // The host name is this interface's own address, so a listener is given a LOCATION on the
        // network where it heard the message.
        ReplaceContext c = {REPLACE_DEVICE | REPLACE_SSDP | REPLACE_HOSTNAME, ssdp, device, hostname, 0};
        wyTemplate::Result tr = wyTemplate::Format(&c, ssdp->m_SendBuffer, sizeof(ssdp->m_SendBuffer), ANNOUNCE_TEMPLATE, Replace);
        if (tr != wyTemplate::RESULT_OK)
        {
            wyLogError("Error formating announce message (%d)", tr);
            return;
        }
        wySocket::Result r = SendToGroup(local->m_Socket, ssdp->m_SendBuffer, (uint32)strlen(ssdp->m_SendBuffer));
        if (r != wySocket::RESULT_OK)
            wyLogWarning("Failed to send announce message (%d)", r);
    }

    // Announces the device where it is due and rebuilds its timer list from the current
    // interfaces. Timers carry over by address; a vanished interface loses its timer, so if it
    // returns, the device is announced there at once.
    static void AnnounceDevice(SSDP* ssdp, const uint64*, RegisteredDevice* device)
    {
        uint64 now = wyTime::GetTime();
        AnnounceEntry entries[MAX_INTERFACES];
        uint32 count = 0;
        for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            LocalInterface* local = &ssdp->m_LocalAddr[i];
            AnnounceEntry e;
            e.m_Address = local->m_IfAddr.m_Address;
            // An address without a stored timer counts as due now, which covers new devices and
            // new interfaces alike.
            e.m_NextAnnounce = now;
            for (uint32 k = 0; k < device->m_EntryCount; ++k)
            {
                if (SameAddress(device->m_Entries[k].m_Address, e.m_Address))
                {
                    e.m_NextAnnounce = device->m_Entries[k].m_NextAnnounce;
                    break;
                }
            }
            if (now >= e.m_NextAnnounce)
            {
                // The next time is set before sending, so a failed announcement is not repeated
                // until the interval has passed.
                e.m_NextAnnounce = now + ssdp->m_AnnounceInterval;
                Announce(ssdp, &device->m_Device.m_DeviceDesc, local);
            }
            entries[count++] = e;
        }
        memcpy(device->m_Entries, entries, sizeof(AnnounceEntry) * count);
        device->m_EntryCount = count;
    }

    // ---- receiving ----

    static void OnRequestLine(void* user_data, const char* method, const char*, int, int)
    {
        RequestParseState* state = (RequestParseState*)user_data;
        // Other methods leave KIND_OTHER, and HandleDatagram then drops the message without a
        // warning.
        if (strcmp(method, "NOTIFY") == 0)
            state->m_Kind = KIND_NOTIFY;
        else if (strcmp(method, "M-SEARCH") == 0)
            state->m_Kind = KIND_SEARCH;
    }

    static void OnStatusLine(void* user_data, int, int, int status, const char*)
    {
        ((RequestParseState*)user_data)->m_StatusCode = status;
    }

    // Stores the header under the hash of its upper-case name, so "Location" and "LOCATION" meet
    // in one entry, and picks out the values the state needs. Names are cut to 64 characters.
    static void OnHeader(void* user_data, const char* name, const char* value)
    {
        RequestParseState* state = (RequestParseState*)user_data;
        SSDP* ssdp = state->m_SSDP;
        char upper[MAX_HEADER_NAME + 1];
        uint32 n = 0;
        for (; name[n] && n < MAX_HEADER_NAME; ++n)
            upper[n] = (char)((name[n] >= 'a' && name[n] <= 'z') ? name[n] - 'a' + 'A' : name[n]);
        upper[n] = 0;
        uint64 key = wyHashBufferNoReverse64(upper, n);
        // Values point into the received datagram, which stays put while
        // the message is handled.
        // A full table refuses even an overwrite, so a repeated header
        // replaces its value in place; headers past the limit are dropped.
        if (const char** stored = ssdp->m_Headers.Get(key))
            *stored = value;
        else if (!ssdp->m_Headers.Full())
            ssdp->m_Headers.Put(key, value);
        else
            return;

        if (strcmp(upper, "CACHE-CONTROL") == 0)
        {
            const char* p = strstr(value, "max-age=");
            if (p)
            {
                p += 8;
                uint64 v = 0;
                bool digits = false;
                for (; *p >= '0' && *p <= '9'; ++p)
                {
                    digits = true;
                    v = v * 10 + (uint64)(*p - '0');
                    // Holds the value at the 32-bit maximum. Since v is at most 4294967295 before
                    // each step, v * 10 + 9 cannot overflow 64 bits. "max-age=99999999999" ends as
                    // 4294967295, while "max-age=1800" gives 1800.
                    if (v > 0xffffffffu)
                        v = 0xffffffffu;
                }
                // Without digits the default set by HandleDatagram stays.
                if (digits)
                    state->m_MaxAge = (uint32)v;
            }
        }
        else if (strcmp(upper, "NT") == 0)
        {
            state->m_NTHash = HashNoReverse(value);
        }
        else if (strcmp(upper, "NTS") == 0)
        {
            state->m_NTSHash = HashNoReverse(value);
        }
    }

    // The name must be given in upper case, as OnHeader hashes it that way. The result points into
    // m_Buffer and is good only while the current datagram is handled; 0 means the header was
    // absent.
    static const char* GetHeader(SSDP* ssdp, const char* upper_name)
    {
        const char** v = ssdp->m_Headers.Get(HashNoReverse(upper_name));
        return v ? *v : 0;
    }

    // Adds a device or extends the life of a known one. Renewal comes before the test for a full
    // table, so devices already listed keep being renewed when there is no room for new ones.
    static void RecordDevice(SSDP* ssdp, RequestParseState* state, const char* usn, const char* kind)
    {
        uint64 key = HashNoReverse(usn);
        // Seconds to microseconds, widened first: 1800 becomes 1800000000, and even the largest
        // 32-bit age fits in 64 bits.
        uint64 expires = wyTime::GetTime() + (uint64)state->m_MaxAge * 1000000u;
        Device* known = ssdp->m_DiscoveredDevices.Get(key);
        if (known)
        {
            known->m_Expires = expires;
            wyLogDebug("SSDP renew %s (%s)", usn, kind);
            return;
        }
        if (ssdp->m_DiscoveredDevices.Full())
        {
            wyLogWarning("Out of SSDP entries. Ignoring message");
            return;
        }
        // The USN text is kept in the entry rather than in the hash
        // module's reverse table, which never shrinks: announcements from
        // the network must not grow memory without bound.
        Device device;
        memset(&device, 0, sizeof(device));
        // The field receives the complete USN, not just the UDN part, cut to its size. The key is
        // the hash of the uncut text, so it cannot in general be recomputed from this field.
        wyStrlCpy(device.m_DeviceDesc.m_UDN, usn, sizeof(device.m_DeviceDesc.m_UDN));
        device.m_Expires = expires;
        ssdp->m_DiscoveredDevices.Put(key, device);
        const char* location = GetHeader(ssdp, "LOCATION");
        wyLogDebug("SSDP new %s (%s) (%s)", usn, location ? location : "UNKNOWN", kind);
    }

    // True when a search may be answered: it came by multicast on an
    // interface in use, or from an address on such an interface's subnet.
    static bool SearchAllowed(SSDP* ssdp, const PacketInfo& info, const wySocket::Address& from)
    {
        // A multicast search that arrived on no known interface is not refused yet; it may still
        // pass by the subnet test below.
        if (info.m_Valid && wySocket::IsIPv4Multicast(info.m_Destination))
        {
            for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
                if (ssdp->m_LocalAddr[i].m_Index != 0 && ssdp->m_LocalAddr[i].m_Index == info.m_InterfaceIndex)
                    return true;
        }
        if (from.m_family == wySocket::DOMAIN_IPV4)
        {
            for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
            {
                const LocalInterface& l = ssdp->m_LocalAddr[i];
                if (l.m_IfAddr.m_Address.m_family == wySocket::DOMAIN_IPV4 && l.m_Netmask != 0 &&
                    ((l.m_IfAddr.m_Address.m_address[3] ^ from.m_address[3]) & l.m_Netmask) == 0)
                    return true;
            }
        }
        return false;
    }

    // Passed through the table's iteration to AnswerSearch. m_ST points into the received
    // datagram.
    struct SearchContext
    {
        SSDP* m_SSDP;
        const char* m_ST;
        wySocket::Address m_From;
        uint16 m_FromPort;
    };

    static void AnswerSearch(SearchContext* search, const uint64*, RegisteredDevice* device)
    {
        SSDP* ssdp = search->m_SSDP;
        const DeviceDesc* desc = &device->m_Device.m_DeviceDesc;
        // The search target must equal the device type exactly, including case. Devices of another
        // type stay silent.
        if (strcmp(desc->m_DeviceType, search->m_ST) != 0)
            return;
        LocalInterface* best = 0;
        uint32 best_difference = 0xffffffff;
        for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            uint32 d = wySocket::BitDifference(ssdp->m_LocalAddr[i].m_IfAddr.m_Address, search->m_From);
            // Taking the first interface unconditionally means one is chosen whatever the
            // difference; after that only a smaller one replaces it, so on a tie the earlier entry
            // wins.
            if (!best || d < best_difference)
            {
                best = &ssdp->m_LocalAddr[i];
                best_difference = d;
            }
        }
        // There is no second choice when the closest interface has no socket: another one would
        // advertise a LOCATION the searcher may not reach.
        if (!best || best->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
        {
            wyLogError("No output socket available for ssdp search response");
            return;
        }
        wyLogDebug("Sending search response: %s", desc->m_UDN);
        char hostname[64];
        UrlHostText(best->m_IfAddr.m_Address, hostname, sizeof(hostname));
        ReplaceContext c = {REPLACE_DEVICE | REPLACE_SSDP | REPLACE_HOSTNAME | REPLACE_ST, ssdp, desc, hostname, search->m_ST};
        wyTemplate::Result tr = wyTemplate::Format(&c, ssdp->m_SendBuffer, sizeof(ssdp->m_SendBuffer), SEARCH_RESPONSE_TEMPLATE, Replace);
        if (tr != wyTemplate::RESULT_OK)
        {
            wyLogError("Error formating search response message (%d)", tr);
            return;
        }
        int sent = 0;
        wySocket::SendTo(best->m_Socket, ssdp->m_SendBuffer, (int)strlen(ssdp->m_SendBuffer), &sent, search->m_From,
                         search->m_FromPort);
    }

    static void HandleDatagram(SSDP* ssdp, int received, const wySocket::Address& from, uint16 from_port,
                               const PacketInfo& info, bool multicast_socket);

    // Reads one datagram and has it handled. The result steers Update's loop: DISPATCH_NONE on the
    // multicast socket leads to a reconnect, the other value to another poll.
    static DispatchResult Dispatch(SSDP* ssdp, wySocket::Socket socket, bool multicast_socket)
    {
        int received = 0;
        wySocket::Address from;
        uint16 from_port = 0;
        PacketInfo info;
        wySocket::Result r = wySocket::ReceiveFromWithInfo(socket, ssdp->m_Buffer, DATAGRAM_SIZE, &received, &from, &from_port, &info);
        if (r == wySocket::RESULT_CONNABORTED || r == wySocket::RESULT_NOTCONN)
        {
            wyLogDebug("SSDP permanent dispatch error");
            return DISPATCH_NONE;
        }
        // Counted as handled so that polling goes on; the per-update bound keeps a repeating error
        // from looping forever.
        if (r != wySocket::RESULT_OK)
        {
            wyLogDebug("SSDP transient dispatch error");
            return DISPATCH_HANDLED;
        }
        HandleDatagram(ssdp, received, from, from_port, info, multicast_socket);
        return DISPATCH_HANDLED;
    }

    // Handles the datagram of received bytes in m_Buffer.
    static void HandleDatagram(SSDP* ssdp, int received, const wySocket::Address& from, uint16 from_port,
                               const PacketInfo& info, bool multicast_socket)
    {
        // Both callers limit received to DATAGRAM_SIZE, so this index is at most the extra last
        // byte of the buffer.
        ssdp->m_Buffer[received] = 0;

        char from_text[64];
        AddressText(from, from_text, sizeof(from_text));
        wyLogDebug("Multicast SSDP message from %s:%d", from_text, (int)from_port);

        RequestParseState state;
        state.m_SSDP = ssdp;
        state.m_MaxAge = DEFAULT_MESSAGE_MAX_AGE;
        state.m_Kind = KIND_OTHER;
        state.m_StatusCode = 0;
        state.m_NTHash = 0;
        state.m_NTSHash = 0;
        // Cleared here as well as at the end, because a malformed message returns early and leaves
        // its headers in the table.
        ssdp->m_Headers.Clear();

        bool parsed;
        // The socket tells the form of the message. The multicast socket gets requests, starting
        // with a method; interface sockets get replies to our searches, starting with an HTTP
        // status line.
        if (multicast_socket)
        {
            uint32 head_size = 0;
            parsed = wyHttpServer::ParseRequestHead(ssdp->m_Buffer, (uint32)received, &state, OnRequestLine, OnHeader,
                                                    &head_size) == wyHttpServer::PARSE_RESULT_OK;
        }
        else
        {
            parsed = wyHttpClientPrivate::ParseHeader(ssdp->m_Buffer, &state, OnStatusLine, OnHeader, 0) ==
                     wyHttpClientPrivate::PARSE_RESULT_OK;
        }
        if (!parsed)
        {
            wyLogWarning("Malformed message from %s:%d", from_text, (int)from_port);
            return;
        }

        const char* usn = GetHeader(ssdp, "USN");
        if (!multicast_socket)
        {
            // A reply with another status is ignored without a warning.
            if (state.m_StatusCode == 200)
            {
                if (usn)
                    RecordDevice(ssdp, &state, usn, "search-response");
                else
                    wyLogWarning("Malformed message from %s:%d. Missing USN header.", from_text, (int)from_port);
            }
        }
        else if (state.m_Kind == KIND_NOTIFY)
        {
            if (!usn)
            {
                wyLogWarning("Malformed message from %s:%d. Missing USN header.", from_text, (int)from_port);
            }
            else if (state.m_NTSHash == HashNoReverse("ssdp:alive"))
            {
                RecordDevice(ssdp, &state, usn, "announce");
            }
            else if (state.m_NTSHash == HashNoReverse("ssdp:byebye"))
            {
                uint64 key = HashNoReverse(usn);
                // A goodbye may concern a device that was never recorded or has expired, in which
                // case there is nothing to do.
                if (ssdp->m_DiscoveredDevices.Get(key))
                {
                    wyLogDebug("SSDP unannounce (removing) %s", usn);
                    ssdp->m_DiscoveredDevices.Erase(key);
                }
            }
        }
        else if (state.m_Kind == KIND_SEARCH)
        {
            const char* st = GetHeader(ssdp, "ST");
            if (!st)
            {
                wyLogWarning("Malformed search package. Missing ST header");
            }
            else if (!SearchAllowed(ssdp, info, from))
            {
                wyLogDebug("SSDP search from %s:%d ignored: neither multicast nor from a local subnet", from_text,
                           (int)from_port);
            }
            else
            {
                SearchContext search = {ssdp, st, from, from_port};
                ssdp->m_RegisteredDevices.Iterate(AnswerSearch, &search);
            }
        }
        ssdp->m_Headers.Clear();
    }

    // ---- description server ----

    // Copies text into out as XML character data: the host comes from the
    // request and is placed into an XML document.
    static void EscapeXml(const char* text, char* out, uint32 out_size)
    {
        uint32 n = 0;
        for (const char* c = text; *c; ++c)
        {
            const char* rep = 0;
            switch (*c)
            {
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '&': rep = "&amp;"; break;
            case '"': rep = "&quot;"; break;
            case '\'': rep = "&apos;"; break;
            default: break;
            }
            // Control characters have no place in XML 1.0 text.
            if (!rep && (unsigned char)*c < 0x20)
                continue;
            uint32 len = rep ? (uint32)strlen(rep) : 1;
            // The test covers the whole replacement and leaves a byte for the NUL, so an entity is
            // not cut in half. A host of 63 quotes needs 63 * 6 = 378 bytes and still fits the 384
            // of m_HttpHost.
            if (n + len >= out_size)
                break;
            if (rep)
                memcpy(out + n, rep, len);
            else
                out[n] = *c;
            n += len;
        }
        out[n] = 0;
    }

    // Called for the headers of a request before it is answered; keeps the Host value for the
    // description, which can then name the address the client itself used.
    static void OnHttpHeader(void* user_data, const char* name, const char* value)
    {
        SSDP* ssdp = (SSDP*)user_data;
        if (strcasecmp(name, "Host") != 0)
            return;
        char host[HTTP_HOST_SIZE];
        wyStrlCpy(host, value, sizeof(host));
        // The port goes; an IPv6 literal keeps its colons and brackets.
        char* colon = host[0] == '[' ? strchr(host, ']') : strchr(host, ':');
        if (colon && host[0] == '[')
            colon[1] = 0;
        else if (colon)
            *colon = 0;
        EscapeXml(host, ssdp->m_HttpHost, sizeof(ssdp->m_HttpHost));
    }

    static void SendText(const wyHttpServer::Request* request, int status, const char* content_type, const char* text)
    {
        wyHttpServer::SetStatusCode(request, status);
        wyHttpServer::SendAttribute(request, "Content-Type", content_type);
        wyHttpServer::Send(request, text, (uint32)strlen(text));
    }

    // Looks up the device by the text after the last slash and returns its description with the
    // requested host filled in. Directories before that slash are ignored.
    static void OnHttpResponse(void* user_data, const wyHttpServer::Request* request)
    {
        SSDP* ssdp = (SSDP*)user_data;
        const char* slash = strrchr(request->m_Resource, '/');
        if (!slash)
        {
            SendText(request, 400, "text/plain", "Bad URL");
        }
        else
        {
            // Registration stores the key with wyHashString64, so that function and this one must
            // give equal hashes for equal text.
            RegisteredDevice* device = ssdp->m_RegisteredDevices.Get(HashNoReverse(slash + 1));
            if (!device)
            {
                SendText(request, 404, "text/plain", "Device not found");
            }
            else
            {
                // Only HTTP-HOST is offered to a description; the other keys get 0 from Replace.
                ReplaceContext c = {REPLACE_HTTP_HOST, ssdp, &device->m_Device.m_DeviceDesc, 0, 0};
                wyTemplate::Result tr = wyTemplate::Format(&c, ssdp->m_Description, sizeof(ssdp->m_Description),
                                                           device->m_Device.m_DeviceDesc.m_DeviceDescription, Replace);
                // A description that cannot be formatted is answered with 500 instead of a partial
                // document.
                if (tr != wyTemplate::RESULT_OK)
                {
                    wyLogError("Error formating http response (%d)", tr);
                    SendText(request, 500, "text/plain", "Internal error");
                }
                else
                {
                    SendText(request, 200, "text/xml", ssdp->m_Description);
                }
            }
        }
        // The next request names its own host, or none.
        ssdp->m_HttpHost[0] = 0;
    }

    // ---- public ----

    Result New(const NewParams* params, SSDP** ssdp_out)
    {
        *ssdp_out = 0;
        // An interval as long as the age would let listeners drop the device before its next
        // announcement. With the defaults of 30 and 60, one falls well within the lifetime.
        if (params->m_AnnounceInterval >= params->m_MaxAge)
        {
            wyLogError("SSDP announceinterval must be less than maxage");
            return RESULT_NETWORK_ERROR;
        }
        SSDP* ssdp = new SSDP;
        ssdp->m_MaxAge = params->m_MaxAge;
        snprintf(ssdp->m_MaxAgeText, sizeof(ssdp->m_MaxAgeText), "%u", params->m_MaxAge);
        ssdp->m_Announce = params->m_Announce;
        ssdp->m_AnnounceInterval = (uint64)params->m_AnnounceInterval * 1000000u;
        ssdp->m_Reconnect = false;
        ssdp->m_ListenAddress = wyListenAddress::Effective(params->m_Address);
        ssdp->m_Buffer[0] = 0;
        ssdp->m_DiscoveredDevices.SetCapacity(DISCOVERED_BUCKETS, MAX_DISCOVERED_DEVICES);
        ssdp->m_RegisteredDevices.SetCapacity(REGISTERED_BUCKETS, MAX_REGISTERED_DEVICES);
        ssdp->m_Headers.SetCapacity(HEADER_BUCKETS, MAX_HEADERS);
        ssdp->m_MCastSocket = wySocket::INVALID_SOCKET_HANDLE;
        ssdp->m_LocalAddrCount = 0;
        // Zero makes the first Update list the interfaces. Until then there are no interface
        // sockets, so nothing is announced or searched for.
        ssdp->m_NextInterfaceRefresh = 0;
        ssdp->m_HttpHost[0] = 0;
        ssdp->m_HttpServer = 0;
        ssdp->m_HttpPortText[0] = 0;

        if (!OpenMulticastSocket(ssdp))
        {
            delete ssdp;
            return RESULT_NETWORK_ERROR;
        }

        wyHttpServer::NewParams http_params;
        http_params.m_Userdata = ssdp;
        http_params.m_HttpHeader = OnHttpHeader;
        http_params.m_HttpResponse = OnHttpResponse;
        http_params.m_Address = ssdp->m_ListenAddress;
        // Port 0 lets the system choose. The port is read back below, since the LOCATION headers
        // must carry the real one.
        if (wyHttpServer::New(&http_params, 0, &ssdp->m_HttpServer) != wyHttpServer::RESULT_OK)
        {
            wyLogError("Unable to create ssdp http server");
            CloseSocket(&ssdp->m_MCastSocket);
            delete ssdp;
            return RESULT_NETWORK_ERROR;
        }
        wySocket::Address address;
        uint16 port = 0;
        wyHttpServer::GetName(ssdp->m_HttpServer, &address, &port);
        snprintf(ssdp->m_HttpPortText, sizeof(ssdp->m_HttpPortText), "%u", (unsigned)port);
        *ssdp_out = ssdp;
        return RESULT_OK;
    }

    // Closes the sockets and frees the object without sending goodbyes. Deregister devices first
    // if listeners should learn at once that they are gone. The HTTP server holds the object as
    // its user data, so it is deleted before it.
    void Delete(SSDP* ssdp)
    {
        for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
            CloseInterfaceSocket(&ssdp->m_LocalAddr[i]);
        if (ssdp->m_HttpServer)
            wyHttpServer::Delete(ssdp->m_HttpServer);
        CloseSocket(&ssdp->m_MCastSocket);
        delete ssdp;
    }

    Result RegisterDevice(SSDP* ssdp, const DeviceDesc* device_desc)
    {
        uint64 key = wyHashString64(device_desc->m_Id);
        // Tested before the table's capacity, so a repeated id is reported as registered even when
        // the table is full.
        if (ssdp->m_RegisteredDevices.Get(key))
            return RESULT_ALREADY_REGISTERED;
        if (ssdp->m_RegisteredDevices.Full())
            return RESULT_OUT_OF_RESOURCES;
        // Zero timer entries make the next Update announce the device on every interface it has,
        // if announcing is on.
        RegisteredDevice device = RegisteredDevice(); // value-initialised: all zero
        device.m_Device.m_DeviceDesc = *device_desc;
        ssdp->m_RegisteredDevices.Put(key, device);
        wyLogDebug("SSDP device '%s' registered", device_desc->m_Id);
        return RESULT_OK;
    }

    // Says goodbye on each interface with a socket, then removes the device. A failure to format
    // or send is logged and does not stop the removal.
    Result DeregisterDevice(SSDP* ssdp, const char* id)
    {
        uint64 key = wyHashString64(id);
        RegisteredDevice* device = ssdp->m_RegisteredDevices.Get(key);
        if (!device)
            return RESULT_NOT_REGISTERED;
        for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            LocalInterface* local = &ssdp->m_LocalAddr[i];
            if (local->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
                continue;
            ReplaceContext c = {REPLACE_DEVICE, ssdp, &device->m_Device.m_DeviceDesc, 0, 0};
            wyTemplate::Result tr = wyTemplate::Format(&c, ssdp->m_SendBuffer, sizeof(ssdp->m_SendBuffer), UNANNOUNCE_TEMPLATE, Replace);
            if (tr != wyTemplate::RESULT_OK)
            {
                wyLogError("Error formating unannounce message (%d)", tr);
                continue;
            }
            wySocket::Result r = SendToGroup(local->m_Socket, ssdp->m_SendBuffer, (uint32)strlen(ssdp->m_SendBuffer));
            if (r != wySocket::RESULT_OK)
                wyLogWarning("Failed to send unannounce message (%d)", r);
        }
        // Erased after the loop because the messages are formatted from the description stored in
        // this entry.
        ssdp->m_RegisteredDevices.Erase(key);
        wyLogDebug("SSDP device '%s' deregistered", id);
        return RESULT_OK;
    }

    struct ExpireContext
    {
        SSDP* m_SSDP;
        uint64 m_Now;
    };

    static void ExpireDevice(ExpireContext* c, const uint64* key, Device* device)
    {
        // A device whose time equals now has expired, so an age of 0 removes it at the next
        // Update.
        if (device->m_Expires > c->m_Now)
            return;
        wyLogDebug("SSDP expired %s", device->m_DeviceDesc.m_UDN);
        // Iterate has read the next entry already: erasing this one is safe.
        c->m_SSDP->m_DiscoveredDevices.Erase(*key);
    }

    // Does one round of work without waiting for traffic; the caller must repeat it often enough
    // to keep announcements on time. The order matters: interfaces are refreshed before
    // announcing, so a new one is used in the same round.
    void Update(SSDP* ssdp, bool search)
    {
        if (ssdp->m_Reconnect)
        {
            wyLogWarning("Reconnecting SSDP");
            OpenMulticastSocket(ssdp);
            ssdp->m_Reconnect = false;
        }

        uint64 now = wyTime::GetTime();
        if (now >= ssdp->m_NextInterfaceRefresh)
        {
            UpdateInterfaces(ssdp);
            ssdp->m_NextInterfaceRefresh = now + INTERFACE_REFRESH_INTERVAL;
        }

        ExpireContext expire = {ssdp, now};
        ssdp->m_DiscoveredDevices.Iterate(ExpireDevice, &expire);

        if (ssdp->m_Announce)
            ssdp->m_RegisteredDevices.Iterate(AnnounceDevice, ssdp);

        wyHttpServer::Update(ssdp->m_HttpServer);

        // Poll again while datagrams keep coming, up to the per-update bound.
        uint32 handled = 0;
        bool again = true;
        while (again && handled < MAX_DATAGRAMS_PER_UPDATE)
        {
            // Set again only when a datagram was handled, so a pass that finds nothing to read
            // ends the loop.
            again = false;
            // A new selector for each pass, since Select leaves in it the readiness that is tested
            // below.
            wySocket::Selector selector;
            bool any_socket = false;
            if (ssdp->m_MCastSocket != wySocket::INVALID_SOCKET_HANDLE)
            {
                wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, ssdp->m_MCastSocket);
                any_socket = true;
            }
            for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
            {
                if (ssdp->m_LocalAddr[i].m_Socket != wySocket::INVALID_SOCKET_HANDLE)
                {
                    wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, ssdp->m_LocalAddr[i].m_Socket);
                    any_socket = true;
                }
            }
            if (!any_socket || wySocket::Select(&selector, 0) != wySocket::RESULT_OK)
                break;
            if (ssdp->m_MCastSocket != wySocket::INVALID_SOCKET_HANDLE &&
                wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, ssdp->m_MCastSocket))
            {
                if (Dispatch(ssdp, ssdp->m_MCastSocket, true) == DISPATCH_HANDLED)
                {
                    again = true;
                    ++handled;
                }
                else
                {
                    ssdp->m_Reconnect = true;
                }
            }
            // The bound is tested here too, so a pass over many ready sockets stops as soon as it
            // is reached. What remains unread waits for the next Update.
            for (uint32 i = 0; i < ssdp->m_LocalAddrCount && handled < MAX_DATAGRAMS_PER_UPDATE; ++i)
            {
                wySocket::Socket s = ssdp->m_LocalAddr[i].m_Socket;
                if (s != wySocket::INVALID_SOCKET_HANDLE && wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, s) &&
                    Dispatch(ssdp, s, false) == DISPATCH_HANDLED)
                {
                    again = true;
                    ++handled;
                }
            }
        }

        // Sent after the reading, so replies to this search are picked up by later Updates.
        if (search)
        {
            for (uint32 i = 0; i < ssdp->m_LocalAddrCount; ++i)
            {
                wySocket::Socket s = ssdp->m_LocalAddr[i].m_Socket;
                if (s == wySocket::INVALID_SOCKET_HANDLE)
                    continue;
                wyLogDebug("SSDP M-SEARCH");
                wySocket::Result r = SendToGroup(s, SEARCH_MESSAGE, sizeof(SEARCH_MESSAGE) - 1);
                if (r != wySocket::RESULT_OK)
                    wyLogWarning("Failed to send SSDP search package (%d)", r);
            }
        }
    }

    // Forgets the devices heard so far; registered devices are untouched. A device that is still
    // present returns with its next announcement or search reply.
    void ClearDiscovered(SSDP* ssdp)
    {
        ssdp->m_DiscoveredDevices.Clear();
    }

    // Visits the discovered devices. The callback finds the USN text in m_UDN; RecordDevice leaves
    // the remaining description fields zero.
    void IterateDevicesInternal(SSDP* ssdp, void (*callback)(void* context, const uint64* usn_hash, Device* device),
                                void* context)
    {
        WY_ASSERT(ssdp != 0);
        ssdp->m_DiscoveredDevices.Iterate(callback, context);
    }

    void GetDescriptionServerName(SSDP* ssdp, wySocket::Address* address, uint16* port)
    {
        wyHttpServer::GetName(ssdp->m_HttpServer, address, port);
    }

    // Handles the given bytes as if they had just been received, cutting them to DATAGRAM_SIZE.
    // The multicast_socket flag selects the request parser or the reply parser.
    void HandleDatagramInternal(SSDP* ssdp, const void* data, uint32 size, bool multicast_socket,
                                wySocket::Address from, uint16 from_port)
    {
        if (size > DATAGRAM_SIZE)
            size = DATAGRAM_SIZE;
        memcpy(ssdp->m_Buffer, data, size);
        // Without valid packet information, a search passed in here can be allowed only by the
        // sender's subnet.
        PacketInfo info = {false, 0, 0};
        HandleDatagram(ssdp, (int)size, from, from_port, info, multicast_socket);
    }
}
