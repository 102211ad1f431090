/*
 * Checks the JSON parser and the string-array writer by comparing flat node arrays, text offsets,
 * log lines and written output. Parsed runs the parser in its constructor and frees the document
 * in its destructor, so a test reads nodes through Text or ExpectNodes and needs no cleanup.
 * Tables of cases are looped over with SCOPED_TRACE, which names the failing row. Later tests
 * stress buffer growth, deep nesting and size, and the last feeds the writer's output back through
 * Parsed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <chrono>
#include <string>
#include <vector>
#include <wylib/json.h>
#include <wylib/thread.h>
#include <wytest/log_capture.h>

namespace
{
    // Owns a parsed document for one test.
    struct Parsed
    {
        explicit Parsed(const char* json) { m_Result = wyJson::Parse(json, &m_Doc); }
        ~Parsed() { wyJson::Free(&m_Doc); }
        std::string Text(int i) const
        {
            const wyJson::Node& n = m_Doc.m_Nodes[i];
            return std::string(m_Doc.m_Json + n.m_Start, m_Doc.m_Json + n.m_End);
        }
        wyJson::Result m_Result;
        wyJson::Document m_Doc;
    };

    struct ExpectedNode
    {
        wyJson::Type m_Type;
        // Counts direct child tokens, so a key and its value add two: {"a":1,"b":[true,"x"]} has
        // size 4, and the array's contents are not included.
        int m_Size;
        // Index of the next node at the same level, or -1 for none. In an object the keys are
        // linked to each other and a value holds -1.
        int m_Sibling;
        const char* m_Text;
    };

    void ExpectNodes(const Parsed& p, const std::vector<ExpectedNode>& expected)
    {
        // A failed ASSERT returns from this helper only, not from the calling test. Both asserts
        // come before the loop because it indexes m_Nodes by the expected count.
        ASSERT_EQ(wyJson::RESULT_OK, p.m_Result);
        ASSERT_EQ((int)expected.size(), p.m_Doc.m_NodeCount);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "node " << i);
            const wyJson::Node& n = p.m_Doc.m_Nodes[i];
            EXPECT_EQ(expected[i].m_Type, n.m_Type);
            EXPECT_EQ(expected[i].m_Size, n.m_Size);
            EXPECT_EQ(expected[i].m_Sibling, n.m_Sibling);
            EXPECT_EQ(expected[i].m_Text, p.Text((int)i));
        }
    }

    const wyJson::Type P = wyJson::TYPE_PRIMITIVE;
    const wyJson::Type O = wyJson::TYPE_OBJECT;
    const wyJson::Type A = wyJson::TYPE_ARRAY;
    const wyJson::Type S = wyJson::TYPE_STRING;
}

TEST(wyJson, EmptyTextsGiveEmptyDocument)
{
    const char* cases[] = {nullptr, "", " \t\r\n "};
    for (const char* json : cases)
    {
        wyJson::Document doc;
        doc.m_NodeCount = 5; // cleared by Parse
        EXPECT_EQ(wyJson::RESULT_OK, wyJson::Parse(json, &doc));
        EXPECT_EQ(0, doc.m_NodeCount);
        EXPECT_EQ(nullptr, doc.m_Nodes);
        EXPECT_EQ(nullptr, doc.m_Json);
        wyJson::Free(&doc);
    }
    wyJson::Document empty;
    wyJson::Free(&empty);
}

TEST(wyJson, ObjectMembersAreKeyValuePairsLinkedByKeys)
{
    // Nodes come in text order: 0 object, 1 key a, 2 its value, 3 key b, 4 array, 5 and 6 its
    // elements. Key a at 1 therefore points to key b at 3, stepping over the value.
    Parsed p("{\"a\":1,\"b\":[true,\"x\"]}");
    ExpectNodes(p, {
        {O, 4, -1, "{\"a\":1,\"b\":[true,\"x\"]}"},
        {S, 0, 3, "a"},
        {P, 0, -1, "1"},
        {S, 0, -1, "b"},
        {A, 2, -1, "[true,\"x\"]"},
        {P, 0, 6, "true"},
        {S, 0, -1, "x"},
    });
}

TEST(wyJson, NodeLayouts)
{
    struct Case
    {
        const char* m_Json;
        // In the row with [[1,2],{"k":[]},3], node 1 is [1,2] and its elements are 2 and 3, so its
        // sibling is 4; node 4 holds 5 and 6 and points on to 7.
        std::vector<ExpectedNode> m_Nodes;
    } cases[] = {
        // an unquoted key is a primitive
        {"{a:1}", {{O, 2, -1, "{a:1}"}, {P, 0, -1, "a"}, {P, 0, -1, "1"}}},
        // only the first top-level value is kept
        {"1 2", {{P, 0, -1, "1"}}},
        {"[1] [2]", {{A, 1, -1, "[1]"}, {P, 0, -1, "1"}}},
        // siblings skip over nested containers
        {"[[1,2],{\"k\":[]},3]",
         {{A, 3, -1, "[[1,2],{\"k\":[]},3]"}, {A, 2, 4, "[1,2]"}, {P, 0, 3, "1"}, {P, 0, -1, "2"},
          {O, 2, 7, "{\"k\":[]}"}, {S, 0, -1, "k"}, {A, 0, -1, "[]"}, {P, 0, -1, "3"}}},
        {"{\"a\":{\"b\":{}},\"c\":null,\"d\":\"\"}",
         {{O, 6, -1, "{\"a\":{\"b\":{}},\"c\":null,\"d\":\"\"}"}, {S, 0, 5, "a"}, {O, 2, -1, "{\"b\":{}}"},
          {S, 0, -1, "b"}, {O, 0, -1, "{}"}, {S, 0, 7, "c"}, {P, 0, -1, "null"}, {S, 0, -1, "d"}, {S, 0, -1, ""}}},
        // non-strict: every token counts toward the enclosing container
        {"{\"a\":1 2}", {{O, 3, -1, "{\"a\":1 2}"}, {S, 0, 3, "a"}, {P, 0, -1, "1"}, {P, 0, -1, "2"}}},
        {"[1:2]", {{A, 2, -1, "[1:2]"}, {P, 0, 2, "1"}, {P, 0, -1, "2"}}},
        {"[{}:1,2]", {{A, 3, -1, "[{}:1,2]"}, {O, 0, 2, "{}"}, {P, 0, 3, "1"}, {P, 0, -1, "2"}}},
        {"\"a\":1", {{S, 0, -1, "a"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Json);
        Parsed p(c.m_Json);
        ExpectNodes(p, c.m_Nodes);
    }
}

TEST(wyJson, StringsAreUnescapedInPlace)
{
    struct Case
    {
        const char* m_Json;
        // A std::string, since one expected value contains a NUL. The first literal is split
        // before b because a hex escape takes every hex digit that follows, and b is one.
        std::string m_Content;
    } cases[] = {
        {"\"a\\u00e9b\"", "a\xC3\xA9" "b"},
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
        {"\"\\u0041\\u07FF\\u20ac\"", "A\xDF\xBF\xE2\x82\xAC"},
        {"\"\\u0000x\"", std::string("\0x", 2)},
        // a surrogate pair is encoded half by half
        {"\"\\ud83d\\ude00\"", "\xED\xA0\xBD\xED\xB8\x80"},
        {"\"no escapes\"", "no escapes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Json);
        Parsed p(c.m_Json);
        ASSERT_EQ(wyJson::RESULT_OK, p.m_Result);
        ASSERT_EQ(1, p.m_Doc.m_NodeCount);
        const wyJson::Node& n = p.m_Doc.m_Nodes[0];
        EXPECT_EQ(1, n.m_Start);
        EXPECT_EQ(1 + (int)c.m_Content.size(), n.m_End);
        EXPECT_EQ(c.m_Content, p.Text(0));
        // a private copy, still NUL-terminated where the text ended
        EXPECT_EQ('\0', p.m_Doc.m_Json[strlen(c.m_Json)]);
        EXPECT_NE(c.m_Json, p.m_Doc.m_Json);
    }
}

TEST(wyJson, TokenizerErrorsLeaveTheDocumentEmpty)
{
    struct Case
    {
        const char* m_Json;
        wyJson::Result m_Result;
        const char* m_Log;
    } cases[] = {
        {"{\"a\":1", wyJson::RESULT_INCOMPLETE, "WARNING:WYLIB: Failed to parse JSON: text ends inside a value"},
        {"[[[", wyJson::RESULT_INCOMPLETE, "text ends inside a value"},
        {"\"abc", wyJson::RESULT_INCOMPLETE, "text ends inside a value"},
        {"\"abc\\", wyJson::RESULT_INCOMPLETE, "text ends inside a value"},
        {"{\"a\":1]", wyJson::RESULT_SYNTAX_ERROR, "WARNING:WYLIB: Failed to parse JSON: invalid character"},
        {"]", wyJson::RESULT_SYNTAX_ERROR, "invalid character"},
        {"[1]]", wyJson::RESULT_SYNTAX_ERROR, "invalid character"},
        {"\"\\q\"", wyJson::RESULT_SYNTAX_ERROR, "invalid character"},
        {"\"\\u12g4\"", wyJson::RESULT_SYNTAX_ERROR, "invalid character"},
        {"[1,\x01]", wyJson::RESULT_SYNTAX_ERROR, "invalid character"},
        {"[tr\xC3\xBC" "e]", wyJson::RESULT_SYNTAX_ERROR, "invalid character"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Json);
        // Has to exist before Parsed, whose constructor does the parsing and so the logging.
        wytest::LogCapture log;
        Parsed p(c.m_Json);
        EXPECT_EQ(c.m_Result, p.m_Result);
        EXPECT_EQ(0, p.m_Doc.m_NodeCount);
        EXPECT_EQ(nullptr, p.m_Doc.m_Nodes);
        EXPECT_EQ(nullptr, p.m_Doc.m_Json);
        EXPECT_TRUE(log.Contains(c.m_Log));
    }
}

// The token buffer is replaced by larger ones (128, 256, 512, 768, ...) when
// it runs out; sizes around each step must come out whole.
TEST(wyJson, TextsLargerThanTheTokenBuffer)
{
    // Counts tokens, not elements: the array itself takes one, so 129 means an array of 128
    // numbers.
    const int counts[] = {127, 128, 129, 256, 257, 300, 512, 513, 769, 2000};
    for (int tokens : counts)
    {
        SCOPED_TRACE(tokens);
        std::string json = "[";
        for (int i = 1; i < tokens; ++i)
            json += (i > 1 ? "," : "") + std::to_string(i);
        json += "]";
        Parsed p(json.c_str());
        ASSERT_EQ(wyJson::RESULT_OK, p.m_Result);
        ASSERT_EQ(tokens, p.m_Doc.m_NodeCount);
        EXPECT_EQ(tokens - 1, p.m_Doc.m_Nodes[0].m_Size);
        for (int i = 1; i < tokens; ++i)
        {
            EXPECT_EQ(i + 1 < tokens ? i + 1 : -1, p.m_Doc.m_Nodes[i].m_Sibling);
            EXPECT_EQ(std::to_string(i), p.Text(i));
        }
    }
}

namespace
{
    const int DEEP = 20000;

    // Runs on the small-stack thread and reports through arg, which points to the caller's Result.
    // A wrong node count or layout is turned into RESULT_UNKNOWN, so one comparison after the join
    // covers both the parse result and the layout.
    void ParseDeep(void* arg)
    {
        std::string json = std::string(DEEP, '[') + "\"x\"" + std::string(DEEP, ']');
        wyJson::Document doc;
        *(wyJson::Result*)arg = wyJson::Parse(json.c_str(), &doc);
        if (doc.m_NodeCount == DEEP + 1)
        {
            bool ok = true;
            // Bracket i opens at offset i and closes symmetrically from the end. The text is 40003
            // characters long, so node 0 ends at 40003 and node 19999 at 20004, right after the
            // first closing bracket.
            for (int i = 0; i < DEEP; ++i)
                ok = ok && doc.m_Nodes[i].m_Size == 1 && doc.m_Nodes[i].m_Sibling == -1 &&
                     doc.m_Nodes[i].m_End == (int)json.size() - i;
            ok = ok && doc.m_Nodes[DEEP].m_Type == wyJson::TYPE_STRING;
            if (!ok)
                *(wyJson::Result*)arg = wyJson::RESULT_UNKNOWN;
        }
        else
        {
            *(wyJson::Result*)arg = wyJson::RESULT_UNKNOWN;
        }
        wyJson::Free(&doc);
    }
}

// Deep nesting must not cost native stack: parse it on a thread whose stack
// a recursive walk of this depth would overflow.
TEST(wyJson, DeepNestingOnASmallStack)
{
    // Starts as an error so that the test fails if the thread never stores a result.
    wyJson::Result result = wyJson::RESULT_SYNTAX_ERROR;
    // 128 KiB over 20000 levels leaves about 6.5 bytes a level, too little for a call frame per
    // level.
    wyThread::Thread t = wyThread::New(ParseDeep, 128 * 1024, &result, "json_deep");
    // The thread writes into a local of this function, so it must end before result is read or
    // goes out of scope.
    wyThread::Join(t);
    EXPECT_EQ(wyJson::RESULT_OK, result);
}

// Parsing costs time in proportion to the text: a million elements, an
// object of 100,000 keys, and a 100,000-deep nesting refused by a depth
// bound before tokenising. Each takes well under a tenth of the bound in a
// release build.
TEST(wyJson, LargeTextsParseInLinearTime)
{
    std::string array = "[";
    for (int i = 0; i < 1000000; ++i)
        array += i ? ",1" : "1";
    array += "]";
    std::string object = "{";
    for (int i = 0; i < 100000; ++i)
        object += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    object += "}";
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');

    const auto start = std::chrono::steady_clock::now();
    {
        Parsed p(array.c_str());
        ASSERT_EQ(wyJson::RESULT_OK, p.m_Result);
        EXPECT_EQ(1000001, p.m_Doc.m_NodeCount);
        EXPECT_EQ(1000000, p.m_Doc.m_Nodes[0].m_Size);
        EXPECT_EQ(-1, p.m_Doc.m_Nodes[1000000].m_Sibling);
    }
    {
        Parsed p(object.c_str());
        ASSERT_EQ(wyJson::RESULT_OK, p.m_Result);
        EXPECT_EQ(200000, p.m_Doc.m_Nodes[0].m_Size);
        // Key i is at node 1 + 2 * i, after the object and i key-value pairs: 1 + 2 * 99999 =
        // 199999.
        EXPECT_EQ("k99999", p.Text(199999));
    }
    {
        wytest::LogCapture capture;
        wyJson::Document doc;
        EXPECT_EQ(wyJson::RESULT_TOO_DEEP, wyJson::Parse(deep.c_str(), &doc, 512));
        EXPECT_EQ(0, doc.m_NodeCount);
        EXPECT_TRUE(capture.Contains("nested deeper than 512 levels"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The depth bound counts brackets the way the tokenizer reads them.
TEST(wyJson, DepthBound)
{
    struct Case
    {
        std::string json;
        // The deepest level still accepted: [[[1]]] passes with 3 and is refused with 2. With 0
        // the 600 open brackets reach the tokenizer, which finds the text incomplete.
        int max_depth;
        wyJson::Result result;
    } cases[] = {
        {"[[[1]]]", 3, wyJson::RESULT_OK},
        {"[[[1]]]", 2, wyJson::RESULT_TOO_DEEP},
        {"[[1]][[1]]", 2, wyJson::RESULT_OK},          // depth, not count
        {"{\"a\":{\"b\":{}}}", 2, wyJson::RESULT_TOO_DEEP},
        {"[\"[[[[\"]", 1, wyJson::RESULT_OK},         // inside a string
        {"[\"\\\"[[[[\"]", 1, wyJson::RESULT_OK},   // past an escaped quote
        {"[a[[[[]", 1, wyJson::RESULT_OK},             // inside a primitive
        {std::string(600, '['), 512, wyJson::RESULT_TOO_DEEP},
        {std::string(600, '['), 0, wyJson::RESULT_INCOMPLETE}, // 0: no bound
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        wytest::LogCapture capture;
        wyJson::Document doc;
        EXPECT_EQ(c.result, wyJson::Parse(c.json.c_str(), &doc, c.max_depth));
        wyJson::Free(&doc);
    }
}

TEST(wyJson, WriterMatchesTheSpecifiedForm)
{
    const char* three[] = {"a", "b\"c", ""};
    // The caller owns the returned text and releases it with free, also for an empty array.
    char* text = wyJson::CStringArrayToJsonString(three, 3);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("[\"a\",\"b\\\"c\",\"\"]", text);
    EXPECT_EQ(15u, strlen(text));
    free(text);

    text = wyJson::CStringArrayToJsonString(nullptr, 0);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("[]", text);
    free(text);
}

// A backslash at the end of a string or a control character must not make
// the writer's output invalid: what it writes parses back to what it was given.
TEST(wyJson, WriterOutputParsesBackToItsStrings)
{
    const char* strings[] = {"ends in \\", "\\\"", "tab\there", "line\nfeed\r", "\x01\x1f\b\f", "\xC3\xA9/", "", "plain"};
    const char* expected_text =
        "[\"ends in \\\\\",\"\\\\\\\"\",\"tab\\there\",\"line\\nfeed\\r\",\"\\u0001\\u001f\\b\\f\",\"\xC3\xA9/\",\"\",\"plain\"]";
    const uint32 count = WY_ARRAY_SIZE(strings);
    char* text = wyJson::CStringArrayToJsonString(strings, count);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(expected_text, text);

    Parsed p(text);
    // The text can go before the nodes are read because the document holds its own copy.
    free(text);
    ASSERT_EQ(wyJson::RESULT_OK, p.m_Result);
    ASSERT_EQ((int)count + 1, p.m_Doc.m_NodeCount);
    EXPECT_EQ(wyJson::TYPE_ARRAY, p.m_Doc.m_Nodes[0].m_Type);
    EXPECT_EQ((int)count, p.m_Doc.m_Nodes[0].m_Size);
    for (uint32 i = 0; i < count; ++i)
    {
        EXPECT_EQ(wyJson::TYPE_STRING, p.m_Doc.m_Nodes[i + 1].m_Type);
        EXPECT_EQ(strings[i], p.Text((int)i + 1));
    }
}
