// Test helpers for TLS: certificates made at test time with the openssl
// command line (run without a shell), and a loopback TLS server on a thread.
#ifndef WYTEST_TLS_TEST_UTIL_H
#define WYTEST_TLS_TEST_UTIL_H

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <wylib/socket.h>
#include <wytest/files.h>

namespace wytest
{
    // Runs argv[0] (looked up in PATH) with the arguments as a list, output
    // discarded; the exit status, or -1 when it could not run.
    int RunProgram(const std::vector<std::string>& argv);


    // Certificates and keys in one folder, made once per test program:
    //   ca.crt              test CA (the trusted root the tests add)
    //   leaf.key            key of every leaf certificate
    //   good.crt            "localhost", signed by the CA
    //   expired.crt         "localhost", signed by the CA, expired
    //   other.crt           "otherhost.invalid", signed by the CA
    //   self.crt            "localhost", self-signed
    struct TestCertificates
    {
        bool m_Ok;
        std::string m_Dir;
        std::string Path(const char* name) const { return m_Dir + "/" + name; }
    };
    const TestCertificates& GetTestCertificates();

    // The address "localhost" resolves to first, as the pool resolves it.
    wySocket::Address LocalhostAddress();

    // A TLS server on localhost, port 0, serving one certificate. Each
    // accepted connection runs the handshake, then in MODE_ECHO sends back
    // what it reads until the peer closes, in MODE_CLOSE closes at once.
    class TlsServer
    {
    public:
        enum Mode
        {
            MODE_ECHO,
            MODE_CLOSE,
        };
        TlsServer(const std::string& cert, const std::string& key, Mode mode);
        ~TlsServer();
        bool Ok() const { return m_Ok; }
        uint16 Port() const { return m_Port; }
        // Connections whose handshake completed on the server side.
        int Handshakes() const { return m_Handshakes.load(); }
        int Accepted() const { return m_Accepted.load(); }

    private:
        void Run();
        void Serve(int fd);

        std::string m_Cert;
        std::string m_Key;
        Mode m_Mode;
        bool m_Ok;
        uint16 m_Port;
        wySocket::Socket m_Listener;
        std::atomic<bool> m_Stop;
        std::atomic<int> m_Handshakes;
        std::atomic<int> m_Accepted;
        std::thread m_Thread;
    };

    // A listener on localhost, port 0, that never accepts. backlog_full
    // fills its accept queue (backlog 0 plus one pending connection) so that
    // further connection attempts get no answer at all.
    class SilentListener
    {
    public:
        explicit SilentListener(bool backlog_full);
        ~SilentListener();
        bool Ok() const { return m_Ok; }
        uint16 Port() const { return m_Port; }
        // Accepts one connection (waiting at most timeout_ms) and keeps it
        // open without ever answering; false when none came.
        bool AcceptOne(int timeout_ms);

    private:
        bool m_Ok;
        uint16 m_Port;
        wySocket::Socket m_Listener;
        wySocket::Socket m_Filler;
        std::vector<int> m_Accepted;
    };
}

#endif
