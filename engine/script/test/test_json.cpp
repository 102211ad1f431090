// json.decode: values, escapes, the error texts, cut quotes and the nesting bound.
#include <chrono>
#include <string>
#include <vector>

#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    // A deterministic text of any decoded value: keys sorted, strings quoted.
    const char* const SHOW = R"(
        function show(v)
            if type(v) == 'table' then
                local keys = {}
                for k in pairs(v) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                local parts = {}
                for _, k in ipairs(keys) do parts[#parts + 1] = show(k) .. '=' .. show(v[k]) end
                return '{' .. table.concat(parts, ',') .. '}'
            elseif type(v) == 'string' then
                return '"' .. v .. '"'
            end
            return tostring(v)
        end
        -- Nested arrays (or objects with key k) count levels deep around inner.
        function nest(levels, inner, key)
            if key then
                return string.rep('{"' .. key .. '":', levels) .. inner .. string.rep('}', levels)
            end
            return string.rep('[', levels) .. inner .. string.rep(']', levels)
        end
    )";
}

class ScriptJsonTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_EQ(0, Run(SHOW));
    }

    // show(json.decode(json)) for a JSON text given as Lua string literal contents.
    std::string Decoded(const std::string& json) { return Result(("return show(json.decode([==[" + json + "]==]))").c_str()); }
    std::string DecodeError(const std::string& json) { return Error(("return json.decode([==[" + json + "]==])").c_str()); }
};

TEST_F(ScriptJsonTest, ValuesDecode)
{
    struct Case
    {
        const char* json;
        const char* shown;
    } cases[] = {
        // a null element leaves a hole, a null member leaves its key absent
        {"[1,2,null,4]", "{1=1,2=2,4=4}"},
        {"{\"a\":null}", "{}"},
        {"{\"a\":1,\"b\":[true,false],\"c\":{\"d\":\"e\"}}", "{\"a\"=1,\"b\"={1=true,2=false},\"c\"={\"d\"=\"e\"}}"},
        {"[-1.5e2, 0, 3.25, 1E3]", "{1=-150,2=0,3=3.25,4=1000}"},
        {"[[], {}, [[]]]", "{1={},2={},3={1={}}}"},
        {"\"text\"", "\"text\""},
        {"42", "42"},
        {"true", "true"},
        {"null", "nil"},
        // the first value only
        {"[1] [2]", "{1=1}"},
        {"  {\"k\" : \"v\"}  ", "{\"k\"=\"v\"}"},
        // non-strict input: an unquoted key is a primitive like any other
        {"{1:2}", "{1=2}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, Decoded(c.json)) << c.json;
}

TEST_F(ScriptJsonTest, StringsComeUnescaped)
{
    EXPECT_EQ("true", Result(R"(return json.decode('"\\u00e9\\n\\t\\"\\\\\\/"') == '\195\169\n\t"\\/')"));
    EXPECT_EQ("true", Result(R"(return json.decode('{"a\\u0000b":"\\u0000"}')['a\0b'] == '\0')"));
    // strings stay strings, also when they look like numbers
    EXPECT_EQ("string", Result(R"(return type(json.decode('["12"]')[1]))"));
}

TEST_F(ScriptJsonTest, ErrorTexts)
{
    struct Case
    {
        const char* json;
        const char* error;
    } cases[] = {
        {"", "Failed to parse json '' (0)."},
        {"   ", "Failed to parse json '   ' (0)."},
        {"[1,2", "Failed to parse json '[1,2' (-2)."},
        {"{\"a\":\"b", "Failed to parse json '{\"a\":\"b' (-2)."},
        {"\"\\q\"", "Failed to parse json '\"\\q\"' (-1)."},
        {"12abc", "Invalid JSON primitive: 12abc"},
        {"[1, tru]", "Invalid JSON primitive: tru"},
        {"{\"a\"}", "Incomplete JSON object: {\"a\"}"},
        {"{\"a\":1,\"b\"}", "Incomplete JSON object: {\"a\":1,\"b\"}"},
        {"[{\"a\":1 2}]", "Incomplete JSON object: {\"a\":1 2}"},
        // non-strict keys: primitives by the same rules, some of which Lua cannot take
        {"{a:1}", "Invalid JSON primitive: a"},
        {"{null:1}", "table index is nil"},
        {"{nan:1}", "table index is NaN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, DecodeError(c.json)) << c.json;
    EXPECT_EQ("test:1: bad argument #1 to 'decode' (string expected, got no value)", Error("return (json.decode())"));
    EXPECT_EQ("test:1: bad argument #1 to 'decode' (string expected, got table)", Error("return (json.decode({}))"));
}

TEST_F(ScriptJsonTest, QuotedTextsAreCut)
{
    const std::string x1077(1077, 'x');
    EXPECT_EQ("Invalid JSON primitive: " + x1077, Error("return json.decode('[' .. string.rep('x', 5000) .. ']')"));
    EXPECT_EQ("Incomplete JSON object: {\"" + std::string(1075, 'k'),
              Error("return json.decode('{\"' .. string.rep('k', 5000) .. '\"}')"));
    EXPECT_EQ("Failed to parse json '[" + std::string(1076, '1') + "' (-2).",
              Error("return json.decode('[' .. string.rep('1', 5000))"));
}

TEST_F(ScriptJsonTest, NestingIsBounded)
{
    const std::string too_deep = "JSON nested deeper than 512 levels, unable to parse content.";
    // 512 levels decode, down to the innermost value
    EXPECT_EQ("true", Result("local t = json.decode(nest(512, '7')) for i = 1, 511 do t = t[1] end return t[1] == 7"));
    EXPECT_EQ("true", Result("local t = json.decode(nest(512, '7', 'k')) for i = 1, 511 do t = t.k end return t.k == 7"));
    EXPECT_EQ(too_deep, Error("return json.decode(nest(513, ''))"));
    EXPECT_EQ(too_deep, Error("return json.decode(nest(513, '1', 'k'))"));
    EXPECT_EQ(too_deep, Error("return json.decode(nest(300, nest(300, '1', 'k')))"));
    // far deeper than the native stack would take: the reader builds the
    // tree without recursion, the conversion refuses it
    EXPECT_EQ(too_deep, Error("return json.decode(nest(20000, ''))"));
    // brackets are counted before tokenising: an unclosed run deeper than
    // the bound is refused for its depth, a shallower one as incomplete
    EXPECT_EQ(too_deep, Error("return json.decode(string.rep('[', 20000))"));
    EXPECT_EQ("Failed to parse json '" + std::string(500, '[') + "' (-2).",
              Error("return json.decode(string.rep('[', 500))"));
    // brackets inside strings and primitives do not count
    EXPECT_EQ("{1=\"" + std::string(600, '[') + "\"}", Decoded("[\"" + std::string(600, '[') + "\"]"));
    EXPECT_EQ("Invalid JSON primitive: a" + std::string(600, '['), DecodeError("[a" + std::string(600, '[') + "]"));
    // the context goes on working afterwards
    EXPECT_EQ("{1=1}", Decoded("[1]"));
}

// The reader stops at a NUL: a text holding one is refused rather than
// decoded up to it.
TEST_F(ScriptJsonTest, TextWithANulIsRefused)
{
    EXPECT_EQ("Failed to parse json '[1]' (-1).", Error("return json.decode('[1]\\0[2]')"));
    EXPECT_EQ("Failed to parse json '' (-1).", Error("return json.decode('\\0')"));
    EXPECT_EQ("{1=1}", Decoded("[1]"));
}

// Decoding costs time in proportion to the text: a million elements, and a
// nesting far past the bound refused, each well within a bound about a
// hundred times their release time (0.1 s and under 1 ms here).
TEST_F(ScriptJsonTest, LargeTextsDecodeInLinearTime)
{
    ASSERT_EQ(0, Run("big = '[' .. string.rep('1,', 999999) .. '1]' deep = string.rep('[', 100000) .. string.rep(']', 100000)"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("1000000", Result("return #json.decode(big)"));
    EXPECT_EQ("JSON nested deeper than 512 levels, unable to parse content.", Error("return json.decode(deep)"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

