// The engine service of the running program wyengine, against what a web
// page the developer has open can send: raw hostile requests, and a page in
// headless Chromium served from another loopback port that fetches the
// service with no-cors. Nothing reboots the engine or starts a recording; a
// plain POST from a tool outside the browser still ends the run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <wylib/time.h>
#include <wylib/web_server.h>
#include <wytest/browser.h>

#include "run_fixture.h"

using wyEngineTest::Count;

namespace
{
    // One request on a fresh loopback connection; everything the server
    // sends until it closes or 5 s pass without a byte. "" when the
    // connection cannot be made.
    std::string Ask(uint16 port, const std::string& request)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return std::string();
        // The limit applies to each recv, not to the whole reply. It matters for requests sent
        // without "Connection: close", where a server that keeps the connection open would
        // otherwise block the test.
        struct timeval limit = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (connect(fd, (struct sockaddr*)&a, sizeof(a)) == 0)
        {
            size_t off = 0;
            while (off < request.size())
            {
                // A server may refuse and close before it has read everything, as with a very long
                // header block. MSG_NOSIGNAL turns that into an error return; without it SIGPIPE
                // would end the test process.
                ssize_t n = send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
                // A failed send only leaves the loop, so an answer the server gave before closing
                // is still read below.
                if (n <= 0)
                    break;
                off += (size_t)n;
            }
            char buf[4096];
            ssize_t n;
            // A close gives 0 and a timeout gives -1. Both end the loop and keep the bytes that
            // have arrived.
            while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
                reply.append(buf, (size_t)n);
        }
        close(fd);
        return reply;
    }

    // Skips the 9 characters of "HTTP/1.1 " and reads the number up to the next space, so
    // "HTTP/1.1 403 ..." gives 403. An empty or foreign reply gives 0, which matches no expected
    // status.
    int StatusOf(const std::string& reply)
    {
        return reply.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(reply.c_str() + 9) : 0;
    }

    // The extra headers are pasted in as they are, so each one must end with "\r\n"; "" adds none.
    // The length is taken from the body's size, which keeps bodies with zero bytes whole.
    std::string Post(uint16 port, const std::string& path, const std::string& headers, const std::string& body)
    {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
               "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // A WBX string field (length below 128).
    std::string StringField(int field, const std::string& text)
    {
        // The tag byte is the field number shifted by 3 with wire type 2 in the low bits: field 1
        // gives 10 and field 2 gives 18. The tag stays below 128, and so in one byte, only up to
        // field 15.
        return std::string(1, (char)(field << 3 | 2)) + std::string(1, (char)text.size()) + text;
    }

    // The bytes as a JavaScript array literal.
    std::string JsBytes(const std::string& bytes)
    {
        std::string out = "[";
        // Reading the bytes as unsigned keeps those from 0x80 up in the range 128 to 255 instead
        // of negative. The comma after the last number is allowed in JavaScript and adds no
        // element: "\x08\x03" becomes [8,3,].
        for (unsigned char c : bytes)
            out += std::to_string((int)c) + ",";
        return out + "]";
    }

    // The page a hostile site would serve, on a port of the test's own.
    struct PageServer
    {
        // The user pointer is the m_Page that Start registered. It is read on each request, so the
        // text may be filled in after Start, as long as that happens before the browser asks for
        // it.
        static void Serve(void* user, wyWebServer::Request* request)
        {
            const std::string& page = *(const std::string*)user;
            wyWebServer::SendAttribute(request, "Content-Type", "text/html");
            wyWebServer::Send(request, page.data(), (uint32)page.size());
        }
        bool Start()
        {
            wyWebServer::NewParams params;
            if (wyWebServer::New(&params, &m_Server) != wyWebServer::RESULT_OK)
                return false;
            wyWebServer::HandlerParams handler;
            handler.m_Userdata = &m_Page;
            handler.m_Handler = Serve;
            wyWebServer::AddHandler(m_Server, "/", &handler);
            // The test chooses no port itself; it reads back the one the server got, for use in
            // the browser's address.
            wySocket::Address address;
            wyWebServer::GetName(m_Server, &address, &m_Port);
            return true;
        }
        ~PageServer()
        {
            // The handle is still null if Start was never called or could not create the server.
            if (m_Server)
                wyWebServer::Delete(m_Server);
        }
        wyWebServer::HServer m_Server = nullptr;
        uint16 m_Port = 0;
        std::string m_Page;
    };

    // The browser's requests are answered while this thread polls the page server.
    void ServePages(void* user)
    {
        // One round of serving and a short pause, which keeps repeated calls from spinning. The
        // server answers only inside Update, so the page loads only while this is being called.
        wyWebServer::Update(((PageServer*)user)->m_Server);
        wyTime::Sleep(1000);
    }
}

// One engine process goes through the whole test: raw requests that must be refused, then the
// browser page, then the accepted exit. Exit has to come last, because the log and the exit code
// are judged over the finished run.
TEST(EngineProgram, WebPagesCannotDriveTheEngineServiceButAPlainPostCan)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    // The ports used here are offsets from one base, so the service and the profiler never share
    // one.
    const int base = wyEngineTest::FreePorts();
    const uint16 service = (uint16)(base + 6);
    wytest::TempDir dir("engine_service");
    const std::string recording = dir.Path() + "/hostile.ivf";
    wyEngineTest::ProgramParams params;
    params.m_Args = {"wyengine", "--engine-service-port=" + std::to_string(service),
                     "--profiler-port=" + std::to_string(base + 7), "frames/game.projectc"};
    params.m_ErrPath = dir.Path() + "/stderr.txt";
    wyEngineTest::Program program;
    ASSERT_EQ(0, wyEngineTest::StartProgram(params, &program));

    const std::string host = "Host: 127.0.0.1:" + std::to_string(service) + "\r\n";
    bool up = false;
    // Until the service listens, Ask returns "" and StatusOf gives 0, so the loop tries again.
    // With 600 tries and 50 ms between them, start-up gets at least 30 s.
    for (int i = 0; i < 600 && !up; ++i)
    {
        up = StatusOf(Ask(service, "GET /ping HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n")) == 200;
        if (!up)
            usleep(50000);
    }
    ASSERT_TRUE(up) << wyEngineTest::ReadLog(program);

    // If this were accepted, the engine would start again with another resource location, and a
    // second loading line would appear in the log. The counts at the end rule that out.
    const std::string reboot = StringField(1, "--config=resource.uri=http://127.0.0.1:9/") +
                               StringField(2, "--config=bootstrap.main_collection=/evil.collectionc");
    const std::string record = StringField(1, recording);
    // An origin includes its port, so this one is foreign to the service although the host is the
    // same loopback address.
    const std::string page_origin = "Origin: http://127.0.0.1:9\r\n";
    char chunk_size[16];
    // Chunk sizes are written in hexadecimal: the 97 bytes of the reboot body become "61".
    snprintf(chunk_size, sizeof(chunk_size), "%zx", reboot.size());
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "X-" + std::to_string(i) + ": v\r\n";
    // Every row aims at a real system message, so the expected status has to come from how the
    // request is made and not from an unknown path. The 403 rows vary the origin or the host, the
    // 405 rows the method, 411 the missing Content-Length and 431 the number of headers.
    struct Case
    {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"foreign origin reboots", Post(service, "/post/@system/reboot", page_origin, reboot), 403},
        {"foreign origin records", Post(service, "/post/@system/start_record", page_origin, record), 403},
        {"a rebound name", "POST /post/@system/reboot HTTP/1.1\r\nHost: evil.example:" + std::to_string(service) +
                               "\r\nContent-Length: " + std::to_string(reboot.size()) + "\r\n\r\n" + reboot,
         403},
        {"GET", "GET /post/@system/reboot HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 405},
        {"HEAD", "HEAD /post/@system/reboot HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 405},
        {"OPTIONS", "OPTIONS /post/@system/reboot HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 405},
        {"unknown method", "PUT /post/@system/reboot HTTP/1.1\r\n" + host + "Content-Length: " +
                               std::to_string(reboot.size()) + "\r\n\r\n" + reboot,
         405},
        {"chunked", "POST /post/@system/reboot HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" +
                        chunk_size + "\r\n" + reboot + "\r\n0\r\n\r\n",
         411},
        {"10,000 headers", Post(service, "/post/@system/reboot", many, reboot), 431},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, StatusOf(Ask(service, c.request))) << c.what;

    // The same from a real browser: a page on another loopback port.
    std::string chromium = wytest::FindChromium();
    // Stays false where no Chromium is found, and the refusal count at the end, which includes the
    // page's requests, is then skipped.
    bool browser_ran = false;
    if (!chromium.empty())
    {
        PageServer pages;
        ASSERT_TRUE(pages.Start());
        const std::string target = "http://127.0.0.1:" + std::to_string(service);
        // allSettled waits for all four fetches whether they succeed or fail, so data-done="4"
        // shows that each one finished, not that the service accepted it. Acceptance is judged
        // later from the engine's log and exit code.
        pages.m_Page = "<!doctype html><html><head><title>elsewhere</title></head><body><script>\n"
                       "const s = '" + target + "';\n"
                       "Promise.allSettled([\n"
                       "  fetch(s + '/post/@system/reboot', {method: 'POST', mode: 'no-cors', body: new Uint8Array(" +
                       JsBytes(reboot) + ")}),\n"
                       "  fetch(s + '/post/@system/start_record', {method: 'POST', mode: 'no-cors', body: new Uint8Array(" +
                       JsBytes(record) + ")}),\n"
                       "  fetch(s + '/post/@system/reboot', {mode: 'no-cors'}),\n"
                       "  fetch(s + '/post/@system/reboot', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': "
                       "'text/plain'}, body: 'x'}),\n"
                       "]).then(r => document.body.setAttribute('data-done', String(r.length)));\n"
                       "</script></body></html>\n";
        std::vector<std::string> browser = {chromium, "--headless"};
        // Chromium does not start as root with its sandbox on.
        if (geteuid() == 0)
            browser.push_back("--no-sandbox");
        for (const char* a : {"--disable-gpu", "--disable-background-networking", "--no-first-run",
                              "--disable-component-update", "--disable-sync", "--virtual-time-budget=10000"})
            browser.push_back(a);
        // A profile of its own keeps the run apart from a browser the user may have open.
        browser.push_back("--user-data-dir=" + dir.Path() + "/chromium");
        browser.push_back("--dump-dom");
        browser.push_back("http://127.0.0.1:" + std::to_string(pages.m_Port) + "/");
        // ServePages is handed over as the callback, so this thread answers the page request while
        // the browser runs.
        EXPECT_EQ(0, wytest::RunBrowser(browser, dir.Path() + "/dom.html", "/dev/null", ServePages, &pages));
        std::string dom = wytest::ReadFile(dir.Path() + "/dom.html");
        EXPECT_NE(std::string::npos, dom.find("data-done=\"4\"")) << dom;
        browser_ran = true;
    }

    // A tool outside the browser posts exit { code = 3 }.
    EXPECT_EQ(200, StatusOf(Ask(service, Post(service, "/post/@system/exit", "", std::string("\x08\x03", 2)))));
    // The exit code and the complete log exist only once the process has ended, so a timeout stops
    // the test here.
    ASSERT_TRUE(wyEngineTest::WaitForExit(&program, 30000));
    std::string err = wyEngineTest::ReadLog(program);
    // The code 3 comes from the posted body, which ties the end of the run to that request.
    EXPECT_EQ(3, wyEngineTest::ExitCode(program)) << err;
    // Still the first run: one load, no recording.
    EXPECT_EQ(1, Count(err, "INFO:ENGINE: Loading data from:")) << err;
    EXPECT_EQ(1, Count(err, "Loading data from: frames")) << err;
    struct stat st;
    // A nonzero result means that the file does not exist, so none of the start_record requests
    // took effect.
    EXPECT_NE(0, stat(recording.c_str(), &st));
    EXPECT_EQ(0, Count(err, "Unsupported status code")) << err;
    if (browser_ran)
    {
        // The page's three POSTs reached the service (with the three raw ones
        // above) and were each refused: the log writes repeats of a line as
        // counts, and the run's end closes the last count.
        int refusals = Count(err, "WARNING:WYLIB: Http request refused:");
        const std::string repeated = "WARNING:WYLIB: Repeated ";
        // Lines that stand for repeats carry their number right after the prefix, then ": " and
        // the repeated text. They do not contain the string counted above, so adding their numbers
        // counts nothing twice.
        for (size_t at = err.find(repeated); at != std::string::npos; at = err.find(repeated, at + 1))
        {
            size_t line_end = err.find('\n', at);
            // The text after the first ": " must be the refusal (22 characters), so repeats of
            // other warnings are left out. The second condition keeps the match from running on
            // into a later line.
            if (err.compare(err.find(": ", at + repeated.size()) + 2, 22, "Http request refused: ") == 0 &&
                err.find(": ", at + repeated.size()) < line_end)
                refusals += (int)strtol(err.c_str() + at + repeated.size(), nullptr, 10);
        }
        // Three refusals come from the page's POSTs and three from the 403 rows above. It is a
        // lower bound, so further refusal lines do no harm.
        EXPECT_GE(refusals, 3 + 3) << err;
    }
}
