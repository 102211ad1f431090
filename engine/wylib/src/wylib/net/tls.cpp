/*
 * Runs TLS client sessions over sockets supplied by the caller, with mbedtls for the protocol and
 * wySocket for the bytes. One Context holds the roots, random generator and settings; connections
 * borrow it, so it must outlive them. NewConnection does no I/O: HandshakeStep, called directly or
 * through Handshake, drives the session until m_Done is set, and Send and Receive return
 * RESULT_NOTCONN before that. mbedtls reaches the socket through BioSend and BioReceive, which
 * record the outcome in m_SocketResult so that MapFailure can hand it to the caller.
 */
#include "wylib/tls.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h> // error codes only: I/O goes through wySocket
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "wylib/log.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"

namespace wyTLS
{
    // After NewContext the members point at each other: m_Config at m_Roots and m_Random, m_Random
    // at m_Entropy. The struct must therefore stay at its heap address and not be copied.
    struct Context
    {
        mbedtls_ssl_config m_Config;
        mbedtls_x509_crt m_Roots;
        mbedtls_entropy_context m_Entropy;
        mbedtls_ctr_drbg_context m_Random;
        uint32 m_RootCount;
    };

    // mbedtls holds this struct's address as the callback argument, so it must not move. The
    // socket is borrowed: nothing here closes it.
    struct Connection
    {
        mbedtls_ssl_context m_SSL;
        Context* m_Context;
        wySocket::Socket m_Socket;
        wySocket::Result m_SocketResult;
        int m_LastError;
        uint32 m_VerifyFlags;
        bool m_Done;
    };

    NewContextParams::NewContextParams()
    : m_SystemCAFile("/etc/ssl/certs/ca-certificates.crt")
    , m_ExtraCAFile(0)
    {
    }

    // Adds to the roots already loaded, so the two calls in NewContext build one list. Failure is
    // only logged: a missing bundle leaves fewer roots, and servers whose chain needs them are
    // then rejected.
    static void LoadRoots(Context* context, const char* path)
    {
        if (!path)
            return;
        // A positive result counts certificates of the bundle that could not
        // be parsed; the others are loaded.
        int ret = mbedtls_x509_crt_parse_file(&context->m_Roots, path);
        if (ret < 0)
            wyLogWarning("Unable to load trusted root certificates from '%s' (%d)", path, ret);
    }

    Context* NewContext(const NewContextParams* params)
    {
        WY_ASSERT(params);
        Context* context = (Context*)calloc(1, sizeof(Context));
        WY_ASSERT(context);
        mbedtls_ssl_config_init(&context->m_Config);
        mbedtls_x509_crt_init(&context->m_Roots);
        mbedtls_entropy_init(&context->m_Entropy);
        mbedtls_ctr_drbg_init(&context->m_Random);

        static const char personalization[] = "wyTLS client";
        int ret = mbedtls_ctr_drbg_seed(&context->m_Random, mbedtls_entropy_func, &context->m_Entropy,
                                        (const unsigned char*)personalization, sizeof(personalization) - 1);
        // No entropy from the platform leaves no sound way to run TLS.
        WY_ASSERT(ret == 0);

        LoadRoots(context, params->m_SystemCAFile);
        LoadRoots(context, params->m_ExtraCAFile);
        // The list head is part of Context and exists even when nothing was loaded; its raw.len is
        // then 0, so an empty list counts 0 and not 1.
        for (mbedtls_x509_crt* c = &context->m_Roots; c; c = c->next)
            if (c->raw.len > 0)
                ++context->m_RootCount;

        // The defaults come first because they would overwrite the settings made below.
        ret = mbedtls_ssl_config_defaults(&context->m_Config, MBEDTLS_SSL_IS_CLIENT,
                                          MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
        WY_ASSERT(ret == 0);
        // Verification is required: a chain or name that fails ends the
        // handshake before any application byte is exchanged.
        mbedtls_ssl_conf_authmode(&context->m_Config, MBEDTLS_SSL_VERIFY_REQUIRED);
        mbedtls_ssl_conf_ca_chain(&context->m_Config, &context->m_Roots, 0);
        mbedtls_ssl_conf_rng(&context->m_Config, mbedtls_ctr_drbg_random, &context->m_Random);
        // Major 3, minor 3 is how TLS 1.2 is numbered on the wire; older versions are refused.
        mbedtls_ssl_conf_min_version(&context->m_Config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
        mbedtls_ssl_conf_session_tickets(&context->m_Config, MBEDTLS_SSL_SESSION_TICKETS_DISABLED);
        return context;
    }

    // Connections made from this context must be deleted first, since their mbedtls state points
    // to m_Config. The generator is freed before the entropy source it draws on.
    void DeleteContext(Context* context)
    {
        if (!context)
            return;
        mbedtls_ssl_config_free(&context->m_Config);
        mbedtls_x509_crt_free(&context->m_Roots);
        mbedtls_ctr_drbg_free(&context->m_Random);
        mbedtls_entropy_free(&context->m_Entropy);
        free(context);
    }

    uint32 GetRootCount(Context* context)
    {
        WY_ASSERT(context);
        return context->m_RootCount;
    }

    // Transport callbacks: a time limit or an interrupted call asks the TLS
    // library to try again later; anything else is a failed transport.
    static int BioSend(void* ctx, const unsigned char* buffer, size_t length)
    {
        Connection* c = (Connection*)ctx;
        // Clamped to what an int can hold; a short send is fine, as mbedtls calls again for the
        // remaining bytes.
        int n = length > (size_t)INT_MAX ? INT_MAX : (int)length;
        int sent = 0;
        wySocket::Result r = wySocket::Send(c->m_Socket, buffer, n, &sent);
        c->m_SocketResult = r;
        if (r == wySocket::RESULT_OK)
            return sent;
        if (r == wySocket::RESULT_WOULDBLOCK || r == wySocket::RESULT_INTR)
            return MBEDTLS_ERR_SSL_WANT_WRITE;
        if (r == wySocket::RESULT_PIPE || r == wySocket::RESULT_CONNRESET)
            return MBEDTLS_ERR_NET_CONN_RESET;
        return MBEDTLS_ERR_NET_SEND_FAILED;
    }

    // Returning 0 makes mbedtls see the end of the transport, which the public Receive reports as
    // end of stream.
    static int BioReceive(void* ctx, unsigned char* buffer, size_t length)
    {
        Connection* c = (Connection*)ctx;
        int n = length > (size_t)INT_MAX ? INT_MAX : (int)length;
        int received = 0;
        wySocket::Result r = wySocket::Receive(c->m_Socket, buffer, n, &received);
        c->m_SocketResult = r;
        if (r == wySocket::RESULT_OK)
            return received; // 0: end of stream
        if (r == wySocket::RESULT_WOULDBLOCK || r == wySocket::RESULT_INTR)
            return MBEDTLS_ERR_SSL_WANT_READ;
        if (r == wySocket::RESULT_CONNRESET)
            return MBEDTLS_ERR_NET_CONN_RESET;
        return MBEDTLS_ERR_NET_RECV_FAILED;
    }

    Connection* NewConnection(Context* context, wySocket::Socket socket, const char* host)
    {
        WY_ASSERT(context);
        // Without a name the library would skip the name check.
        WY_ASSERT(host && host[0]);
        Connection* c = (Connection*)calloc(1, sizeof(Connection));
        if (!c)
        {
            wyLogError("Unable to set up TLS connection (%d)", MBEDTLS_ERR_SSL_ALLOC_FAILED);
            return 0;
        }
        // Must precede the setup, because the failure path below passes m_SSL to mbedtls_ssl_free.
        mbedtls_ssl_init(&c->m_SSL);
        c->m_Context = context;
        c->m_Socket = socket;
        c->m_SocketResult = wySocket::RESULT_OK;
        int ret = mbedtls_ssl_setup(&c->m_SSL, &context->m_Config);
        if (ret == 0)
            ret = mbedtls_ssl_set_hostname(&c->m_SSL, host);
        if (ret != 0)
        {
            wyLogError("Unable to set up TLS connection (%d)", ret);
            mbedtls_ssl_free(&c->m_SSL);
            free(c);
            return 0;
        }
        // The last argument would be a receive callback with a timeout; without one, time limits
        // come from the socket's own timeouts.
        mbedtls_ssl_set_bio(&c->m_SSL, c, BioSend, BioReceive, 0);
        return c;
    }

    void Delete(Connection* connection)
    {
        if (!connection)
            return;
        mbedtls_ssl_free(&connection->m_SSL);
        free(connection);
    }

    // Notifies the peer only after a finished handshake, and ignores whether that worked. The
    // connection is deleted in either case, while the socket stays open and, after a notification,
    // non-blocking.
    void Close(Connection* connection)
    {
        if (!connection)
            return;
        if (connection->m_Done)
        {
            // A peer that reads nothing must not hold up closing.
            wySocket::SetBlocking(connection->m_Socket, false);
            mbedtls_ssl_close_notify(&connection->m_SSL);
        }
        Delete(connection);
    }

    // Advances the handshake by one mbedtls state, so RESULT_IN_PROGRESS means either that the
    // socket must become ready or that more states follow. The caller repeats until another result
    // comes; after success, further calls return RESULT_OK at once.
    Result HandshakeStep(Connection* c)
    {
        WY_ASSERT(c);
        if (c->m_Done)
            return RESULT_OK;
        int ret = mbedtls_ssl_handshake_step(&c->m_SSL);
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE)
            return RESULT_IN_PROGRESS;
        c->m_VerifyFlags = mbedtls_ssl_get_verify_result(&c->m_SSL);
        if (ret != 0)
        {
            c->m_LastError = ret;
            // 0xffffffff is mbedtls's value for a result not available yet, so a failure before
            // the certificate check is not logged as a certificate problem.
            if (c->m_VerifyFlags != 0 && c->m_VerifyFlags != 0xffffffffu)
            {
                char info[256];
                mbedtls_x509_crt_verify_info(info, sizeof(info), "", c->m_VerifyFlags);
                size_t n = strlen(info);
                while (n > 0 && info[n - 1] == '\n')
                    info[--n] = 0;
                wyLogDebug("TLS certificate not accepted: %s", info);
            }
            return RESULT_HANDSHAKE_FAILED;
        }
        if (c->m_SSL.state != MBEDTLS_SSL_HANDSHAKE_OVER)
            return RESULT_IN_PROGRESS;
        // Required mode already failed any unverified chain; checked again so
        // that a configuration change can never let one through.
        if (c->m_VerifyFlags != 0)
        {
            c->m_LastError = MBEDTLS_ERR_X509_CERT_VERIFY_FAILED;
            return RESULT_HANDSHAKE_FAILED;
        }
        c->m_Done = true;
        return RESULT_OK;
    }

    bool IsHandshakeDone(Connection* c)
    {
        WY_ASSERT(c);
        return c->m_Done;
    }

    // Repeats HandshakeStep until it succeeds, fails or runs out of time; a timeout_us of zero or
    // less sets no overall limit. It expects a blocking socket, as the loop would spin on a
    // non-blocking one. The timeouts set here remain on the socket afterwards.
    Result Handshake(Connection* c, int64 timeout_us)
    {
        WY_ASSERT(c);
        uint64 start = wyTime::GetTime();
        if (timeout_us <= 0)
        {
            wySocket::SetSendTimeout(c->m_Socket, 0);
            wySocket::SetReceiveTimeout(c->m_Socket, 0);
        }
        for (;;)
        {
            if (timeout_us > 0)
            {
                // Each step may wait only for what is left of the limit.
                uint64 elapsed = wyTime::GetTime() - start;
                if (elapsed > (uint64)timeout_us)
                {
                    c->m_LastError = MBEDTLS_ERR_SSL_TIMEOUT;
                    return RESULT_TIMEOUT;
                }
                uint64 left = (uint64)timeout_us - elapsed;
                // When elapsed equals the limit exactly, a remainder of 0 would be the value used
                // above for no limit, so the shortest wait is asked for instead.
                if (left == 0)
                    left = 1;
                wySocket::SetSendTimeout(c->m_Socket, left);
                wySocket::SetReceiveTimeout(c->m_Socket, left);
            }
            Result r = HandshakeStep(c);
            if (r != RESULT_IN_PROGRESS)
                return r;
        }
    }

    int GetLastError(Connection* c)
    {
        WY_ASSERT(c);
        return c->m_LastError;
    }

    uint32 GetVerifyFlags(Connection* c)
    {
        WY_ASSERT(c);
        return c->m_VerifyFlags;
    }

    // After a failed handshake this helps tell a broken transport from a TLS error, since
    // HandshakeStep returns the same result for both.
    wySocket::Result GetSocketResult(Connection* c)
    {
        WY_ASSERT(c);
        return c->m_SocketResult;
    }

    // A transport failure reports the socket's own result; a TLS failure
    // (bad record, alert) reports RESULT_UNKNOWN and keeps the code.
    static wySocket::Result MapFailure(Connection* c, int ret)
    {
        // For these codes the cause lies in the callback's result. A read that times out makes
        // BioReceive store RESULT_WOULDBLOCK and return MBEDTLS_ERR_SSL_WANT_READ; the caller then
        // gets RESULT_WOULDBLOCK and m_LastError stays as it was.
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE ||
            ret == MBEDTLS_ERR_NET_SEND_FAILED || ret == MBEDTLS_ERR_NET_RECV_FAILED ||
            ret == MBEDTLS_ERR_NET_CONN_RESET)
        {
            if (c->m_SocketResult != wySocket::RESULT_OK)
                return c->m_SocketResult;
        }
        c->m_LastError = ret;
        return wySocket::RESULT_UNKNOWN;
    }

    // May take fewer than length bytes, as one call writes at most one record; the caller sends
    // the rest. After RESULT_WOULDBLOCK or RESULT_INTR the call must be repeated with the same
    // buffer and length, because mbedtls may still hold the encrypted record.
    wySocket::Result Send(Connection* c, const void* buffer, int length, int* sent_bytes)
    {
        WY_ASSERT(c && sent_bytes && length >= 0);
        *sent_bytes = 0;
        if (!c->m_Done)
            return wySocket::RESULT_NOTCONN;
        int ret = mbedtls_ssl_write(&c->m_SSL, (const unsigned char*)buffer, (size_t)length);
        if (ret >= 0)
        {
            *sent_bytes = ret;
            return wySocket::RESULT_OK;
        }
        return MapFailure(c, ret);
    }

    wySocket::Result Receive(Connection* c, void* buffer, int length, int* received_bytes)
    {
        // A zero-length read would look like the peer closing.
        WY_ASSERT(c && received_bytes && length > 0);
        *received_bytes = 0;
        if (!c->m_Done)
            return wySocket::RESULT_NOTCONN;
        // Can deliver bytes left from a record decrypted earlier without touching the socket, so a
        // socket with nothing to read does not prove that no data is waiting.
        int ret = mbedtls_ssl_read(&c->m_SSL, (unsigned char*)buffer, (size_t)length);
        if (ret > 0)
        {
            *received_bytes = ret;
            return wySocket::RESULT_OK;
        }
        // The peer's close notification and a bare end of the transport are reported alike:
        // RESULT_OK with 0 bytes.
        if (ret == 0 || ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || ret == MBEDTLS_ERR_SSL_CONN_EOF)
            return wySocket::RESULT_OK;
        return MapFailure(c, ret);
    }
}
