// wyRender: the renderer every drawing system feeds.
//
// A render context owns the render objects of the current draw, the frame's
// render list, the render targets known by name, the view and projection,
// the per-unit texture overrides and the material override, the debug
// renderer's batches and the "@render" socket. Systems append sortable entries to the render list and
// register one dispatch per world and frame; DrawRenderList keeps the
// entries a predicate selects, sorts them by a 64-bit key (explicit order
// before and after, far to near depth between), cuts them into runs, lets
// each dispatch turn its runs into render objects and draws those objects
// with their materials (a linked program, its constants and samplers).
// Render commands record what a render script asks for and run it in order.
//
// It does not: own the geometry, textures or programs it draws (their owners
// do), keep render objects beyond one draw, or restore device state that a
// render object or command set.
//
// Threads: main thread only; the "@render" socket may be posted to from any
// thread. The material tag registry is process-wide and not locked.
// Limits: render objects (RenderContextParams::m_MaxInstances), render
// targets (m_MaxRenderTargets), 255 dispatches per frame, 4 constants per
// render object, 32 texture units, 32 material tags per process. Only the
// render list's entry array grows (by at least 256 entries at a time);
// drawing allocates nothing.
#ifndef WY_RENDER_H
#define WY_RENDER_H

#include <stdint.h>

#include <graphics/graphics.h>
#include <vectormath/vectormath.h>
#include <wylib/message.h>

#include <render/material.wbx.h>

namespace wyScript
{
    struct Context;
}

namespace wyRender
{
    struct RenderContext;
    struct Material;
    struct NamedConstantBuffer;
    struct FontMap;
    struct RenderScriptHost;

    // Texture units a render object and the context's overrides cover.
    const uint32_t MAX_TEXTURE_COUNT = 32;
    // Per-object constant slots.
    const uint32_t MAX_CONSTANT_COUNT = 4;
    // Tags of one predicate, and distinct material tags of the process.
    const uint32_t MAX_TAG_COUNT = 32;
    // The dispatch index that is never drawn (also: no dispatch left).
    const uint8_t INVALID_DISPATCH = 255;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_CONTEXT = -1,
        RESULT_OUT_OF_RESOURCES = -2,
        RESULT_BUFFER_IS_FULL = -3,
        RESULT_NOT_FOUND = -4,
    };

    typedef wyRenderWBX::MaterialDesc::ConstantType ConstantType;

    // A shader constant: a value for a uniform, or where the value comes from.
    struct Constant
    {
        Constant();
        Constant(uint64_t name_hash, int32_t location);
        Vectormath::Aos::Vector4 m_Value; // (0, 0, 0, 0)
        uint64_t m_NameHash;              // 0: hash of the uniform name
        uint32_t m_Type;                  // CONSTANT_TYPE_USER: a ConstantType; content may carry others, which are skipped
        int32_t m_Location;               // -1: none; in a render object's slot, the slot is free
    };

    struct StencilTestParams
    {
        StencilTestParams();
        // Restores the defaults below.
        void Init();
        wyGraphics::CompareFunc m_Func;  // COMPARE_FUNC_ALWAYS
        wyGraphics::StencilOp m_OpSFail;  // STENCIL_OP_KEEP: when the stencil test fails
        wyGraphics::StencilOp m_OpDPFail; // STENCIL_OP_KEEP: when the depth test fails
        wyGraphics::StencilOp m_OpDPPass; // STENCIL_OP_KEEP: when both pass
        uint8_t m_Ref;                    // 0: reference value
        uint8_t m_RefMask;                // 0xff: compare mask
        uint8_t m_BufferMask;             // 0xff: stencil write mask
        uint8_t m_ColorBufferMask : 4;    // 0xf: bit 3 red, 2 green, 1 blue, 0 alpha
    };

    // One draw call. Its owner keeps it alive from AddToRender until the draw
    // that uses it has finished.
    struct RenderObject
    {
        RenderObject();
        // Every field zero or null, stencil defaults, flags off, both
        // transforms identity, all constant slots free.
        void Init();
        // Frees the four constant slots.
        void ClearConstants();

        Constant m_Constants[MAX_CONSTANT_COUNT];
        Vectormath::Aos::Matrix4 m_WorldTransform;   // object to world
        Vectormath::Aos::Matrix4 m_TextureTransform; // texture coordinate transform
        wyGraphics::HVertexBuffer m_VertexBuffer;
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        wyGraphics::HIndexBuffer m_IndexBuffer;      // 0: draw without indices
        Material* m_Material;
        wyGraphics::Texture* m_Textures[MAX_TEXTURE_COUNT]; // null: unit not used
        wyGraphics::PrimitiveType m_PrimitiveType;
        wyGraphics::Type m_IndexType;                // element type of the index buffer
        wyGraphics::BlendFactor m_SourceBlendFactor;
        wyGraphics::BlendFactor m_DestinationBlendFactor;
        StencilTestParams m_StencilTestParams;
        uint32_t m_VertexStart;                      // first vertex of a draw without indices
        uint32_t m_VertexCount;                      // vertices or indices; 0: skipped
        uint32_t m_SetBlendFactors : 1;              // apply the blend factors
        uint32_t m_SetStencilTest : 1;               // apply colour mask and stencil state
    };

    struct RenderContextParams
    {
        RenderContextParams();
        wyScript::Context* m_ScriptContext;   // null: its Lua state runs the render scripts (needs m_ScriptHost)
        const RenderScriptHost* m_ScriptHost; // null: the render scripts' half (wyRender::GetRenderScriptHost())
        FontMap* m_SystemFontMap;             // null: font of "draw_text" messages
        const void* m_VertexProgramData;      // null: debug vertex shader source
        const void* m_FragmentProgramData;    // null: debug fragment shader source
        uint32_t m_MaxRenderTypes;            // 0: accepted and not used
        uint32_t m_MaxInstances;              // 0: render objects per draw
        uint32_t m_MaxRenderTargets;          // 0: entries of the render-target table
        uint32_t m_VertexProgramDataSize;     // 0: bytes of the debug vertex shader; 0 means none
        uint32_t m_FragmentProgramDataSize;   // 0: bytes of the debug fragment shader; 0 means none
        uint32_t m_MaxCharacters;             // 0: text characters per frame
        uint32_t m_CommandBufferSize;         // 1024: render commands per render script instance
        uint32_t m_MaxDebugVertexCount;       // 0: vertices per debug batch
    };

    // Creates the context and its "@render" socket (a socket that cannot be
    // created, and a script context without a script host, are contract
    // violations).
    RenderContext* NewRenderContext(wyGraphics::Context* graphics_context, const RenderContextParams& params);
    // RESULT_INVALID_CONTEXT for null; else frees everything the context owns.
    Result DeleteRenderContext(RenderContext* context, wyScript::Context* script_context);
    wyScript::Context* GetScriptContext(RenderContext* context);
    wyGraphics::Context* GetGraphicsContext(RenderContext* context);
    // The font of "draw_text" messages.
    void SetSystemFontMap(RenderContext* context, FontMap* font_map);
    FontMap* GetSystemFontMap(RenderContext* context);
    // The handle of the context's "@render" socket.
    wyMessage::HSocket GetRenderSocket(RenderContext* context);

    // Appends {target, hash} (a hash already present is appended again);
    // RESULT_BUFFER_IS_FULL when the table is full.
    Result RegisterRenderTarget(RenderContext* context, wyGraphics::RenderTarget* render_target, uint64_t name_hash);
    // Removes every entry of the target, so that a deleted target is never handed out.
    void UnregisterRenderTarget(RenderContext* context, wyGraphics::RenderTarget* render_target);
    // The first registered target of that name, or null.
    wyGraphics::RenderTarget* GetRenderTarget(RenderContext* context, uint64_t name_hash);
    // Entries of the render-target table (RenderContextParams::m_MaxRenderTargets).
    uint32_t GetMaxRenderTargets(RenderContext* context);

    // Store the matrix; the view-projection becomes projection * view.
    void SetViewMatrix(RenderContext* context, const Vectormath::Aos::Matrix4& view);
    void SetProjectionMatrix(RenderContext* context, const Vectormath::Aos::Matrix4& projection);
    const Vectormath::Aos::Matrix4& GetViewMatrix(RenderContext* context);
    const Vectormath::Aos::Matrix4& GetProjectionMatrix(RenderContext* context);
    const Vectormath::Aos::Matrix4* GetViewProjectionMatrix(RenderContext* context);

    // The texture override of unit (below MAX_TEXTURE_COUNT, contract); null clears it.
    void SetTextureUnit(RenderContext* context, uint32_t unit, wyGraphics::Texture* texture);
    wyGraphics::Texture* GetTextureUnit(RenderContext* context, uint32_t unit);
    // The material every render object is drawn with; null: their own.
    void SetMaterialOverride(RenderContext* context, Material* material);
    Material* GetMaterialOverride(RenderContext* context);

    // Sets the named constant in the first slot that is free or holds that
    // name, with the material's location; nothing when the material lacks the
    // uniform; an error line when four other names hold the slots. The object
    // and its material must be set (contract).
    void EnableRenderObjectConstant(RenderObject* ro, uint64_t name_hash, const Vectormath::Aos::Vector4& value);
    // Frees the first slot holding that name; the object must be set (contract).
    void DisableRenderObjectConstant(RenderObject* ro, uint64_t name_hash);

    // Appends the object to this draw; RESULT_OUT_OF_RESOURCES when full
    // (warned once per context).
    Result AddToRender(RenderContext* context, RenderObject* ro);
    // End of frame: empties the render objects, the debug batches and the
    // frame's texts.
    Result ClearRenderObjects(RenderContext* context);

    // Entries pass a predicate when their tag mask holds the bits of all its tags.
    struct Predicate
    {
        Predicate();
        uint64_t m_Tags[MAX_TAG_COUNT]; // tag name hashes
        uint32_t m_TagCount;            // 0
    };

    // Draws the render objects now in the list (predicate and buffer may be null).
    Result Draw(RenderContext* context, Predicate* predicate, NamedConstantBuffer* constant_buffer);

    // Render list.

    enum MajorOrder
    {
        MAJOR_ORDER_PRE = 0,   // by m_Order, before everything else
        MAJOR_ORDER_DEPTH = 1, // far to near by view-projected depth
        MAJOR_ORDER_POST = 2,  // by m_Order, after the depth-sorted entries
    };

    enum RenderListOperation
    {
        RENDER_LIST_OPERATION_BEGIN = 0,
        RENDER_LIST_OPERATION_BATCH = 1,
        RENDER_LIST_OPERATION_END = 2,
    };

    // Filled by the caller after RenderListAlloc.
    struct RenderListEntry
    {
        Vectormath::Aos::Point3 m_WorldPosition; // depth source of MAJOR_ORDER_DEPTH entries
        uint32_t m_Order;                        // PRE and POST order; low 24 bits count
        uint32_t m_BatchKey;                     // runs split on all 32 bits; low 24 bits enter the key
        uint32_t m_TagMask;                      // tag mask of the entry's material
        uintptr_t m_UserData;                    // for the dispatch
        uint32_t m_MajorOrder : 2;               // MajorOrder
        uint32_t m_Dispatch : 8;                 // from RenderListMakeDispatch
    };

    struct RenderListDispatchParams
    {
        RenderContext* m_Context;
        void* m_UserData;                 // as registered
        RenderListOperation m_Operation;
        RenderListEntry* m_Buf;           // BATCH: the frame's entry array; else null
        const uint32_t* m_Begin;          // BATCH: the run [m_Begin, m_End) of entry indices; else null
        const uint32_t* m_End;
    };

    typedef void (*RenderListDispatchFn)(const RenderListDispatchParams& params);

    // Empties the entries, the submitted indices and the dispatches.
    void RenderListBegin(RenderContext* context);
    // A dispatch index for this frame, or INVALID_DISPATCH with an error line
    // when 255 are registered.
    uint8_t RenderListMakeDispatch(RenderContext* context, RenderListDispatchFn fn, void* user_data);
    // Reserves n entries and returns the first; earlier pointers become invalid.
    RenderListEntry* RenderListAlloc(RenderContext* context, uint32_t n);
    // Submits the entries [begin, end) of the last allocation(s) for drawing,
    // each at most once per frame (room for them is a contract).
    void RenderListSubmit(RenderContext* context, RenderListEntry* begin, RenderListEntry* end);
    // Flushes the texts still queued as POST entries of order 0xffffff.
    void RenderListEnd(RenderContext* context);
    // Sorts, dispatches and draws the entries the predicate selects (both
    // arguments may be null); the result of the final Draw.
    Result DrawRenderList(RenderContext* context, Predicate* predicate, NamedConstantBuffer* constant_buffer);

    // Debug shapes, drawn through the render list by render.draw_debug3d and
    // render.draw_debug2d (tags "_debug3d" and "_debug2d"). Each kind holds
    // RenderContextParams::m_MaxDebugVertexCount vertices per frame; a full
    // batch drops the shape (warned once per process).

    // Two vertices to the 3D lines.
    void Line3D(RenderContext* context, const Vectormath::Aos::Point3& start, const Vectormath::Aos::Point3& end,
                const Vectormath::Aos::Vector4& start_color, const Vectormath::Aos::Vector4& end_color);
    // Three vertices to the 3D triangles.
    void Triangle3d(RenderContext* context, const Vectormath::Aos::Point3 points[3], const Vectormath::Aos::Vector4& color);
    // Two vertices (x, y, 0) to the 2D lines.
    void Line2D(RenderContext* context, float x0, float y0, float x1, float y1, const Vectormath::Aos::Vector4& color0,
                const Vectormath::Aos::Vector4& color1);
    // A filled rectangle: six vertices to the 2D triangles.
    void Square2d(RenderContext* context, float x0, float y0, float x1, float y1, const Vectormath::Aos::Vector4& color);
    // DrawRenderList with the predicate of "_debug3d" or "_debug2d" and no constant buffer.
    Result DrawDebug3d(RenderContext* context);
    Result DrawDebug2d(RenderContext* context);

    // Render commands: what a render script records during its update, run
    // in order afterwards by ParseCommands.

    enum CommandType
    {
        COMMAND_TYPE_ENABLE_STATE = 0,          // state
        COMMAND_TYPE_DISABLE_STATE = 1,         // state
        COMMAND_TYPE_ENABLE_RENDER_TARGET = 2,  // render target
        COMMAND_TYPE_DISABLE_RENDER_TARGET = 3, // render target or null
        COMMAND_TYPE_ENABLE_TEXTURE = 4,        // unit, texture: the context's override of the unit
        COMMAND_TYPE_DISABLE_TEXTURE = 5,       // unit
        COMMAND_TYPE_CLEAR = 6,                 // buffer flags, colour (red in bits 0-7 .. alpha 24-31), depth (FloatOperand), stencil
        COMMAND_TYPE_SET_VIEWPORT = 7,          // x, y, width, height
        COMMAND_TYPE_SET_VIEW = 8,              // Matrix4*
        COMMAND_TYPE_SET_PROJECTION = 9,        // Matrix4*
        COMMAND_TYPE_SET_BLEND_FUNC = 10,       // source, destination factor
        COMMAND_TYPE_SET_COLOR_MASK = 11,       // red, green, blue, alpha (non-zero: on)
        COMMAND_TYPE_SET_DEPTH_MASK = 12,       // mask (non-zero: on)
        COMMAND_TYPE_SET_DEPTH_FUNC = 13,       // compare function
        COMMAND_TYPE_SET_STENCIL_MASK = 14,     // mask
        COMMAND_TYPE_SET_STENCIL_FUNC = 15,     // function, reference, mask
        COMMAND_TYPE_SET_STENCIL_OP = 16,       // stencil-fail, depth-fail, pass operations
        COMMAND_TYPE_SET_CULL_FACE = 17,        // face
        COMMAND_TYPE_SET_POLYGON_OFFSET = 18,   // factor, units (FloatOperand)
        COMMAND_TYPE_DRAW = 19,                 // Predicate* or null, NamedConstantBuffer* or null
        COMMAND_TYPE_DRAW_DEBUG3D = 20,
        COMMAND_TYPE_DRAW_DEBUG2D = 21,
        COMMAND_TYPE_ENABLE_MATERIAL = 22,      // material: the context's override
        COMMAND_TYPE_DISABLE_MATERIAL = 23,
    };

    // A 32-bit float carried in an operand, and back.
    uintptr_t FloatOperand(float value);
    float OperandFloat(uintptr_t operand);

    struct Command
    {
        Command(CommandType type);
        Command(CommandType type, uintptr_t op0);
        Command(CommandType type, uintptr_t op0, uintptr_t op1);
        Command(CommandType type, uintptr_t op0, uintptr_t op1, uintptr_t op2);
        Command(CommandType type, uintptr_t op0, uintptr_t op1, uintptr_t op2, uintptr_t op3);
        uint32_t m_Type;         // a CommandType; ParseCommands refuses others
        uintptr_t m_Operands[4]; // those a type does not take are unset and never read
    };

    // Runs the commands in order; an unknown type logs an error and is skipped.
    void ParseCommands(RenderContext* context, Command* commands, uint32_t count);

    // The commands a render script instance records: a fixed number, and
    // room for the matrix of every SET_VIEW and SET_PROJECTION, so that a
    // command discarded unexecuted leaves nothing behind.
    struct CommandBuffer;

    // Room for capacity commands (RenderContextParams::m_CommandBufferSize).
    CommandBuffer* NewCommandBuffer(uint32_t capacity);
    // Discards what is recorded; null is ignored.
    void DeleteCommandBuffer(CommandBuffer* buffer);
    // Appends the command; false when the buffer is full.
    bool InsertCommand(CommandBuffer* buffer, const Command& command);
    // Appends SET_VIEW or SET_PROJECTION (type, contract) with a copy of
    // matrix kept in the buffer; false when full.
    bool InsertMatrixCommand(CommandBuffer* buffer, CommandType type, const Vectormath::Aos::Matrix4& matrix);
    // Discards the recorded commands (an update begins).
    void ClearCommandBuffer(CommandBuffer* buffer);
    uint32_t GetCommandCount(CommandBuffer* buffer);
    // The recorded commands, GetCommandCount of them, valid until the next insert or clear.
    const Command* GetCommands(CommandBuffer* buffer);
    uint32_t GetCommandCapacity(CommandBuffer* buffer);
    // Runs the recorded commands with ParseCommands; they stay recorded.
    void ExecuteCommandBuffer(RenderContext* context, CommandBuffer* buffer);

    // Materials.

    // Links the two programs and reflects the program's vec4, mat4 and
    // sampler uniforms. A failed link gives a material without constants or
    // samplers.
    Material* NewMaterial(RenderContext* context, wyGraphics::HVertexProgram vertex_program, wyGraphics::HFragmentProgram fragment_program);
    // Deletes the linked program and the material (not null, contract); the
    // two programs stay with their owner.
    void DeleteMaterial(RenderContext* context, Material* material);
    wyGraphics::HProgram GetMaterialProgram(Material* material);
    wyGraphics::HVertexProgram GetMaterialVertexProgram(Material* material);
    wyGraphics::HFragmentProgram GetMaterialFragmentProgram(Material* material);
    RenderContext* GetMaterialRenderContext(Material* material);
    uint64_t GetMaterialUserData1(Material* material);
    void SetMaterialUserData1(Material* material, uint64_t user_data);
    uint64_t GetMaterialUserData2(Material* material);
    void SetMaterialUserData2(Material* material, uint64_t user_data);

    uint32_t GetMaterialTagMask(Material* material);
    // ORs the tag's bit into the mask, registering the tag when new.
    void AddMaterialTag(Material* material, uint64_t tag_hash);
    void ClearMaterialTags(Material* material);

    // The type of the first constant of that name.
    void SetMaterialProgramConstantType(Material* material, uint64_t name_hash, ConstantType type);
    // The value of every constant of that name.
    void SetMaterialProgramConstant(Material* material, uint64_t name_hash, const Vectormath::Aos::Vector4& value);
    // The first constant of that name; false when none.
    bool GetMaterialProgramConstant(Material* material, uint64_t name_hash, Constant& out_value);
    // Component element (0 to 3) of the first constant of that name.
    bool GetMaterialProgramConstantElement(Material* material, uint64_t name_hash, uint32_t element, float& out_value);
    // Finds a constant by its name or one of its components' names ("tint.y"):
    // the constant's name hash, and either its four element ids (by name) or
    // the element index (by component). *element_index is 0xffffffff unless a
    // component matched.
    bool GetMaterialProgramConstantInfo(Material* material, uint64_t name_hash, uint64_t* constant_id, uint64_t** element_ids,
                                        uint32_t* element_index);
    // The location of a constant or sampler uniform, -1 when absent.
    int32_t GetMaterialConstantLocation(Material* material, uint64_t name_hash);

    // Binds sampler slot unit to the named sampler uniform with these
    // settings; ignored for hash 0, a unit beyond the slots or an unknown name.
    void SetMaterialSampler(Material* material, uint64_t name_hash, int16_t unit, wyGraphics::TextureWrap u_wrap,
                            wyGraphics::TextureWrap v_wrap, wyGraphics::TextureFilter min_filter, wyGraphics::TextureFilter mag_filter);
    // Points a bound slot's uniform at its unit and applies its filters and
    // wraps to texture (bound on unit).
    void ApplyMaterialSampler(RenderContext* context, Material* material, int unit, wyGraphics::Texture* texture);
    // Sets every material constant for ro on the current program.
    void ApplyMaterialConstants(RenderContext* context, Material* material, const RenderObject* ro);

    // The OR of the tags' bits, registering the new ones.
    uint32_t ConvertMaterialTagsToMask(const uint64_t* tags, uint32_t count);
    // The tag's bit mask, registering it when new; 0 with a warning when
    // 32 tags are registered.
    uint32_t ConvertTagToBitfield(uint64_t tag_hash);

    // Named constant buffers: vec4 values by name, applied to a draw.
    NamedConstantBuffer* NewNamedConstantBuffer();
    // Null is ignored.
    void DeleteNamedConstantBuffer(NamedConstantBuffer* buffer);
    // Sets or overwrites; the buffer grows when full.
    void SetNamedConstant(NamedConstantBuffer* buffer, const char* name, const Vectormath::Aos::Vector4& value);
    bool GetNamedConstant(NamedConstantBuffer* buffer, const char* name, Vectormath::Aos::Vector4& out_value);
    // Sets every entry whose name the material has a location for.
    void ApplyNamedConstantBuffer(RenderContext* context, Material* material, NamedConstantBuffer* buffer);
}

#endif
