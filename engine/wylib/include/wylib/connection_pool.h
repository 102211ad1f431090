// wyConnectionPool: a fixed number of TCP connections, plain or TLS, that
// HTTP clients dial, use for one request and hand back for reuse by a later
// request to the same server.
//
// Dial resolves the host, reuses an idle connection with the same identifier
// (address, port, TLS flag and, for TLS, the verified host name) or connects
// a new one, optionally under a time limit that also bounds the TLS
// handshake. TLS connections verify the server's chain against the system
// trust store (plus an optional CA file) and the host name. Idle connections
// expire a keep-alive time after they were made; expiry is tested at the
// start of Dial. Connections are named by versioned handles (slot index in
// the low 16 bits, version in the high 16 bits, 0 never valid): a stale
// handle is a contract violation.
// Not done here: HTTP, retries, reading or writing on behalf of the user.
//
// Threads: any thread. One mutex guards the slots; connect and handshake run
// outside it on a reserved slot. An in-use connection belongs to one thread;
// Shutdown may shut its socket down from another thread to wake it, also
// while it is still being dialled.
// Limits: at most 65535 slots, fixed at New.
#ifndef WY_CONNECTION_POOL_H
#define WY_CONNECTION_POOL_H

#include "wylib/shared_types.h"
#include "wylib/socket.h"
#include "wylib/tls.h"

namespace wyConnectionPool
{
    typedef uint32 HConnection;

    struct ConnectionPool;

    struct Params
    {
        Params();
        uint32 m_MaxConnections;     // connection slots; default 32, at most 65535
        uint32 m_MaxKeepAlive;       // seconds an idle connection is kept; default 10
        const char* m_SystemCAFile;  // trusted roots (PEM bundle); default the system store
                                     // "/etc/ssl/certs/ca-certificates.crt"; NULL: none
        const char* m_ExtraCAFile;   // further trusted roots (PEM); default NULL
    };

    struct Stats
    {
        uint32 m_Free;       // slots without a connection
        uint32 m_Connected;  // idle open connections
        uint32 m_InUse;      // handed out or being dialled
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_RESOURCES = -1,  // no free slot
        RESULT_SOCKET_ERROR = -2,      // lookup, socket, connect or connect time limit
        RESULT_HANDSHAKE_FAILED = -3,  // TLS handshake or certificate verification
        RESULT_SHUTDOWN = -4,          // the pool refuses new connections
    };

    // Creates the pool; always RESULT_OK.
    Result New(const Params* params, ConnectionPool** out);
    // Closes idle connections and frees the pool (in-use ones are logged as
    // leaked and left alone); NULL is ignored; RESULT_OK.
    Result Delete(ConnectionPool* pool);

    // Keep-alive time in seconds for connections made from now on.
    void SetMaxKeepAlive(ConnectionPool* pool, uint32 seconds);
    // Counts the slots by state.
    void GetStats(ConnectionPool* pool, Stats* stats);

    // A connection to host:port in use by the caller, reused or new. timeout
    // in microseconds bounds connect plus handshake (0 or less: none);
    // *sock_res gets the socket-level cause of a failure.
    Result Dial(ConnectionPool* pool, const char* host, uint16 port, bool ssl, int timeout,
                HConnection* out, wySocket::Result* sock_res);
    // Hands an in-use connection back for reuse (its deadline is not
    // renewed); one whose socket Shutdown shut down is closed instead.
    void Return(ConnectionPool* pool, HConnection connection);
    // Shuts down and closes an in-use connection; its slot becomes free.
    void Close(ConnectionPool* pool, HConnection connection);

    // The socket of an in-use connection.
    wySocket::Socket GetSocket(ConnectionPool* pool, HConnection connection);
    // The TLS connection of an in-use connection, NULL for a plain one.
    wyTLS::Connection* GetSSLConnection(ConnectionPool* pool, HConnection connection);
    // How often the in-use connection was handed out again (0 when new).
    uint32 GetReuseCount(ConnectionPool* pool, HConnection connection);

    // Shuts down (without closing) the sockets of in-use connections, each
    // once, also of those being dialled, and refuses new connections until
    // Reopen; returns the number of in-use connections with a socket.
    uint32 Shutdown(ConnectionPool* pool, wySocket::ShutdownType how);
    // Accepts new connections again.
    void Reopen(ConnectionPool* pool);
}

#endif
