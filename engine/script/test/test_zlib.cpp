// zlib.inflate and zlib.deflate: round trips, streams made by zlib itself, errors.
#include <string>
#include <vector>

#include <zlib.h>

#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    // One zlib (window_bits 15) or gzip (31) stream of text, made by zlib.
    std::string Compress(const std::string& text, int window_bits)
    {
        z_stream z = {};
        // A window_bits of 31 is 15 plus 16; zlib takes the added 16 as a request for a gzip
        // wrapper, so one helper makes both formats.
        EXPECT_EQ(Z_OK, deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY));
        // Must follow deflateInit2, since the bound depends on the stream's settings. With this
        // much room a single Z_FINISH call can end the stream; a short buffer would give Z_OK
        // instead of Z_STREAM_END.
        std::string out(deflateBound(&z, text.size()) + 32, '\0');
        z.next_in = (Bytef*)text.data();
        z.avail_in = (uInt)text.size();
        z.next_out = (Bytef*)&out[0];
        z.avail_out = (uInt)out.size();
        EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    // size must be at least the length of the original text, or uncompress reports Z_BUF_ERROR. It
    // accepts the zlib wrapper only, so a gzip stream fails here.
    std::string Uncompress(const std::string& data, size_t size)
    {
        std::string out(size, '\0');
        // Goes in as the capacity of out and comes back as the number of bytes written.
        uLongf length = (uLongf)size;
        EXPECT_EQ(Z_OK, uncompress((Bytef*)&out[0], &length, (const Bytef*)data.data(), (uLong)data.size()));
        out.resize(length);
        return out;
    }
}

class ScriptZlibTest : public ScriptTest
{
protected:
    // The length is passed explicitly, so zero bytes inside the value reach Lua intact.
    void SetGlobal(const char* name, const std::string& bytes)
    {
        lua_pushlstring(L(), bytes.data(), bytes.size());
        lua_setglobal(L(), name);
    }

    std::string GetGlobal(const char* name)
    {
        lua_getglobal(L(), name);
        size_t length = 0;
        const char* bytes = lua_tolstring(L(), -1, &length);
        // Copied before the pop, because Lua may collect the string once it is off the stack. A
        // global that is nil or a table gives an empty string.
        std::string value = bytes ? std::string(bytes, length) : std::string();
        lua_pop(L(), 1);
        return value;
    }
};

TEST_F(ScriptZlibTest, RoundTrips)
{
    // Sizes below, at and well past the output buffer's growth step.
    const char* texts[] = {
        "''",
        "'\\0'",
        "'abc\\0def\\0'",
        "string.rep('wyvern', 20000)",
        "(function() local t = {} for i = 1, 100000 do t[i] = string.char(math.random(0, 255)) end return table.concat(t) end)()",
    };
    for (const char* text : texts)
    {
        // The two results tell failures apart: false, true means the right length with wrong
        // bytes, while false, false means the length is wrong too.
        std::string chunk = std::string("local s = ") + text + " local d = zlib.deflate(s) return zlib.inflate(d) == s, #zlib.inflate(d) == #s";
        EXPECT_EQ((std::vector<std::string>{"true", "true"}), Results(chunk.c_str())) << text;
    }
}

TEST_F(ScriptZlibTest, StreamsAgreeWithZlib)
{
    // The explicit 12 keeps the zero byte and what follows it (5 + 1 + 5 + 1); a plain C string
    // would end after "hello". The whole text is 50012 bytes.
    const std::string text = std::string("hello\0world ", 12) + std::string(50000, 'z');
    SetGlobal("text", text);
    SetGlobal("zlib_stream", Compress(text, 15));
    SetGlobal("gzip_stream", Compress(text, 31));
    EXPECT_EQ("true", Result("return zlib.inflate(zlib_stream) == text"));
    EXPECT_EQ("true", Result("return zlib.inflate(gzip_stream) == text"));
    // Left in a global so that the next line can fetch the bytes and have zlib itself decode them.
    ASSERT_EQ(0, Run("deflated = zlib.deflate(text)"));
    EXPECT_EQ(text, Uncompress(GetGlobal("deflated"), text.size()));
    // 10 MB from a few kilobytes: the output grows as far as it must.
    SetGlobal("zeros", Compress(std::string(10 << 20, '\0'), 15));
    EXPECT_EQ("true", Result("local s = zlib.inflate(zeros) return #s == 10 * 1024 * 1024 and s == string.rep('\\0', #s)"));
}

TEST_F(ScriptZlibTest, Errors)
{
    // Six bytes are the two-byte zlib header and the first four bytes after it, so the stream
    // begins validly and then stops.
    SetGlobal("cut", Compress(std::string(1000, 'a') + "tail", 15).substr(0, 6));
    // The first two bytes form a valid zlib header (0x789c is 31 * 996), so the failure comes from
    // the block data after it. No byte is zero, so the conversion from a C string keeps all eight.
    SetGlobal("flipped", "\x78\x9c\xff\xff\xff\xff\xff\xff");
    struct Case
    {
        // Chunks that expect a "test:1:" prefix put the call in parentheses. That makes it an
        // ordinary call instead of a tail call, so the chunk's frame still exists to supply the
        // position.
        const char* chunk;
        const char* error;
    } cases[] = {
        {"return zlib.inflate('not compressed data')", "Failed to inflate buffer (-3)"},
        {"return zlib.inflate('')", "Failed to inflate buffer (-3)"},
        {"return zlib.inflate(cut)", "Failed to inflate buffer (-3)"},
        {"return zlib.inflate(flipped)", "Failed to inflate buffer (-3)"},
        {"return (zlib.inflate())", "test:1: bad argument #1 to 'inflate' (string expected, got no value)"},
        {"return (zlib.deflate({}))", "test:1: bad argument #1 to 'deflate' (string expected, got table)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, Error(c.chunk)) << c.chunk;
}
