// Shader programs and materials on Mesa: a reloaded program relinks exactly
// the materials that use it, once each; a sampler's wraps and filters reach
// GL as the table says; a material reload that names other programs keeps
// drawing with the program it linked and leaves every reference as it was.
#include "render_kinds_fixture.h"

namespace
{
    // Passes the position straight through, so a quad is drawn the same with this shader or with
    // VS_OTHER.
    const char VS[] =
        "#version 120\n"
        "attribute vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    // Differs from VS by a varying that the fragment shaders here do not read. It still links with
    // each of them, which lets a reload change the source without changing the picture.
    const char VS_OTHER[] =
        "#version 120\n"
        "attribute vec2 position;\n"
        "varying vec2 uv;\n"
        "void main() { uv = position; gl_Position = vec4(position, 0.0, 1.0); }\n";
    // Flat colours let a single pixel tell which fragment program was used for a draw.
    const char FS_RED[] = "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    const char FS_GREEN[] = "#version 120\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    const char FS_TEXTURED[] =
        "#version 120\n"
        "uniform sampler2D texture_sampler;\n"
        "void main() { gl_FragColor = texture2D(texture_sampler, vec2(0.5)); }\n";

    // Builds a material description in text form. The extra text is appended as it is after the
    // last line, so it must consist of whole fields, such as tags: "tile".
    std::string Material(const char* vp, const char* fp, const std::string& extra = "")
    {
        return std::string("name: \"m\"\nvertex_program: \"") + vp + "\"\nfragment_program: \"" + fp + "\"\n" + extra;
    }

    class MaterialGL : public gstest::RenderKindsTest
    {
    protected:
        // Selects real GL, because these tests read pixels and link programs for real.
        bool UsesGL() const override { return true; }

        // Call this before getting a material, since loading one also loads the programs it names.
        void WritePrograms()
        {
            WriteProgram("/shared.vpc", VS);
            WriteProgram("/other.vpc", VS_OTHER);
            WriteProgram("/red.fpc", FS_RED);
            WriteProgram("/green.fpc", FS_GREEN);
        }

        // Returns null after a failed get, which is reported but does not stop the test; callers
        // assert on the result.
        wyRender::Material* GetMaterial(const char* name)
        {
            void* m = nullptr;
            EXPECT_EQ(wyResource::RESULT_OK, Get(name, &m)) << name;
            return (wyRender::Material*)m;
        }

        // Counts the links of the program the material uses now, since the counts were last
        // cleared. A program without an entry reads as 0.
        int Links(wyRender::Material* m) { return gstest::CountingDevice::Links()[wyRender::GetMaterialProgram(m)]; }
    };
}

// The materials overlap on purpose: a and b share the vertex program, a and c the fragment
// program. Each reload therefore has materials to relink and at least one to leave alone.
TEST_F(MaterialGL, ReloadedProgramRelinksEachOfItsMaterialsOnce)
{
    WritePrograms();
    EncodeMaterial("/a.materialc", Material("/shared.vpc", "/red.fpc"));
    EncodeMaterial("/b.materialc", Material("/shared.vpc", "/green.fpc"));
    EncodeMaterial("/c.materialc", Material("/other.vpc", "/red.fpc"));
    wyRender::Material* a = GetMaterial("/a.materialc");
    wyRender::Material* b = GetMaterial("/b.materialc");
    wyRender::Material* c = GetMaterial("/c.materialc");
    ASSERT_TRUE(a && b && c);
    // A program handle of zero means that there is no linked program, and the counts below would
    // then say nothing.
    for (wyRender::Material* m : {a, b, c})
        ASSERT_NE(0u, wyRender::GetMaterialProgram(m)) << "links under Mesa";
    // One reference from a and one from b; c uses the other vertex program.
    EXPECT_EQ(2u, RefCount("/shared.vpc"));

    struct Case { const char* m_Program; const char* m_Source; int m_A, m_B, m_C; };
    // The numbers are the expected links of a, b and c. The shared vertex program is used by a and
    // b, giving 1, 1, 0; red by a and c, giving 1, 0, 1; green by b alone, giving 0, 1, 0.
    const Case cases[] = {
        {"/shared.vpc", VS_OTHER, 1, 1, 0},
        {"/red.fpc", FS_GREEN, 1, 0, 1},
        {"/green.fpc", FS_RED, 0, 1, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Program);
        // Drops the links made at load time and by the previous case, so that a count of 1 means
        // exactly one relink by this reload.
        gstest::CountingDevice::Links().clear();
        WriteProgram(k.m_Program, k.m_Source);
        ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, k.m_Program, nullptr));
        EXPECT_EQ(k.m_A, Links(a));
        EXPECT_EQ(k.m_B, Links(b));
        EXPECT_EQ(k.m_C, Links(c));
    }
    // The recompiled red program now draws green through material c.
    DrawQuad(c);
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Pixel(16, 16));
}

TEST_F(MaterialGL, SamplerWrapsAndFiltersReachTheTexture)
{
    WritePrograms();
    WriteProgram("/textured.fpc", FS_TEXTURED);
    // Each case's sampler on its own material; out-of-table values clamp to the last entry.
    struct Case { int m_Wrap, m_Min, m_Mag; int32_t m_GLWrap, m_GLMin, m_GLMag; };
    const Case cases[] = {
        {1, 5, 1, 0x8370, 0x2703, 0x2601}, // MIRRORED_REPEAT, LINEAR_MIPMAP_LINEAR, LINEAR
        {0, 2, 0, 0x2901, 0x2700, 0x2600}, // REPEAT, NEAREST_MIPMAP_NEAREST, NEAREST
        {2, 4, 1, 0x812F, 0x2701, 0x2601}, // CLAMP_TO_EDGE, LINEAR_MIPMAP_NEAREST, LINEAR
    };
    wyGraphics::TextureCreationParams creation;
    creation.m_Width = 1;
    creation.m_Height = 1;
    wyGraphics::Texture* texture = wyGraphics::NewTexture(m_GraphicsContext, creation);
    // One RGBA pixel of four bytes, matching the 1 by 1 size and the data size of 4 below.
    const uint8_t white[4] = {255, 255, 255, 255};
    wyGraphics::TextureParams params;
    params.m_Data = white;
    params.m_DataSize = 4;
    params.m_Width = 1;
    params.m_Height = 1;
    params.m_Format = wyGraphics::TEXTURE_FORMAT_RGBA;
    wyGraphics::SetTexture(texture, params);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& k = cases[i];
        SCOPED_TRACE(i);
        // A new name for each case makes the factory load a new material instead of returning the
        // one already loaded.
        std::string name = "/sampler" + std::to_string(i) + ".materialc";
        EncodeMaterial(name, Material("/shared.vpc", "/textured.fpc",
                                      "samplers { name: \"texture_sampler\" wrap_u: " + std::to_string(k.m_Wrap) +
                                          " wrap_v: " + std::to_string(k.m_Wrap) + " filter_min: " +
                                          std::to_string(k.m_Min) + " filter_mag: " + std::to_string(k.m_Mag) + " }"));
        wyRender::Material* m = GetMaterial(name.c_str());
        ASSERT_NE(nullptr, m);
        // Cleared just before the texture is bound, so parameters set while creating the texture
        // or in an earlier case are not counted.
        gstest::CountingDevice::TexParameters().clear();
        wyGraphics::EnableProgram(m_GraphicsContext, wyRender::GetMaterialProgram(m));
        // GL sets sampler parameters on the bound texture, so the texture must be bound before the
        // sampler is applied.
        wyGraphics::EnableTexture(m_GraphicsContext, 0, texture);
        wyRender::ApplyMaterialSampler(m_RenderContext, m, 0, texture);
        // Later calls overwrite earlier ones, so the map ends with the values GL was left with. A
        // parameter that was never set reads as 0, which matches none of the expected values.
        std::map<uint32_t, int32_t> set;
        for (const gstest::TexParameter& p : gstest::CountingDevice::TexParameters())
            set[p.m_Name] = p.m_Value;
        EXPECT_EQ(k.m_GLMin, set[0x2801]);  // GL_TEXTURE_MIN_FILTER
        EXPECT_EQ(k.m_GLMag, set[0x2800]);  // GL_TEXTURE_MAG_FILTER
        EXPECT_EQ(k.m_GLWrap, set[0x2802]); // GL_TEXTURE_WRAP_S
        EXPECT_EQ(k.m_GLWrap, set[0x2803]); // GL_TEXTURE_WRAP_T
        wyGraphics::DisableTexture(m_GraphicsContext, 0, texture);
        wyGraphics::DisableProgram(m_GraphicsContext);
    }
    wyGraphics::DeleteTexture(texture);
}

TEST_F(MaterialGL, ReloadNamingOtherProgramsKeepsTheLinkedProgramAndTheReferences)
{
    WritePrograms();
    EncodeMaterial("/a.materialc", Material("/shared.vpc", "/red.fpc", "tags: \"tile\""));
    wyRender::Material* a = GetMaterial("/a.materialc");
    ASSERT_NE(nullptr, a);
    const wyGraphics::HProgram program = wyRender::GetMaterialProgram(a);
    DrawQuad(a);
    // An assertion, because the later check for red means nothing unless the material draws red to
    // begin with.
    ASSERT_EQ((std::vector<int>{255, 0, 0}), Pixel(16, 16));

    // The new file changes both the programs and the tag, so the checks can tell the part that is
    // ignored from the part that is applied.
    EncodeMaterial("/a.materialc", Material("/other.vpc", "/green.fpc", "tags: \"gui\""));
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/a.materialc", nullptr));
    EXPECT_EQ(1u, Lines("WARNING:GAMESYS: The reloaded material").size());
    EXPECT_EQ(program, wyRender::GetMaterialProgram(a));
    // The references must follow the program that stays linked, not the file: the old pair keeps
    // one each and the new pair ends at zero.
    EXPECT_EQ(1u, RefCount("/shared.vpc"));
    EXPECT_EQ(1u, RefCount("/red.fpc"));
    EXPECT_EQ(0u, RefCount("/other.vpc")) << "the new file's programs are given back";
    EXPECT_EQ(0u, RefCount("/green.fpc"));
    EXPECT_EQ(wyRender::ConvertTagToBitfield(wyHashString64("gui")), wyRender::GetMaterialTagMask(a))
        << "the rest of the file applies";
    DrawQuad(a);
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Pixel(16, 16)) << "still the linked program";

    // A program the material still uses relinks it after the reload too.
    gstest::CountingDevice::Links().clear();
    WriteProgram("/red.fpc", FS_GREEN);
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/red.fpc", nullptr));
    EXPECT_EQ(1, Links(a));
    DrawQuad(a);
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Pixel(16, 16));
}
