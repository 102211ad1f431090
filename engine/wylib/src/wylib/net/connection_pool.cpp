/*
 * Keeps a fixed set of slots for TCP and TLS connections and hands them out by versioned handle.
 * Dial resolves the host, then takes a kept connection to the same peer or reserves a free slot,
 * connects, does the TLS handshake and publishes the slot. Return keeps the connection for a later
 * Dial, Close ends it, and a caller owes one of the two for each handle it gets. The pool mutex
 * guards slots and flags but is released during lookup, connect and handshake, so a dial checks
 * for a Shutdown in between when it locks again.
 */
#include "wylib/connection_pool.h"

#include <string.h>

#include "wylib/array.h"
#include "wylib/hash.h"
#include "wylib/log.h"
#include "wylib/mutex.h"
#include "wylib/time.h"
#include "wylib/versioned_handle.h"
#include "wylib/wyassert.h"

namespace wyConnectionPool
{
    // A reservation moves a slot from FREE to INUSE, Return from INUSE to CONNECTED, and reuse
    // back to INUSE; CloseSlot makes it FREE. CONNECTED thus means idle and kept, not held by a
    // caller. A slot still being dialled counts as INUSE.
    enum State
    {
        STATE_FREE = 0,
        STATE_CONNECTED = 1,
        STATE_INUSE = 2,
    };

    // One slot of the pool. ReserveSlot finds a kept connection by m_ID, m_Expires is a point in
    // time in microseconds, and m_Version must equal the version in the caller's handle.
    struct Connection
    {
        uint64 m_ID;
        uint64 m_Expires;
        wySocket::Address m_Address;
        wySocket::Socket m_Socket;
        wyTLS::Connection* m_SSLConnection;
        // The pool's shutdown count when a dial reserved the slot: a Shutdown
        // since then cancels the dial.
        uint32 m_DialShutdownCount;
        uint16 m_Version;
        uint16 m_ReuseCount;
        uint16 m_Port;
        uint8 m_State;
        uint8 m_WasShutdown : 1;
        uint8 m_Dialling : 1;
    };

    // State shared by the threads that use the pool. m_Connections keeps the size that New gives
    // it, so a slot index stays good while a dial works without the mutex.
    struct ConnectionPool
    {
        // In seconds; PublishSlot converts it for the microsecond clock.
        uint64 m_MaxKeepAlive;
        wyArray<Connection> m_Connections;
        wyTLS::Context* m_SSLContext;
        wyMutex::Mutex m_Mutex;
        // Goes up by one with each Shutdown and is not reset by Reopen, so a dial notices a
        // Shutdown even when the pool is open again by then.
        uint32 m_ShutdownCount;
        uint16 m_LastVersion;    // the last version handed out
        uint8 m_AllowNewConnections : 1;
    };

    // The identifier hashes the address record as it lies in memory.
    static_assert(sizeof(wySocket::Address) == 20, "address record layout");

    Params::Params()
    : m_MaxConnections(32)
    , m_MaxKeepAlive(10)
    , m_SystemCAFile("/etc/ssl/certs/ca-certificates.crt")
    , m_ExtraCAFile(0)
    {
    }

    // Resets the version and the flags too. Zero can be a real descriptor, so the mark for no
    // socket is stored separately after the memset.
    static void ClearSlot(Connection* c)
    {
        memset((void*)c, 0, sizeof(*c));
        c->m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        c->m_State = STATE_FREE;
    }

    // Frees what the slot holds and clears it; called with the mutex held so
    // that no other thread can see a closed descriptor number in a slot.
    static void CloseSlot(Connection* c)
    {
        // The TLS connection is closed first, while its socket is still open.
        if (c->m_SSLConnection)
            wyTLS::Close(c->m_SSLConnection);
        if (c->m_Socket != wySocket::INVALID_SOCKET_HANDLE)
        {
            wySocket::Shutdown(c->m_Socket, wySocket::SHUTDOWNTYPE_READWRITE);
            wySocket::Delete(c->m_Socket);
        }
        ClearSlot(c);
    }

    // One counter serves the whole pool, so consecutive handles differ in version even when they
    // name the same slot. Call it with the mutex held.
    static uint16 NextVersion(ConnectionPool* pool)
    {
        pool->m_LastVersion = wyVersionedHandle::Next(pool->m_LastVersion);
        return pool->m_LastVersion;
    }

    // Turns a handle into its slot; call it with the mutex held. A handle from before the slot was
    // closed or reused carries an older version and trips the second assertion.
    static Connection* GetConnection(ConnectionPool* pool, HConnection h)
    {
        uint32 index = wyVersionedHandle::Index(h);
        uint16 v = wyVersionedHandle::Version(h);
        WY_ASSERT(index < pool->m_Connections.Size());
        Connection* ret = &pool->m_Connections[index];
        WY_ASSERT(ret->m_Version == v);
        return ret;
    }

    // Return leaves the version as it is, so a handle used again after Return still passes the
    // version check; the state check stops it here.
    static Connection* GetInUse(ConnectionPool* pool, HConnection h)
    {
        Connection* c = GetConnection(pool, h);
        WY_ASSERT(c->m_State == STATE_INUSE);
        return c;
    }

    // Allocates the slots once and for all, along with the TLS context that all TLS connections of
    // the pool share.
    Result New(const Params* params, ConnectionPool** out)
    {
        WY_ASSERT(params && out);
        // Handles carry the slot index in 16 bits: 65535 slots use the indices 0 to 65534.
        WY_ASSERT(params->m_MaxConnections <= 0xffff);
        ConnectionPool* pool = new ConnectionPool;
        pool->m_MaxKeepAlive = params->m_MaxKeepAlive;
        pool->m_Connections.SetCapacity(params->m_MaxConnections);
        pool->m_Connections.SetSize(params->m_MaxConnections);
        for (uint32 i = 0; i < params->m_MaxConnections; ++i)
            ClearSlot(&pool->m_Connections[i]);
        pool->m_LastVersion = 0;
        pool->m_ShutdownCount = 0;
        wyTLS::NewContextParams tls_params;
        tls_params.m_SystemCAFile = params->m_SystemCAFile;
        tls_params.m_ExtraCAFile = params->m_ExtraCAFile;
        pool->m_SSLContext = wyTLS::NewContext(&tls_params);
        pool->m_Mutex = wyMutex::New();
        pool->m_AllowNewConnections = 1;
        *out = pool;
        return RESULT_OK;
    }

    // Takes no lock, so no other call may be running on the pool or come later. Kept connections
    // are closed. Those in use are still held by callers, so they are left open, counted and
    // logged. Null does nothing.
    Result Delete(ConnectionPool* pool)
    {
        if (!pool)
            return RESULT_OK;
        uint32 in_use = 0;
        bool tls_in_use = false;
        for (uint32 i = 0; i < pool->m_Connections.Size(); ++i)
        {
            Connection* c = &pool->m_Connections[i];
            if (c->m_State == STATE_CONNECTED)
                CloseSlot(c);
            else if (c->m_State == STATE_INUSE)
            {
                ++in_use;
                tls_in_use |= c->m_SSLConnection != 0;
            }
        }
        if (in_use > 0)
            wyLogError("Leaking %d connections from connection pool", (int)in_use);
        // Leaked TLS connections point into the context: it is leaked with them.
        if (!tls_in_use)
            wyTLS::DeleteContext(pool->m_SSLContext);
        wyMutex::Delete(pool->m_Mutex);
        delete pool;
        return RESULT_OK;
    }

    // Affects connections dialled from now on; m_Expires of the existing ones was fixed in
    // PublishSlot.
    void SetMaxKeepAlive(ConnectionPool* pool, uint32 seconds)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        pool->m_MaxKeepAlive = seconds;
    }

    // Counts under one lock, so the three numbers add up to the pool size. Slots being dialled
    // count as in use, and expired connections count as connected until the next ReserveSlot
    // closes them.
    void GetStats(ConnectionPool* pool, Stats* stats)
    {
        WY_ASSERT(pool && stats);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        memset(stats, 0, sizeof(*stats));
        for (uint32 i = 0; i < pool->m_Connections.Size(); ++i)
        {
            switch (pool->m_Connections[i].m_State)
            {
            case STATE_FREE: ++stats->m_Free; break;
            case STATE_CONNECTED: ++stats->m_Connected; break;
            case STATE_INUSE: ++stats->m_InUse; break;
            }
        }
    }

    // Computes the key under which a kept connection is found again. Without TLS the host name is
    // left out, so two names that resolve to the same address and port can share a connection.
    static uint64 ConnectionID(const wySocket::Address& address, uint16 port, bool ssl, const char* host)
    {
        HashState64 state;
        wyHashInit64(&state, false);
        wyHashUpdateBuffer64(&state, &address, sizeof(address));
        wyHashUpdateBuffer64(&state, &port, sizeof(port));
        uint8 flag = ssl ? 1 : 0;
        wyHashUpdateBuffer64(&state, &flag, 1);
        // A connection verified for one name is never handed out for another.
        if (ssl)
            wyHashUpdateBuffer64(&state, host, (uint32)strlen(host));
        return wyHashFinal64(&state);
    }

    // Call it with the mutex held. Shutdown marks only slots that have a socket; the count also
    // covers a Shutdown that came before the socket was stored. A slot reserved at count 3 is
    // cancelled once the count is 4, even if Reopen has followed.
    static bool DialCancelled(ConnectionPool* pool, Connection* c)
    {
        return c->m_WasShutdown || pool->m_ShutdownCount != c->m_DialShutdownCount;
    }

    // Ends a failed or cancelled dial: the slot is freed under the mutex.
    // A Shutdown during the dial turns any outcome into RESULT_SHUTDOWN.
    static Result FailDial(ConnectionPool* pool, uint32 index, Result result, wyTLS::Connection* tls, int tls_error)
    {
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        Connection* c = &pool->m_Connections[index];
        if (DialCancelled(pool, c))
            result = RESULT_SHUTDOWN;
        else if (result == RESULT_HANDSHAKE_FAILED)
            wyLogWarning("SSL handshake failed (%d)", tls_error);
        // The slot does not hold tls before PublishSlot, so CloseSlot would not free it.
        wyTLS::Delete(tls);
        CloseSlot(c);
        return result;
    }

    // What ReserveSlot found: a kept connection handed out again, a free
    // slot reserved for dialling, or a reason to stop.
    enum Reservation
    {
        RESERVED_REUSED,
        RESERVED_FREE,
        RESERVED_NONE,
    };

    // Phase 1: under the pool lock, closes expired kept connections, hands
    // out a kept one to the same peer (*out) or marks a free slot as being
    // dialled (*index); *result says why there is neither.
    static Reservation ReserveSlot(ConnectionPool* pool, uint64 id, const wySocket::Address& address,
                                   HConnection* out, uint32* index, Result* result)
    {
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        // This bars reuse as well: after Shutdown no kept connection is handed out until Reopen.
        if (!pool->m_AllowNewConnections)
        {
            *result = RESULT_SHUTDOWN;
            return RESERVED_NONE;
        }
        uint64 now = wyTime::GetTime();
        uint32 n = pool->m_Connections.Size();
        // Expired connections go first, so that the second loop cannot hand one out and the third
        // finds their slots free. In a pool of one slot, an expired connection is closed here and
        // the slot is reserved in the same call.
        for (uint32 i = 0; i < n; ++i)
        {
            Connection* c = &pool->m_Connections[i];
            if (c->m_State == STATE_CONNECTED && c->m_Expires <= now)
                CloseSlot(c);
        }
        for (uint32 i = 0; i < n; ++i)
        {
            Connection* c = &pool->m_Connections[i];
            if (c->m_State != STATE_CONNECTED || c->m_ID != id)
                continue;
            bool same_family = address.m_family == wySocket::DOMAIN_IPV6 ? wySocket::IsSocketIPv6(c->m_Socket)
                                                                          : wySocket::IsSocketIPv4(c->m_Socket);
            if (!same_family)
                continue;
            // m_Expires is not renewed, so the keep-alive time runs from the dial and not from the
            // last use.
            c->m_State = STATE_INUSE;
            ++c->m_ReuseCount;
            // The new version makes the handle of the previous holder stale.
            c->m_Version = NextVersion(pool);
            *out = wyVersionedHandle::Make((uint16)i, c->m_Version);
            return RESERVED_REUSED;
        }
        // Kept connections to other peers are not evicted. If those and the connections in use
        // fill the pool, the result is RESULT_OUT_OF_RESOURCES.
        for (uint32 i = 0; i < n; ++i)
        {
            Connection* c = &pool->m_Connections[i];
            if (c->m_State != STATE_FREE)
                continue;
            // Marked as in use before the mutex is released, so no other Dial can take the slot
            // during the connect. There is no handle to it until PublishSlot makes one.
            c->m_State = STATE_INUSE;
            c->m_Dialling = 1;
            c->m_DialShutdownCount = pool->m_ShutdownCount;
            *index = i;
            return RESERVED_FREE;
        }
        *result = RESULT_OUT_OF_RESOURCES;
        return RESERVED_NONE;
    }

    // Phase 2: a TCP connection to the peer on the reserved slot's socket,
    // within timeout microseconds (0: the system's own limit). Any result
    // but RESULT_OK has released the slot.
    static Result ConnectWithinLimit(ConnectionPool* pool, uint32 index, const wySocket::Address& address,
                                     uint16 port, int timeout, uint64 start, wySocket::Socket* out_socket,
                                     wySocket::Result* sock_res)
    {
        wySocket::Socket socket = wySocket::INVALID_SOCKET_HANDLE;
        wySocket::Result sr = wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &socket);
        *sock_res = sr;
        if (sr != wySocket::RESULT_OK)
            return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
        {
            // Stored under the mutex, so that Shutdown can wake this dial.
            WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
            Connection* c = &pool->m_Connections[index];
            c->m_Socket = socket;
            // A Shutdown before this point found no socket to shut down, so the dial has to stop
            // by itself. CloseSlot also closes the socket just stored.
            if (DialCancelled(pool, c))
            {
                CloseSlot(c);
                return RESULT_SHUTDOWN;
            }
        }

        if (timeout > 0)
        {
            // A blocking Connect could wait as long as the system allows; in non-blocking mode
            // Select bounds the wait.
            sr = wySocket::SetBlocking(socket, false);
            *sock_res = sr;
            if (sr != wySocket::RESULT_OK)
                return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
            sr = wySocket::Connect(socket, address, port);
            *sock_res = sr;
            if (sr != wySocket::RESULT_OK)
                return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
            wySocket::Selector selector;
            wySocket::SelectorZero(&selector);
            wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_WRITE, socket);
            sr = wySocket::Select(&selector, timeout);
            *sock_res = sr;
            if (sr == wySocket::RESULT_WOULDBLOCK)
                return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
            // Blocking mode is restored for the handshake and for the later user of the socket.
            sr = wySocket::SetBlocking(socket, true);
            *sock_res = sr;
            if (sr != wySocket::RESULT_OK)
                return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
            if (wyTime::GetTime() - start > (uint64)timeout)
                return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
        }
        else
        {
            sr = wySocket::Connect(socket, address, port);
            *sock_res = sr;
            if (sr != wySocket::RESULT_OK)
                return FailDial(pool, index, RESULT_SOCKET_ERROR, 0, 0);
        }
        *out_socket = socket;
        return RESULT_OK;
    }

    // Phase 3: the TLS handshake over the connected socket within what is
    // left of timeout (*tls: the connection). Any result but RESULT_OK has
    // released the slot.
    static Result StartTLS(ConnectionPool* pool, uint32 index, wySocket::Socket socket, const char* host,
                           int timeout, uint64 start, wyTLS::Connection** tls, wySocket::Result* sock_res)
    {
        int64 remaining = 0;
        if (timeout > 0)
        {
            // start lies before the connect, so the handshake gets only the rest: with a timeout
            // of 500000 and 200000 spent, 300000 microseconds remain.
            remaining = (int64)timeout - (int64)(wyTime::GetTime() - start);
            // A used-up budget becomes 1, because 0 is what is passed when no limit was asked for.
            if (remaining < 1)
                remaining = 1;
        }
        *sock_res = wySocket::RESULT_UNKNOWN;
        wyTLS::Connection* connection = wyTLS::NewConnection(pool->m_SSLContext, socket, host);
        if (!connection)
            return FailDial(pool, index, RESULT_HANDSHAKE_FAILED, 0, 0);
        wyTLS::Result tr = wyTLS::Handshake(connection, remaining);
        // A handshake timeout is reported with the same socket result as a connect that ran out of
        // time in Select.
        if (tr == wyTLS::RESULT_TIMEOUT)
            *sock_res = wySocket::RESULT_WOULDBLOCK;
        // The error code is read as an argument, before FailDial deletes the connection.
        if (tr != wyTLS::RESULT_OK)
            return FailDial(pool, index, RESULT_HANDSHAKE_FAILED, connection, wyTLS::GetLastError(connection));
        *sock_res = wySocket::RESULT_OK;
        *tls = connection;
        return RESULT_OK;
    }

    // Phase 4: under the pool lock, the dialled slot becomes a connection in
    // use with a fresh handle, unless Shutdown came in between.
    static Result PublishSlot(ConnectionPool* pool, uint32 index, uint64 id, const wySocket::Address& address,
                              uint16 port, wyTLS::Connection* tls, HConnection* out)
    {
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        Connection* c = &pool->m_Connections[index];
        // Last check for a Shutdown. It happens under the same lock that publishes the handle, so
        // no Shutdown can slip in between the two.
        if (DialCancelled(pool, c))
        {
            // The pool said it refuses new connections: hand out none.
            wyTLS::Delete(tls);
            CloseSlot(c);
            return RESULT_SHUTDOWN;
        }
        c->m_Version = NextVersion(pool);
        *out = wyVersionedHandle::Make((uint16)index, c->m_Version);
        c->m_ID = id;
        c->m_ReuseCount = 0;
        c->m_State = STATE_INUSE;
        c->m_Dialling = 0;
        // With the default of 10 seconds this is the present time plus 10000000 microseconds.
        // ReserveSlot looks at it only while the connection is idle, so a connection in use is not
        // cut off.
        c->m_Expires = wyTime::GetTime() + pool->m_MaxKeepAlive * 1000000;
        c->m_Address = address;
        c->m_Port = port;
        c->m_WasShutdown = 0;
        // From here on the slot owns the TLS connection and CloseSlot frees it.
        c->m_SSLConnection = tls;
        return RESULT_OK;
    }

    // Runs the phases in order. A phase that fails has already released the slot, so there is
    // nothing to undo here. timeout is in microseconds and covers connect and handshake but not
    // the host lookup, since the clock starts after the reservation. *sock_res is not written when
    // a kept connection is reused or the pool itself refuses.
    Result Dial(ConnectionPool* pool, const char* host, uint16 port, bool ssl, int timeout,
                HConnection* out, wySocket::Result* sock_res)
    {
        WY_ASSERT(pool && host && out && sock_res);
        {
            // A quick way out before the lookup, which can take long and runs without the mutex.
            // ReserveSlot tests the flag again because Shutdown may come during the lookup.
            WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
            if (!pool->m_AllowNewConnections)
                return RESULT_SHUTDOWN;
        }

        wySocket::Address address;
        wySocket::Result sr = wySocket::GetHostByName(host, &address, true, true);
        if (sr != wySocket::RESULT_OK)
        {
            *sock_res = sr;
            return RESULT_SOCKET_ERROR;
        }
        uint64 id = ConnectionID(address, port, ssl, host);

        uint32 index = 0;
        Result result = RESULT_OK;
        Reservation reservation = ReserveSlot(pool, id, address, out, &index, &result);
        if (reservation == RESERVED_REUSED)
            return RESULT_OK;
        if (reservation == RESERVED_NONE)
            return result;

        uint64 start = wyTime::GetTime();
        wySocket::Socket socket = wySocket::INVALID_SOCKET_HANDLE;
        result = ConnectWithinLimit(pool, index, address, port, timeout, start, &socket, sock_res);
        if (result != RESULT_OK)
            return result;
        wyTLS::Connection* tls = 0;
        if (ssl)
        {
            result = StartTLS(pool, index, socket, host, timeout, start, &tls, sock_res);
            if (result != RESULT_OK)
                return result;
        }
        return PublishSlot(pool, index, id, address, port, tls, out);
    }

    // Gives the connection back for reuse, after which the handle must not be used. The expiry
    // time stays as it was: a connection returned too late is closed by the next ReserveSlot
    // instead of being handed out.
    void Return(ConnectionPool* pool, HConnection connection)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        Connection* c = GetInUse(pool, connection);
        // A socket that Shutdown has shut down can serve no later request.
        if (c->m_WasShutdown)
            CloseSlot(c);
        else
            c->m_State = STATE_CONNECTED;
    }

    // Ends the connection instead of keeping it, for one that must not serve another request. The
    // slot is free at once and the handle is stale.
    void Close(ConnectionPool* pool, HConnection connection)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        Connection* c = GetInUse(pool, connection);
        CloseSlot(c);
    }

    // The caller uses the socket after the mutex is released. It stays open while the handle is
    // held, because Shutdown shuts sockets down but does not close them.
    wySocket::Socket GetSocket(ConnectionPool* pool, HConnection connection)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        return GetInUse(pool, connection)->m_Socket;
    }

    // Null for a connection dialled without TLS. The slot keeps ownership, so the caller must not
    // free it.
    wyTLS::Connection* GetSSLConnection(ConnectionPool* pool, HConnection connection)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        return GetInUse(pool, connection)->m_SSLConnection;
    }

    // 0 for a newly dialled connection and 1 after its first reuse. Above 0 the connection has
    // been idle in the pool, and the peer may have closed it meanwhile.
    uint32 GetReuseCount(ConnectionPool* pool, HConnection connection)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        return GetInUse(pool, connection)->m_ReuseCount;
    }

    // Shuts down the socket of each slot in use, dials included, and bars new ones. The
    // descriptors stay open until their holders call Return or Close. Kept connections are left
    // open but are not handed out before Reopen. The result counts the slots in use that have a
    // socket, also those shut down by an earlier call, so repeated calls show how many are still
    // held.
    uint32 Shutdown(ConnectionPool* pool, wySocket::ShutdownType how)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        uint32 count = 0;
        for (uint32 i = 0; i < pool->m_Connections.Size(); ++i)
        {
            Connection* c = &pool->m_Connections[i];
            if (c->m_State != STATE_INUSE)
                continue;
            // A dial that has no socket yet sees the shutdown when it stores one.
            if (c->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
                continue;
            ++count;
            // A socket is shut down once: a later call with another value of how does not touch it
            // again.
            if (!c->m_WasShutdown)
            {
                wySocket::Shutdown(c->m_Socket, how);
                c->m_WasShutdown = 1;
            }
        }
        pool->m_AllowNewConnections = 0;
        // Cancels the dials under way, including those passed over above because they had no
        // socket yet.
        ++pool->m_ShutdownCount;
        return count;
    }

    // Lets Dial hand out connections again. Neither the shutdown count nor the marks on slots are
    // reset, so dials from before the Shutdown remain cancelled and sockets that were shut down
    // are still closed on Return.
    void Reopen(ConnectionPool* pool)
    {
        WY_ASSERT(pool);
        WY_MUTEX_SCOPED_LOCK(pool->m_Mutex);
        pool->m_AllowNewConnections = 1;
    }
}
