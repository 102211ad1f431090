// The render context: creation, render targets by name, view and
// projection, per-object constants, the render-object list and Draw.
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "render/core/render_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // A location of -1 marks a free slot: Draw skips it and EnableRenderObjectConstant may claim
    // it.
    Constant::Constant()
    : m_Value(0.0f, 0.0f, 0.0f, 0.0f)
    , m_NameHash(0)
    , m_Type(wyRenderWBX::MaterialDesc::CONSTANT_TYPE_USER)
    , m_Location(-1)
    {
    }

    Constant::Constant(uint64_t name_hash, int32_t location)
    : m_Value(0.0f, 0.0f, 0.0f, 0.0f)
    , m_NameHash(name_hash)
    , m_Type(wyRenderWBX::MaterialDesc::CONSTANT_TYPE_USER)
    , m_Location(location)
    {
    }

    StencilTestParams::StencilTestParams() { Init(); }

    // These defaults let every fragment pass and leave the stencil buffer untouched: the
    // comparison always succeeds and each operation keeps the stored value. The masks select all
    // eight stencil bits and all four colour channels.
    void StencilTestParams::Init()
    {
        m_Func = wyGraphics::COMPARE_FUNC_ALWAYS;
        m_OpSFail = wyGraphics::STENCIL_OP_KEEP;
        m_OpDPFail = wyGraphics::STENCIL_OP_KEEP;
        m_OpDPPass = wyGraphics::STENCIL_OP_KEEP;
        m_Ref = 0;
        m_RefMask = 0xff;
        m_BufferMask = 0xff;
        m_ColorBufferMask = 0xf;
    }

    RenderObject::RenderObject() { Init(); }

    // Also serves to reset an object for reuse. Pointers are simply dropped, so whatever they
    // referred to must be released by its owner.
    void RenderObject::Init()
    {
        ClearConstants();
        m_WorldTransform = Matrix4::identity();
        m_TextureTransform = Matrix4::identity();
        m_VertexBuffer = 0;
        m_VertexDeclaration = 0;
        m_IndexBuffer = 0;
        m_Material = 0;
        memset(m_Textures, 0, sizeof(m_Textures));
        m_PrimitiveType = (wyGraphics::PrimitiveType)0;
        m_IndexType = (wyGraphics::Type)0;
        m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_ZERO;
        m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ZERO;
        m_StencilTestParams.Init();
        m_VertexStart = 0;
        // With a count of zero Draw skips the object before it looks at the material, so a freshly
        // initialised object may sit in the render list.
        m_VertexCount = 0;
        // While these two flags are zero, Draw ignores the blend factors and stencil parameters
        // stored above.
        m_SetBlendFactors = 0;
        m_SetStencilTest = 0;
    }

    // Default constants have location -1, so this frees every slot at once.
    void RenderObject::ClearConstants()
    {
        for (uint32_t i = 0; i < MAX_CONSTANT_COUNT; ++i)
            m_Constants[i] = Constant();
    }

    // The maximums start at zero, so a caller has to set those it needs: with m_MaxInstances left
    // at 0, AddToRender refuses each object. Only the command buffer size has a working default,
    // and it is handed to the script host.
    RenderContextParams::RenderContextParams()
    : m_ScriptContext(0)
    , m_ScriptHost(0)
    , m_SystemFontMap(0)
    , m_VertexProgramData(0)
    , m_FragmentProgramData(0)
    , m_MaxRenderTypes(0)
    , m_MaxInstances(0)
    , m_MaxRenderTargets(0)
    , m_VertexProgramDataSize(0)
    , m_FragmentProgramDataSize(0)
    , m_MaxCharacters(0)
    , m_CommandBufferSize(1024)
    , m_MaxDebugVertexCount(0)
    {
    }

    Predicate::Predicate()
    : m_TagCount(0)
    {
        memset(m_Tags, 0, sizeof(m_Tags));
    }

    // Must run after each change to either matrix, because m_ViewProj is a cached product. The
    // view stands on the right, so it is applied to a column vector first and the projection
    // second.
    static void UpdateViewProjection(RenderContext* context)
    {
        context->m_ViewProj = context->m_Projection * context->m_View;
    }

    // The context keeps the graphics context, font map, script context and script host as plain
    // pointers, and DeleteRenderContext does not free them, so they must outlive it.
    RenderContext* NewRenderContext(wyGraphics::Context* graphics_context, const RenderContextParams& params)
    {
        RenderContext* context = new RenderContext;
        // Both capacities are final: registration and AddToRender check for a full array and
        // return an error rather than growing it.
        context->m_RenderTargets.SetCapacity(params.m_MaxRenderTargets);
        context->m_RenderObjects.SetCapacity(params.m_MaxInstances);
        context->m_GraphicsContext = graphics_context;
        context->m_SystemFontMap = params.m_SystemFontMap;
        context->m_Material = 0;
        context->m_RenderListTagMaskCount = 0;
        context->m_View = Matrix4::identity();
        context->m_Projection = Matrix4::identity();
        context->m_ViewProj = Matrix4::identity();
        context->m_ScriptContext = params.m_ScriptContext;
        context->m_DebugRenderer = 0;
        context->m_TextContext = 0;
        context->m_ScriptHost = params.m_ScriptHost;
        context->m_RenderScriptContext = 0;
        // Without a script context no script instance is made and m_RenderScriptContext stays
        // null, which DeleteRenderContext checks for.
        if (params.m_ScriptContext != 0)
        {
            WY_ASSERT(params.m_ScriptHost != 0 && "a script context needs the render scripts' host (m_ScriptHost)");
            // The host is called before the debug renderer, text context and socket are set up, so
            // its m_New must not use those parts of the context yet.
            context->m_RenderScriptContext = params.m_ScriptHost->m_New(context, params.m_ScriptContext, params.m_CommandBufferSize);
        }
        InitializeDebugRenderer(context, params.m_MaxDebugVertexCount, params.m_VertexProgramData, params.m_VertexProgramDataSize,
                                params.m_FragmentProgramData, params.m_FragmentProgramDataSize);
        memset(context->m_TextureUnits, 0, sizeof(context->m_TextureUnits));
        InitializeTextContext(context, params.m_MaxCharacters);
        context->m_OutOfResourcesWarned = 0;
        // The capacity equals the INVALID_DISPATCH marker, so an index into this array is always
        // below it and cannot be mistaken for it.
        context->m_RenderListDispatch.SetCapacity(INVALID_DISPATCH);
        wyMessage::Result result = wyMessage::NewSocket("@render", &context->m_Socket);
        WY_ASSERT(result == wyMessage::RESULT_OK && "the \"@render\" socket could not be created");
        (void)result;
        return context;
    }

    // A null context is reported with an error code. Otherwise the pointer is dead on return, as
    // are the socket and script instance obtained from it.
    Result DeleteRenderContext(RenderContext* context, wyScript::Context*)
    {
        if (context == 0)
            return RESULT_INVALID_CONTEXT;
        // The script instance goes first, while the rest of the context it was created with still
        // exists. The finalizers below also take the context, so the delete itself must come last.
        if (context->m_RenderScriptContext != 0)
            context->m_ScriptHost->m_Delete(context, context->m_RenderScriptContext);
        context->m_RenderScriptContext = 0;
        FinalizeDebugRenderer(context);
        FinalizeTextContext(context);
        wyMessage::DeleteSocket(context->m_Socket);
        delete context;
        return RESULT_OK;
    }

    wyScript::Context* GetScriptContext(RenderContext* context) { return context->m_ScriptContext; }
    RenderScriptContext* GetRenderScriptContext(RenderContext* context) { return context->m_RenderScriptContext; }
    // Returns the capacity, not the number of targets registered at the moment.
    uint32_t GetMaxRenderTargets(RenderContext* context) { return context->m_RenderTargets.Capacity(); }
    wyGraphics::Context* GetGraphicsContext(RenderContext* context) { return context->m_GraphicsContext; }
    void SetSystemFontMap(RenderContext* context, FontMap* font_map) { context->m_SystemFontMap = font_map; }
    FontMap* GetSystemFontMap(RenderContext* context) { return context->m_SystemFontMap; }
    wyMessage::HSocket GetRenderSocket(RenderContext* context) { return context->m_Socket; }

    // Stores the pointer without taking ownership and does not look for duplicates: a second
    // target under the same name is accepted, but GetRenderTarget keeps finding the first until
    // that one is unregistered.
    Result RegisterRenderTarget(RenderContext* context, wyGraphics::RenderTarget* render_target, uint64_t name_hash)
    {
        if (context == 0)
            return RESULT_INVALID_CONTEXT;
        if (context->m_RenderTargets.Full())
            return RESULT_BUFFER_IS_FULL;
        RenderTargetEntry entry = {render_target, name_hash};
        context->m_RenderTargets.Push(entry);
        return RESULT_OK;
    }

    void UnregisterRenderTarget(RenderContext* context, wyGraphics::RenderTarget* render_target)
    {
        WY_ASSERT(context);
        // Registration order decides which of two equal names is found, so keep it.
        wyArray<RenderTargetEntry>& targets = context->m_RenderTargets;
        // Compacts in place, with kept as the next write position, never ahead of i. Removing A
        // from [A, B, A, C] moves B to 0 and C to 1, then cuts the size to 2. Every entry of the
        // target goes, under whatever name, and an unknown target changes nothing.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < targets.Size(); ++i)
            if (targets[i].m_RenderTarget != render_target)
                targets[kept++] = targets[i];
        targets.SetSize(kept);
    }

    // Searches from the oldest entry and returns null when no name matches, so callers must check
    // the result.
    wyGraphics::RenderTarget* GetRenderTarget(RenderContext* context, uint64_t name_hash)
    {
        const wyArray<RenderTargetEntry>& targets = context->m_RenderTargets;
        for (uint32_t i = 0; i < targets.Size(); ++i)
            if (targets[i].m_NameHash == name_hash)
                return targets[i].m_RenderTarget;
        return 0;
    }

    // Use this rather than writing m_View directly, or m_ViewProj would go on holding the product
    // with the old view.
    void SetViewMatrix(RenderContext* context, const Matrix4& view)
    {
        context->m_View = view;
        UpdateViewProjection(context);
    }

    void SetProjectionMatrix(RenderContext* context, const Matrix4& projection)
    {
        context->m_Projection = projection;
        UpdateViewProjection(context);
    }

    const Matrix4& GetViewMatrix(RenderContext* context) { return context->m_View; }
    const Matrix4& GetProjectionMatrix(RenderContext* context) { return context->m_Projection; }
    // Points into the context, so the contents change with the next view or projection set; copy
    // the matrix to keep a value.
    const Matrix4* GetViewProjectionMatrix(RenderContext* context) { return &context->m_ViewProj; }

    // An out-of-range unit is a programming error here and asserts, whereas the texture commands
    // log it and carry on. Passing null removes the override, and Draw falls back to the object's
    // own texture.
    void SetTextureUnit(RenderContext* context, uint32_t unit, wyGraphics::Texture* texture)
    {
        WY_ASSERT(unit < MAX_TEXTURE_COUNT);
        context->m_TextureUnits[unit] = texture;
    }

    wyGraphics::Texture* GetTextureUnit(RenderContext* context, uint32_t unit)
    {
        WY_ASSERT(unit < MAX_TEXTURE_COUNT);
        return context->m_TextureUnits[unit];
    }

    // Null ends the override, and each object is drawn with its own material again.
    void SetMaterialOverride(RenderContext* context, Material* material) { context->m_Material = material; }
    Material* GetMaterialOverride(RenderContext* context) { return context->m_Material; }

    // The material must be set first, because the location is looked up in it now and stored in
    // the slot. Assigning another material later does not update locations already stored.
    void EnableRenderObjectConstant(RenderObject* ro, uint64_t name_hash, const Vector4& value)
    {
        WY_ASSERT(ro);
        WY_ASSERT(ro->m_Material);
        int32_t location = GetMaterialConstantLocation(ro->m_Material, name_hash);
        // A constant the material does not have is ignored without a message and uses up no slot.
        if (location == -1)
            return;
        for (uint32_t i = 0; i < MAX_CONSTANT_COUNT; ++i)
        {
            Constant& c = ro->m_Constants[i];
            // The first slot that is free or already has this name is taken. With tint in slot 0
            // and the rest free, setting tint again overwrites slot 0, while a new name goes to
            // slot 1.
            if (c.m_Location == -1 || c.m_NameHash == name_hash)
            {
                c.m_Value = value;
                c.m_NameHash = name_hash;
                c.m_Type = wyRenderWBX::MaterialDesc::CONSTANT_TYPE_USER;
                c.m_Location = location;
                return;
            }
        }
        // The reverse lookup can come back null, hence the fallback text. The new value is dropped
        // and the existing slots stay as they were.
        const char* name = wyHashReverse64(name_hash, 0);
        wyLogError("Out of per object constant slots, max %d, when setting constant %s ", (int)MAX_CONSTANT_COUNT, name ? name : "<unknown>");
    }

    void DisableRenderObjectConstant(RenderObject* ro, uint64_t name_hash)
    {
        WY_ASSERT(ro);
        for (uint32_t i = 0; i < MAX_CONSTANT_COUNT; ++i)
        {
            Constant& c = ro->m_Constants[i];
            if (c.m_NameHash == name_hash)
            {
                // Clearing the location is enough to free the slot: Draw then skips it, although
                // the old name and value remain in place. A name that is not found leaves the
                // object unchanged.
                c.m_Location = -1;
                return;
            }
        }
    }

    // Only the pointer is stored, so the object must stay alive until ClearRenderObjects. Changes
    // made to it before Draw take effect.
    Result AddToRender(RenderContext* context, RenderObject* ro)
    {
        if (context == 0)
            return RESULT_INVALID_CONTEXT;
        if (context->m_RenderObjects.Full())
        {
            // The flag limits the warning to the first refusal, to keep the log from filling up
            // each frame. ClearRenderObjects does not reset it, but the return value reports every
            // refusal.
            if (!context->m_OutOfResourcesWarned)
            {
                wyLogWarning("Renderer is out of resources, some objects will not be rendered.");
                context->m_OutOfResourcesWarned = 1;
            }
            return RESULT_OUT_OF_RESOURCES;
        }
        context->m_RenderObjects.Push(ro);
        return RESULT_OK;
    }

    // Forgets the objects without freeing them and keeps the list's capacity. Debug and text state
    // is cleared along with it, as part of the same frame.
    Result ClearRenderObjects(RenderContext* context)
    {
        context->m_RenderObjects.SetSize(0);
        ClearDebugRenderObjects(context);
        ClearTextFrame(context);
        return RESULT_OK;
    }

    // Draws the matching objects in the order they were added. The list is left intact, so one
    // frame can call this several times with different predicates, and ClearRenderObjects has to
    // end the frame.
    Result Draw(RenderContext* context, Predicate* predicate, NamedConstantBuffer* constant_buffer)
    {
        if (context == 0)
            return RESULT_INVALID_CONTEXT;
        wyGraphics::Context* gc = context->m_GraphicsContext;
        uint32_t tag_mask = PredicateTagMask(predicate);

        for (uint32_t i = 0; i < context->m_RenderObjects.Size(); ++i)
        {
            RenderObject* ro = context->m_RenderObjects[i];
            if (ro->m_VertexCount == 0)
                continue;
            WY_ASSERT(ro->m_Material);
            // The predicate tests the object's own material, also under an override.
            if ((GetMaterialTagMask(ro->m_Material) & tag_mask) != tag_mask)
                continue;

            Material* material = context->m_Material ? context->m_Material : ro->m_Material;
            wyGraphics::HProgram program = GetMaterialProgram(material);
            // Comes before the constants, which are set by location alone without naming a
            // program.
            wyGraphics::EnableProgram(gc, program);
            // The order gives precedence: material constants first, then the object's own, then
            // the named buffer. A later write to the same location replaces the earlier one.
            ApplyMaterialConstants(context, material, ro);
            for (uint32_t c = 0; c < MAX_CONSTANT_COUNT; ++c)
            {
                const Constant& constant = ro->m_Constants[c];
                if (constant.m_Location != -1)
                    wyGraphics::SetConstantV4(gc, &constant.m_Value, constant.m_Location);
            }
            if (constant_buffer)
                ApplyNamedConstantBuffer(context, material, constant_buffer);

            // Without the flag the object is drawn with whatever blend function is current, so a
            // script's blend command applies to it.
            if (ro->m_SetBlendFactors)
                wyGraphics::SetBlendFunc(gc, ro->m_SourceBlendFactor, ro->m_DestinationBlendFactor);

            if (ro->m_SetStencilTest)
            {
                const StencilTestParams& st = ro->m_StencilTestParams;
                // The channel bits run from high to low: 8 is the first argument and 1 the fourth.
                // The default 0xf writes all four channels, and 0x8 only the first.
                wyGraphics::SetColorMask(gc, (st.m_ColorBufferMask & 8) != 0, (st.m_ColorBufferMask & 4) != 0,
                                         (st.m_ColorBufferMask & 2) != 0, (st.m_ColorBufferMask & 1) != 0);
                wyGraphics::SetStencilMask(gc, st.m_BufferMask);
                wyGraphics::SetStencilFunc(gc, st.m_Func, st.m_Ref, st.m_RefMask);
                wyGraphics::SetStencilOp(gc, st.m_OpSFail, st.m_OpDPFail, st.m_OpDPPass);
            }

            // Remembers what was bound for each unit, so that the loop after the draw call
            // disables exactly those textures, whether they came from an override or from the
            // object.
            wyGraphics::Texture* enabled[MAX_TEXTURE_COUNT];
            for (uint32_t unit = 0; unit < MAX_TEXTURE_COUNT; ++unit)
            {
                // The choice is made per unit: an override on unit 0 leaves the object's own
                // texture on unit 1 in use. A unit with neither is left alone.
                wyGraphics::Texture* texture = context->m_TextureUnits[unit] ? context->m_TextureUnits[unit] : ro->m_Textures[unit];
                enabled[unit] = texture;
                if (texture)
                {
                    wyGraphics::EnableTexture(gc, unit, texture);
                    ApplyMaterialSampler(context, material, (int)unit, texture);
                }
            }

            // Takes the program actually in use, which under an override is not the one of the
            // object's own material.
            wyGraphics::EnableVertexDeclaration(gc, ro->m_VertexDeclaration, ro->m_VertexBuffer, program);
            // With an index buffer m_VertexCount is the number of indices, and m_VertexStart is
            // not used. Without one, both select a range of vertices.
            if (ro->m_IndexBuffer)
                wyGraphics::DrawElements(gc, ro->m_PrimitiveType, ro->m_VertexCount, ro->m_IndexType, ro->m_IndexBuffer);
            else
                wyGraphics::Draw(gc, ro->m_PrimitiveType, ro->m_VertexStart, ro->m_VertexCount);
            wyGraphics::DisableVertexDeclaration(gc, ro->m_VertexDeclaration);

            // Unbinds the textures so that none stays enabled for the next object, which may leave
            // that unit empty.
            for (uint32_t unit = 0; unit < MAX_TEXTURE_COUNT; ++unit)
                if (enabled[unit])
                    wyGraphics::DisableTexture(gc, unit, enabled[unit]);
        }
        return RESULT_OK;
    }
}
