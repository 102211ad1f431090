// wySocket: a thin layer over BSD sockets with one result enumeration.
//
// Sockets are the platform descriptors themselves. Every platform failure is
// turned into a Result right after the failing call (errno mapped by symbol);
// nothing is retried here. IPv4 and IPv6 addresses share one Address record.
// Offered: TCP and UDP sockets, options and time limits, non-blocking
// connect, readiness polling over descriptor sets, name lookup, the interface list and
// IPv4 multicast. Not offered: IPv6 multicast, TLS, anything asynchronous.
//
// Threads: free functions without shared state (one warning flag aside); any
// thread, one socket used by one thread at a time.
// Limits: a Selector holds up to SELECTOR_CAPACITY distinct descriptors of
// any value (it is built on poll, so descriptors past 1024 work); adding one
// more is a contract violation. Sends never raise SIGPIPE: a send to a
// closed peer gives RESULT_PIPE (the signal is never ignored process-wide).
// Log lines use the domain "WYLIB".
#ifndef WY_SOCKET_H
#define WY_SOCKET_H

#include <sys/socket.h>
#include "wylib/shared_types.h"

namespace wySocket
{
    typedef int Socket;
    const Socket INVALID_SOCKET_HANDLE = -1;

    enum Domain
    {
        DOMAIN_MISSING = 0,
        DOMAIN_IPV4 = AF_INET,
        DOMAIN_IPV6 = AF_INET6,
    };

    enum Type
    {
        TYPE_STREAM = SOCK_STREAM,
        TYPE_DGRAM = SOCK_DGRAM,
    };

    enum Protocol
    {
        PROTOCOL_TCP = 6,
        PROTOCOL_UDP = 17,
    };

    enum ShutdownType
    {
        SHUTDOWNTYPE_READ = 0,
        SHUTDOWNTYPE_WRITE = 1,
        SHUTDOWNTYPE_READWRITE = 2,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_ACCES = -1,
        RESULT_AFNOSUPPORT = -2,
        RESULT_WOULDBLOCK = -3,
        RESULT_BADF = -4,
        RESULT_CONNRESET = -5,
        RESULT_DESTADDRREQ = -6,
        RESULT_FAULT = -7,
        RESULT_HOSTUNREACH = -8,
        RESULT_INTR = -9,
        RESULT_INVAL = -10,
        RESULT_ISCONN = -11,
        RESULT_MFILE = -12,
        RESULT_MSGSIZE = -13,
        RESULT_NETDOWN = -14,
        RESULT_NETUNREACH = -15,
        RESULT_NOBUFS = -17,
        RESULT_NOTCONN = -20,
        RESULT_NOTSOCK = -22,
        RESULT_OPNOTSUPP = -23,
        RESULT_PIPE = -24,
        RESULT_PROTONOSUPPORT = -25,
        RESULT_PROTOTYPE = -26,
        RESULT_TIMEDOUT = -27,
        RESULT_ADDRNOTAVAIL = -28,
        RESULT_CONNREFUSED = -29,
        RESULT_ADDRINUSE = -30,
        RESULT_CONNABORTED = -31,
        RESULT_IN_PROGRESS = -32,
        RESULT_HOST_NOT_FOUND = -100,
        RESULT_TRY_AGAIN = -101,
        RESULT_NO_RECOVERY = -102,
        RESULT_NO_DATA = -103,
        RESULT_UNKNOWN = -1000,
    };

    // A network address, copied freely. IPv6 fills the four words with its
    // 16 bytes in network order; IPv4 lives in word 3 (network order) with
    // words 0..2 zero.
    struct Address
    {
        Address() : m_family(DOMAIN_MISSING) { m_address[0] = m_address[1] = m_address[2] = m_address[3] = 0; }
        Domain m_family;
        uint32 m_address[4];
    };

    // The IPv4 word of an IPv4 address (contract: family IPv4).
    uint32* IPv4(Address* address);
    // The 16 bytes of an IPv6 address (contract: family IPv6).
    uint32* IPv6(Address* address);
    // True when all four words are zero; the family is not looked at.
    bool Empty(const Address& address);
    // Set bits in the word-wise exclusive-or of a and b; families ignored.
    uint32 BitDifference(const Address& a, const Address& b);

    enum SelectorKind
    {
        SELECTOR_KIND_READ = 0,
        SELECTOR_KIND_WRITE = 1,
        SELECTOR_KIND_EXCEPT = 2,
    };

    // Distinct descriptors one Selector can hold.
    const uint32 SELECTOR_CAPACITY = 256;

    // One descriptor of a Selector and the kinds it is in (bit per
    // SelectorKind): the kinds asked for before Select, the ready ones after.
    struct SelectorEntry
    {
        Socket m_Socket;
        uint32 m_Kinds;
    };

    // Descriptor sets for Select; lives on the caller's stack, rebuilt before
    // every Select.
    struct Selector
    {
        Selector();
        SelectorEntry m_Entries[SELECTOR_CAPACITY];
        uint32 m_Count;   // entries in use
        int m_Nfds;       // the highest descriptor added since SelectorZero
    };

    // One network interface as GetIfAddresses reports it.
    struct IfAddr
    {
        enum Flags
        {
            FLAGS_UP = 1,      // interface up
            FLAGS_RUNNING = 2, // interface running
            FLAGS_INET = 4,    // m_Address is valid
            FLAGS_LINK = 8,    // m_MacAddress is valid
        };
        char m_Name[128];
        uint32 m_Flags;
        Address m_Address;
        uint8 m_MacAddress[6];
        uint32 m_Netmask;  // IPv4 netmask of m_Address, network order; 0 when unknown
        uint32 m_Index;    // the interface's index; 0 when unknown
    };

    // What ReceiveFromWithInfo learns of a datagram besides its sender.
    struct PacketInfo
    {
        bool m_Valid;             // false: the socket gave no details
        uint32 m_Destination;     // IPv4 destination address, network order
        uint32 m_InterfaceIndex;  // the interface it arrived on
    };

    // Nothing to do on this platform; RESULT_OK.
    Result Initialize();
    // Nothing to do on this platform; RESULT_OK.
    Result Finalize();

    // Creates a socket into *socket (a failed descriptor is stored too).
    Result New(Domain domain, Type type, Protocol protocol, Socket* socket);
    // Closes the descriptor.
    Result Delete(Socket socket);
    // The descriptor itself.
    int GetFD(Socket socket);
    // Shuts one or both directions down.
    Result Shutdown(Socket socket, ShutdownType how);

    // Address reuse (SO_REUSEADDR) only: a second listener on a bound port
    // still fails with RESULT_ADDRINUSE.
    Result SetReuseAddress(Socket socket, bool reuse);
    // Port sharing (SO_REUSEPORT), for sockets meant to share a port (SSDP).
    Result SetReusePort(Socket socket, bool reuse);
    Result SetBroadcast(Socket socket, bool broadcast);
    // TCP_NODELAY: small sends leave at once.
    Result SetNoDelay(Socket socket, bool no_delay);
    // Clears (blocking) or sets (non-blocking) O_NONBLOCK.
    Result SetBlocking(Socket socket, bool blocking);
    // Send time limit in microseconds (0: none); an expired send gives RESULT_WOULDBLOCK.
    Result SetSendTimeout(Socket socket, uint64 microseconds);
    // Receive time limit in microseconds (0: none); an expired receive gives RESULT_WOULDBLOCK.
    Result SetReceiveTimeout(Socket socket, uint64 microseconds);

    // Binds to address (of the socket's family) and port (host order).
    Result Bind(Socket socket, Address address, int port);
    // Connects; a connect in progress (non-blocking) also gives RESULT_OK.
    Result Connect(Socket socket, Address address, int port);
    Result Listen(Socket socket, int backlog);
    // Accepts one connection into *out, the peer's address into *address.
    Result Accept(Socket socket, Address* address, Socket* out);

    // One send; *sent_bytes is 0 unless it succeeds.
    Result Send(Socket socket, const void* buffer, int length, int* sent_bytes);
    // One receive; 0 bytes with RESULT_OK means the peer closed.
    Result Receive(Socket socket, void* buffer, int length, int* received_bytes);
    // One datagram send to address:port (host order).
    Result SendTo(Socket socket, const void* buffer, int length, int* sent_bytes, Address to_addr, uint16 to_port);
    // One datagram receive; from_addr and from_port are set on success only.
    Result ReceiveFrom(Socket socket, void* buffer, int length, int* received_bytes, Address* from_addr, uint16* from_port);
    // IPv4 datagram sockets: asks for each datagram's destination and
    // arrival interface (read with ReceiveFromWithInfo).
    Result SetPacketInfo(Socket socket, bool on);
    // ReceiveFrom without waiting (RESULT_WOULDBLOCK when nothing is queued),
    // filling *info from the packet details SetPacketInfo asked for; *from
    // is set for IPv4 senders only.
    Result ReceiveFromWithInfo(Socket socket, void* buffer, int length, int* received_bytes, Address* from_addr,
                               uint16* from_port, PacketInfo* info);

    // Empties the three sets and m_Nfds.
    void SelectorZero(Selector* selector);
    // Adds socket (any descriptor >= 0) to one set; a new descriptor when
    // SELECTOR_CAPACITY are held is a contract violation.
    void SelectorSet(Selector* selector, SelectorKind kind, Socket socket);
    // Removes socket from one set; m_Nfds stays.
    void SelectorClear(Selector* selector, SelectorKind kind, Socket socket);
    // True when socket is in the set.
    bool SelectorIsSet(Selector* selector, SelectorKind kind, Socket socket);
    // Waits up to timeout microseconds (negative: no limit, 0: poll).
    // Nothing ready: RESULT_WOULDBLOCK for timeout > 0, RESULT_OK for 0.
    Result Select(Selector* selector, int timeout);

    // The socket's local address and port (host order).
    Result GetName(Socket socket, Address* address, uint16* port);
    // The host name, NUL-terminated within size.
    Result GetHostname(char* hostname, int size);
    // An address of this machine: the host name's, else localhost's.
    Result GetLocalAddress(Address* address);
    // The first resolver answer of an accepted family; RESULT_HOST_NOT_FOUND otherwise.
    Result GetHostByName(const char* name, Address* address, bool ipv4 = true, bool ipv6 = true);
    // Interfaces with a non-zero hardware address, at most capacity.
    void GetIfAddresses(IfAddr* addresses, uint32 capacity, uint32* count);

    // The first IPv6 or IPv4 address the resolver gives for text; all-zero
    // (family 0) when it cannot be resolved.
    Address AddressFromIPString(const char* text);
    // Numeric text of address in memory the caller frees; NULL (and an
    // ERROR line) for another family.
    char* AddressToIPString(Address address);
    // Numeric text of address into out (size bytes, 46 hold any); empty
    // for another family. Allocates nothing.
    void AddressToText(Address address, char* out, uint32 size);
    // A numeric IPv4 or IPv6 address (no name lookup); false, *address
    // untouched, when text is not one.
    bool ParseNumericAddress(const char* text, Address* address);
    // True for an IPv4 multicast address (224.0.0.0/4) in network order.
    bool IsIPv4Multicast(uint32 address);

    // IPv4: joins a multicast group on an interface and sets the TTL.
    Result AddMembership(Socket socket, Address multi_addr, Address interface_addr, int ttl);
    // IPv4: the outgoing multicast interface; IPv6 gives RESULT_AFNOSUPPORT.
    Result SetMulticastIf(Socket socket, Address address);

    // Whether the socket's own family is IPv4 (false, logged, on failure).
    bool IsSocketIPv4(Socket socket);
    // Whether the socket's own family is IPv6 (false, logged, on failure).
    bool IsSocketIPv6(Socket socket);

    // The name of a result without its RESULT_ prefix; "RESULT_UNDEFINED"
    // (and an ERROR line) for a value without a text.
    const char* ResultToString(Result result);
}

#endif
