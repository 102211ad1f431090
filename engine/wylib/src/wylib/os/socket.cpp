/*
 * Wraps the Linux socket calls behind the wySocket types, turning each errno into a Result and
 * each sockaddr into an Address. Calls that take or return an address first ask the socket for its
 * family through getsockname and then fill or read the matching IPv4 or IPv6 structure, so the
 * socket decides the layout and the Address must agree with it. Readiness goes through a Selector:
 * zero it, set sockets and kinds, call Select, then test what is left set. Name lookup and
 * interface listing produce the same Address form. Apart from one warn-once flag the code keeps no
 * state of its own, so ordering and lifetime rules are those of the descriptors.
 */
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>
#include "wylib/log.h"
#include "wylib/socket.h"
#include "wylib/os/socket_private.h"
#include "wylib/wyassert.h"

// The macros record the caller's file and line for the log. They take errno as an argument, so it
// is read before any later call can overwrite it; use them directly after the failing call.
#define WY_NATIVE_TO_RESULT(err) wySocket::NativeToResult(__FILE__, __LINE__, err)
#define WY_NATIVE_TO_RESULT_COMPAT(err) wySocket::NativeToResultCompat(__FILE__, __LINE__, err)

namespace wySocket
{
    // Set once the local-address fallback was announced; a duplicate warning
    // from two threads at once is harmless.
    static bool g_LocalAddressFallbackWarned = false;

    // Translates an errno to a Result. The known flag is separate because RESULT_UNKNOWN alone
    // would not tell the caller that the code was missing from the table.
    static Result MapKnown(int error, bool* known)
    {
        *known = true;
        switch (error)
        {
        case EACCES: return RESULT_ACCES;
        case EAFNOSUPPORT: return RESULT_AFNOSUPPORT;
        case EAGAIN: return RESULT_WOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two codes differ. On Linux they are equal, and a second case
        // label with the same value would not compile.
        case EWOULDBLOCK: return RESULT_WOULDBLOCK;
#endif
        case EBADF: return RESULT_BADF;
        case ECONNRESET: return RESULT_CONNRESET;
        case EDESTADDRREQ: return RESULT_DESTADDRREQ;
        case EFAULT: return RESULT_FAULT;
        case EHOSTUNREACH: return RESULT_HOSTUNREACH;
        case EINTR: return RESULT_INTR;
        case EINVAL: return RESULT_INVAL;
        case EISCONN: return RESULT_ISCONN;
        case EMFILE: return RESULT_MFILE;
        case EMSGSIZE: return RESULT_MSGSIZE;
        case ENETDOWN: return RESULT_NETDOWN;
        case ENETUNREACH: return RESULT_NETUNREACH;
        case ENOBUFS: return RESULT_NOBUFS;
        case ENOTCONN: return RESULT_NOTCONN;
        case ENOTSOCK: return RESULT_NOTSOCK;
        case EOPNOTSUPP: return RESULT_OPNOTSUPP;
        case EPIPE: return RESULT_PIPE;
        case EPROTONOSUPPORT: return RESULT_PROTONOSUPPORT;
        case EPROTOTYPE: return RESULT_PROTOTYPE;
        case ETIMEDOUT: return RESULT_TIMEDOUT;
        case EADDRNOTAVAIL: return RESULT_ADDRNOTAVAIL;
        case ECONNREFUSED: return RESULT_CONNREFUSED;
        case EADDRINUSE: return RESULT_ADDRINUSE;
        case ECONNABORTED: return RESULT_CONNABORTED;
        // Connect filters this code out before converting, since there it means the attempt has
        // started rather than failed.
        case EINPROGRESS: return RESULT_IN_PROGRESS;
        default:
            *known = false;
            return RESULT_UNKNOWN;
        }
    }

    // Converts through MapKnown and logs the numeric code when the table has no entry. Zero has no
    // entry either, so call this only after a real failure.
    Result NativeToResult(const char* filename, int line, int error)
    {
        bool known;
        Result r = MapKnown(error, &known);
        if (!known)
            wyLogError("%s( %d ): SOCKET: Unknown result code %d\n", filename, line, error);
        return r;
    }

    // Variant for the send and receive calls. An expired limit from SetSendTimeout or
    // SetReceiveTimeout normally arrives as EAGAIN on Linux, which the table also maps to
    // RESULT_WOULDBLOCK, so callers have one result to test for.
    Result NativeToResultCompat(const char* filename, int line, int error)
    {
        // A send or receive time limit expiring is a "would block", not a
        // connection time-out.
        if (error == ETIMEDOUT)
            return RESULT_WOULDBLOCK;
        return NativeToResult(filename, line, error);
    }

    // Gives a pointer into the caller's Address, valid as long as that object is. An IPv4 address
    // sits in the last of the four words, in network byte order, so convert with ntohl before
    // doing arithmetic on it.
    uint32* IPv4(Address* address)
    {
        WY_ASSERT(address->m_family == DOMAIN_IPV4);
        return &address->m_address[3];
    }

    // Points at the first of four consecutive words that hold the 16 address bytes in network
    // order. Like IPv4, it gives access to the caller's own object, not to a copy.
    uint32* IPv6(Address* address)
    {
        WY_ASSERT(address->m_family == DOMAIN_IPV6);
        return &address->m_address[0];
    }

    bool Empty(const Address& address)
    {
        return (address.m_address[0] | address.m_address[1] | address.m_address[2] | address.m_address[3]) == 0;
    }

    uint32 BitDifference(const Address& a, const Address& b)
    {
        uint32 bits = 0;
        for (int i = 0; i < 4; ++i)
            bits += (uint32)__builtin_popcount(a.m_address[i] ^ b.m_address[i]);
        return bits;
    }

    Selector::Selector()
    {
        SelectorZero(this);
    }

    // Sockets on Linux need no library start-up, so this and Finalize just report success.
    Result Initialize()
    {
        return RESULT_OK;
    }

    Result Finalize()
    {
        return RESULT_OK;
    }

    // The socket's own address family, through getsockname.
    static Result GetSocketFamily(Socket socket, int* family)
    {
        // sockaddr_storage is large enough for the address of any family, so the call works before
        // the family is known.
        struct sockaddr_storage storage;
        socklen_t len = sizeof(storage);
        memset(&storage, 0, sizeof(storage));
        if (getsockname(socket, (struct sockaddr*)&storage, &len) != 0)
        {
            *family = AF_UNSPEC;
            return WY_NATIVE_TO_RESULT(errno);
        }
        *family = storage.ss_family;
        return RESULT_OK;
    }

    // Starts from a default Address, so a family other than IPv4 or IPv6 yields that default
    // instead of stale data. Both branches copy the bytes unchanged, which keeps the words in
    // network byte order.
    static void AddressFromSockaddr(const struct sockaddr* sa, Address* address)
    {
        *address = Address();
        if (sa->sa_family == AF_INET)
        {
            address->m_family = DOMAIN_IPV4;
            address->m_address[3] = ((const struct sockaddr_in*)sa)->sin_addr.s_addr;
        }
        else if (sa->sa_family == AF_INET6)
        {
            address->m_family = DOMAIN_IPV6;
            memcpy(address->m_address, &((const struct sockaddr_in6*)sa)->sin6_addr, 16);
        }
    }

    // Returns the port in host byte order, or 0 for a family that has no port here.
    static uint16 PortFromSockaddr(const struct sockaddr* sa)
    {
        if (sa->sa_family == AF_INET)
            return ntohs(((const struct sockaddr_in*)sa)->sin_port);
        if (sa->sa_family == AF_INET6)
            return ntohs(((const struct sockaddr_in6*)sa)->sin6_port);
        return 0;
    }

    // The enum values are handed straight to socket(), so Domain, Type and Protocol must carry the
    // platform's own numbers. On failure socket_out receives the negative return value, not a
    // usable handle.
    Result New(Domain domain, Type type, Protocol protocol, Socket* socket_out)
    {
        // SIGPIPE is suppressed per send (MSG_NOSIGNAL): Linux has no socket
        // option for it, and ignoring the signal process-wide is not ours to do.
        Socket s = ::socket((int)domain, (int)type, (int)protocol);
        *socket_out = s;
        if (s < 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // Closes the descriptor. The number may be reused by the next socket or file that is opened,
    // so the caller must drop the handle and also take it out of any Selector.
    Result Delete(Socket socket)
    {
        if (close(socket) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    int GetFD(Socket socket)
    {
        return socket;
    }

    // Ends one or both directions of the connection but keeps the descriptor open; Delete is still
    // needed to release it.
    Result Shutdown(Socket socket, ShutdownType how)
    {
        if (shutdown(socket, (int)how) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // These options are read by the kernel as an int, so the bool is widened first rather than
    // passed as a single byte.
    static Result SetSockoptBool(Socket socket, int level, int name, bool value)
    {
        int on = value ? 1 : 0;
        if (setsockopt(socket, level, name, &on, sizeof(on)) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // Splits microseconds into whole seconds and a remainder, as timeval requires tv_usec to stay
    // below one million: 1500000 becomes 1 s and 500000 us. A value of 0 turns the limit off, so
    // the call waits without end instead of returning at once.
    static Result SetSockoptTime(Socket socket, int name, uint64 microseconds)
    {
        struct timeval tv;
        tv.tv_sec = (time_t)(microseconds / 1000000);
        tv.tv_usec = (suseconds_t)(microseconds % 1000000);
        if (setsockopt(socket, SOL_SOCKET, name, &tv, sizeof(tv)) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    Result SetReuseAddress(Socket socket, bool reuse)
    {
        // SO_REUSEPORT is left out on purpose: on Linux it lets a second
        // process bind the same port silently and take part of the connections.
        return SetSockoptBool(socket, SOL_SOCKET, SO_REUSEADDR, reuse);
    }

    // Separate from SetReuseAddress so that sharing a port has to be asked for explicitly. Every
    // socket that shares the port must set this before its Bind.
    Result SetReusePort(Socket socket, bool reuse)
    {
        return SetSockoptBool(socket, SOL_SOCKET, SO_REUSEPORT, reuse);
    }

    // Linux refuses a send to a broadcast address with EACCES unless this is on.
    Result SetBroadcast(Socket socket, bool broadcast)
    {
        return SetSockoptBool(socket, SOL_SOCKET, SO_BROADCAST, broadcast);
    }

    // Turns Nagle's algorithm off, so small writes go out at once instead of waiting to be merged.
    // The option exists at the TCP level, so other socket types report an error.
    Result SetNoDelay(Socket socket, bool no_delay)
    {
        return SetSockoptBool(socket, IPPROTO_TCP, TCP_NODELAY, no_delay);
    }

    Result SetBlocking(Socket socket, bool blocking)
    {
        // Reads the current flags first and changes just O_NONBLOCK, because F_SETFL replaces the
        // whole set and would otherwise drop flags such as O_APPEND.
        int flags = fcntl(socket, F_GETFL, 0);
        if (flags < 0)
            return WY_NATIVE_TO_RESULT(errno);
        flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
        if (fcntl(socket, F_SETFL, flags) < 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // Limits how long a blocking send may wait. Expiry comes back from Send and SendTo as
    // RESULT_WOULDBLOCK.
    Result SetSendTimeout(Socket socket, uint64 microseconds)
    {
        return SetSockoptTime(socket, SO_SNDTIMEO, microseconds);
    }

    // Limits how long a blocking receive may wait, with the same RESULT_WOULDBLOCK on expiry.
    // Select takes its own timeout and is not affected.
    Result SetReceiveTimeout(Socket socket, uint64 microseconds)
    {
        return SetSockoptTime(socket, SO_RCVTIMEO, microseconds);
    }

    // Builds the platform address of the socket's family from address and
    // port. Logs message and gives RESULT_AFNOSUPPORT for another family.
    static Result MakeSockaddr(Socket socket, const Address& address, int port, struct sockaddr_storage* out,
                               socklen_t* len, const char* message)
    {
        // The socket's family picks the layout, since the kernel would reject a structure of
        // another family. The assertions below check that the address agrees.
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
            return r;
        // Clears the padding and, for IPv6, the flow label and scope id, which are not set below
        // and would otherwise hold stack contents.
        memset(out, 0, sizeof(*out));
        if (family == AF_INET)
        {
            // The address word is already in network order and is copied as it is; the port is a
            // host-order int and needs htons. The cast keeps the low 16 bits, so the caller must
            // pass 0 to 65535.
            WY_ASSERT(address.m_family == DOMAIN_IPV4);
            struct sockaddr_in* sa = (struct sockaddr_in*)out;
            sa->sin_family = AF_INET;
            sa->sin_port = htons((uint16)port);
            sa->sin_addr.s_addr = address.m_address[3];
            *len = sizeof(*sa);
            return RESULT_OK;
        }
        if (family == AF_INET6)
        {
            WY_ASSERT(address.m_family == DOMAIN_IPV6);
            struct sockaddr_in6* sa = (struct sockaddr_in6*)out;
            sa->sin6_family = AF_INET6;
            sa->sin6_port = htons((uint16)port);
            memcpy(&sa->sin6_addr, address.m_address, 16);
            *len = sizeof(*sa);
            return RESULT_OK;
        }
        wyLogError("%s", message);
        return RESULT_AFNOSUPPORT;
    }

    // Port 0 lets the kernel choose a free port, which GetName can then report. Options that
    // affect binding, such as SetReuseAddress, have to be set before this call.
    Result Bind(Socket socket, Address address, int port)
    {
        struct sockaddr_storage sa;
        socklen_t len;
        Result r = MakeSockaddr(socket, address, port, &sa, &len, "Failed to bind socket, unsupported address family!");
        if (r != RESULT_OK)
            return r;
        if (bind(socket, (struct sockaddr*)&sa, len) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // RESULT_OK means connected on a blocking socket, but on a non-blocking one it can also mean
    // that the attempt is still under way.
    Result Connect(Socket socket, Address address, int port)
    {
        struct sockaddr_storage sa;
        socklen_t len;
        Result r = MakeSockaddr(socket, address, port, &sa, &len,
                                "Failed to connect to remote host, unsupported address family!");
        if (r != RESULT_OK)
            return r;
        if (connect(socket, (struct sockaddr*)&sa, len) != 0)
        {
            // A non-blocking connect completes later, through Select's write set.
            if (errno == EINPROGRESS || errno == EAGAIN)
                return RESULT_OK;
            return WY_NATIVE_TO_RESULT(errno);
        }
        return RESULT_OK;
    }

    Result Listen(Socket socket, int backlog)
    {
        if (listen(socket, backlog) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // Takes one pending connection. The new socket belongs to the caller, who must Delete it. On
    // failure out holds an invalid handle and address is left untouched, so check the result
    // before reading the address.
    Result Accept(Socket socket, Address* address, Socket* out)
    {
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
        {
            *out = INVALID_SOCKET_HANDLE;
            return r;
        }
        // Checked before accept, so that a connection whose peer address could not be expressed is
        // not taken off the queue.
        if (family != AF_INET && family != AF_INET6)
        {
            wyLogError("Failed to accept connections, unsupported address family!");
            *out = INVALID_SOCKET_HANDLE;
            return RESULT_AFNOSUPPORT;
        }
        struct sockaddr_storage sa;
        socklen_t len = sizeof(sa);
        memset(&sa, 0, sizeof(sa));
        Socket s = accept(socket, (struct sockaddr*)&sa, &len);
        *out = s;
        if (s < 0)
            return WY_NATIVE_TO_RESULT(errno);
        AddressFromSockaddr((struct sockaddr*)&sa, address);
        return RESULT_OK;
    }

    // May send less than asked, for example 1000 of 4000 bytes on a non-blocking stream, and still
    // return RESULT_OK. The caller continues from sent_bytes, which is 0 on failure.
    Result Send(Socket socket, const void* buffer, int length, int* sent_bytes)
    {
        *sent_bytes = 0;
        ssize_t n = send(socket, buffer, (size_t)length, MSG_NOSIGNAL);
        if (n < 0)
            return WY_NATIVE_TO_RESULT_COMPAT(errno);
        *sent_bytes = (int)n;
        return RESULT_OK;
    }

    // On a stream, RESULT_OK with received_bytes 0 means the peer has closed its side, provided
    // length was above 0. Having no data yet on a non-blocking socket is RESULT_WOULDBLOCK
    // instead.
    Result Receive(Socket socket, void* buffer, int length, int* received_bytes)
    {
        *received_bytes = 0;
        ssize_t n = recv(socket, buffer, (size_t)length, 0);
        if (n < 0)
            return WY_NATIVE_TO_RESULT_COMPAT(errno);
        *received_bytes = (int)n;
        return RESULT_OK;
    }

    // Builds the target from the socket's family as MakeSockaddr does, but with its own copy of
    // the steps and a port that is already 16 bits wide. MSG_NOSIGNAL makes a broken stream return
    // EPIPE rather than raise SIGPIPE.
    Result SendTo(Socket socket, const void* buffer, int length, int* sent_bytes, Address to_addr, uint16 to_port)
    {
        *sent_bytes = 0;
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
            return r;
        struct sockaddr_storage sa;
        memset(&sa, 0, sizeof(sa));
        socklen_t len;
        if (family == AF_INET)
        {
            WY_ASSERT(to_addr.m_family == DOMAIN_IPV4);
            struct sockaddr_in* in = (struct sockaddr_in*)&sa;
            in->sin_family = AF_INET;
            in->sin_port = htons(to_port);
            in->sin_addr.s_addr = to_addr.m_address[3];
            len = sizeof(*in);
        }
        else if (family == AF_INET6)
        {
            WY_ASSERT(to_addr.m_family == DOMAIN_IPV6);
            struct sockaddr_in6* in6 = (struct sockaddr_in6*)&sa;
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(to_port);
            memcpy(&in6->sin6_addr, to_addr.m_address, 16);
            len = sizeof(*in6);
        }
        else
        {
            wyLogError("Failed to send to remote host, unsupported address family!");
            return RESULT_AFNOSUPPORT;
        }
        ssize_t n = sendto(socket, buffer, (size_t)length, MSG_NOSIGNAL, (struct sockaddr*)&sa, len);
        if (n < 0)
            return WY_NATIVE_TO_RESULT_COMPAT(errno);
        *sent_bytes = (int)n;
        return RESULT_OK;
    }

    // Receives one datagram along with its sender. The sender outputs are written only on success,
    // while received_bytes is reset first. A datagram longer than the buffer is cut to length and
    // the rest is lost.
    Result ReceiveFrom(Socket socket, void* buffer, int length, int* received_bytes, Address* from_addr, uint16* from_port)
    {
        *received_bytes = 0;
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
            return r;
        if (family != AF_INET && family != AF_INET6)
        {
            wyLogError("Failed to receive from remote host, unsupported address family!");
            return RESULT_AFNOSUPPORT;
        }
        struct sockaddr_storage sa;
        socklen_t len = sizeof(sa);
        // If the kernel supplies no sender, as on a connected stream, the family stays zero and
        // the helpers give a default address and port 0.
        memset(&sa, 0, sizeof(sa));
        ssize_t n = recvfrom(socket, buffer, (size_t)length, 0, (struct sockaddr*)&sa, &len);
        if (n < 0)
            return WY_NATIVE_TO_RESULT_COMPAT(errno);
        *received_bytes = (int)n;
        AddressFromSockaddr((struct sockaddr*)&sa, from_addr);
        *from_port = PortFromSockaddr((struct sockaddr*)&sa);
        return RESULT_OK;
    }

    // Asks the kernel to attach the destination address and interface to each received IPv4
    // datagram. ReceiveFromWithInfo needs this switched on, or its info stays invalid.
    Result SetPacketInfo(Socket socket, bool on)
    {
        int value = on ? 1 : 0;
        if (setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &value, sizeof(value)) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    Result ReceiveFromWithInfo(Socket socket, void* buffer, int length, int* received_bytes, Address* from_addr,
                               uint16* from_port, PacketInfo* info)
    {
        *received_bytes = 0;
        // Cleared up front so that m_Valid is true only when a packet-info record was found in
        // this very call.
        info->m_Valid = false;
        info->m_Destination = 0;
        info->m_InterfaceIndex = 0;
        struct sockaddr_storage addr;
        memset(&addr, 0, sizeof(addr));
        struct iovec iov;
        iov.iov_base = buffer;
        iov.iov_len = (size_t)length;
        // Room for the ancillary records. One in_pktinfo with its header takes far less than 256
        // bytes.
        char control[256];
        struct msghdr msg;
        memset(&msg, 0, sizeof(msg));
        msg.msg_name = &addr;
        msg.msg_namelen = sizeof(addr);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        // MSG_DONTWAIT makes this one call non-blocking whatever SetBlocking chose, so an empty
        // queue returns RESULT_WOULDBLOCK at once and a receive timeout has no effect.
        ssize_t n = recvmsg(socket, &msg, MSG_DONTWAIT);
        if (n < 0)
            return WY_NATIVE_TO_RESULT_COMPAT(errno);
        *received_bytes = (int)n;
        *from_addr = Address();
        *from_port = 0;
        if (addr.ss_family == AF_INET)
        {
            AddressFromSockaddr((struct sockaddr*)&addr, from_addr);
            *from_port = PortFromSockaddr((struct sockaddr*)&addr);
        }
        // Walks the ancillary records, since other socket options may add records of their own.
        // With none present CMSG_FIRSTHDR gives null and the loop is skipped.
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            {
                struct in_pktinfo pi;
                // Copied out instead of cast, because the data of a control record need not be
                // aligned for the structure. The destination stays in network byte order.
                memcpy(&pi, CMSG_DATA(c), sizeof(pi));
                info->m_Valid = true;
                info->m_Destination = pi.ipi_addr.s_addr;
                info->m_InterfaceIndex = (uint32)pi.ipi_ifindex;
            }
        }
        return RESULT_OK;
    }

    void SelectorZero(Selector* selector)
    {
        selector->m_Count = 0;
        selector->m_Nfds = 0;
    }

    // Linear search over the used entries. SelectorSet adds a socket only when this finds none, so
    // each socket has at most one entry.
    static SelectorEntry* FindEntry(Selector* selector, Socket socket)
    {
        for (uint32 i = 0; i < selector->m_Count; ++i)
        {
            if (selector->m_Entries[i].m_Socket == socket)
                return &selector->m_Entries[i];
        }
        return 0;
    }

    // Adds a kind to the socket's entry, creating the entry on first use. Kinds are single bits,
    // so reading and writing can be asked for together and setting the same kind twice changes
    // nothing.
    void SelectorSet(Selector* selector, SelectorKind kind, Socket socket)
    {
        WY_ASSERT(socket >= 0);
        SelectorEntry* e = FindEntry(selector, socket);
        if (!e)
        {
            WY_ASSERT(selector->m_Count < SELECTOR_CAPACITY);
            e = &selector->m_Entries[selector->m_Count++];
            e->m_Socket = socket;
            e->m_Kinds = 0;
        }
        e->m_Kinds |= 1u << kind;
        // Tracks the highest descriptor seen. Select goes by m_Count and does not read it, and
        // SelectorClear does not lower it.
        if (socket > selector->m_Nfds)
            selector->m_Nfds = socket;
    }

    // Removes one kind but keeps the entry, even with no kinds left, so it still takes up a slot
    // until SelectorZero. An unknown socket is ignored.
    void SelectorClear(Selector* selector, SelectorKind kind, Socket socket)
    {
        SelectorEntry* e = FindEntry(selector, socket);
        if (e)
            e->m_Kinds &= ~(1u << kind);
    }

    // Before Select this tells what was asked for; after a successful Select it tells what is
    // ready. An unknown socket gives false.
    bool SelectorIsSet(Selector* selector, SelectorKind kind, Socket socket)
    {
        SelectorEntry* e = FindEntry(selector, socket);
        return e && (e->m_Kinds & (1u << kind)) != 0;
    }

    // Waits until a requested socket is ready or timeout microseconds pass; a negative timeout
    // waits without limit. On success the requested kinds are overwritten with the ready ones, so
    // they must be set again before the next call. On an error they are left as they were.
    Result Select(Selector* selector, int timeout)
    {
        // poll rather than select: fd_set is a bitmap of FD_SETSIZE (1024)
        // bits, and a process may well hold descriptors past it.
        struct pollfd fds[SELECTOR_CAPACITY];
        nfds_t n = 0;
        for (uint32 i = 0; i < selector->m_Count; ++i)
        {
            const SelectorEntry& e = selector->m_Entries[i];
            short events = 0;
            if (e.m_Kinds & (1u << SELECTOR_KIND_READ))
                events |= POLLIN;
            if (e.m_Kinds & (1u << SELECTOR_KIND_WRITE))
                events |= POLLOUT;
            if (e.m_Kinds & (1u << SELECTOR_KIND_EXCEPT))
                events |= POLLPRI;
            // A descriptor in no set is not watched (poll ignores negatives).
            fds[n].fd = events ? e.m_Socket : -1;
            fds[n].events = events;
            fds[n].revents = 0;
            // Advances for unwatched entries too, so fds[i] and m_Entries[i] describe the same
            // socket when the results are copied back below.
            ++n;
        }
        // Microseconds, rounded up to poll's milliseconds so a short wait
        // never turns into a poll.
        int ms = timeout < 0 ? -1 : (int)(((int64)timeout + 999) / 1000);
        // Worked through the rounding: 1 us gives 1000 / 1000 = 1 ms, 1500 us gives 2499 / 1000 =
        // 2 ms, and 0 gives 999 / 1000 = 0, an immediate check. The sum is done in 64 bits because
        // adding 999 to a timeout near the int limit would overflow.
        int r = poll(fds, n, ms);
        if (r < 0)
            return WY_NATIVE_TO_RESULT(errno);
        // This pass runs before any entry is changed, so a closed descriptor returns RESULT_BADF
        // with the selector intact.
        for (nfds_t i = 0; i < n; ++i)
        {
            // select fails as a whole on a descriptor that is not open.
            if (fds[i].revents & POLLNVAL)
                return WY_NATIVE_TO_RESULT(EBADF);
        }
        for (uint32 i = 0; i < selector->m_Count; ++i)
        {
            short re = fds[i].revents;
            uint32 asked = selector->m_Entries[i].m_Kinds;
            uint32 ready = 0;
            // As select does: end of stream and errors read as readable and
            // writable, so the next call reports them.
            if (re & (POLLIN | POLLHUP | POLLERR))
                ready |= 1u << SELECTOR_KIND_READ;
            if (re & (POLLOUT | POLLHUP | POLLERR))
                ready |= 1u << SELECTOR_KIND_WRITE;
            if (re & POLLPRI)
                ready |= 1u << SELECTOR_KIND_EXCEPT;
            // Masking with the request hides events nobody asked for. If a socket watched for
            // reading is hung up, ready holds both read and write, but only the read bit survives.
            selector->m_Entries[i].m_Kinds = asked & ready;
        }
        // Running out of time is reported only for a positive timeout. With timeout 0 the result
        // is RESULT_OK even if nothing is ready, so such callers must test with SelectorIsSet.
        if (r == 0 && timeout > 0)
            return RESULT_WOULDBLOCK;
        return RESULT_OK;
    }

    // Reports the local end of the socket, not the peer. After a Bind to port 0 it gives the port
    // the kernel picked, in host byte order.
    Result GetName(Socket socket, Address* address, uint16* port)
    {
        struct sockaddr_storage sa;
        socklen_t len = sizeof(sa);
        memset(&sa, 0, sizeof(sa));
        if (getsockname(socket, (struct sockaddr*)&sa, &len) != 0)
            return WY_NATIVE_TO_RESULT(errno);
        if (sa.ss_family != AF_INET && sa.ss_family != AF_INET6)
        {
            wyLogError("Failed to retrieve socket information, unsupported address family!");
            return RESULT_AFNOSUPPORT;
        }
        AddressFromSockaddr((struct sockaddr*)&sa, address);
        *port = PortFromSockaddr((struct sockaddr*)&sa);
        return RESULT_OK;
    }

    Result GetHostname(char* hostname, int size)
    {
        if (size <= 0)
            return RESULT_INVAL;
        int r = gethostname(hostname, (size_t)size);
        // gethostname may leave a truncated name without a terminator, so the last byte is forced
        // to zero whatever it returned.
        hostname[size - 1] = '\0';
        if (r != 0)
            return WY_NATIVE_TO_RESULT(errno);
        return RESULT_OK;
    }

    // The first resolver answer accepted by the two family flags.
    static bool Resolve(const char* name, Address* address, bool ipv4, bool ipv6)
    {
        *address = Address();
        struct addrinfo hints;
        memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_UNSPEC;
        // Without a socket type the resolver lists each address once per type; asking for streams
        // avoids the repeats. The type does not restrict how the address is used later.
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* res = 0;
        if (getaddrinfo(name, 0, &hints, &res) != 0)
            return false;
        bool found = false;
        for (struct addrinfo* i = res; i; i = i->ai_next)
        {
            if (!i->ai_addr)
                continue;
            // The query covers both families, so the flags are applied here and the resolver's
            // order of preference is kept. With both flags false nothing matches.
            if ((ipv4 && i->ai_family == AF_INET) || (ipv6 && i->ai_family == AF_INET6))
            {
                AddressFromSockaddr(i->ai_addr, address);
                found = true;
                break;
            }
        }
        // The list can go now because the chosen address was copied out. A failed getaddrinfo
        // returned earlier and left nothing to free.
        freeaddrinfo(res);
        return found;
    }

    // Each lookup failure becomes RESULT_HOST_NOT_FOUND, including a name that exists only in a
    // family the flags exclude. The lookup may query DNS and block the calling thread.
    Result GetHostByName(const char* name, Address* address, bool ipv4, bool ipv6)
    {
        if (!Resolve(name, address, ipv4, ipv6))
            return RESULT_HOST_NOT_FOUND;
        return RESULT_OK;
    }

    // Resolves the machine's own host name, so the answer depends on the host's name configuration
    // and not on its network interfaces. GetIfAddresses lists those.
    Result GetLocalAddress(Address* address)
    {
        char hostname[256];
        Result r = GetHostname(hostname, sizeof(hostname));
        if (r != RESULT_OK)
            return r;
        if (Resolve(hostname, address, true, true))
            return RESULT_OK;
        Resolve("localhost", address, true, true);
        if (!g_LocalAddressFallbackWarned)
        {
            g_LocalAddressFallbackWarned = true;
            wyLogWarning("No IP found for local hostname %s. Fallbacks to localhost", hostname);
        }
        return RESULT_OK;
    }

    // Looks through the whole list for a link-level entry of that name with a non-zero six-byte
    // address. Loopback has an all-zero one on Linux and is therefore left out.
    static bool HasHardwareAddress(const struct ifaddrs* list, const char* name)
    {
        for (const struct ifaddrs* i = list; i; i = i->ifa_next)
        {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || !i->ifa_name || strcmp(i->ifa_name, name) != 0)
                continue;
            const struct sockaddr_ll* ll = (const struct sockaddr_ll*)i->ifa_addr;
            if (ll->sll_halen < 6)
                continue;
            for (int b = 0; b < 6; ++b)
                if (ll->sll_addr[b] != 0)
                    return true;
        }
        return false;
    }

    // Merges the entries into one IfAddr per interface, as getifaddrs returns a separate entry for
    // each address. An eth0 with a link-level and an IPv4 entry becomes one record with both
    // FLAGS_LINK and FLAGS_INET. It works on a given list, which the caller keeps and frees.
    void GetIfAddressesFromList(const struct ifaddrs* list, IfAddr* addresses, uint32 capacity, uint32* count)
    {
        *count = 0;
        for (const struct ifaddrs* i = list; i && *count < capacity; i = i->ifa_next)
        {
            if (!i->ifa_addr || !i->ifa_name)
                continue;
            // AF_INET supplies address and netmask, AF_PACKET the hardware address. Other
            // families, IPv6 among them, are skipped.
            int family = i->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_PACKET)
                continue;
            if (!HasHardwareAddress(list, i->ifa_name))
                continue;

            IfAddr* a = 0;
            // An earlier entry may have created the record already; names are compared because
            // they are what the entries of one interface share.
            for (uint32 j = 0; j < *count; ++j)
            {
                if (strcmp(addresses[j].m_Name, i->ifa_name) == 0)
                {
                    a = &addresses[j];
                    break;
                }
            }
            if (!a)
            {
                a = &addresses[(*count)++];
                *a = IfAddr(); // value-initialised: all zero
                // Copies at most one byte less than the field holds. The record was just zeroed,
                // so the last byte remains a terminator.
                strncpy(a->m_Name, i->ifa_name, sizeof(a->m_Name) - 1);
                a->m_Index = if_nametoindex(i->ifa_name);
            }
            if (i->ifa_flags & IFF_UP)
                a->m_Flags |= IfAddr::FLAGS_UP;
            if (i->ifa_flags & IFF_RUNNING)
                a->m_Flags |= IfAddr::FLAGS_RUNNING;

            if (family == AF_INET)
            {
                a->m_Flags |= IfAddr::FLAGS_INET;
                // An interface with several IPv4 addresses keeps the last one in the list, as each
                // entry overwrites the address and netmask together.
                AddressFromSockaddr(i->ifa_addr, &a->m_Address);
                a->m_Netmask = i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET
                                   ? ((const struct sockaddr_in*)i->ifa_netmask)->sin_addr.s_addr : 0;
            }
            else
            {
                const struct sockaddr_ll* ll = (const struct sockaddr_ll*)i->ifa_addr;
                bool nonzero = false;
                // The length test is part of the loop condition, so a shorter hardware address is
                // not read and leaves nonzero false.
                for (int b = 0; b < 6 && ll->sll_halen >= 6; ++b)
                    nonzero |= ll->sll_addr[b] != 0;
                if (nonzero)
                {
                    a->m_Flags |= IfAddr::FLAGS_LINK;
                    memcpy(a->m_MacAddress, ll->sll_addr, 6);
                }
            }
        }
    }

    // Reports no error code: if the system list cannot be read, count is simply 0. The records are
    // copies, so the list is freed before returning.
    void GetIfAddresses(IfAddr* addresses, uint32 capacity, uint32* count)
    {
        *count = 0;
        struct ifaddrs* list = 0;
        if (getifaddrs(&list) != 0)
            return;
        GetIfAddressesFromList(list, addresses, capacity, count);
        freeifaddrs(list);
    }

    // Goes through the resolver, so it accepts host names as well as numeric text and may block on
    // a lookup. If nothing resolves, a default Address comes back. ParseNumericAddress is the
    // choice when no lookup may happen.
    Address AddressFromIPString(const char* text)
    {
        Address address;
        Resolve(text, &address, true, true);
        return address;
    }

    // The text is allocated with malloc and the caller must free it. An address of neither family
    // logs an error and gives null. AddressToText does the same conversion into a caller's buffer.
    char* AddressToIPString(Address address)
    {
        if (address.m_family == DOMAIN_IPV4)
        {
            char* text = (char*)malloc(INET_ADDRSTRLEN);
            WY_ASSERT(text != 0);
            inet_ntop(AF_INET, &address.m_address[3], text, INET_ADDRSTRLEN);
            return text;
        }
        if (address.m_family == DOMAIN_IPV6)
        {
            char* text = (char*)malloc(INET6_ADDRSTRLEN);
            WY_ASSERT(text != 0);
            inet_ntop(AF_INET6, address.m_address, text, INET6_ADDRSTRLEN);
            return text;
        }
        wyLogError("Failed to convert address from binary, unsupported address family!");
        return 0;
    }

    void AddressToText(Address address, char* out, uint32 size)
    {
        if (size == 0)
            return;
        // Terminated first, so an address of neither family leaves an empty string.
        // INET6_ADDRSTRLEN bytes are enough for either family.
        out[0] = 0;
        if (address.m_family == DOMAIN_IPV4)
            inet_ntop(AF_INET, &address.m_address[3], out, size);
        else if (address.m_family == DOMAIN_IPV6)
            inet_ntop(AF_INET6, address.m_address, out, size);
    }

    bool ParseNumericAddress(const char* text, Address* address)
    {
        Address a;
        if (inet_pton(AF_INET, text, &a.m_address[3]) == 1)
            a.m_family = DOMAIN_IPV4;
        else if (inet_pton(AF_INET6, text, a.m_address) == 1)
            a.m_family = DOMAIN_IPV6;
        else
            return false;
        *address = a;
        return true;
    }

    bool IsIPv4Multicast(uint32 address)
    {
        return IN_MULTICAST(ntohl(address));
    }

    Result AddMembership(Socket socket, Address multi_addr, Address interface_addr, int ttl)
    {
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
            return r;
        if (family == AF_INET)
        {
            WY_ASSERT(multi_addr.m_family == DOMAIN_IPV4 && interface_addr.m_family == DOMAIN_IPV4);
            struct ip_mreq group;
            group.imr_multiaddr.s_addr = multi_addr.m_address[3];
            group.imr_interface.s_addr = interface_addr.m_address[3];
            if (setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0)
                return WY_NATIVE_TO_RESULT(errno);
            // Linux accepts a single byte for this option. The cast keeps the low eight bits, so
            // ttl should lie in 0 to 255; 1 keeps packets on the local network.
            uint8 ttl_byte = (uint8)ttl;
            if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl_byte, sizeof(ttl_byte)) != 0)
                return WY_NATIVE_TO_RESULT(errno);
            return RESULT_OK;
        }
        if (family == AF_INET6)
        {
            WY_ASSERT(false && "Interface membership not implemented for IPv6");
        }
        wyLogError("Failed to add interface membership, unsupported address family!");
        return RESULT_AFNOSUPPORT;
    }

    // Chooses the interface for outgoing multicast by its local IPv4 address. Which groups are
    // received is decided by AddMembership instead.
    Result SetMulticastIf(Socket socket, Address address)
    {
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
            return r;
        if (family == AF_INET)
        {
            WY_ASSERT(address.m_family == DOMAIN_IPV4);
            uint32 word = address.m_address[3];
            if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &word, sizeof(word)) != 0)
                return WY_NATIVE_TO_RESULT(errno);
            return RESULT_OK;
        }
        if (family == AF_INET6)
            return RESULT_AFNOSUPPORT; // IPv6 multicast is not offered
        wyLogError("Failed to enable multicast interface, unsupported address family!");
        return RESULT_AFNOSUPPORT;
    }

    // Answers false both for another family and for a failed query. A closed descriptor is
    // therefore neither IPv4 nor IPv6, so one check being false does not prove the other.
    static bool IsSocketFamily(Socket socket, int wanted)
    {
        int family;
        Result r = GetSocketFamily(socket, &family);
        if (r != RESULT_OK)
        {
            wyLogError("Failed to retrieve address family (%d): %s", r, ResultToString(r));
            return false;
        }
        return family == wanted;
    }

    bool IsSocketIPv4(Socket socket)
    {
        return IsSocketFamily(socket, AF_INET);
    }

    bool IsSocketIPv6(Socket socket)
    {
        return IsSocketFamily(socket, AF_INET6);
    }

// Builds the case label and its text from one word: OK gives RESULT_OK and "OK". Operands of # and
// ## are not macro-expanded, which matters because netdb.h defines names such as TRY_AGAIN and
// NO_DATA as macros.
#define WY_RESULT_CASE(x) case RESULT_##x: return #x
    // The returned names are string literals without the RESULT_ prefix; the caller must not free
    // them. A value without a case is logged and gives a fixed text, so the result is not null and
    // can go straight into a log message.
    const char* ResultToString(Result r)
    {
        switch (r)
        {
        WY_RESULT_CASE(OK);
        WY_RESULT_CASE(ACCES);
        WY_RESULT_CASE(AFNOSUPPORT);
        WY_RESULT_CASE(WOULDBLOCK);
        WY_RESULT_CASE(BADF);
        WY_RESULT_CASE(CONNRESET);
        WY_RESULT_CASE(DESTADDRREQ);
        WY_RESULT_CASE(FAULT);
        WY_RESULT_CASE(HOSTUNREACH);
        WY_RESULT_CASE(INTR);
        WY_RESULT_CASE(INVAL);
        WY_RESULT_CASE(ISCONN);
        WY_RESULT_CASE(MFILE);
        WY_RESULT_CASE(MSGSIZE);
        WY_RESULT_CASE(NETDOWN);
        WY_RESULT_CASE(NETUNREACH);
        WY_RESULT_CASE(NOBUFS);
        WY_RESULT_CASE(NOTCONN);
        WY_RESULT_CASE(NOTSOCK);
        WY_RESULT_CASE(OPNOTSUPP);
        WY_RESULT_CASE(PIPE);
        WY_RESULT_CASE(PROTONOSUPPORT);
        WY_RESULT_CASE(PROTOTYPE);
        WY_RESULT_CASE(TIMEDOUT);
        WY_RESULT_CASE(ADDRNOTAVAIL);
        WY_RESULT_CASE(CONNREFUSED);
        WY_RESULT_CASE(ADDRINUSE);
        WY_RESULT_CASE(CONNABORTED);
        WY_RESULT_CASE(HOST_NOT_FOUND);
        WY_RESULT_CASE(TRY_AGAIN);
        WY_RESULT_CASE(NO_RECOVERY);
        WY_RESULT_CASE(NO_DATA);
        WY_RESULT_CASE(UNKNOWN);
        default:
            break;
        }
        wyLogError("Unable to convert result %d to string", (int)r);
        return "RESULT_UNDEFINED";
    }
#undef WY_RESULT_CASE
}
