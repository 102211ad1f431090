// image.load over PNG fixtures encoded by the test, its flags, refusals and constants.
#include <string>
#include <vector>

// Fixtures are encoded by the test itself.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <wylib/image.h>
#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    typedef std::vector<std::string> Lines;

    void Append(void* context, void* data, int size)
    {
        ((std::string*)context)->append((const char*)data, (size_t)size);
    }

    // A 3x2 image with distinct values per pixel and channel; alpha (the
    // last of 2 or 4 channels) runs below 255 so premultiplying changes colours.
    std::string Pixels(int components)
    {
        std::string p;
        for (int i = 0; i < 3 * 2; ++i)
            for (int c = 0; c < components; ++c)
                p.push_back((char)(20 + i * 30 + c * 7));
        return p;
    }

    std::string Png(int components, const std::string& pixels)
    {
        std::string out;
        EXPECT_NE(0, stbi_write_png_to_func(Append, &out, 3, 2, components, pixels.data(), 3 * components));
        return out;
    }
}

class ScriptImageTest : public ScriptTest
{
protected:
    void SetGlobal(const char* name, const std::string& bytes)
    {
        lua_pushlstring(L(), bytes.data(), bytes.size());
        lua_setglobal(L(), name);
    }
};

TEST_F(ScriptImageTest, PngLayouts)
{
    struct Case
    {
        int components;
        const char* type;
        std::string pixels; // as image.load gives them
    } cases[] = {
        {1, "l", Pixels(1)},
        // grey and alpha keeps the grey bytes
        {2, "l", std::string{Pixels(2)[0], Pixels(2)[2], Pixels(2)[4], Pixels(2)[6], Pixels(2)[8], Pixels(2)[10]}},
        {3, "rgb", Pixels(3)},
        {4, "rgba", Pixels(4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.components);
        SetGlobal("png", Png(c.components, Pixels(c.components)));
        SetGlobal("expected", c.pixels);
        EXPECT_EQ((Lines{"3", "2", c.type, "true"}),
                  Results("local img = image.load(png) return img.width, img.height, img.type, img.buffer == expected"));
    }
    EXPECT_EQ((Lines{"rgb", "rgba", "l"}), Results("return image.TYPE_RGB, image.TYPE_RGBA, image.TYPE_LUMINANCE"));
}

TEST_F(ScriptImageTest, PremultiplyOnlyWithExactlyTwoArguments)
{
    std::string plain = Pixels(4);
    std::string premultiplied = plain;
    wyImage::Premultiply((uint8*)&premultiplied[0], 3, 2);
    ASSERT_NE(plain, premultiplied);
    SetGlobal("png", Png(4, plain));
    SetGlobal("plain", plain);
    SetGlobal("premultiplied", premultiplied);
    struct Case
    {
        const char* call;
        const char* gives;
    } cases[] = {
        {"image.load(png, true)", "premultiplied"},
        {"image.load(png, 1)", "premultiplied"},
        {"image.load(png)", "plain"},
        {"image.load(png, false)", "plain"},
        {"image.load(png, nil)", "plain"},
        {"image.load(png, true, 1)", "plain"},
    };
    for (const Case& c : cases)
    {
        std::string chunk = std::string("local b = ") + c.call + ".buffer return b == plain and 'plain' or b == premultiplied and 'premultiplied' or 'other'";
        EXPECT_EQ(c.gives, Result(chunk.c_str())) << c.call;
    }
}

TEST_F(ScriptImageTest, UndecodableBytesGiveNilAndOneWarning)
{
    std::string png = Png(3, Pixels(3));
    SetGlobal("cut", png.substr(0, png.size() / 2));
    for (const char* chunk : {"return image.load('garbage')", "return image.load('')", "return image.load(cut)"})
    {
        m_Log.Clear();
        EXPECT_EQ("nil", Result(chunk)) << chunk;
        EXPECT_EQ(Lines{"WARNING:SCRIPT: failed to load image (-2)\n"}, LogLines("WARNING:SCRIPT: ")) << chunk;
    }
}

// A header claiming far more pixels than the bytes hold gives nil with the
// loader's ERROR and the module's WARNING, never a huge blank image.
TEST_F(ScriptImageTest, HeaderLargerThanItsDataGivesNil)
{
    std::string bmp(70, '\0');
    const unsigned char head[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                  0, 0x40, 0, 0, 0, 0x40, 0, 0, 1, 0, 24, 0}; // 16384 x 16384, 24 bits
    bmp.replace(0, sizeof(head), (const char*)head, sizeof(head));
    SetGlobal("bmp", bmp);
    m_Log.Clear();
    EXPECT_EQ("nil", Result("return image.load(bmp)"));
    EXPECT_EQ(Lines{"WARNING:SCRIPT: failed to load image (-2)\n"}, LogLines("WARNING:SCRIPT: "));
    EXPECT_EQ(Lines{"ERROR:WYLIB: Failed to load image: 'image larger than its data can hold'\n"}, LogLines("ERROR:WYLIB: "));
}

TEST_F(ScriptImageTest, ArgumentMustBeAString)
{
    EXPECT_EQ("test:1: bad argument #1 to 'load' (string expected, got number)", Error("return (image.load(12))"));
    EXPECT_EQ("test:1: bad argument #1 to 'load' (string expected, got no value)", Error("return (image.load())"));
}
