// Materials from scripted uniform lists: constants, element ids, locations
// and samplers; constant sources; the tag registry; named constant buffers.
#include <math.h>

#include "render_fixture.h"

#include <wytest/log_capture.h>

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

typedef RenderTest MaterialTest;

namespace
{
    // A name longer than the 128-byte reflection buffer: it arrives cut and
    // the cut name has no location.
    const std::string LONG_NAME = std::string(140, 'n');
}

// Seven uniforms go in: two become constants, two become samplers and three are dropped with one
// warning each. The later checks make sure that the dropped ones leave no trace in any lookup.
TEST_F(MaterialTest, ReflectsConstantsSamplersAndLocations)
{
    wytest::LogCapture log;
    // The third value is the location the scripted program reports, with -1 for none.
    Material* m = NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 3},
                               {"mvp", wyGraphics::TYPE_FLOAT_MAT4, 4},
                               {"texture_sampler", wyGraphics::TYPE_SAMPLER_2D, 5},
                               {"u_float", wyGraphics::TYPE_FLOAT, 6},
                               {"gl_ModelViewMatrix", wyGraphics::TYPE_FLOAT_MAT4, -1},
                               {LONG_NAME.c_str(), wyGraphics::TYPE_FLOAT_VEC4, 9},
                               {"env", wyGraphics::TYPE_SAMPLER_CUBE, 7}});
    // 127 characters and the terminator fill the 128-byte buffer. The script knows a location only
    // for the full name, so asking with the cut one gives none. In the first warning, 5126 is
    // GL_FLOAT in decimal.
    const std::string cut = LONG_NAME.substr(0, 127);
    EXPECT_EQ((std::vector<std::string>{"WARNING:RENDER: Type for uniform u_float is not supported (5126)\n",
                                        "WARNING:RENDER: Uniform gl_ModelViewMatrix has no location and is left out\n",
                                        "WARNING:RENDER: Uniform " + cut + " has no location and is left out\n"}),
              log.Lines());

    // Samplers are kept apart, and the constants keep the order in which the program lists them.
    ASSERT_EQ(2u, m->m_Constants.Size());
    const MaterialConstant& tint = m->m_Constants[0];
    const MaterialConstant& mvp = m->m_Constants[1];
    EXPECT_EQ(wyHashString64("tint"), tint.m_Constant.m_NameHash);
    EXPECT_EQ(3, tint.m_Constant.m_Location);
    EXPECT_EQ((uint32_t)wyRenderWBX::MaterialDesc::CONSTANT_TYPE_USER, tint.m_Constant.m_Type);
    EXPECT_EQ(0.0f, lengthSqr(tint.m_Constant.m_Value));
    const char* components[] = {"tint.x", "tint.y", "tint.z", "tint.w"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(wyHashString64(components[i]), tint.m_ElementIds[i]);
        // Left at zero, so a component name such as mvp.x cannot be resolved.
        EXPECT_EQ(0u, mvp.m_ElementIds[i]) << "a mat4 has no element ids";
    }

    // element_ids starts as null so that the first lookup can be seen to leave it alone.
    uint64_t id = 0, *element_ids = 0;
    uint32_t element = 0;
    ASSERT_TRUE(GetMaterialProgramConstantInfo(m, wyHashString64("tint.y"), &id, &element_ids, &element));
    EXPECT_EQ(wyHashString64("tint"), id);
    EXPECT_EQ(1u, element);
    EXPECT_EQ(nullptr, element_ids) << "left untouched for a component";
    ASSERT_TRUE(GetMaterialProgramConstantInfo(m, wyHashString64("tint"), &id, &element_ids, &element));
    // All bits set means that the whole constant was named and not one of its components.
    EXPECT_EQ(0xffffffffu, element);
    // This is a pointer into the material's own constant, not a copy, so it is good only as long
    // as that constant stays in place.
    EXPECT_EQ(tint.m_ElementIds, element_ids);
    EXPECT_FALSE(GetMaterialProgramConstantInfo(m, wyHashString64("mvp.x"), &id, &element_ids, &element));
    // A mat4 stores zeros as element ids, so a plain comparison would match hash 0 with mvp. The
    // lookup has to rule this out.
    EXPECT_FALSE(GetMaterialProgramConstantInfo(m, 0, &id, &element_ids, &element)) << "zero ids of a mat4 name nothing";

    struct Location { const char* m_Name; int32_t m_Location; };
    // u_float has location 6 in the program but gives -1 here, because an unsupported uniform is
    // not kept. Samplers can be looked up just like constants.
    const Location locations[] = {{"tint", 3}, {"mvp", 4}, {"texture_sampler", 5}, {"env", 7}, {"u_float", -1},
                                  {"gl_ModelViewMatrix", -1}, {cut.c_str(), -1}, {"absent", -1}};
    for (const Location& l : locations)
        EXPECT_EQ(l.m_Location, GetMaterialConstantLocation(m, wyHashString64(l.m_Name))) << l.m_Name;

    // Until SetMaterialSampler names a slot it has only its unit and default filters and wraps;
    // the location of -1 marks it as not bound to a uniform.
    ASSERT_EQ(2u, m->m_Samplers.Size());
    for (uint32_t i = 0; i < 2; ++i)
    {
        const Sampler& s = m->m_Samplers[i];
        EXPECT_EQ(0u, s.m_NameHash);
        EXPECT_EQ(-1, s.m_Location);
        EXPECT_EQ((int16_t)i, s.m_Unit);
        EXPECT_EQ((uint32_t)wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, s.m_MinFilter);
        EXPECT_EQ((uint32_t)wyGraphics::TEXTURE_FILTER_LINEAR, s.m_MagFilter);
        EXPECT_EQ((uint32_t)wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, s.m_UWrap);
        EXPECT_EQ((uint32_t)wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, s.m_VWrap);
    }
    EXPECT_EQ(0u, GetMaterialTagMask(m));
    EXPECT_EQ(0u, GetMaterialUserData1(m) + GetMaterialUserData2(m));
    EXPECT_EQ(m_VertexProgram, GetMaterialVertexProgram(m));
    EXPECT_EQ(m_FragmentProgram, GetMaterialFragmentProgram(m));
    EXPECT_EQ(m_Context, GetMaterialRenderContext(m));
}

TEST_F(MaterialTest, FailedLinkGivesAnEmptyMaterial)
{
    // The failure setting belongs to the recorder and outlasts this call, so it is switched off
    // again right after the material is made.
    wyGraphics::SetRecordedLinkFailure(true);
    wyGraphics::ClearRecordedCalls();
    Material* m = NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 3}});
    wyGraphics::SetRecordedLinkFailure(false);
    EXPECT_EQ(0u, GetMaterialProgram(m));
    EXPECT_TRUE(Calls({"GetActiveUniform", "GetUniformLocation"}).empty()) << "program 0 is not reflected";
    EXPECT_EQ(0u, m->m_Constants.Size());
    EXPECT_EQ(0u, m->m_Samplers.Size());
    EXPECT_EQ(-1, GetMaterialConstantLocation(m, wyHashString64("tint")));
    // Setting a constant or a sampler on an empty material must pass without effect. Tags do not
    // depend on the program, so adding one still works.
    SetMaterialProgramConstant(m, wyHashString64("tint"), Vector4(1.0f));
    SetMaterialSampler(m, wyHashString64("tint"), 0, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_WRAP_REPEAT,
                       wyGraphics::TEXTURE_FILTER_NEAREST, wyGraphics::TEXTURE_FILTER_NEAREST);
    AddMaterialTag(m, wyHashString64("tag"));
    // Only a non-zero mask is expected, since the bit depends on how many tags were registered
    // before.
    EXPECT_NE(0u, GetMaterialTagMask(m));
}

TEST_F(MaterialTest, ConstantValuesAndTypesByName)
{
    // A vertex and a fragment constant of one name reach the program as two uniforms.
    Material* m = NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 3}, {"tint", wyGraphics::TYPE_FLOAT_VEC4, 3},
                               {"other", wyGraphics::TYPE_FLOAT_VEC4, 4}});
    const uint64_t tint = wyHashString64("tint");
    // The value setter writes every constant of that name, while the type setter below stops at
    // the first. Both uniforms share location 3, but their types can differ afterwards.
    SetMaterialProgramConstant(m, tint, Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(4.0f, m->m_Constants[0].m_Constant.m_Value.getW());
    EXPECT_EQ(4.0f, m->m_Constants[1].m_Constant.m_Value.getW()) << "every match is set";
    EXPECT_EQ(0.0f, m->m_Constants[2].m_Constant.m_Value.getW());
    SetMaterialProgramConstantType(m, tint, wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEW);
    EXPECT_EQ((uint32_t)wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEW, m->m_Constants[0].m_Constant.m_Type);
    EXPECT_EQ((uint32_t)wyRenderWBX::MaterialDesc::CONSTANT_TYPE_USER, m->m_Constants[1].m_Constant.m_Type) << "only the first";

    Constant c;
    ASSERT_TRUE(GetMaterialProgramConstant(m, tint, c));
    EXPECT_EQ(tint, c.m_NameHash);
    EXPECT_EQ(3, c.m_Location);
    EXPECT_EQ(2.0f, c.m_Value.getY());
    float value = 0.0f;
    // Elements count from 0 for x, so element 2 is z.
    ASSERT_TRUE(GetMaterialProgramConstantElement(m, tint, 2, value));
    EXPECT_EQ(3.0f, value);
    EXPECT_FALSE(GetMaterialProgramConstant(m, wyHashString64("absent"), c));
    EXPECT_FALSE(GetMaterialProgramConstantElement(m, wyHashString64("absent"), 0, value));
}

TEST_F(MaterialTest, SamplerSlots)
{
    Material* m = NewMaterial({{"diffuse", wyGraphics::TYPE_SAMPLER_2D, 5}, {"normal", wyGraphics::TYPE_SAMPLER_2D, 6}});
    const uint64_t normal = wyHashString64("normal");
    struct Case { const char* m_Name; uint64_t m_Hash; int16_t m_Unit; };
    // With two samplers the valid units are 0 and 1, so 2 and -1 are the nearest values outside.
    // In the last two rows the unit is valid and the name is what fails.
    const Case ignored[] = {{"unit equal to the slot count", normal, 2}, {"negative unit", normal, -1},
                            {"hash 0", 0, 0}, {"a name the material lacks", wyHashString64("absent"), 0}};
    for (const Case& c : ignored)
    {
        SetMaterialSampler(m, c.m_Hash, c.m_Unit, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_WRAP_REPEAT,
                           wyGraphics::TEXTURE_FILTER_NEAREST, wyGraphics::TEXTURE_FILTER_NEAREST);
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(-1, m->m_Samplers[i].m_Location) << c.m_Name;
    }

    // The unit picks the slot, not the order of the uniforms: normal is listed second but goes
    // into slot 0 and brings its location 6 along.
    SetMaterialSampler(m, normal, 0, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_WRAP_MIRRORED_REPEAT,
                       wyGraphics::TEXTURE_FILTER_NEAREST, wyGraphics::TEXTURE_FILTER_LINEAR);
    const Sampler& s = m->m_Samplers[0];
    EXPECT_EQ(normal, s.m_NameHash);
    EXPECT_EQ(6, s.m_Location);
    EXPECT_EQ(0, s.m_Unit);

    wyGraphics::TextureCreationParams tcp;
    wyGraphics::Texture* texture = wyGraphics::NewTexture(m_GraphicsContext, tcp);
    wyGraphics::ClearRecordedCalls();
    // Only slot 0 was given a name, so just this call should reach the graphics layer.
    ApplyMaterialSampler(m_Context, m, 0, texture);
    ApplyMaterialSampler(m_Context, m, 1, texture); // never bound: nothing
    ApplyMaterialSampler(m_Context, m, 2, texture); // no such slot: nothing
    // The calls set the sampler uniform at location 6 to unit 0 and then the parameters of
    // GL_TEXTURE_2D (0xde1): min filter nearest, mag filter linear, wrap S repeat, wrap T mirrored
    // repeat. The two filters and the two wraps differ, so a swapped pair would be caught.
    EXPECT_EQ((std::vector<std::string>{"Uniform1i(6, 0)", "TexParameteri(0xde1, 0x2801, 0x2600)", "TexParameteri(0xde1, 0x2800, 0x2601)",
                                        "TexParameteri(0xde1, 0x2802, 0x2901)", "TexParameteri(0xde1, 0x2803, 0x8370)"}),
              Calls({"Uniform1i", "TexParameteri"}));

    // A filter of 0 keeps the texture's own parameters.
    SetMaterialSampler(m, normal, 0, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_WRAP_REPEAT, (wyGraphics::TextureFilter)0,
                       wyGraphics::TEXTURE_FILTER_LINEAR);
    wyGraphics::ClearRecordedCalls();
    // One zero filter is enough to skip all four parameters, wraps included, while the uniform is
    // still set.
    ApplyMaterialSampler(m_Context, m, 0, texture);
    EXPECT_EQ((std::vector<std::string>{"Uniform1i(6, 0)"}), Calls({"Uniform1i", "TexParameteri"}));
    wyGraphics::DeleteTexture(texture);
}

TEST(MaterialNormal, TransposeOfTheAffineInverse)
{
    // A = 2 * (rotation of 90 degrees about z), t = (1, 2, 3): rows of A^-1
    // are 0.5 * (0, 1, 0), 0.5 * (-1, 0, 0), 0.5 * (0, 0, 1); -A^-1 t = (-1, 0.5, -1.5).
    Matrix4 m = Matrix4::translation(Vector3(1.0f, 2.0f, 3.0f)) * Matrix4::rotationZ((float)M_PI / 2.0f) *
                Matrix4::scale(Vector3(2.0f, 2.0f, 2.0f));
    // Indexed by column first, so each group of four is one column of the result and holds one row
    // of the inverse. The translation part therefore ends up as the fourth element of the columns.
    const float expected[4][4] = {{0.0f, 0.5f, 0.0f, -1.0f}, {-0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.5f, -1.5f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    Matrix4 normal = NormalMatrix(m);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(expected[c][r], normal.getElem(c, r), 1e-6f) << "column " << c << " row " << r;
}

TEST_F(MaterialTest, ConstantSourcesOfADraw)
{
    Material* m = NewMaterial({{"c_user", wyGraphics::TYPE_FLOAT_VEC4, 1}, {"c_viewproj", wyGraphics::TYPE_FLOAT_MAT4, 2},
                               {"c_world", wyGraphics::TYPE_FLOAT_MAT4, 3}, {"c_texture", wyGraphics::TYPE_FLOAT_MAT4, 4},
                               {"c_view", wyGraphics::TYPE_FLOAT_MAT4, 5}, {"c_projection", wyGraphics::TYPE_FLOAT_MAT4, 6},
                               {"c_normal", wyGraphics::TYPE_FLOAT_MAT4, 7}, {"c_worldview", wyGraphics::TYPE_FLOAT_MAT4, 8},
                               {"c_unknown", wyGraphics::TYPE_FLOAT_MAT4, 9}});
    // The order matters: the index of a name is used as its constant type, and its location is
    // that index plus 1.
    const char* names[] = {"c_user", "c_viewproj", "c_world", "c_texture", "c_view", "c_projection", "c_normal", "c_worldview"};
    for (uint32_t t = 0; t < 8; ++t)
        SetMaterialProgramConstantType(m, wyHashString64(names[t]), (ConstantType)t);
    // A type beyond the known ones, as a content file may carry: skipped.
    m->m_Constants[8].m_Constant.m_Type = 8;
    // Only the user constant sends its stored value; the matrices come from the context and the
    // render object at draw time.
    SetMaterialProgramConstant(m, wyHashString64("c_user"), Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    SetViewMatrix(m_Context, Matrix4::translation(Vector3(1.0f, 2.0f, 3.0f)));
    SetProjectionMatrix(m_Context, Matrix4::scale(Vector3(4.0f, 4.0f, 4.0f)));

    // View, projection, world and texture transforms all differ, so a constant fed from the wrong
    // source shows up in the calls.
    RenderObject ro;
    Prepare(ro, m, 3);
    ro.m_WorldTransform = Matrix4::scale(Vector3(2.0f, 2.0f, 2.0f));
    ro.m_TextureTransform = Matrix4::translation(Vector3(0.5f, 0.25f, 0.0f));
    AddToRender(m_Context, &ro);
    // Cleared just before the draw, so that only its own calls are compared.
    wyGraphics::ClearRecordedCalls();
    Draw(m_Context, 0, 0);
    // view * world = [2I | (1, 2, 3)]: its normal matrix has rows 0.5 I and w = -(0.5, 1, 1.5).
    EXPECT_EQ((std::vector<std::string>{
                  "Uniform4fv(1, 1, [1 2 3 4])",
                  "UniformMatrix4fv(2, 1, 0, [4 0 0 0 | 0 4 0 0 | 0 0 4 0 | 4 8 12 1])",
                  "UniformMatrix4fv(3, 1, 0, [2 0 0 0 | 0 2 0 0 | 0 0 2 0 | 0 0 0 1])",
                  "UniformMatrix4fv(4, 1, 0, [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0.5 0.25 0 1])",
                  "UniformMatrix4fv(5, 1, 0, [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 1 2 3 1])",
                  "UniformMatrix4fv(6, 1, 0, [4 0 0 0 | 0 4 0 0 | 0 0 4 0 | 0 0 0 1])",
                  "UniformMatrix4fv(7, 1, 0, [0.5 0 0 -0.5 | 0 0.5 0 -1 | 0 0 0.5 -1.5 | 0 0 0 1])",
                  "UniformMatrix4fv(8, 1, 0, [2 0 0 0 | 0 2 0 0 | 0 0 2 0 | 1 2 3 1])",
              }),
              Calls({"Uniform4fv", "UniformMatrix4fv"}));
}

TEST(MaterialTags, BitsInRegistrationOrderUpTo32)
{
    // The registry is shared by the whole process. It is emptied here so that the bits start at 0,
    // and again at the end so that later tests do not find it full.
    ResetMaterialTagRegistry();
    wytest::LogCapture log;
    // Hashes in no particular order: the bit follows registration, not the hash.
    uint64_t tags[33];
    // One tag more than a 32-bit mask has bits.
    for (uint32_t i = 0; i < 33; ++i)
        tags[i] = wyHashString64(("tag" + std::to_string(i)).c_str());
    // The first pass registers the tags and the second must only find them. Registering again
    // would run out of bits and log warnings.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(1u << i, ConvertTagToBitfield(tags[i])) << i;
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(1u << i, ConvertTagToBitfield(tags[i])) << "known tags keep their bit";
    EXPECT_TRUE(log.Lines().empty());
    // A tag without a bit converts to 0 and is not remembered, so asking again makes a second
    // attempt and a second warning.
    EXPECT_EQ(0u, ConvertTagToBitfield(tags[32]));
    EXPECT_EQ(0u, ConvertTagToBitfield(tags[32]));
    const std::string warning =
        "WARNING:RENDER: The material tag could not be registered since the maximum number of material tags (32) has been reached.\n";
    EXPECT_EQ((std::vector<std::string>{warning, warning}), log.Lines()) << "warned on each attempt";
    const uint64_t some[] = {tags[3], tags[32], tags[31]};
    // The tag that has no bit adds nothing to the mask, and the other two still count.
    EXPECT_EQ((1u << 3) | (1u << 31), ConvertMaterialTagsToMask(some, 3));
    ResetMaterialTagRegistry();
}

TEST_F(MaterialTest, MaterialTagsAndPredicates)
{
    Material* m = NewMaterial({});
    // b takes bit 0 and a takes bit 1, by order of first use. Adding b again changes nothing, so
    // the mask is 1 | 2 = 3. This relies on an empty registry at the start of the test.
    AddMaterialTag(m, wyHashString64("b"));
    AddMaterialTag(m, wyHashString64("a"));
    AddMaterialTag(m, wyHashString64("b"));
    EXPECT_EQ(3u, GetMaterialTagMask(m));
    Predicate p;
    p.m_Tags[p.m_TagCount++] = wyHashString64("a");
    p.m_Tags[p.m_TagCount++] = wyHashString64("c"); // registered by the predicate: bit 2
    // a has bit 1 and c gets bit 2, so the mask is 2 | 4 = 6. A null predicate gives 0.
    EXPECT_EQ(6u, PredicateTagMask(&p));
    EXPECT_EQ(0u, PredicateTagMask(0));
    ClearMaterialTags(m);
    EXPECT_EQ(0u, GetMaterialTagMask(m));
}

TEST(NamedConstantBuffer, SetGetOverwriteAndGrowth)
{
    NamedConstantBuffer* buffer = NewNamedConstantBuffer();
    // The hash table has two slots per constant of capacity, a ratio that growth below keeps.
    EXPECT_EQ(8u, buffer->m_Constants.Capacity());
    EXPECT_EQ(16u, buffer->m_Constants.m_HashTableSize);
    // Eight names fill the buffer exactly, so the next new one has to make it grow.
    for (uint32_t i = 0; i < 8; ++i)
        SetNamedConstant(buffer, ("c" + std::to_string(i)).c_str(), Vector4((float)i));
    // With the buffer full, this separates replacing a value from adding one: growing before
    // looking up the name would raise the capacity here.
    SetNamedConstant(buffer, "c3", Vector4(33.0f)); // overwrite: no growth
    EXPECT_EQ(8u, buffer->m_Constants.Capacity());
    SetNamedConstant(buffer, "c8", Vector4(8.0f));
    EXPECT_EQ(16u, buffer->m_Constants.Capacity());
    EXPECT_EQ(32u, buffer->m_Constants.m_HashTableSize);
    // Reads everything back after the growth, since the entries must survive the larger table. c3
    // has to show the overwritten value.
    for (uint32_t i = 0; i < 9; ++i)
    {
        Vector4 v;
        ASSERT_TRUE(GetNamedConstant(buffer, ("c" + std::to_string(i)).c_str(), v)) << i;
        EXPECT_EQ(i == 3 ? 33.0f : (float)i, v.getX());
    }
    Vector4 v;
    EXPECT_FALSE(GetNamedConstant(buffer, "c9", v));
    DeleteNamedConstantBuffer(buffer);
    DeleteNamedConstantBuffer(0);
}
