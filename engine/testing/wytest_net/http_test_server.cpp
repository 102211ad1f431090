/*
 * Plays scripted HTTP exchanges to a client under test, over plain TCP or TLS, on a localhost port
 * the system picks. The constructor opens the listener and starts an accept thread, which gives
 * each connection a worker thread of its own. A worker wraps the socket in a Conn, finishes the
 * handshake, then loops: collect one whole request, record it, ask the handler for a reply, write
 * its pieces. The destructor ends the threads through m_Stop, which the accept and read loops
 * check between short waits. The recorded requests and bytes are shared with the test under
 * m_Mutex.
 */
#include "wytest_net/http_test_server.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <chrono>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "wytest_net/tls_test_util.h"

namespace wytest
{
    // Cuts out what lies between the first two spaces of the head. In "GET /a HTTP/1.1" they are
    // at 3 and 6, so two characters from 4 give "/a". A query string stays in; with fewer than two
    // spaces the result is empty.
    std::string SeenRequest::Path() const
    {
        size_t a = m_Head.find(' ');
        size_t b = a == std::string::npos ? a : m_Head.find(' ', a + 1);
        return b == std::string::npos ? std::string() : m_Head.substr(a + 1, b - a - 1);
    }

    // Walks the head line by line, starting after the first line break so that the request line is
    // not taken for a header.
    std::string SeenRequest::Header(const char* name) const
    {
        size_t pos = m_Head.find("\r\n");
        size_t n = strlen(name);
        while (pos != std::string::npos && pos + 2 < m_Head.size())
        {
            size_t start = pos + 2;
            size_t end = m_Head.find("\r\n", start);
            if (end == std::string::npos)
                break;
            std::string line = m_Head.substr(start, end - start);
            // The colon must follow the name directly, so asking for "Host" does not match
            // "Hostname: x". The size test comes first to keep line[n] in range.
            if (line.size() > n && line[n] == ':' && strncasecmp(line.c_str(), name, n) == 0)
            {
                // For "Content-Length: 5", n is 14: the search starts at 15, skips the space and
                // returns "5". Spaces at the end of the value are kept.
                size_t v = n + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                return line.substr(v);
            }
            pos = end;
        }
        return std::string();
    }

    // headers goes in unchanged before Content-Length, so each header in it must end with its own
    // "\r\n".
    std::string HttpResponse(const char* status, const std::string& body, const std::string& headers)
    {
        return std::string("HTTP/1.1 ") + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

    // One connection's transport: the socket, or TLS over it.
    struct ScriptServer::Conn
    {
        // Borrowed: Serve closes it, not the destructor. The TLS callbacks hold a pointer to this
        // field, so a Conn must not move once its handshake has begun.
        int m_Fd;
        bool m_Tls;
        mbedtls_entropy_context m_Entropy;
        mbedtls_ctr_drbg_context m_Drbg;
        mbedtls_x509_crt m_Crt;
        mbedtls_pk_context m_Pk;
        mbedtls_ssl_config m_Conf;
        mbedtls_ssl_context m_Ssl;

        static int BioSend(void* ctx, const unsigned char* buf, size_t len)
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would by
            // default end the whole test program.
            ssize_t n = send(*(int*)ctx, buf, len, MSG_NOSIGNAL);
            if (n >= 0)
                return (int)n;
            return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? MBEDTLS_ERR_SSL_WANT_WRITE
                                                                               : MBEDTLS_ERR_NET_SEND_FAILED;
        }

        static int BioReceive(void* ctx, unsigned char* buf, size_t len)
        {
            ssize_t n = recv(*(int*)ctx, buf, len, 0);
            if (n >= 0)
                return (int)n;
            // A receive that runs into the socket's time limit fails with EAGAIN. Reported as
            // WANT_READ, it brings control back to the handshake or Read without breaking the
            // session.
            return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? MBEDTLS_ERR_SSL_WANT_READ
                                                                               : MBEDTLS_ERR_NET_RECV_FAILED;
        }

        // Initialises the contexts for plain connections too, so the destructor can free them
        // whether or not a handshake ran or succeeded.
        Conn(int fd, bool tls) : m_Fd(fd), m_Tls(tls)
        {
            mbedtls_entropy_init(&m_Entropy);
            mbedtls_ctr_drbg_init(&m_Drbg);
            mbedtls_x509_crt_init(&m_Crt);
            mbedtls_pk_init(&m_Pk);
            mbedtls_ssl_config_init(&m_Conf);
            mbedtls_ssl_init(&m_Ssl);
        }

        ~Conn()
        {
            // Users go before what they use: the session points to the configuration, which points
            // to the key, certificate and random generator.
            mbedtls_ssl_free(&m_Ssl);
            mbedtls_ssl_config_free(&m_Conf);
            mbedtls_pk_free(&m_Pk);
            mbedtls_x509_crt_free(&m_Crt);
            mbedtls_ctr_drbg_free(&m_Drbg);
            mbedtls_entropy_free(&m_Entropy);
        }

        // Loads the certificate and key and runs the server side of the handshake; a plain
        // connection has nothing to do and succeeds at once. After false the caller only closes
        // the socket.
        bool Handshake(const std::atomic<bool>& stop)
        {
            if (!m_Tls)
                return true;
            const TestCertificates& certs = GetTestCertificates();
            bool ok = certs.m_Ok &&
                      mbedtls_ctr_drbg_seed(&m_Drbg, mbedtls_entropy_func, &m_Entropy, nullptr, 0) == 0 &&
                      mbedtls_x509_crt_parse_file(&m_Crt, certs.Path("good.crt").c_str()) == 0 &&
                      mbedtls_pk_parse_keyfile(&m_Pk, certs.Path("leaf.key").c_str(), nullptr) == 0 &&
                      mbedtls_ssl_config_defaults(&m_Conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                                  MBEDTLS_SSL_PRESET_DEFAULT) == 0;
            if (!ok)
                return false;
            mbedtls_ssl_conf_rng(&m_Conf, mbedtls_ctr_drbg_random, &m_Drbg);
            if (mbedtls_ssl_conf_own_cert(&m_Conf, &m_Crt, &m_Pk) != 0 || mbedtls_ssl_setup(&m_Ssl, &m_Conf) != 0)
                return false;
            mbedtls_ssl_set_bio(&m_Ssl, &m_Fd, BioSend, BioReceive, nullptr);
            // Counted from here, so loading the files does not use up the client's five seconds.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int ret;
            while ((ret = mbedtls_ssl_handshake(&m_Ssl)) == MBEDTLS_ERR_SSL_WANT_READ ||
                   ret == MBEDTLS_ERR_SSL_WANT_WRITE)
            {
                if (stop || std::chrono::steady_clock::now() > deadline)
                    return false;
            }
            return ret == 0;
        }

        // >0 bytes, 0 end of stream or failure, -1 nothing yet (try again).
        int Read(char* buf, int size)
        {
            if (m_Tls)
            {
                int n = mbedtls_ssl_read(&m_Ssl, (unsigned char*)buf, (size_t)size);
                if (n == MBEDTLS_ERR_SSL_WANT_READ || n == MBEDTLS_ERR_SSL_WANT_WRITE)
                    return -1;
                // mbedTLS reports the peer's close_notify as a negative code, so an orderly close
                // and an error both come out as 0.
                return n > 0 ? n : 0;
            }
            ssize_t n = recv(m_Fd, buf, (size_t)size, 0);
            if (n < 0)
                return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : 0;
            return (int)n;
        }

        // Sends everything or returns false, within five seconds for the whole string. An empty
        // string succeeds without sending.
        bool Write(const std::string& bytes)
        {
            size_t off = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (off < bytes.size())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                int n;
                if (m_Tls)
                {
                    // After WANT_READ or WANT_WRITE mbedTLS expects the same call again; off has
                    // not moved, so the retry passes the same bytes.
                    n = mbedtls_ssl_write(&m_Ssl, (const unsigned char*)bytes.data() + off, bytes.size() - off);
                    if (n == MBEDTLS_ERR_SSL_WANT_WRITE || n == MBEDTLS_ERR_SSL_WANT_READ)
                        continue;
                }
                else
                {
                    n = (int)send(m_Fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                        continue;
                }
                if (n <= 0)
                    return false;
                off += (size_t)n;
            }
            return true;
        }

        void Close()
        {
            if (m_Tls)
                mbedtls_ssl_close_notify(&m_Ssl);
        }
    };

    // Each early return leaves m_Ok false, m_Listener at -1 and no thread, a state the destructor
    // handles.
    ScriptServer::ScriptServer(bool tls, ScriptHandler handler)
    : m_Tls(tls), m_Handler(handler), m_Ok(false), m_Port(0), m_Listener(-1), m_Stop(false), m_Accepted(0)
    {
        wySocket::Address address = LocalhostAddress();
        wySocket::Socket s;
        if (wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s) != wySocket::RESULT_OK)
            return;
        wySocket::Address bound;
        if (wySocket::Bind(s, address, 0) != wySocket::RESULT_OK || wySocket::Listen(s, 16) != wySocket::RESULT_OK ||
            wySocket::GetName(s, &bound, &m_Port) != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return;
        }
        // Makes the certificates now, so a failure shows in Ok() and not as connections dropped by
        // the workers.
        if (tls && !GetTestCertificates().m_Ok)
        {
            wySocket::Delete(s);
            return;
        }
        m_Listener = s;
        m_Ok = true;
        // Started last, because Run reads the listener at once.
        m_Thread = std::thread(&ScriptServer::Run, this);
    }

    ScriptServer::~ScriptServer()
    {
        // Run joins its workers before it returns, so after this join no thread uses the object
        // and the listener can go. A handler that blocks holds up the destructor.
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listener >= 0)
            wySocket::Delete(m_Listener);
    }

    std::vector<SeenRequest> ScriptServer::Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Returns a copy, so the test can look through it while workers keep adding.
        return m_Requests;
    }

    std::string ScriptServer::Received()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Received;
    }

    void ScriptServer::Run()
    {
        std::vector<std::thread> workers;
        while (!m_Stop)
        {
            struct pollfd p = {m_Listener, POLLIN, 0};
            // Wakes at least every 10 ms to look at m_Stop; accept is called only when a
            // connection is waiting.
            if (poll(&p, 1, 10) <= 0)
                continue;
            int fd = accept(m_Listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            // The value before the increment is the connection's number, 0 for the first, while
            // m_Accepted itself is the count.
            int index = m_Accepted++;
            workers.emplace_back(&ScriptServer::Serve, this, fd, index);
        }
        for (std::thread& t : workers)
            t.join();
    }

    void ScriptServer::Serve(int fd, int index)
    {
        // Short receive limits let the worker notice m_Stop.
        struct timeval tv = {0, 10000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int one = 1;
        // Sends each piece at once; otherwise the system could hold back a small one and join it
        // with the next.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        Conn conn(fd, m_Tls);
        if (!conn.Handshake(m_Stop))
        {
            close(fd);
            return;
        }
        // Bytes received but not yet used. It outlives the request loop because one read can bring
        // the end of one request and the start of the next.
        std::string pending;
        char buf[16384];
        bool open = true;
        for (int request = 0; open && !m_Stop; ++request)
        {
            // The head, then the body its Content-Length announces.
            SeenRequest seen;
            seen.m_Connection = index;
            seen.m_Index = request;
            size_t head_end;
            size_t body_size = 0;
            bool have_head = false;
            while (open && !m_Stop)
            {
                // Looked at before reading, so a request already in pending is answered without
                // waiting for the socket. "GET / HTTP/1.1\r\n\r\n" gives head_end 14 and a head of
                // 18 bytes.
                if (!have_head && (head_end = pending.find("\r\n\r\n")) != std::string::npos)
                {
                    have_head = true;
                    seen.m_Head = pending.substr(0, head_end + 4);
                    std::string length = seen.Header("Content-Length");
                    body_size = length.empty() ? 0 : (size_t)strtoul(length.c_str(), nullptr, 10);
                }
                if (have_head && pending.size() >= seen.m_Head.size() + body_size)
                    break;
                int n = conn.Read(buf, sizeof(buf));
                if (n < 0)
                    continue;
                if (n == 0)
                {
                    open = false;
                    break;
                }
                pending.append(buf, (size_t)n);
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Received.append(buf, (size_t)n);
            }
            // A request cut short by the close is not recorded and does not reach the handler,
            // though its bytes are in m_Received.
            if (!open || m_Stop)
                break;
            seen.m_Body = pending.substr(seen.m_Head.size(), body_size);
            pending.erase(0, seen.m_Head.size() + body_size);
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // Recorded before the handler runs, so a client that has its reply can already
                // find the request in Requests().
                m_Requests.push_back(seen);
            }
            // Runs on the worker thread without m_Mutex, so handlers for different connections can
            // overlap and must guard what they share.
            ScriptReply reply = m_Handler(seen);
            for (size_t i = 0; i < reply.m_Pieces.size() && open; ++i)
            {
                // Pauses only between pieces: three pieces take two pauses, 60 ms. A failed write
                // clears open and drops the rest.
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                open = conn.Write(reply.m_Pieces[i]);
            }
            if (reply.m_Then == ScriptReply::THEN_CLOSE)
                break;
            if (reply.m_Then == ScriptReply::THEN_STALL)
            {
                // -1 means only that nothing has come yet, so the loop goes on. What the client
                // sends here is thrown away, not recorded.
                while (!m_Stop && conn.Read(buf, sizeof(buf)) != 0)
                {
                }
                break;
            }
        }
        // The TLS close_notify needs the socket, so it goes out before close.
        conn.Close();
        close(fd);
    }
}
