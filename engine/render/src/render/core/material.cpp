// Materials: reflection of a linked program into constants and sampler
// slots, applying them to a draw, the process-wide tag registry and named
// constant buffers.
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "render/core/render_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // Uniform names are read into buffers of this size; longer ones arrive cut.
    static const uint32_t UNIFORM_NAME_SIZE = 128;

    // The two types that become material constants. NewMaterial asks this in both of its passes,
    // so the count that sizes m_Constants and the pushes that fill it agree.
    static bool IsConstantType(wyGraphics::Type type)
    {
        return type == wyGraphics::TYPE_FLOAT_VEC4 || type == wyGraphics::TYPE_FLOAT_MAT4;
    }

    static bool IsSamplerType(wyGraphics::Type type)
    {
        return type == wyGraphics::TYPE_SAMPLER_2D || type == wyGraphics::TYPE_SAMPLER_CUBE;
    }

    // Hashes the names of a vec4's components: "tint" gives the ids of "tint.x", "tint.y",
    // "tint.z" and "tint.w", in that order. GetMaterialProgramConstantInfo matches against them.
    static void ElementIds(const char* name, uint64_t out[4])
    {
        static const char COMPONENTS[4] = {'x', 'y', 'z', 'w'};
        // Room for the longest name plus the dot, the component letter and the terminator; strnlen
        // keeps the copy within it.
        char buffer[UNIFORM_NAME_SIZE + 3];
        size_t length = strnlen(name, UNIFORM_NAME_SIZE);
        memcpy(buffer, name, length);
        buffer[length] = '.';
        buffer[length + 2] = 0;
        for (uint32_t i = 0; i < 4; ++i)
        {
            buffer[length + 1] = COMPONENTS[i];
            out[i] = wyHashString64(buffer);
        }
    }

    // Links the program and reflects its uniforms in two passes: the first counts them so the
    // containers can be sized once, the second looks up locations and fills them. Sampler slots
    // are made here but stay unbound until SetMaterialSampler.
    Material* NewMaterial(RenderContext* context, wyGraphics::HVertexProgram vertex_program, wyGraphics::HFragmentProgram fragment_program)
    {
        Material* material = new Material;
        material->m_RenderContext = context;
        material->m_VertexProgram = vertex_program;
        material->m_FragmentProgram = fragment_program;
        material->m_Program = wyGraphics::NewProgram(context->m_GraphicsContext, vertex_program, fragment_program);
        material->m_TagMask = 0;
        material->m_UserData1 = 0;
        material->m_UserData2 = 0;
        // A program that did not link has nothing to reflect; the material
        // draws nothing useful but stays valid to configure and delete.
        if (material->m_Program == 0)
            return material;

        wyGraphics::HProgram program = material->m_Program;
        uint32_t uniform_count = wyGraphics::GetUniformCount(program);
        char name[UNIFORM_NAME_SIZE];
        uint32_t constant_count = 0;
        uint32_t sampler_count = 0;
        for (uint32_t i = 0; i < uniform_count; ++i)
        {
            wyGraphics::Type type;
            wyGraphics::GetUniformName(program, i, name, sizeof(name), &type);
            if (IsConstantType(type))
                ++constant_count;
            else if (IsSamplerType(type))
                ++sampler_count;
            else
                wyLogWarning("Type for uniform %s is not supported (%d)", name, (int)type);
        }

        uint32_t total = constant_count + sampler_count;
        if (total > 0)
        {
            // Constants and samplers share this table, and each uniform puts at most one name in
            // it, so total is enough even if some are left out for want of a location.
            material->m_NameHashToLocation.SetCapacity(2 * total, total);
            material->m_Constants.SetCapacity(constant_count);
            material->m_Samplers.SetCapacity(sampler_count);
            for (uint32_t i = 0; i < sampler_count; ++i)
            {
                Sampler s;
                s.m_NameHash = 0;
                // Marks the slot as not configured: ApplyMaterialSampler skips it until
                // SetMaterialSampler stores a real location.
                s.m_Location = -1;
                // The unit equals the slot's index, which lets the sampler functions use the unit
                // to index m_Samplers directly.
                s.m_Unit = (int16_t)i;
                s.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
                s.m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
                s.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
                s.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
                material->m_Samplers.Push(s);
            }
        }

        for (uint32_t i = 0; i < uniform_count; ++i)
        {
            wyGraphics::Type type;
            wyGraphics::GetUniformName(program, i, name, sizeof(name), &type);
            bool constant = IsConstantType(type);
            // Unsupported types were already warned about in the counting pass, so they are passed
            // over silently here.
            if (!constant && !IsSamplerType(type))
                continue;
            int32_t location = wyGraphics::GetUniformLocation(program, name);
            // The compatibility context lists built-in "gl_" uniforms without
            // a location, and a name cut at the buffer size finds none: they
            // cannot be set, so they are left out.
            if (location == -1)
            {
                wyLogWarning("Uniform %s has no location and is left out", name);
                continue;
            }
            uint64_t name_hash = wyHashString64(name);
            material->m_NameHashToLocation.Put(name_hash, location);
            // A sampler needs nothing beyond its entry in the table; SetMaterialSampler later
            // joins that name to a slot.
            if (constant)
            {
                MaterialConstant mc;
                mc.m_Constant = Constant(name_hash, location);
                if (type == wyGraphics::TYPE_FLOAT_VEC4)
                    ElementIds(name, mc.m_ElementIds);
                else
                    memset(mc.m_ElementIds, 0, sizeof(mc.m_ElementIds));
                material->m_Constants.Push(mc);
            }
        }
        return material;
    }

    // Deletes the linked program that NewMaterial made. The vertex and fragment programs were
    // handed in by the caller and are left alone.
    void DeleteMaterial(RenderContext* context, Material* material)
    {
        WY_ASSERT(material);
        if (material->m_Program)
            wyGraphics::DeleteProgram(context->m_GraphicsContext, material->m_Program);
        delete material;
    }

    wyGraphics::HProgram GetMaterialProgram(Material* material) { return material->m_Program; }
    wyGraphics::HVertexProgram GetMaterialVertexProgram(Material* material) { return material->m_VertexProgram; }
    wyGraphics::HFragmentProgram GetMaterialFragmentProgram(Material* material) { return material->m_FragmentProgram; }
    RenderContext* GetMaterialRenderContext(Material* material) { return material->m_RenderContext; }
    uint64_t GetMaterialUserData1(Material* material) { return material->m_UserData1; }
    void SetMaterialUserData1(Material* material, uint64_t user_data) { material->m_UserData1 = user_data; }
    uint64_t GetMaterialUserData2(Material* material) { return material->m_UserData2; }
    void SetMaterialUserData2(Material* material, uint64_t user_data) { material->m_UserData2 = user_data; }

    uint32_t GetMaterialTagMask(Material* material) { return material->m_TagMask; }
    // Adding a tag registers it if it is new. Repeating a tag changes nothing, and one that finds
    // the registry full adds no bit.
    void AddMaterialTag(Material* material, uint64_t tag_hash) { material->m_TagMask |= ConvertTagToBitfield(tag_hash); }
    void ClearMaterialTags(Material* material) { material->m_TagMask = 0; }

    // Chooses where ApplyMaterialConstants takes the value from; a name the material lacks is
    // ignored. The stored m_Value is kept, but is uploaded only while the type is
    // CONSTANT_TYPE_USER.
    void SetMaterialProgramConstantType(Material* material, uint64_t name_hash, ConstantType type)
    {
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            Constant& c = material->m_Constants[i].m_Constant;
            if (c.m_NameHash == name_hash)
            {
                c.m_Type = (uint32_t)type;
                return;
            }
        }
    }

    // Stores the value for the next ApplyMaterialConstants and sends nothing to the graphics
    // context itself. The type stays as it was, and an unknown name is ignored.
    void SetMaterialProgramConstant(Material* material, uint64_t name_hash, const Vector4& value)
    {
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            Constant& c = material->m_Constants[i].m_Constant;
            if (c.m_NameHash == name_hash)
                c.m_Value = value;
        }
    }

    // Copies out the whole constant with its type and location, not just the value. When it
    // returns false, out_value is untouched.
    bool GetMaterialProgramConstant(Material* material, uint64_t name_hash, Constant& out_value)
    {
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            const Constant& c = material->m_Constants[i].m_Constant;
            if (c.m_NameHash == name_hash)
            {
                out_value = c;
                return true;
            }
        }
        return false;
    }

    bool GetMaterialProgramConstantElement(Material* material, uint64_t name_hash, uint32_t element, float& out_value)
    {
        WY_ASSERT(element < 4);
        Constant c;
        if (!GetMaterialProgramConstant(material, name_hash, c))
            return false;
        out_value = c.m_Value.getElem((int)element);
        return true;
    }

    // Resolves a hash that names either a constant or one component of a vec4. "tint" gives its
    // own id, its element ids and index 0xffffffff; "tint.y" gives the id of "tint" and index 1,
    // and leaves element_ids unset. On false only element_index has been written. The element ids
    // point into the material and must not outlive it.
    bool GetMaterialProgramConstantInfo(Material* material, uint64_t name_hash, uint64_t* constant_id, uint64_t** element_ids,
                                        uint32_t* element_index)
    {
        *element_index = 0xffffffff;
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            MaterialConstant& mc = material->m_Constants[i];
            if (mc.m_Constant.m_NameHash == name_hash)
            {
                *constant_id = name_hash;
                *element_ids = mc.m_ElementIds;
                return true;
            }
            for (uint32_t e = 0; e < 4; ++e)
            {
                // A mat4's ids are zeros; a zero hash names nothing.
                if (mc.m_ElementIds[e] != 0 && mc.m_ElementIds[e] == name_hash)
                {
                    *constant_id = mc.m_Constant.m_NameHash;
                    *element_index = e;
                    return true;
                }
            }
        }
        return false;
    }

    // Covers samplers as well as constants, but whole names only: a component such as "tint.x" is
    // not in the table and gives -1, as any unknown name does.
    int32_t GetMaterialConstantLocation(Material* material, uint64_t name_hash)
    {
        const int32_t* location = material->m_NameHashToLocation.Get(name_hash);
        return location ? *location : -1;
    }

    // Binds a named sampler uniform to a unit's slot and replaces the slot's filters and wraps.
    // The call is dropped without a message if the hash is 0, the unit has no slot or the name is
    // not in the program; with two samplers, units 0 and 1 are accepted.
    void SetMaterialSampler(Material* material, uint64_t name_hash, int16_t unit, wyGraphics::TextureWrap u_wrap,
                            wyGraphics::TextureWrap v_wrap, wyGraphics::TextureFilter min_filter, wyGraphics::TextureFilter mag_filter)
    {
        if (name_hash == 0 || unit < 0 || (uint32_t)unit >= material->m_Samplers.Size())
            return;
        const int32_t* location = material->m_NameHashToLocation.Get(name_hash);
        if (!location)
            return;
        Sampler& s = material->m_Samplers[(uint32_t)unit];
        s.m_NameHash = name_hash;
        s.m_Location = (int16_t)*location;
        s.m_Unit = unit;
        s.m_MinFilter = min_filter;
        s.m_MagFilter = mag_filter;
        s.m_UWrap = u_wrap;
        s.m_VWrap = v_wrap;
    }

    // Points the sampler uniform at its texture unit, then gives the texture the slot's settings.
    // A unit out of range or a slot never configured does nothing.
    void ApplyMaterialSampler(RenderContext* context, Material* material, int unit, wyGraphics::Texture* texture)
    {
        if (unit < 0 || (uint32_t)unit >= material->m_Samplers.Size())
            return;
        const Sampler& s = material->m_Samplers[(uint32_t)unit];
        if (s.m_Location == -1)
            return;
        wyGraphics::SetSampler(context->m_GraphicsContext, s.m_Location, s.m_Unit);
        // If either filter is 0, neither filters nor wraps are sent, and the texture keeps the
        // parameters it has.
        if (s.m_MinFilter != 0 && s.m_MagFilter != 0)
            wyGraphics::SetTextureParams(texture, (wyGraphics::TextureFilter)s.m_MinFilter, (wyGraphics::TextureFilter)s.m_MagFilter,
                                         (wyGraphics::TextureWrap)s.m_UWrap, (wyGraphics::TextureWrap)s.m_VWrap);
    }

    // The transpose of the affine inverse of m: normals transform with it.
    Matrix4 NormalMatrix(const Matrix4& m)
    {
        // Inverts the affine matrix in parts, the 3x3 and then the translation, taking the bottom
        // row as (0, 0, 0, 1). The upper 3x3 must be invertible.
        Matrix3 inverse_a = inverse(m.getUpper3x3());
        Vector3 inverse_t = -(inverse_a * m.getTranslation());
        Matrix4 normal;
        for (int j = 0; j < 3; ++j)
        {
            // Writing the inverse's rows as columns does the transposing. For a scale of 2 and a
            // move of 6 along x, row 0 is (0.5, 0, 0) and the inverse translation -3, so column 0
            // becomes (0.5, 0, 0, -3).
            Vector3 row = inverse_a.getRow(j);
            normal.setCol(j, Vector4(row, inverse_t.getElem(j)));
        }
        normal.setCol(3, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
        return normal;
    }

    // Passes the address of the first column and relies on the four columns lying one after
    // another in Matrix4.
    static void SetMatrix(wyGraphics::Context* gc, const Matrix4& m, int32_t location)
    {
        wyGraphics::SetConstantM4(gc, &m.getCol0(), location);
    }

    // Uploads the material's constants for one draw. The type decides the source: the constant's
    // own value, the context's view and projection matrices, or the render object's transforms.
    // The matrices are read at this moment, so they must be set on the context and the object
    // beforehand.
    void ApplyMaterialConstants(RenderContext* context, Material* material, const RenderObject* ro)
    {
        wyGraphics::Context* gc = context->m_GraphicsContext;
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            const Constant& c = material->m_Constants[i].m_Constant;
            int32_t location = c.m_Location;
            switch (c.m_Type)
            {
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_USER:
                wyGraphics::SetConstantV4(gc, &c.m_Value, location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEWPROJ:
                SetMatrix(gc, context->m_ViewProj, location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_WORLD:
                SetMatrix(gc, ro->m_WorldTransform, location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_TEXTURE:
                SetMatrix(gc, ro->m_TextureTransform, location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEW:
                SetMatrix(gc, context->m_View, location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_PROJECTION:
                SetMatrix(gc, context->m_Projection, location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_NORMAL:
                // Built from view times world, so it takes normals from object space to view
                // space, the same space CONSTANT_TYPE_WORLDVIEW takes positions to.
                SetMatrix(gc, NormalMatrix(context->m_View * ro->m_WorldTransform), location);
                break;
            case wyRenderWBX::MaterialDesc::CONSTANT_TYPE_WORLDVIEW:
                SetMatrix(gc, context->m_View * ro->m_WorldTransform, location);
                break;
            // A type with no case uploads nothing.
            default:
                break;
            }
        }
    }

    // The tag registry: ordered by hash and searched by halving; a tag's bit is its
    // registration order.
    struct TagEntry
    {
        uint64_t m_Hash;
        // A bit index, not a mask, and it must stay below 32 for the shift into a uint32_t.
        uint32_t m_Bit;
    };

    // The first g_TagCount entries are in use, in rising hash order without duplicates; the search
    // in ConvertTagToBitfield depends on that order.
    static TagEntry g_Tags[MAX_TAG_COUNT];
    static uint32_t g_TagCount = 0;

    // Forgets the tags but not the masks already made from them. Bits are handed out again from 0,
    // so a mask kept from before may then stand for other tags and has to be rebuilt.
    void ResetMaterialTagRegistry() { g_TagCount = 0; }

    // Returns the tag's one-bit mask and registers the tag on first sight. With hashes 10 and 30
    // holding bits 0 and 1, a new 20 goes into slot 1 with bit 2 and returns 4; 30 moves to slot 2
    // but keeps bit 1, so masks made earlier still hold.
    uint32_t ConvertTagToBitfield(uint64_t tag_hash)
    {
        uint32_t low = 0, high = g_TagCount;
        // Entries before low are below tag_hash and those from high on are not, so low ends at the
        // match or at the place to insert.
        while (low < high)
        {
            uint32_t mid = (low + high) / 2;
            if (g_Tags[mid].m_Hash < tag_hash)
                low = mid + 1;
            else
                high = mid;
        }
        if (low < g_TagCount && g_Tags[low].m_Hash == tag_hash)
            return 1u << g_Tags[low].m_Bit;
        // Checked after the search, so known tags still resolve when the registry is full. A new
        // one gets 0, which adds nothing to a mask.
        if (g_TagCount == MAX_TAG_COUNT)
        {
            wyLogWarning("The material tag could not be registered since the maximum number of material tags (%d) has been reached.",
                         (int)MAX_TAG_COUNT);
            return 0;
        }
        // Insert at its place in hash order.
        for (uint32_t i = g_TagCount; i > low; --i)
            g_Tags[i] = g_Tags[i - 1];
        // The count before the increment is the next free bit, whatever slot the entry lands in.
        TagEntry entry = {tag_hash, g_TagCount};
        g_Tags[low] = entry;
        ++g_TagCount;
        return 1u << entry.m_Bit;
    }

    // Not a pure lookup: unknown tags are registered along the way and use up bits. The order of
    // the tags and repeats among them do not change the mask as long as the registry has room.
    uint32_t ConvertMaterialTagsToMask(const uint64_t* tags, uint32_t count)
    {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < count; ++i)
            mask |= ConvertTagToBitfield(tags[i]);
        return mask;
    }

    // A null predicate and one without tags both give 0.
    uint32_t PredicateTagMask(const Predicate* predicate)
    {
        if (!predicate)
            return 0;
        WY_ASSERT(predicate->m_TagCount <= MAX_TAG_COUNT);
        return ConvertMaterialTagsToMask(predicate->m_Tags, predicate->m_TagCount);
    }

    NamedConstantBuffer* NewNamedConstantBuffer()
    {
        NamedConstantBuffer* buffer = new NamedConstantBuffer;
        buffer->m_Constants.SetCapacity(16, 8);
        return buffer;
    }

    void DeleteNamedConstantBuffer(NamedConstantBuffer* buffer) { delete buffer; }

    // Keeps the value under the name's hash; the name itself is not stored. A name already present
    // is overwritten in place, so setting it again takes no room.
    void SetNamedConstant(NamedConstantBuffer* buffer, const char* name, const Vector4& value)
    {
        wyHashTable64<Vector4>& constants = buffer->m_Constants;
        uint64_t name_hash = wyHashString64(name);
        Vector4* existing = constants.Get(name_hash);
        if (existing)
        {
            *existing = value;
            return;
        }
        // Grown before the Put, and only for a new name. The first growth, at 8 constants, asks
        // for 2 * 8 + 16 = 32 and 8 + 8 = 16.
        if (constants.Full())
        {
            uint32_t count = constants.Size();
            constants.SetCapacity(2 * count + 16, count + 8);
        }
        constants.Put(name_hash, value);
    }

    bool GetNamedConstant(NamedConstantBuffer* buffer, const char* name, Vector4& out_value)
    {
        const Vector4* value = buffer->m_Constants.Get(wyHashString64(name));
        if (!value)
            return false;
        out_value = *value;
        return true;
    }

    // Iterate hands its callback a single user pointer, so the two things needed per constant
    // travel together.
    struct ApplyNamedConstantsContext
    {
        wyGraphics::Context* m_GraphicsContext;
        Material* m_Material;
    };

    // One buffer can serve materials with different uniforms: a name this material lacks has
    // location -1 and is skipped.
    static void ApplyNamedConstant(ApplyNamedConstantsContext* context, const uint64_t* name_hash, Vector4* value)
    {
        int32_t location = GetMaterialConstantLocation(context->m_Material, *name_hash);
        if (location != -1)
            wyGraphics::SetConstantV4(context->m_GraphicsContext, value, location);
    }

    // Writes to the same uniform locations as ApplyMaterialConstants, so for a constant present in
    // both, the call made last decides the value. The material's stored values are not changed.
    void ApplyNamedConstantBuffer(RenderContext* context, Material* material, NamedConstantBuffer* buffer)
    {
        ApplyNamedConstantsContext apply = {context->m_GraphicsContext, material};
        buffer->m_Constants.Iterate(ApplyNamedConstant, &apply);
    }
}
