// wyGraphics: the graphics device, a thin layer of free functions over
// OpenGL 2.x (compatibility profile) on top of the window layer.
//
// It owns the process's one graphics context, opens the one window through
// the window layer, forwards the window's resize, close and focus events, and
// offers render-state switches, clear, present and read-back; vertex and
// index buffers, vertex declarations and drawing; shaders, programs and
// uniforms; textures and render targets. The work reaches the GPU through
// a device record of function pointers (graphics_device.h): OpenGL by
// default, or the null twin that tests select to run without a display.
//
// It does not: keep shadow copies of state or data, filter redundant calls
// (callers sort and batch), open more than one window, or use several
// contexts.
//
// Threads: main thread only; one global context (g_Context), no locks.
// Limits: one context; 7 attributes per vertex declaration; 32 texture units.
//
// Verify mode (ContextParams::m_VerifyGraphicsCalls): every device call reads
// the device's error state afterwards; an error is logged as
// "gl error %d: %s" (domain "GRAPHICS", one line) and stops the program with an
// assertion naming the operation and its source line.
//
// Enumeration values are the OpenGL constants, except TextureFormat (the
// device's own numbering) and WindowResult.
#ifndef WY_GRAPHICS_H
#define WY_GRAPHICS_H

#include <stdint.h>
#include <vectormath/vectormath.h>

namespace wyGraphics
{
    enum State
    {
        STATE_DEPTH_TEST = 0x0B71,
        STATE_STENCIL_TEST = 0x0B90,
        STATE_ALPHA_TEST = 0x0BC0,
        STATE_BLEND = 0x0BE2,
        STATE_CULL_FACE = 0x0B44,
        STATE_POLYGON_OFFSET_FILL = 0x8037,
    };

    enum BlendFactor
    {
        BLEND_FACTOR_ZERO = 0,
        BLEND_FACTOR_ONE = 1,
        BLEND_FACTOR_SRC_COLOR = 0x300,
        BLEND_FACTOR_ONE_MINUS_SRC_COLOR = 0x301,
        BLEND_FACTOR_SRC_ALPHA = 0x302,
        BLEND_FACTOR_ONE_MINUS_SRC_ALPHA = 0x303,
        BLEND_FACTOR_DST_ALPHA = 0x304,
        BLEND_FACTOR_ONE_MINUS_DST_ALPHA = 0x305,
        BLEND_FACTOR_DST_COLOR = 0x306,
        BLEND_FACTOR_ONE_MINUS_DST_COLOR = 0x307,
        BLEND_FACTOR_SRC_ALPHA_SATURATE = 0x308,
        BLEND_FACTOR_CONSTANT_COLOR = 0x8001,
        BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR = 0x8002,
        BLEND_FACTOR_CONSTANT_ALPHA = 0x8003,
        BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA = 0x8004,
    };

    enum CompareFunc
    {
        COMPARE_FUNC_NEVER = 0x200,
        COMPARE_FUNC_LESS = 0x201,
        COMPARE_FUNC_EQUAL = 0x202,
        COMPARE_FUNC_LEQUAL = 0x203,
        COMPARE_FUNC_GREATER = 0x204,
        COMPARE_FUNC_NOTEQUAL = 0x205,
        COMPARE_FUNC_GEQUAL = 0x206,
        COMPARE_FUNC_ALWAYS = 0x207,
    };

    enum StencilOp
    {
        STENCIL_OP_ZERO = 0,
        STENCIL_OP_INVERT = 0x150A,
        STENCIL_OP_KEEP = 0x1E00,
        STENCIL_OP_REPLACE = 0x1E01,
        STENCIL_OP_INCR = 0x1E02,
        STENCIL_OP_DECR = 0x1E03,
        STENCIL_OP_INCR_WRAP = 0x8507,
        STENCIL_OP_DECR_WRAP = 0x8508,
    };

    enum FaceType
    {
        FACE_TYPE_FRONT = 0x404,
        FACE_TYPE_BACK = 0x405,
        FACE_TYPE_FRONT_AND_BACK = 0x408,
    };

    // Bits, combinable.
    enum BufferType
    {
        BUFFER_TYPE_COLOR_BIT = 0x4000,
        BUFFER_TYPE_DEPTH_BIT = 0x100,
        BUFFER_TYPE_STENCIL_BIT = 0x400,
    };

    enum PrimitiveType
    {
        PRIMITIVE_LINES = 1,
        PRIMITIVE_TRIANGLES = 4,
        PRIMITIVE_TRIANGLE_STRIP = 5,
    };

    enum Type
    {
        TYPE_BYTE = 0x1400,
        TYPE_UNSIGNED_BYTE = 0x1401,
        TYPE_SHORT = 0x1402,
        TYPE_UNSIGNED_SHORT = 0x1403,
        TYPE_INT = 0x1404,
        TYPE_UNSIGNED_INT = 0x1405,
        TYPE_FLOAT = 0x1406,
        TYPE_FLOAT_VEC4 = 0x8B52,
        TYPE_FLOAT_MAT4 = 0x8B5C,
        TYPE_SAMPLER_2D = 0x8B5E,
        TYPE_SAMPLER_CUBE = 0x8B60,
    };

    enum BufferUsage
    {
        BUFFER_USAGE_STREAM_DRAW = 0x88E0,
        BUFFER_USAGE_STATIC_DRAW = 0x88E4,
        BUFFER_USAGE_DYNAMIC_DRAW = 0x88E8,
    };

    enum TextureType
    {
        TEXTURE_TYPE_2D = 0x0DE1,
        TEXTURE_TYPE_CUBE_MAP = 0x8513,
    };

    enum TextureFilter
    {
        TEXTURE_FILTER_NEAREST = 0x2600,
        TEXTURE_FILTER_LINEAR = 0x2601,
        TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST = 0x2700,
        TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST = 0x2701,
        TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR = 0x2702,
        TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR = 0x2703,
    };

    enum TextureWrap
    {
        TEXTURE_WRAP_CLAMP_TO_BORDER = 0x812D,
        TEXTURE_WRAP_CLAMP_TO_EDGE = 0x812F,
        TEXTURE_WRAP_MIRRORED_REPEAT = 0x8370,
        TEXTURE_WRAP_REPEAT = 0x2901,
    };

    // The device's own numbering: bit n of Context::m_TextureFormatSupport.
    enum TextureFormat
    {
        TEXTURE_FORMAT_LUMINANCE = 0,
        TEXTURE_FORMAT_RGB = 1,
        TEXTURE_FORMAT_RGBA = 2,
        TEXTURE_FORMAT_RGB_DXT1 = 3,
        TEXTURE_FORMAT_RGBA_DXT1 = 4,
        TEXTURE_FORMAT_RGBA_DXT3 = 5,
        TEXTURE_FORMAT_RGBA_DXT5 = 6,
        TEXTURE_FORMAT_DEPTH = 7,
        TEXTURE_FORMAT_STENCIL = 8,
        TEXTURE_FORMAT_RGB_PVRTC_2BPPV1 = 9,
        TEXTURE_FORMAT_RGB_PVRTC_4BPPV1 = 10,
        TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1 = 11,
        TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1 = 12,
        TEXTURE_FORMAT_RGB_ETC1 = 13,
    };

    // The window layer's window parameter tokens.
    enum WindowState
    {
        WINDOW_STATE_OPENED = 0x20001,
        WINDOW_STATE_ICONIFIED = 0x20003,
    };

    enum WindowResult
    {
        WINDOW_RESULT_OK = 0,
        WINDOW_RESULT_ALREADY_OPENED = 1,
        WINDOW_RESULT_WINDOW_OPEN_ERROR = -2,
    };

    // Device object names; 0 means none or failed.
    typedef uint32_t HVertexBuffer;
    typedef uint32_t HIndexBuffer;
    typedef uint32_t HVertexProgram;
    typedef uint32_t HFragmentProgram;
    typedef uint32_t HProgram;

    // Called after the window's size changed, with the new actual size in pixels.
    typedef void (*WindowResizeCallback)(void* user_data, uint32_t width, uint32_t height);
    // Asked when the user closes the window: true lets it close.
    typedef bool (*WindowCloseCallback)(void* user_data);
    // Called when the window gains (1) or loses (0) key focus.
    typedef void (*WindowFocusCallback)(void* user_data, uint32_t focus);

    struct ContextParams
    {
        ContextParams();
        TextureFilter m_DefaultTextureMinFilter; // TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST: for textures that ask nothing else
        TextureFilter m_DefaultTextureMagFilter; // TEXTURE_FILTER_LINEAR
        bool m_VerifyGraphicsCalls;              // false: verify mode (see above)
    };

    struct WindowParams
    {
        WindowParams();
        WindowResizeCallback m_ResizeCallback; // null
        void* m_ResizeCallbackUserData;        // null
        WindowCloseCallback m_CloseCallback;   // null: closing is allowed
        void* m_CloseCallbackUserData;         // null
        WindowFocusCallback m_FocusCallback;   // null
        void* m_FocusCallbackUserData;         // null
        uint32_t m_Width;                      // 640 pixels
        uint32_t m_Height;                     // 480 pixels
        uint32_t m_Samples;                    // 1: multisample count of the default framebuffer
        const char* m_Title;                   // "Wyvren App"; not copied, must live until OpenWindow returns
        bool m_Fullscreen;                     // false
        bool m_PrintDeviceInfo;                // false: log the device description once open
        bool m_HighDPI;                        // false: ask for the display's full pixel density
    };

    // The one context of the process.
    struct Context
    {
        WindowResizeCallback m_ResizeCallback;
        void* m_ResizeCallbackUserData;
        WindowCloseCallback m_CloseCallback;
        void* m_CloseCallbackUserData;
        WindowFocusCallback m_FocusCallback;
        void* m_FocusCallbackUserData;
        uint32_t m_Width, m_Height;             // asked size
        uint32_t m_WindowWidth, m_WindowHeight; // actual size, as the window layer last reported it
        uint32_t m_Dpi;                         // display dots per inch from the window layer; 0: unknown
        uint32_t m_MaxTextureSize;
        TextureFilter m_DefaultTextureMinFilter, m_DefaultTextureMagFilter;
        uint32_t m_ModificationVersion;         // starts at 1, +1 per NewProgram
        uint32_t m_TextureFormatSupport;        // bit n: TextureFormat n uploads; bits only ever added
        uint32_t m_DepthBufferBits;
        uint32_t m_PackedDepthStencil : 1;
        uint32_t m_WindowOpened : 1;
        uint32_t m_VerifyGraphicsCalls : 1;
    };

    // Null when a context exists, or when the window layer cannot start
    // ("Could not initialize glfw." at ERROR).
    Context* NewContext(const ContextParams& params);
    // Frees the context (null: nothing); neither closes the window nor stops the window layer.
    void DeleteContext(Context* context);
    // Opens the window and its device context.
    WindowResult OpenWindow(Context* context, WindowParams* params);
    // Closes an open window; zeroes the four sizes and drops the resize callback.
    void CloseWindow(Context* context);
    // Iconifies the open window.
    void IconifyWindow(Context* context);
    // Calls step while is_running answers non-zero: the engine's frame loop.
    void RunApplicationLoop(void* user_data, void (*step)(void*), int (*is_running)(void*));
    // The window layer's parameter of that token while open, else 0.
    uint32_t GetWindowState(Context* context, WindowState state);
    uint32_t GetDisplayDpi(Context* context);
    // The asked size.
    uint32_t GetWidth(Context* context);
    uint32_t GetHeight(Context* context);
    // The actual size.
    uint32_t GetWindowWidth(Context* context);
    uint32_t GetWindowHeight(Context* context);
    // Resizes the open window and reports the resulting size to the resize callback.
    void SetWindowSize(Context* context, uint32_t width, uint32_t height);
    void GetDefaultTextureFilters(Context* context, TextureFilter& min_filter, TextureFilter& mag_filter);
    void SetSwapInterval(Context* context, uint32_t interval);
    // Shows the frame (profiler "VSync"/"Wait").
    void Flip(Context* context);
    // Sets clear colour (bytes / 255), depth and stencil, then clears the BufferType bits of flags.
    void Clear(Context* context, uint32_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, float depth, uint32_t stencil);
    // Reads the asked size from (0, 0) as BGRA bytes, bottom row first;
    // buffer_size >= width * height * 4 (contract).
    void ReadPixels(Context* context, void* buffer, uint32_t buffer_size);
    bool IsTextureFormatSupported(Context* context, TextureFormat format);
    uint32_t GetMaxTextureSize(Context* context);
    // Logs "gl error %d: %s" at ERROR with the device's error text.
    void LogGLError(int error);

    // Render state: one device call each, arguments unchanged, then the verify check.
    void EnableState(Context* context, State state);
    void DisableState(Context* context, State state);
    void SetBlendFunc(Context* context, BlendFactor source_factor, BlendFactor destination_factor);
    void SetColorMask(Context* context, bool red, bool green, bool blue, bool alpha);
    void SetDepthMask(Context* context, bool mask);
    void SetDepthFunc(Context* context, CompareFunc func);
    void SetScissor(Context* context, int32_t x, int32_t y, int32_t width, int32_t height);
    void SetStencilMask(Context* context, uint32_t mask);
    void SetStencilFunc(Context* context, CompareFunc func, uint32_t ref, uint32_t mask);
    void SetStencilOp(Context* context, StencilOp sfail, StencilOp dpfail, StencilOp dppass);
    void SetCullFace(Context* context, FaceType face_type);
    void SetPolygonOffset(Context* context, float factor, float units);
    void SetViewport(Context* context, int32_t x, int32_t y, int32_t width, int32_t height);

    // Window events from the window layer (each asserts that a context exists).
    void OnWindowResize(int width, int height);
    int OnWindowClose();
    void OnWindowFocus(int focus);

    // Vertex and index buffers. A size-0 SetVertexBufferData keeps the old
    // store; a size-0 SetIndexBufferData empties it. Binding points are reset
    // to 0 after every data operation.
    HVertexBuffer NewVertexBuffer(Context* context, uint32_t size, const void* data, BufferUsage buffer_usage);
    void DeleteVertexBuffer(HVertexBuffer buffer);
    void SetVertexBufferData(HVertexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage);
    // offset + size must lie inside the store.
    void SetVertexBufferSubData(HVertexBuffer buffer, uint32_t offset, uint32_t size, const void* data);
    HIndexBuffer NewIndexBuffer(Context* context, uint32_t size, const void* data, BufferUsage buffer_usage);
    void DeleteIndexBuffer(HIndexBuffer buffer);
    void SetIndexBufferData(HIndexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage);
    void SetIndexBufferSubData(HIndexBuffer buffer, uint32_t offset, uint32_t size, const void* data);

    // One attribute of an interleaved vertex.
    struct VertexElement
    {
        const char* m_Name;  // attribute name; kept by pointer, must outlive the declaration
        uint32_t m_Stream;   // not read by the device
        uint32_t m_Size;     // components, 1..4
        Type m_Type;         // TYPE_BYTE .. TYPE_FLOAT
        bool m_Normalize;    // integers read as 0..1 or -1..1
    };

    // One interleaved vertex layout and its cached attribute locations.
    struct VertexDeclaration
    {
        struct Stream
        {
            const char* m_Name;
            uint16_t m_Index;    // position in the element array
            int16_t m_Location;  // in m_BoundForProgram; -1: not found or not looked up
            uint16_t m_Size;
            uint16_t m_Offset;   // bytes inside a vertex
            Type m_Type;
            bool m_Normalize;
        };
        Stream m_Streams[8];            // at most 7 used
        uint16_t m_StreamCount;
        uint16_t m_Stride;
        HProgram m_BoundForProgram;     // 0 initially
        uint32_t m_ModificationVersion; // the context's version at the last look-up; 0 initially
    };

    // Tightly packed, in element order; count at most 7 (contract).
    VertexDeclaration* NewVertexDeclaration(Context* context, VertexElement* element, uint32_t count);
    // The same, with stride replacing the computed stride (offsets kept).
    VertexDeclaration* NewVertexDeclaration(Context* context, VertexElement* element, uint32_t count, uint32_t stride);
    // Null is allowed.
    void DeleteVertexDeclaration(VertexDeclaration* vertex_declaration);
    // Binds the buffer and feeds the program's attributes by name (locations
    // cached per program and context version); missing attributes are skipped.
    void EnableVertexDeclaration(Context* context, VertexDeclaration* vertex_declaration, HVertexBuffer vertex_buffer, HProgram program);
    // Binds the buffer and feeds attribute i from element i.
    void EnableVertexDeclaration(Context* context, VertexDeclaration* vertex_declaration, HVertexBuffer vertex_buffer);
    // Disables arrays 0 .. count-1 and every location the last enable turned
    // on, then unbinds the vertex and index buffers.
    void DisableVertexDeclaration(Context* context, VertexDeclaration* vertex_declaration);

    // Draws count indices from byte 0 of index_buffer; counts in "DrawCalls".
    void DrawElements(Context* context, PrimitiveType prim_type, uint32_t count, Type type, HIndexBuffer index_buffer);
    // Draws count vertices from first; counts in "DrawCalls".
    void Draw(Context* context, PrimitiveType prim_type, uint32_t first, uint32_t count);

    // Shaders: 0 when the compile failed (the compile log is a WARNING).
    HVertexProgram NewVertexProgram(Context* context, const void* program, uint32_t program_size);
    HFragmentProgram NewFragmentProgram(Context* context, const void* program, uint32_t program_size);
    void DeleteVertexProgram(HVertexProgram program);
    void DeleteFragmentProgram(HFragmentProgram program);
    // Recompiles in place (the handle stays) when the new text compiles;
    // otherwise logs the compile log as a WARNING, keeps the old shader and
    // answers false.
    bool ReloadVertexProgram(HVertexProgram prog, const void* program, uint32_t program_size);
    bool ReloadFragmentProgram(HFragmentProgram prog, const void* program, uint32_t program_size);
    // Links a program (0 on failure, the link log a WARNING); always bumps the
    // context's modification version.
    HProgram NewProgram(Context* context, HVertexProgram vertex_program, HFragmentProgram fragment_program);
    // Relinks after its shaders were reloaded, when a trial link of the same
    // shaders succeeds; otherwise logs a WARNING, keeps the old program
    // usable and answers false.
    bool ReloadProgram(Context* context, HProgram program);
    void DeleteProgram(Context* context, HProgram program);
    void EnableProgram(Context* context, HProgram program);
    void DisableProgram(Context* context);
    uint32_t GetUniformCount(HProgram prog);
    // The name (cut to buffer_size bytes with the terminator) and type of active uniform index.
    void GetUniformName(HProgram prog, uint32_t index, char* buffer, uint32_t buffer_size, Type* type);
    // -1 when the program has no such active uniform (never a verify error).
    int32_t GetUniformLocation(HProgram prog, const char* name);
    // Uniform setters act on the current program; location -1 does nothing.
    void SetConstantV4(Context* context, const Vectormath::Aos::Vector4* data, int32_t base_register);
    // Four columns.
    void SetConstantM4(Context* context, const Vectormath::Aos::Vector4* data, int32_t base_register);
    void SetSampler(Context* context, int32_t location, int32_t unit);

    // Textures. A texture has no storage until its first SetTexture; the
    // device never generates mip levels (callers upload each level).

    // Device names of the 32 texture units (GL_TEXTURE0 .. GL_TEXTURE31);
    // unit numbers index it.
    extern const uint32_t TEXTURE_UNIT_NAMES[32];

    struct TextureCreationParams
    {
        TextureCreationParams();
        TextureType m_Type;          // TEXTURE_TYPE_2D, or TEXTURE_TYPE_CUBE_MAP
        uint16_t m_Width;            // 0: texture size in pixels (of each face for a cube map)
        uint16_t m_Height;           // 0
        uint16_t m_OriginalWidth;    // 0: source size before the content pipeline resized it;
        uint16_t m_OriginalHeight;   // 0  an original width of 0 means both equal the size
    };

    // One upload request.
    struct TextureParams
    {
        TextureParams();
        TextureFormat m_Format;      // TEXTURE_FORMAT_RGBA
        TextureFilter m_MinFilter;   // TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST
        TextureFilter m_MagFilter;   // TEXTURE_FILTER_LINEAR
        TextureWrap m_UWrap;         // TEXTURE_WRAP_CLAMP_TO_EDGE
        TextureWrap m_VWrap;         // TEXTURE_WRAP_CLAMP_TO_EDGE
        const void* m_Data;          // null: allocates the level without contents; a cube map
                                     // reads six consecutive blocks of m_DataSize bytes
        uint32_t m_DataSize;         // 0: bytes of one image (one face); a compressed upload of 0 sends nothing
        uint16_t m_MipMap;           // 0: level to write
        uint16_t m_Width;            // 0: size of the level, or of the sub-rectangle
        uint16_t m_Height;           // 0
        bool m_SubUpdate;            // false: write a sub-rectangle of an existing level
        uint32_t m_X;                // 0: position of the sub-rectangle
        uint32_t m_Y;                // 0
    };

    struct Texture
    {
        TextureType m_Type;
        uint32_t m_Texture;          // device texture object name
        uint16_t m_Width, m_Height;  // as created
        uint16_t m_OriginalWidth, m_OriginalHeight;
        TextureParams m_Params;      // the last SetTexture request; its filters and wraps are what EnableTexture applies
    };

    // A device texture object without storage; the context is not read.
    Texture* NewTexture(Context* context, const TextureCreationParams& params);
    // texture must not be null.
    void DeleteTexture(Texture* texture);
    // Uploads one level (every face of a cube map) or a sub-rectangle and
    // keeps the request in m_Params. DEPTH and STENCIL are refused with an
    // ERROR line; sizes above the maximum texture size are a contract violation.
    void SetTexture(Texture* texture, const TextureParams& params);
    // Sets filters and wraps on the texture bound to its target on the active unit.
    void SetTextureParams(Texture* texture, TextureFilter min_filter, TextureFilter mag_filter, TextureWrap uwrap, TextureWrap vwrap);
    // Binds texture to unit (below 32) and applies its m_Params' filters and wraps.
    void EnableTexture(Context* context, uint32_t unit, Texture* texture);
    // Unbinds the texture's target on unit (below 32).
    void DisableTexture(Context* context, uint32_t unit, Texture* texture);
    // The creation size (uploads and render-target resizes leave it).
    uint32_t GetTextureWidth(Texture* texture);
    uint32_t GetTextureHeight(Texture* texture);
    // The source size before the content pipeline resized it.
    uint32_t GetOriginalTextureWidth(Texture* texture);
    uint32_t GetOriginalTextureHeight(Texture* texture);

    // Render targets: a framebuffer with an optional colour texture and
    // optional depth and stencil renderbuffers (packed when the device offers it).

    // The buffer kinds in the order of per-buffer arrays: colour 0, depth 1, stencil 2.
    extern const BufferType BUFFER_TYPES[3];

    struct RenderTarget
    {
        TextureParams m_BufferTextureParams[3]; // as given, m_Data and m_DataSize cleared; sizes follow SetRenderTargetSize
        Texture* m_ColorBufferTexture;          // null without BUFFER_TYPE_COLOR_BIT
        uint32_t m_DepthBuffer;                 // renderbuffer names, 0 when none
        uint32_t m_StencilBuffer;
        uint32_t m_DepthStencilBuffer;
        uint32_t m_Id;                          // framebuffer name
        uint32_t m_BufferTypeFlags;
        uint32_t m_DepthBufferBits;             // the context's at creation
    };

    // Only creation_params[0] (colour) is read; of params[1] and [2] only the
    // sizes. An incomplete framebuffer logs "gl error %d: %s" with its status
    // name, deletes what was made and answers null. The window's framebuffer
    // is bound again on return.
    RenderTarget* NewRenderTarget(Context* context, uint32_t buffer_type_flags, const TextureCreationParams creation_params[3], const TextureParams params[3]);
    // Deletes the framebuffer, the colour texture and every renderbuffer.
    void DeleteRenderTarget(RenderTarget* render_target);
    // Drawing goes to the target; an incomplete framebuffer is logged.
    void EnableRenderTarget(Context* context, RenderTarget* render_target);
    // Drawing goes to the window's framebuffer again; the target is not read.
    void DisableRenderTarget(Context* context, RenderTarget* render_target);
    // The colour texture for BUFFER_TYPE_COLOR_BIT, null for every other value.
    Texture* GetRenderTargetTexture(RenderTarget* render_target, BufferType buffer_type);
    // Reallocates every buffer at the new size (contents undefined).
    void SetRenderTargetSize(RenderTarget* render_target, uint32_t width, uint32_t height);
}

#endif
