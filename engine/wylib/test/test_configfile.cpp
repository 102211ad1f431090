/*
 * Tests wyConfigFile from the text grammar up to loading over HTTP and HTTPS. The grammar, limit,
 * override and getter tests parse text from memory through Loaded, which loads on construction and
 * deletes on destruction. Later tests call Load with paths and URLs, the network ones against
 * local scripted servers. Warnings count as part of the behaviour, so a LogCapture is created
 * before the call expected to log.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <wylib/configfile.h>
#include <wylib/http_client.h>
#include <wytest/files.h>
#include <wytest/log_capture.h>

#include <wytest_net/http_test_server.h>
#include <wytest_net/tls_test_util.h>

namespace
{
    // Loads in the constructor and passes the handle to Delete in the destructor, after a failed
    // load too, when the handle is expected to be null.
    struct Loaded
    {
        wyConfigFile::Result m_Result;
        wyConfigFile::HConfig m_Config;
        Loaded(const std::string& text, std::vector<const char*> args = {})
        {
            m_Result = wyConfigFile::LoadFromBuffer(text.data(), (uint32)text.size(), (int)args.size(),
                                                   args.data(), &m_Config);
        }
        ~Loaded() { wyConfigFile::Delete(m_Config); }
        std::string Get(const char* key) { return wyConfigFile::GetString(m_Config, key, "<none>"); }
    };
}

TEST(wyConfigFile, Grammar)
{
    struct Case { const char* text; const char* key; const char* value; };
    // Keys are looked up as section, dot, key. A key above the first section has an empty section
    // name, so it is found as ".width" and not as "width". A '#' inside a value belongs to the
    // value, and blanks at its end are kept while the line ending is dropped.
    const Case cases[] = {
        {"", "a.b", "<none>"},
        {"# comment\n; other\n\n   \n", "a.b", "<none>"},
        {"width = 5\n", ".width", "5"},
        {"width = 5\n", "width", "<none>"},
        {"[a] b = c", "a.b", "c"},
        {"[a]#x\nb=1", "a.b", "1"},
        {"[s]\nk = a b  \r\n", "s.k", "a b  "},
        {"[s]\nk=", "s.k", ""},
        {"[s]\nk\t=\tv\tw", "s.k", "v\tw"},
        {"[s]\nk = v # not a comment", "s.k", "v # not a comment"},
        {"[s]\nk = 1\n[t]\nk = 2", "t.k", "2"},
        {"[s]\r\nk\r = x\r", "s.k", "x"},
        {"[s]\nk = first\nk = second", "s.k", "first"},
    };
    for (const Case& c : cases)
    {
        Loaded l(c.text);
        ASSERT_EQ(wyConfigFile::RESULT_OK, l.m_Result) << c.text;
        EXPECT_EQ(c.value, l.Get(c.key)) << c.text;
    }
}

TEST(wyConfigFile, SyntaxErrorsReportTheLine)
{
    // The line number counts from 1 and names the line holding the fault, blank lines included:
    // "[a]\n\nk\n" fails at 3. The last row joins a section of 500 and a key of 523 characters,
    // which with the dot makes 1024.
    struct Case { std::string text; wyConfigFile::Result result; int line; };
    const Case cases[] = {
        {"[a] #x", wyConfigFile::RESULT_SYNTAX_ERROR, 1},
        {"[a]\n  # x", wyConfigFile::RESULT_SYNTAX_ERROR, 2},
        {"[a]\na.b = c", wyConfigFile::RESULT_SYNTAX_ERROR, 2},
        {"[my section]", wyConfigFile::RESULT_SYNTAX_ERROR, 1},
        {"[a]\n\nk\n", wyConfigFile::RESULT_SYNTAX_ERROR, 3},
        {"[a", wyConfigFile::RESULT_SYNTAX_ERROR, 1},
        {"k \xff", wyConfigFile::RESULT_UNEXPECTED_EOF, 1},
        {"[" + std::string(512, 's') + "]", wyConfigFile::RESULT_LITERAL_TOO_LONG, 1},
        {"[s]\nk=" + std::string(1024, 'v'), wyConfigFile::RESULT_LITERAL_TOO_LONG, 2},
        {"[" + std::string(500, 's') + "]\n" + std::string(523, 'k') + "=1", wyConfigFile::RESULT_LITERAL_TOO_LONG, 2},
    };
    for (const Case& c : cases)
    {
        // Must exist before Loaded, because the warning is logged while its constructor parses.
        wytest::LogCapture capture;
        Loaded l(c.text);
        EXPECT_EQ(c.result, l.m_Result) << c.text;
        EXPECT_EQ(nullptr, l.m_Config);
        std::string line = "WARNING:WYLIB: Config file parse error in file '<buffer>' at line: " + std::to_string(c.line) + "\n";
        auto lines = capture.Lines();
        // Exactly one warning is allowed, so parsing has to stop at the first error.
        ASSERT_EQ(1u, lines.size()) << c.text;
        EXPECT_EQ(line, lines[0]);
    }
}

TEST(wyConfigFile, LimitsLoadAtTheirMaximum)
{
    // 511 characters for a section and 1023 for a value are each one below the lengths rejected in
    // the test above.
    Loaded section("[" + std::string(511, 's') + "]\nk=1");
    EXPECT_EQ(wyConfigFile::RESULT_OK, section.m_Result);
    EXPECT_EQ("1", section.Get((std::string(511, 's') + ".k").c_str()));
    std::string value(1023, 'v');
    Loaded l("[s]\nk=" + value);
    EXPECT_EQ(wyConfigFile::RESULT_OK, l.m_Result);
    EXPECT_EQ(value, l.Get("s.k"));
}

TEST(wyConfigFile, DuplicateKeyWarns)
{
    wytest::LogCapture capture;
    Loaded l("[s]\nk = 1\nk = 2\n");
    EXPECT_EQ("1", l.Get("s.k"));
    EXPECT_TRUE(capture.Contains("WARNING:WYLIB: Config value 's.k' specified twice. First value will be used."));
}

TEST(wyConfigFile, Overrides)
{
    // An option replaces a value from the file or adds a missing one, and of two options for the
    // same key the first counts. Keys match as a whole, so a.b leaves a.bc alone. The option is
    // split at its first '=' after the key, so "a.b=x=y" sets "x=y". Arguments without the
    // --config= prefix are passed over.
    struct Case { const char* text; std::vector<const char*> args; const char* key; const char* value; };
    const Case cases[] = {
        {"[a]\nb = 2", {"prog", "--config=a.b=1"}, "a.b", "1"},
        {"[a]\nc = 2", {"--config=a.b=1"}, "a.b", "1"},
        {"[a]\nbc = 2", {"--config=a.b=1"}, "a.bc", "2"},
        {"", {"--config=a.b=x=y"}, "a.b", "x=y"},
        {"[a]\nb = 2", {"--config=a.b=1", "--config=a.b=3"}, "a.b", "1"},
        {"", {"--config=a.b=1", "--config=a.b=3"}, "a.b", "1"},
        {"", {"--config=.k=v"}, ".k", "v"},
    };
    for (const Case& c : cases)
    {
        Loaded l(c.text, c.args);
        ASSERT_EQ(wyConfigFile::RESULT_OK, l.m_Result);
        EXPECT_EQ(c.value, l.Get(c.key)) << c.text;
    }

    wytest::LogCapture capture;
    Loaded bad("[a]\nb = 2", {"--config=broken"});
    // A malformed option costs a warning but not the load: the values from the file are still
    // there.
    EXPECT_EQ("2", bad.Get("a.b"));
    EXPECT_TRUE(capture.Contains("WARNING:WYLIB: Invalid config option: --config=broken"));
}

TEST(wyConfigFile, TypedGetters)
{
    // "big" is above 2147483647, the largest int32, so it must count as a failed conversion and
    // not wrap round.
    Loaded l("[n]\nneg = -7\nbad = 12abc\nempty =\nhex = 0x10\nbig = 3000000000\nhalf = 0.5\nexp = 1e3\nword = x");
    // The fallback 99 is returned both for a missing key and for text that does not convert; only
    // the second logs a warning.
    struct IntCase { const char* key; int32 value; bool warns; };
    const IntCase ints[] = {
        {"n.neg", -7, false}, {"n.bad", 99, true}, {"n.empty", 99, true},
        {"n.hex", 99, true}, {"n.big", 99, true}, {"n.absent", 99, false},
    };
    for (const IntCase& c : ints)
    {
        // A new capture for each case keeps one key's warning from satisfying the check of the
        // next.
        wytest::LogCapture capture;
        EXPECT_EQ(c.value, wyConfigFile::GetInt(l.m_Config, c.key, 99)) << c.key;
        EXPECT_EQ(c.warns, capture.Contains("Unable to convert '")) << c.key;
    }
    EXPECT_FLOAT_EQ(0.5f, wyConfigFile::GetFloat(l.m_Config, "n.half", 2.0f));
    EXPECT_FLOAT_EQ(1000.0f, wyConfigFile::GetFloat(l.m_Config, "n.exp", 2.0f));
    wytest::LogCapture capture;
    EXPECT_FLOAT_EQ(2.0f, wyConfigFile::GetFloat(l.m_Config, "n.word", 2.0f));
    EXPECT_TRUE(capture.Contains("WARNING:WYLIB: Unable to convert 'x' to float"));
}

TEST(wyConfigFile, LoadSources)
{
    wytest::TempFile file(std::string("[project]\ntitle = Game\n"), "wyconfig");
    const char* path = file.Path();

    // Starts from a handle that is neither null nor valid, so Load may not rely on what the
    // caller's variable held.
    wyConfigFile::HConfig c = (wyConfigFile::HConfig)1;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::Load(path, 0, nullptr, &c));
    EXPECT_STREQ("Game", wyConfigFile::GetString(c, "project.title", ""));
    wyConfigFile::Delete(c);

    // The path is absolute, so the result has three slashes: an empty host followed by the path.
    std::string uri = std::string("file://") + path;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::Load(uri.c_str(), 0, nullptr, &c));
    EXPECT_STREQ("Game", wyConfigFile::GetString(c, "project.title", ""));
    wyConfigFile::Delete(c);

    EXPECT_EQ(wyConfigFile::RESULT_FILE_NOT_FOUND, wyConfigFile::Load("/no/such/game.projectc", 0, nullptr, &c));
    // c still held the deleted handle before this call, so null here shows that a failed Load
    // resets it.
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(wyConfigFile::RESULT_INVALID_URI, wyConfigFile::Load("ftp://host/game.projectc", 0, nullptr, &c));
    // The scheme is fine here; the 100-character host name is what makes the address unacceptable.
    std::string long_host = "http://" + std::string(100, 'h') + "/game.projectc";
    EXPECT_EQ(wyConfigFile::RESULT_INVALID_URI, wyConfigFile::Load(long_host.c_str(), 0, nullptr, &c));
}

TEST(wyConfigFile, LoadFromHttp)
{
    using wytest::ScriptReply;
    wytest::ScriptServer server(false, [](const wytest::SeenRequest& req) {
        if (req.Path() == "/game.projectc")
            return ScriptReply(wytest::HttpResponse("200 OK", "[display]\nwidth = 960\n"));
        if (req.Path() == "/empty.projectc")
            return ScriptReply(wytest::HttpResponse("200 OK", ""));
        if (req.Path() == "/")
            return ScriptReply(wytest::HttpResponse("200 OK", "k = root\n"));
        // This body would parse without error, so a loader that ignored the status would return
        // RESULT_OK and be caught below.
        return ScriptReply(wytest::HttpResponse("404 Not Found", "[display]\nwidth = 1\n"));
    });
    ASSERT_TRUE(server.Ok());
    std::string root = "http://localhost:" + std::to_string(server.Port());
    // The height is not in the served text, so finding it shows that options are applied to
    // downloaded settings as well. The program name in front is ignored.
    const char* args[] = {"wyengine", "--config=display.height=540"};
    wyConfigFile::HConfig c = nullptr;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::Load((root + "/game.projectc").c_str(), 2, args, &c));
    EXPECT_EQ(960, wyConfigFile::GetInt(c, "display.width", 0));
    EXPECT_EQ(540, wyConfigFile::GetInt(c, "display.height", 0));
    wyConfigFile::Delete(c);

    // An empty body is a valid configuration without values, not a failed load.
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::Load((root + "/empty.projectc").c_str(), 0, nullptr, &c));
    EXPECT_STREQ("none", wyConfigFile::GetString(c, "display.width", "none"));
    wyConfigFile::Delete(c);

    // No path: the request asks for "/".
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::Load(root.c_str(), 0, nullptr, &c));
    EXPECT_STREQ("root", wyConfigFile::GetString(c, ".k", ""));
    wyConfigFile::Delete(c);

    // The body of a 404 is never parsed.
    EXPECT_EQ(wyConfigFile::RESULT_FILE_NOT_FOUND, wyConfigFile::Load((root + "/missing").c_str(), 0, nullptr, &c));
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(wyConfigFile::RESULT_FILE_NOT_FOUND,
              wyConfigFile::Load("http://no-such-host.invalid/game.projectc", 0, nullptr, &c));
}

TEST(wyConfigFile, LoadFromHttps)
{
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    ASSERT_TRUE(certs.m_Ok);
    // A named string, so that the pointer stored in pool_params below stays valid while the
    // parameters are in use.
    std::string ca = certs.Path("ca.crt");
    wyConnectionPool::Params pool_params;
    pool_params.m_ExtraCAFile = ca.c_str();
    // Has to come before the load: the server's certificate is issued by a test authority that the
    // client must first be told to accept.
    wyHttpClient::SetConnectionPoolParams(&pool_params);
    wytest::ScriptServer server(true, [](const wytest::SeenRequest&) {
        return wytest::ScriptReply(wytest::HttpResponse("200 OK", "[s]\nsecure = 1\n"));
    });
    ASSERT_TRUE(server.Ok());
    std::string url = "https://localhost:" + std::to_string(server.Port()) + "/game.projectc";
    wyConfigFile::HConfig c = nullptr;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::Load(url.c_str(), 0, nullptr, &c));
    EXPECT_EQ(1, wyConfigFile::GetInt(c, "s.secure", 0));
    wyConfigFile::Delete(c);
    // Plain HTTP against the TLS port is no settings file.
    std::string plain = "http://localhost:" + std::to_string(server.Port()) + "/game.projectc";
    // The exchange fails before there is a body to parse, and this is reported as a missing file,
    // not as a syntax error.
    EXPECT_EQ(wyConfigFile::RESULT_FILE_NOT_FOUND, wyConfigFile::Load(plain.c_str(), 0, nullptr, &c));
}
