/*
 * Checks the formatter that replaces ${KEY} marks in a text with values from a callback. The
 * callback here looks keys up in a map and returns null for an unknown one, which Format reports
 * as a missing replacement. Small buffers, unclosed marks and overlong keys are covered too.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <map>
#include <string>
#include <wylib/template.h>
#include <wytest/log_capture.h>

namespace
{
    typedef std::map<std::string, std::string> Values;

    // The returned pointer belongs to the map entry, so it holds only while that entry is
    // unchanged. An empty value counts as found.
    const char* Replace(void* user_data, const char* key)
    {
        Values* values = (Values*)user_data;
        auto it = values->find(key);
        return it == values->end() ? nullptr : it->second.c_str();
    }
}

TEST(wyTemplate, Format)
{
    Values values = {{"A", "1"}, {"NAME", "engine"}, {"EMPTY", ""}, {"NEST", "${A}"},
                     {std::string(63, 'k'), "long"}};
    // m_Size includes the terminator: "abc" needs 4, and with 3 the output is "ab". A $ without a
    // { after it is plain text.
    struct { const char* m_Format; uint32 m_Size; wyTemplate::Result m_Result; const char* m_Out; } cases[] = {
        {"x${A}y", 64, wyTemplate::RESULT_OK, "x1y"},
        {"${NAME}-${A}${EMPTY}", 64, wyTemplate::RESULT_OK, "engine-1"},
        {"cost $5 {x} $", 64, wyTemplate::RESULT_OK, "cost $5 {x} $"},
        {"${NEST}", 64, wyTemplate::RESULT_OK, "${A}"}, // replacements are not rescanned
        {"x${A", 64, wyTemplate::RESULT_SYNTAX_ERROR, "x"},
        {"abc", 3, wyTemplate::RESULT_BUFFER_TOO_SMALL, "ab"},
        {"abc", 4, wyTemplate::RESULT_OK, "abc"},
        {"${NAME}", 4, wyTemplate::RESULT_BUFFER_TOO_SMALL, "eng"},
        {"", 1, wyTemplate::RESULT_OK, ""},
    };
    for (auto& c : cases)
    {
        char out[64];
        memset(out, 'z', sizeof(out));
        EXPECT_EQ(c.m_Result, wyTemplate::Format(&values, out, c.m_Size, c.m_Format, Replace)) << c.m_Format;
        // Failures leave a terminated text too, so a careless caller is safe.
        EXPECT_STREQ(c.m_Out, out) << c.m_Format;
    }

    // Keys are cut to 63 characters.
    std::string format = "${" + std::string(70, 'k') + "}!";
    char out[64];
    EXPECT_EQ(wyTemplate::RESULT_OK, wyTemplate::Format(&values, out, sizeof(out), format.c_str(), Replace));
    // The 7 letters over the limit are dropped, and the text goes on after the closing brace.
    EXPECT_STREQ("long!", out);
}

TEST(wyTemplate, MissingReplacementIsLogged)
{
    Values values;
    wytest::LogCapture log;
    char out[16];
    EXPECT_EQ(wyTemplate::RESULT_MISSING_REPLACEMENT, wyTemplate::Format(&values, out, sizeof(out), "a${HOST}b", Replace));
    // Output stops at the unknown key, so the b after it is not written.
    EXPECT_STREQ("a", out);
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("INFO:WYLIB: Missing replacement for key 'HOST'\n", log.Lines()[0]);
}
