// wyTLS: the TLS client of the connection pool, over an already connected
// wySocket stream socket.
//
// A client context holds the trusted root certificates (the system store and
// an optional extra CA file) and a random generator; a connection runs a
// handshake in steps under a time limit, verifies the server's certificate
// chain against the context's roots and its name against the host asked for,
// then sends and receives. Every byte goes through wySocket::Send/Receive, so
// sends never raise SIGPIPE and socket time limits give RESULT_WOULDBLOCK.
// Not offered: servers, client certificates, session resumption, certificate
// pinning, revocation checks. An IP-address host is matched against the
// certificate's names as text.
//
// Threads: a context is shared by any number of threads once made (read-only
// apart from its internally locked random generator); a connection is used by
// one thread at a time. Limits: records of at most 16384 bytes; a handshake
// allocates about 40 KiB of buffers per connection.
#ifndef WY_TLS_H
#define WY_TLS_H

#include "wylib/shared_types.h"
#include "wylib/socket.h"

namespace wyTLS
{
    struct Context;
    struct Connection;

    // Parameters of NewContext.
    struct NewContextParams
    {
        NewContextParams();
        // PEM bundle of trusted roots; default "/etc/ssl/certs/ca-certificates.crt";
        // NULL: no system roots.
        const char* m_SystemCAFile;
        // PEM file of further trusted roots (tests, private servers); default NULL.
        const char* m_ExtraCAFile;
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_IN_PROGRESS = 1,        // the handshake needs more steps
        RESULT_HANDSHAKE_FAILED = -1,  // protocol error, closed peer or failed verification
        RESULT_TIMEOUT = -2,           // the handshake's time limit ran out
    };

    // A new client context. Roots that cannot be loaded are logged (WARNING)
    // and left out, so verification against them fails; never NULL.
    Context* NewContext(const NewContextParams* params);
    // Frees a context; its connections must be deleted first. NULL is ignored.
    void DeleteContext(Context* context);
    // Number of trusted root certificates the context holds.
    uint32 GetRootCount(Context* context);

    // A connection on socket for host (the name the certificate must carry,
    // also sent as SNI); NULL (and an ERROR line) when it cannot be set up.
    Connection* NewConnection(Context* context, wySocket::Socket socket, const char* host);
    // Sends a close alert without blocking when the handshake was done, then
    // frees the connection; the socket is left open (and non-blocking) for
    // its owner to close. NULL is ignored.
    void Close(Connection* connection);
    // Frees the connection without any I/O. NULL is ignored.
    void Delete(Connection* connection);

    // One step of the handshake: RESULT_OK once done, RESULT_IN_PROGRESS
    // while it runs (also when the socket's time limit ran out), or
    // RESULT_HANDSHAKE_FAILED (the code in GetLastError).
    Result HandshakeStep(Connection* connection);
    // True once the handshake has completed and the server was verified.
    bool IsHandshakeDone(Connection* connection);
    // Runs the handshake to its end. timeout_us > 0 bounds it: the socket's
    // send and receive time limits are set to it and a handshake still
    // running after it gives RESULT_TIMEOUT; 0 or less: no limit (the socket's
    // limits are set to none). Blocking socket expected.
    Result Handshake(Connection* connection, int64 timeout_us);

    // The TLS library's code of the last failure (negative), 0 when none.
    int GetLastError(Connection* connection);
    // The certificate verification flags of the handshake (0: verified).
    uint32 GetVerifyFlags(Connection* connection);
    // The result of the last socket call made for the connection.
    wySocket::Result GetSocketResult(Connection* connection);

    // Sends up to length bytes as one TLS record at most; *sent_bytes is 0
    // unless RESULT_OK. Socket failures give the socket's result
    // (RESULT_PIPE, RESULT_CONNRESET, RESULT_WOULDBLOCK on its time limit);
    // a TLS failure gives RESULT_UNKNOWN.
    wySocket::Result Send(Connection* connection, const void* buffer, int length, int* sent_bytes);
    // Receives up to length bytes; 0 bytes with RESULT_OK means the peer
    // closed (close alert or end of stream). Failures as for Send.
    wySocket::Result Receive(Connection* connection, void* buffer, int length, int* received_bytes);
}

#endif
