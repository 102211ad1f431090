/*
 * Gives TLS tests their certificates and the servers to connect to. The certificates are made by
 * running the openssl program once per process, on first use, in a temporary folder that is
 * removed at exit. TlsServer accepts on one thread and serves each connection on another with
 * mbedTLS, either echoing or closing after the handshake. SilentListener never answers, for tests
 * of timeouts and stuck connects. Both listen through ListenLocal on a port the system picks, and
 * their destructors release the sockets, so a test only has to keep the object alive.
 */
#include "wytest_net/tls_test_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

extern char** environ;

namespace wytest
{
    // Runs argv[0], looked up on PATH, and waits for it. Returns its exit status, or -1 when it
    // could not be started or waited for, or was ended by a signal. argv must not be empty.
    int RunProgram(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program's output is dropped to keep the test log readable; its standard input is
        // inherited.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0)
            return -1;
        int status = 0;
        // A signal handled by the test program can interrupt the wait, which then has to be
        // repeated or the child would be left unreaped.
        while (waitpid(pid, &status, 0) < 0)
        {
            if (errno != EINTR)
                return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static bool WriteText(const std::string& path, const char* text)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fputs(text, f) >= 0;
        // fclose comes first in the test so that the file is closed even after a failed write;
        // buffered data may fail to reach the disk only here.
        return fclose(f) == 0 && ok;
    }

    // Serves both as the request configuration and as the extension file for signing. The name in
    // [dn] is a filler that -subj replaces in each request; the section itself must exist because
    // prompting is off. The leaf sections differ only in the host name they are valid for.
    static const char* OPENSSL_CONFIG =
        "[req]\n"
        "distinguished_name = dn\n"
        "prompt = no\n"
        "[dn]\n"
        "CN = placeholder\n"
        "[ca_ext]\n"
        "basicConstraints = critical,CA:TRUE\n"
        "keyUsage = critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier = hash\n"
        "[leaf_localhost]\n"
        "basicConstraints = CA:FALSE\n"
        "subjectAltName = DNS:localhost\n"
        "[leaf_other]\n"
        "basicConstraints = CA:FALSE\n"
        "subjectAltName = DNS:otherhost.invalid\n";

    // Builds the list of openssl commands, then runs them in order and stops at the first failure.
    // The order matters: signing needs the CA files and the requests from the steps before it.
    // False can leave a partly filled folder, which CertificatesHolder removes.
    static bool MakeCertificates(TestCertificates* certs)
    {
        // Stored before anything else can fail, so the folder is known to the cleanup in each
        // case.
        certs->m_Dir = MakeTempDir("certs");
        if (certs->m_Dir.empty())
            return false;
        std::string d = certs->m_Dir;
        std::string cnf = d + "/openssl.cnf";
        if (!WriteText(cnf, OPENSSL_CONFIG))
            return false;
        // -nodes leaves the new keys unencrypted, which lets the servers load them without a
        // password.
        const std::string ec[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        std::vector<std::vector<std::string>> steps;
        steps.push_back({"openssl", "req", "-x509", "-config", cnf, "-extensions", "ca_ext", ec[0], ec[1], ec[2],
                         ec[3], ec[4], "-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "2", "-subj",
                         "/CN=wylib test CA"});
        // Creates the one leaf key. The later requests and self.crt reuse it, so leaf.key fits
        // good.crt, expired.crt, other.crt and self.crt alike.
        steps.push_back({"openssl", "req", "-new", "-config", cnf, ec[0], ec[1], ec[2], ec[3], ec[4], "-keyout",
                         d + "/leaf.key", "-out", d + "/localhost.csr", "-subj", "/CN=localhost"});
        steps.push_back({"openssl", "req", "-new", "-config", cnf, "-key", d + "/leaf.key", "-out",
                         d + "/other.csr", "-subj", "/CN=otherhost.invalid"});
        // -days -1 puts the end of validity a day before now.
        struct Signed { const char* csr; const char* ext; const char* days; const char* serial; const char* out; };
        // Compared with good.crt, expired.crt changes the validity and other.crt the host name, so
        // a client that refuses one does so for a single reason. Serial numbers differ because one
        // CA signs all three.
        const Signed signed_certs[] = {
            {"localhost.csr", "leaf_localhost", "2", "1001", "good.crt"},
            {"localhost.csr", "leaf_localhost", "-1", "1002", "expired.crt"},
            {"other.csr", "leaf_other", "2", "1003", "other.crt"},
        };
        for (const Signed& s : signed_certs)
            steps.push_back({"openssl", "x509", "-req", "-in", d + "/" + s.csr, "-CA", d + "/ca.crt", "-CAkey",
                             d + "/ca.key", "-set_serial", s.serial, "-days", s.days, "-extfile", cnf,
                             "-extensions", s.ext, "-out", d + "/" + s.out});
        // Signed with its own key and not by the CA: the right host name and dates, but no chain
        // to ca.crt.
        steps.push_back({"openssl", "req", "-x509", "-config", cnf, "-extensions", "leaf_localhost", "-key",
                         d + "/leaf.key", "-out", d + "/self.crt", "-days", "2", "-subj", "/CN=localhost"});
        for (const auto& step : steps)
        {
            int status = RunProgram(step);
            if (status != 0)
            {
                // Since RunProgram drops openssl's own messages, this line is what tells which
                // kind of step failed, such as 'openssl x509'.
                fprintf(stderr, "test certificates: '%s %s' exited with %d\n", step[0].c_str(), step[1].c_str(), status);
                return false;
            }
        }
        return true;
    }

    namespace
    {
        // Ties the certificate folder to the life of a static object: made in the constructor,
        // removed in the destructor, also when only some of the steps worked.
        struct CertificatesHolder
        {
            CertificatesHolder()
            {
                m_Certs.m_Ok = MakeCertificates(&m_Certs);
            }
            ~CertificatesHolder()
            {
                if (!m_Certs.m_Dir.empty())
                    RemoveTree(m_Certs.m_Dir);
            }
            TestCertificates m_Certs;
        };
    }

    const TestCertificates& GetTestCertificates()
    {
        // C++ initialises a local static once even when several threads arrive together, so the
        // others wait for the files. A failure is kept as well: later calls get the same m_Ok
        // false without a new attempt.
        static CertificatesHolder holder;
        return holder.m_Certs;
    }

    // Listeners and the filler connection both take their address and socket family from here, so
    // they agree on what "localhost" means.
    wySocket::Address LocalhostAddress()
    {
        wySocket::Address address;
        wySocket::GetHostByName("localhost", &address, true, true);
        return address;
    }

    // Binds to port 0, which lets the system choose a free port, and reads the number back with
    // GetName; tests running side by side do not collide. On failure *out is left as it was, so a
    // caller's -1 still means no socket.
    static bool ListenLocal(int backlog, wySocket::Socket* out, uint16* port)
    {
        wySocket::Address address = LocalhostAddress();
        wySocket::Socket s;
        if (wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s) != wySocket::RESULT_OK)
            return false;
        wySocket::Address bound;
        if (wySocket::Bind(s, address, 0) != wySocket::RESULT_OK || wySocket::Listen(s, backlog) != wySocket::RESULT_OK ||
            wySocket::GetName(s, &bound, port) != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return false;
        }
        *out = s;
        return true;
    }

    // The server side talks to its socket directly: it is test scaffolding,
    // not the code under test.
    static int ServerSend(void* ctx, const unsigned char* buf, size_t len)
    {
        // Without MSG_NOSIGNAL, a client that hangs up early could end the test program with
        // SIGPIPE.
        ssize_t n = send(*(int*)ctx, buf, len, MSG_NOSIGNAL);
        if (n >= 0)
            return (int)n;
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? MBEDTLS_ERR_SSL_WANT_WRITE
                                                                           : MBEDTLS_ERR_SSL_INTERNAL_ERROR;
    }

    static int ServerReceive(void* ctx, unsigned char* buf, size_t len)
    {
        ssize_t n = recv(*(int*)ctx, buf, len, 0);
        if (n >= 0)
            return (int)n;
        // The receive limit set in Serve shows up as EAGAIN; as WANT_READ it makes mbedTLS return,
        // so the loops there can check m_Stop.
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? MBEDTLS_ERR_SSL_WANT_READ
                                                                           : MBEDTLS_ERR_SSL_INTERNAL_ERROR;
    }

    // cert and key are file paths, opened only when a connection is served. Ok() therefore speaks
    // for the listener alone; a file that cannot be loaded shows as a connection closed before the
    // handshake.
    TlsServer::TlsServer(const std::string& cert, const std::string& key, Mode mode)
    : m_Cert(cert), m_Key(key), m_Mode(mode), m_Ok(false), m_Port(0), m_Listener(-1), m_Stop(false), m_Handshakes(0),
      m_Accepted(0)
    {
        if (!ListenLocal(16, &m_Listener, &m_Port))
            return;
        m_Ok = true;
        m_Thread = std::thread(&TlsServer::Run, this);
    }

    TlsServer::~TlsServer()
    {
        // The accept loop sees this within about 20 ms and then joins the workers, so the listener
        // is deleted only after its last use.
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listener >= 0)
            wySocket::Delete(m_Listener);
    }

    void TlsServer::Run()
    {
        std::vector<std::thread> workers;
        while (!m_Stop)
        {
            struct pollfd p = {m_Listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept(m_Listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_Accepted;
            workers.emplace_back(&TlsServer::Serve, this, fd);
        }
        for (std::thread& t : workers)
            t.join();
    }

    // Handles one connection from start to end and owns fd. Setup failures skip ahead through ok
    // to the shared cleanup, which works because the contexts are initialised before anything can
    // fail.
    void TlsServer::Serve(int fd)
    {
        // Short receive limits let the worker notice m_Stop.
        struct timeval tv = {0, 20000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

        mbedtls_entropy_context entropy;
        mbedtls_ctr_drbg_context drbg;
        mbedtls_x509_crt crt;
        mbedtls_pk_context pk;
        mbedtls_ssl_config conf;
        mbedtls_ssl_context ssl;
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_x509_crt_init(&crt);
        mbedtls_pk_init(&pk);
        mbedtls_ssl_config_init(&conf);
        mbedtls_ssl_init(&ssl);
        bool ok = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) == 0 &&
                  mbedtls_x509_crt_parse_file(&crt, m_Cert.c_str()) == 0 &&
                  mbedtls_pk_parse_keyfile(&pk, m_Key.c_str(), nullptr) == 0 &&
                  mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                              MBEDTLS_SSL_PRESET_DEFAULT) == 0;
        if (ok)
        {
            mbedtls_ssl_conf_rng(&conf, mbedtls_ctr_drbg_random, &drbg);
            ok = mbedtls_ssl_conf_own_cert(&conf, &crt, &pk) == 0 && mbedtls_ssl_setup(&ssl, &conf) == 0;
        }
        if (ok)
        {
            // mbedTLS keeps the address of fd, so the variable must outlive the session.
            mbedtls_ssl_set_bio(&ssl, &fd, ServerSend, ServerReceive, nullptr);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int ret;
            while ((ret = mbedtls_ssl_handshake(&ssl)) == MBEDTLS_ERR_SSL_WANT_READ ||
                   ret == MBEDTLS_ERR_SSL_WANT_WRITE)
            {
                // Leaving here keeps ret at a WANT code, so the test for 0 below treats a stop or
                // timeout as a failed handshake.
                if (m_Stop || std::chrono::steady_clock::now() > deadline)
                    break;
            }
            if (ret == 0)
            {
                ++m_Handshakes;
                // In any other mode the connection closes right after the handshake.
                if (m_Mode == MODE_ECHO)
                {
                    unsigned char buf[4096];
                    while (!m_Stop)
                    {
                        int n = mbedtls_ssl_read(&ssl, buf, sizeof(buf));
                        if (n == MBEDTLS_ERR_SSL_WANT_READ)
                            continue;
                        if (n <= 0)
                            break;
                        // One write may take only part of the data: with n at 100 and a first
                        // write of 60, off becomes 60 and the next call sends the other 40.
                        int off = 0;
                        while (off < n)
                        {
                            int w = mbedtls_ssl_write(&ssl, buf + off, (size_t)(n - off));
                            if (w == MBEDTLS_ERR_SSL_WANT_WRITE)
                                continue;
                            if (w <= 0)
                                break;
                            off += w;
                        }
                        // The break above leaves only the write loop; off short of n is how a
                        // failed write ends the echo loop too.
                        if (off < n)
                            break;
                    }
                }
            }
        }
        // No close_notify is sent before this, so the client sees the connection end without one.
        close(fd);
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&conf);
        mbedtls_pk_free(&pk);
        mbedtls_x509_crt_free(&crt);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }

    // The system completes connections into the backlog by itself, so with backlog_full false
    // clients connect but get no answer. With true they hang while connecting.
    SilentListener::SilentListener(bool backlog_full) : m_Ok(false), m_Port(0), m_Listener(-1), m_Filler(-1)
    {
        if (!ListenLocal(backlog_full ? 0 : 16, &m_Listener, &m_Port))
            return;
        if (backlog_full)
        {
            // Backlog 0 keeps one connection; this one fills the queue and
            // later SYNs are dropped, so connecting there never completes.
            wySocket::Address address = LocalhostAddress();
            // m_Filler stays open until the destructor, as its place in the queue is what keeps
            // others out. If this fails, Ok() is false and the destructor still frees both
            // sockets.
            if (wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Filler) !=
                    wySocket::RESULT_OK ||
                wySocket::Connect(m_Filler, address, m_Port) != wySocket::RESULT_OK)
                return;
        }
        m_Ok = true;
    }

    // Takes one waiting connection off the queue and holds it open without reading or writing;
    // false when none comes in time. With backlog_full the first one taken is the filler, which
    // frees its place.
    bool SilentListener::AcceptOne(int timeout_ms)
    {
        struct pollfd p = {m_Listener, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        int fd = accept(m_Listener, nullptr, nullptr);
        if (fd < 0)
            return false;
        m_Accepted.push_back(fd);
        return true;
    }

    SilentListener::~SilentListener()
    {
        // Accepted connections stay open until here, so clients do not see a close while the
        // listener lives.
        for (int fd : m_Accepted)
            close(fd);
        if (m_Filler >= 0)
            wySocket::Delete(m_Filler);
        if (m_Listener >= 0)
            wySocket::Delete(m_Listener);
    }
}
