// The material_desc and display_profiles schemas: lookup names, and what our encoder writes read
// back through protoc --decode (no shell: arguments as a list).
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>

#include <render/material.wbx.h>
#include <render/render.wbx.h>
#include <wytest/files.h>

namespace
{
    // protoc --decode=type of the file at input_path, or false.
    bool ProtocDecode(const char* type, const char* proto, const std::string& input_path, std::string* out)
    {
        // Derived from the input path, so tests with different input files do not overwrite each
        // other's output.
        std::string output_path = input_path + ".txt";
        std::string decode = std::string("--decode=") + type;
        std::string inc_render = std::string("-I") + WY_RENDER_PROTO_DIR;
        std::string inc_root = std::string("-I") + WY_WBX_PROTO_ROOT;
        // protoc --decode reads the message from standard input and writes text to standard
        // output, hence the two files. The program is named twice because the list includes
        // argv[0]. If the run fails, *out is left as it was.
        if (!wytest::RunWithFiles(WY_PROTOC, {WY_PROTOC, decode, inc_render, inc_root, proto}, input_path, output_path))
            return false;
        *out = wytest::ReadFile(output_path);
        remove(output_path.c_str());
        return true;
    }
}

class RenderSchemas : public ::testing::Test
{
protected:
    // Runs before every test, since GetDescriptor finds a type by name only once it is registered.
    void SetUp() override { wyWBX::RegisterAllTypes(); }
};

TEST_F(RenderSchemas, LookupNames)
{
    struct Case { const char* m_Name; const wyWBX::Descriptor* m_Descriptor; };
    const Case cases[] = {
        {"material_desc", wyRenderWBX::MaterialDesc::m_WBXDescriptor},
        {"constant", wyRenderWBX::MaterialDesc::Constant::m_WBXDescriptor},
        {"sampler", wyRenderWBX::MaterialDesc::Sampler::m_WBXDescriptor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The hash is taken of the snake_case name alone: the nested Constant is "constant",
        // without the name of the message around it.
        EXPECT_EQ(wyHashString64(c.m_Name), c.m_Descriptor->m_NameHash);
    }
    // The render prototype's material entry shares the lookup name and is
    // registered after it: by name, that entry is found (resources decode
    // with their kind's descriptor, so loading is not affected).
    EXPECT_EQ(wyRenderWBX::RenderPrototypeDesc::MaterialDesc::m_WBXDescriptor, wyWBX::GetDescriptor("material_desc"));
}

TEST_F(RenderSchemas, MaterialDescReadsBackThroughProtoc)
{
    typedef wyRenderWBX::MaterialDesc MD;
    const char* tags[] = {"tile", "sprite"};
    const char* textures[] = {"texture_sampler"};
    // Zeroed so that fields left unset have a known value: the m_Value of view_proj is never
    // assigned and is expected in the text as four zeros.
    MD::Constant vertex_constants[1] = {};
    vertex_constants[0].m_Name = "view_proj";
    vertex_constants[0].m_Type = MD::CONSTANT_TYPE_VIEWPROJ;
    MD::Constant fragment_constants[1] = {};
    fragment_constants[0].m_Name = "tint";
    fragment_constants[0].m_Type = MD::CONSTANT_TYPE_USER;
    fragment_constants[0].m_Value = {1.0f, 0.5f, 0.25f, 1.0f};
    MD::Sampler samplers[1] = {};
    samplers[0].m_Name = "texture_sampler";
    samplers[0].m_WrapU = MD::WRAP_MODE_REPEAT;
    samplers[0].m_WrapV = MD::WRAP_MODE_CLAMP_TO_EDGE;
    samplers[0].m_FilterMin = MD::FILTER_MODE_MIN_LINEAR_MIPMAP_NEAREST;
    samplers[0].m_FilterMag = MD::FILTER_MODE_MAG_NEAREST;
    MD desc = {};
    desc.m_Name = "sprite";
    // A repeated field is a pointer and a count. The arrays stay owned by the test and must live
    // until the message is saved, and each count must match its array.
    desc.m_Tags = {tags, 2};
    desc.m_VertexProgram = "/builtins/sprite.vpc";
    desc.m_FragmentProgram = "/builtins/sprite.fpc";
    desc.m_VertexConstants = {vertex_constants, 1};
    desc.m_FragmentConstants = {fragment_constants, 1};
    desc.m_Textures = {textures, 1};
    desc.m_Samplers = {samplers, 1};

    std::string path = std::string(WY_TEST_BUILD_DIR) + "/material_desc.wbx";
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToFile(&desc, MD::m_WBXDescriptor, path.c_str()));
    std::string text;
    // protoc wants the full type name with its package, and the .proto path relative to one of the
    // -I directories.
    ASSERT_TRUE(ProtocDecode("wyRenderWBX.MaterialDesc", "render/material.proto", path, &text));
    // The encoder writes every field, optional ones with their values.
    EXPECT_EQ("name: \"sprite\"\n"
              "tags: \"tile\"\n"
              "tags: \"sprite\"\n"
              "vertex_program: \"/builtins/sprite.vpc\"\n"
              "fragment_program: \"/builtins/sprite.fpc\"\n"
              "vertex_constants {\n"
              "  name: \"view_proj\"\n"
              "  type: CONSTANT_TYPE_VIEWPROJ\n"
              "  value {\n    x: 0\n    y: 0\n    z: 0\n    w: 0\n  }\n"
              "}\n"
              "fragment_constants {\n"
              "  name: \"tint\"\n"
              "  type: CONSTANT_TYPE_USER\n"
              "  value {\n    x: 1\n    y: 0.5\n    z: 0.25\n    w: 1\n  }\n"
              "}\n"
              "textures: \"texture_sampler\"\n"
              "samplers {\n"
              "  name: \"texture_sampler\"\n"
              "  wrap_u: WRAP_MODE_REPEAT\n"
              "  wrap_v: WRAP_MODE_CLAMP_TO_EDGE\n"
              "  filter_min: FILTER_MODE_MIN_LINEAR_MIPMAP_NEAREST\n"
              "  filter_mag: FILTER_MODE_MAG_NEAREST\n"
              "}\n",
              text);

    // The same file is now read by our own decoder, so an error shared by encoder and decoder
    // would already have shown up in the protoc text above.
    void* loaded = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(path.c_str(), MD::m_WBXDescriptor, &loaded));
    const MD* back = (const MD*)loaded;
    EXPECT_STREQ("sprite", back->m_Name);
    // The counts are asserted before the elements are indexed, so a short array ends the test
    // rather than being read past its end.
    ASSERT_EQ(2u, back->m_Tags.m_ArrayCount);
    EXPECT_STREQ("sprite", back->m_Tags[1]);
    ASSERT_EQ(1u, back->m_FragmentConstants.m_ArrayCount);
    // 0.25 is exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(0.25f, back->m_FragmentConstants[0].m_Value.m_Z);
    EXPECT_EQ(MD::FILTER_MODE_MAG_NEAREST, back->m_Samplers[0].m_FilterMag);
    // back points to the same message, so it must not be used after this.
    wyWBX::FreeMessage(loaded);
    remove(path.c_str());
}

TEST_F(RenderSchemas, DisplayProfilesReadBackThroughProtoc)
{
    // Unlike Constant and Sampler these three are top-level messages, but their lookup names
    // follow the same snake_case rule.
    EXPECT_EQ(wyHashString64("display_profiles"), wyRenderWBX::DisplayProfiles::m_WBXDescriptor->m_NameHash);
    EXPECT_EQ(wyHashString64("display_profile"), wyRenderWBX::DisplayProfile::m_WBXDescriptor->m_NameHash);
    EXPECT_EQ(wyHashString64("display_profile_qualifier"), wyRenderWBX::DisplayProfileQualifier::m_WBXDescriptor->m_NameHash);
    // Each pair is width, then height, as the decoded text shows. The two profiles have different
    // numbers of qualifiers, so a count applied to the wrong profile would change the text.
    wyRenderWBX::DisplayProfileQualifier landscape[] = {{1280, 720}, {1920, 1080}};
    wyRenderWBX::DisplayProfileQualifier portrait[] = {{720, 1280}};
    wyRenderWBX::DisplayProfile profiles[2];
    profiles[0].m_Name = "Landscape";
    profiles[0].m_Qualifiers = {landscape, 2};
    profiles[1].m_Name = "Portrait";
    profiles[1].m_Qualifiers = {portrait, 1};
    wyRenderWBX::DisplayProfiles message;
    message.m_Profiles = {profiles, 2};

    std::string path = std::string(WY_TEST_BUILD_DIR) + "/display_profiles.wbx";
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToFile(&message, wyRenderWBX::DisplayProfiles::m_WBXDescriptor, path.c_str()));
    std::string text;
    ASSERT_TRUE(ProtocDecode("wyRenderWBX.DisplayProfiles", "render/render.proto", path, &text));
    // Repeated fields are written in array order, so profiles and qualifiers must come back in the
    // order they were filled in.
    EXPECT_EQ("profiles {\n"
              "  name: \"Landscape\"\n"
              "  qualifiers {\n    width: 1280\n    height: 720\n  }\n"
              "  qualifiers {\n    width: 1920\n    height: 1080\n  }\n"
              "}\n"
              "profiles {\n"
              "  name: \"Portrait\"\n"
              "  qualifiers {\n    width: 720\n    height: 1280\n  }\n"
              "}\n",
              text);
    remove(path.c_str());
}
