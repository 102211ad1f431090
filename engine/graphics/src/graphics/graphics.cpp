// The graphics context, the window, render state, clear, present and
// read-back, and the verify check every device call goes through.
#include <stdlib.h>
#include <string.h>

#include <GL/glu.h>

#include <glfw/glfw.h>
#include <wylib/log.h>
#include <wylib/profile.h>

#include "graphics/graphics_private.h"

namespace wyGraphics
{
    // The one live context. The window callbacks and CheckError reach it here because they receive
    // no context argument.
    Context* g_Context = 0;
    // Null until SetDevice or NewContext sets it. Functions that take a context call through it
    // unchecked, relying on NewContext having run.
    const Device* g_Device = 0;

    // OpenGL tokens the context reads; the device record takes them as numbers.
    static const uint32_t GL_TOKEN_VENDOR = 0x1F00;
    static const uint32_t GL_TOKEN_RENDERER = 0x1F01;
    static const uint32_t GL_TOKEN_VERSION = 0x1F02;
    static const uint32_t GL_TOKEN_EXTENSIONS = 0x1F03;
    static const uint32_t GL_TOKEN_DEPTH_BITS = 0x0D56;
    static const uint32_t GL_TOKEN_MAX_TEXTURE_SIZE = 0x0D33;
    // With the unsigned byte type, each pixel read back is four bytes in the order blue, green,
    // red, alpha.
    static const uint32_t GL_TOKEN_BGRA = 0x80E1;
    static const uint32_t GL_TOKEN_UNSIGNED_BYTE = 0x1401;

    // Falls back to the OpenGL device when none was chosen, without storing that choice;
    // NewContext stores it.
    static const Device* CurrentDevice() { return g_Device ? g_Device : GetOpenGLDevice(); }

    // The device may change only while no context exists, because object names made by one device
    // mean nothing to another. Null selects the OpenGL device again.
    void SetDevice(const Device* device)
    {
        WY_ASSERT(g_Context == 0);
        g_Device = device;
    }

    const Device* GetDevice() { return CurrentDevice(); }

    ContextParams::ContextParams()
    : m_DefaultTextureMinFilter(TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
    , m_DefaultTextureMagFilter(TEXTURE_FILTER_LINEAR)
    , m_VerifyGraphicsCalls(false)
    {
    }

    WindowParams::WindowParams()
    : m_ResizeCallback(0)
    , m_ResizeCallbackUserData(0)
    , m_CloseCallback(0)
    , m_CloseCallbackUserData(0)
    , m_FocusCallback(0)
    , m_FocusCallbackUserData(0)
    , m_Width(640)
    , m_Height(480)
    , m_Samples(1)
    , m_Title("Wyvren App")
    , m_Fullscreen(false)
    , m_PrintDeviceInfo(false)
    , m_HighDPI(false)
    {
    }

    // The code prints in decimal, so GL_INVALID_ENUM, 0x0500, appears as 1280. GLU returns null
    // for a code it does not know, hence the fallback text.
    void LogGLError(int error)
    {
        const char* text = (const char*)gluErrorString((GLenum)error);
        wyLogError("gl error %d: %s", error, text ? text : "unknown error");
    }

    // Costs no device call unless verification is on. An error stays pending until it is read, so
    // one raised by an unchecked call shows up at the next check, whose file and line then name
    // the wrong place.
    void CheckError(const char* file, unsigned line, const char* function)
    {
        if (!g_Context || !g_Context->m_VerifyGraphicsCalls)
            return;
        uint32_t error = g_Device->m_GetError();
        if (error != 0)
        {
            LogGLError((int)error);
            // The text states the condition that should have held, so the report reads like that
            // of a failed assertion.
            wyAssertFail("verified graphics call raised no error", file, line, function);
        }
    }

    // Consumes one pending error so that a call which is allowed to fail does not trip the next
    // CheckError. With verification off nothing is read, and nothing would be reported either.
    void DiscardError()
    {
        if (g_Context && g_Context->m_VerifyGraphicsCalls)
            g_Device->m_GetError();
    }

    // Finds name as a whole word in a list separated by spaces. Looking for "GL_EXT_texture" in
    // "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3' and rejected, and the
    // second ends the string and is accepted.
    bool IsExtensionInList(const char* name, const char* extensions)
    {
        // An empty name would match everywhere and advance the search by nothing, so the loop
        // below would not end. A name containing a space could match across two neighbouring
        // entries.
        if (!name || !extensions || name[0] == 0 || strchr(name, ' '))
            return false;
        size_t length = strlen(name);
        const char* at = extensions;
        while ((at = strstr(at, name)) != 0)
        {
            // The start of the list is tested first, so the byte before it is not read.
            bool starts = at == extensions || at[-1] == ' ';
            char after = at[length];
            if (starts && (after == ' ' || after == 0))
                return true;
            // Moves to the end of the rejected hit, which is at most the terminator, so the next
            // search stays inside the string.
            at += length;
        }
        return false;
    }

    // Returns null when a context already exists or glfw fails to start; in both cases g_Context
    // and g_Device are left as they were.
    Context* NewContext(const ContextParams& params)
    {
        if (g_Context)
            return 0;
        if (!glfwInit())
        {
            wyLogError("Could not initialize glfw.");
            return 0;
        }
        // Fixes the device for the life of the context; from here on g_Device is not null.
        g_Device = CurrentDevice();
        // The zeroed memory matters: fields not set below start as no window, no callbacks and
        // zero sizes.
        Context* context = (Context*)calloc(1, sizeof(Context));
        WY_ASSERT(context);
        context->m_DefaultTextureMinFilter = params.m_DefaultTextureMinFilter;
        context->m_DefaultTextureMagFilter = params.m_DefaultTextureMagFilter;
        context->m_VerifyGraphicsCalls = params.m_VerifyGraphicsCalls;
        context->m_ModificationVersion = 1;
        // The formats available without any extension. Each format is one bit, numbered by its
        // enumerator, and OpenWindow adds more bits according to the extension list.
        context->m_TextureFormatSupport = (1 << TEXTURE_FORMAT_LUMINANCE) | (1 << TEXTURE_FORMAT_RGB) | (1 << TEXTURE_FORMAT_RGBA);
        g_Context = context;
        return context;
    }

    // Does not close the window. CloseWindow reads the context, so it has to be called before
    // this. g_Device is kept, so the next NewContext uses the same device unless SetDevice is
    // called in between.
    void DeleteContext(Context* context)
    {
        if (!context)
            return;
        free(context);
        if (g_Context == context)
            g_Context = 0;
    }

    // Updates only the actual window size. m_Width and m_Height keep the requested size, which
    // ReadPixels goes by.
    void OnWindowResize(int width, int height)
    {
        WY_ASSERT(g_Context);
        g_Context->m_WindowWidth = (uint32_t)width;
        g_Context->m_WindowHeight = (uint32_t)height;
        if (g_Context->m_ResizeCallback)
            g_Context->m_ResizeCallback(g_Context->m_ResizeCallbackUserData, (uint32_t)width, (uint32_t)height);
    }

    // glfw closes the window on a non-zero answer. Without a callback the close is allowed; with
    // one, the callback can refuse by returning false.
    int OnWindowClose()
    {
        WY_ASSERT(g_Context);
        if (g_Context->m_CloseCallback)
            return g_Context->m_CloseCallback(g_Context->m_CloseCallbackUserData) ? 1 : 0;
        return 1;
    }

    void OnWindowFocus(int focus)
    {
        WY_ASSERT(g_Context);
        if (g_Context->m_FocusCallback)
            g_Context->m_FocusCallback(g_Context->m_FocusCallbackUserData, (uint32_t)focus);
    }

    // Passing null to %s is undefined, and the device's string query can return null.
    static const char* OrEmpty(const char* text) { return text ? text : ""; }

    // Opens the window first, as the device queries further down need its current context. The
    // results are then stored in the context for the getters.
    WindowResult OpenWindow(Context* context, WindowParams* params)
    {
        WY_ASSERT(context);
        WY_ASSERT(params);
        if (context->m_WindowOpened)
            return WINDOW_RESULT_ALREADY_OPENED;

        // Hints apply to the next glfwOpenWindow, so they are all set before it.
        if (params->m_HighDPI)
            glfwOpenWindowHint(GLFW_WINDOW_HIGH_DPI, 1);
        // One sample per pixel is a framebuffer without a multisample buffer
        // (hint 0): asking 1 makes the closest match pick a multisampled one.
        glfwOpenWindowHint(GLFW_FSAA_SAMPLES, params->m_Samples > 1 ? (int)params->m_Samples : 0);
        // 24 depth bits with 8 stencil bits is what desktop drivers offer;
        // asking 32 lets the closest match trade the stencil buffer away.
        int mode = params->m_Fullscreen ? GLFW_FULLSCREEN : GLFW_WINDOW;
        // The numbers are bits for red, green, blue, alpha, depth and stencil. On failure the
        // context has not been touched, so the caller may try again with other parameters.
        if (!glfwOpenWindow((int)params->m_Width, (int)params->m_Height, 8, 8, 8, 8, 24, 8, mode))
            return WINDOW_RESULT_WINDOW_OPEN_ERROR;

        // The size callback reports the current size at once; the caller's
        // callbacks are stored only below, so they are not called from here.
        glfwSetWindowTitle(params->m_Title);
        glfwSetWindowSizeCallback(OnWindowResize);
        glfwSetWindowCloseCallback(OnWindowClose);
        glfwSetWindowFocusCallback(OnWindowFocus);
        // One swap per display refresh; SetSwapInterval can change this later.
        glfwSwapInterval(1);
        WY_GRAPHICS_CHECK();

        context->m_ResizeCallback = params->m_ResizeCallback;
        context->m_ResizeCallbackUserData = params->m_ResizeCallbackUserData;
        context->m_CloseCallback = params->m_CloseCallback;
        context->m_CloseCallbackUserData = params->m_CloseCallbackUserData;
        context->m_FocusCallback = params->m_FocusCallback;
        context->m_FocusCallbackUserData = params->m_FocusCallbackUserData;
        context->m_WindowOpened = 1;
        // Two sizes are kept: the one asked for here and the one the window really has, read back
        // below. They can differ, for instance when the display cannot fit the request.
        context->m_Width = params->m_Width;
        context->m_Height = params->m_Height;
        int width = 0, height = 0;
        glfwGetWindowSize(&width, &height);
        context->m_WindowWidth = (uint32_t)width;
        context->m_WindowHeight = (uint32_t)height;
        int dpi = glfwGetDisplayDpi();
        // Without this test a negative answer would become a huge unsigned number; 0 stands for
        // unknown.
        context->m_Dpi = dpi > 0 ? (uint32_t)dpi : 0;

        // A null list is acceptable: IsExtensionInList then answers false, and only the base
        // formats remain.
        const char* extensions = g_Device->m_GetString(GL_TOKEN_EXTENSIONS);
        if (params->m_PrintDeviceInfo)
        {
            wyLogInfo("Device: OpenGL");
            wyLogInfo("Renderer: %s", OrEmpty(g_Device->m_GetString(GL_TOKEN_RENDERER)));
            wyLogInfo("Version: %s", OrEmpty(g_Device->m_GetString(GL_TOKEN_VERSION)));
            wyLogInfo("Vendor: %s", OrEmpty(g_Device->m_GetString(GL_TOKEN_VENDOR)));
            wyLogInfo("Extensions: %s", OrEmpty(extensions));
        }
        // Bringing the application to the front is the window layer's work
        // here: it maps the new window raised.

        if (IsExtensionInList("GL_IMG_texture_compression_pvrtc", extensions))
            context->m_TextureFormatSupport |= (1 << TEXTURE_FORMAT_RGB_PVRTC_2BPPV1) | (1 << TEXTURE_FORMAT_RGB_PVRTC_4BPPV1) |
                                               (1 << TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1) | (1 << TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1);
        // One extension covers both the RGB and the RGBA variant, while DXT3 and DXT5 below each
        // add a single RGBA format.
        if (IsExtensionInList("GL_EXT_texture_compression_dxt1", extensions))
            context->m_TextureFormatSupport |= (1 << TEXTURE_FORMAT_RGB_DXT1) | (1 << TEXTURE_FORMAT_RGBA_DXT1);
        if (IsExtensionInList("GL_EXT_texture_compression_dxt3", extensions))
            context->m_TextureFormatSupport |= (1 << TEXTURE_FORMAT_RGBA_DXT3);
        if (IsExtensionInList("GL_EXT_texture_compression_dxt5", extensions))
            context->m_TextureFormatSupport |= (1 << TEXTURE_FORMAT_RGBA_DXT5);
        if (IsExtensionInList("GL_OES_compressed_ETC1_RGB8_texture", extensions))
            context->m_TextureFormatSupport |= (1 << TEXTURE_FORMAT_RGB_ETC1);
        // The same capability is listed under two names, and either one is enough.
        if (IsExtensionInList("GL_OES_packed_depth_stencil", extensions) || IsExtensionInList("GL_EXT_packed_depth_stencil", extensions))
            context->m_PackedDepthStencil = 1;

        // Starting at 0 gives the context a defined value even if a query fails and writes
        // nothing.
        int32_t depth_bits = 0, max_texture_size = 0;
        g_Device->m_GetIntegerv(GL_TOKEN_DEPTH_BITS, &depth_bits);
        g_Device->m_GetIntegerv(GL_TOKEN_MAX_TEXTURE_SIZE, &max_texture_size);
        context->m_DepthBufferBits = (uint32_t)depth_bits;
        context->m_MaxTextureSize = (uint32_t)max_texture_size;
        return WINDOW_RESULT_OK;
    }

    // Calling it without an open window does nothing. Clearing m_WindowOpened at the end lets
    // OpenWindow be used again with the same context.
    void CloseWindow(Context* context)
    {
        WY_ASSERT(context);
        if (!context->m_WindowOpened)
            return;
        glfwCloseWindow();
        context->m_ResizeCallback = 0;
        context->m_Width = 0;
        context->m_Height = 0;
        context->m_WindowWidth = 0;
        context->m_WindowHeight = 0;
        context->m_WindowOpened = 0;
    }

    void IconifyWindow(Context* context)
    {
        WY_ASSERT(context);
        if (context->m_WindowOpened)
            glfwIconifyWindow();
    }

    // The condition is tested before each step, so step may not run at all.
    void RunApplicationLoop(void* user_data, void (*step)(void*), int (*is_running)(void*))
    {
        while (is_running(user_data))
            step(user_data);
    }

    // The state is handed to glfw as a number, so the WindowState enumerators must have the values
    // of glfw's own window parameters.
    uint32_t GetWindowState(Context* context, WindowState state)
    {
        WY_ASSERT(context);
        if (!context->m_WindowOpened)
            return 0;
        return (uint32_t)glfwGetWindowParam((int)state);
    }

    uint32_t GetDisplayDpi(Context* context) { WY_ASSERT(context); return context->m_Dpi; }
    // This and GetHeight return the requested size; GetWindowWidth and GetWindowHeight return the
    // size the window actually got.
    uint32_t GetWidth(Context* context) { WY_ASSERT(context); return context->m_Width; }
    uint32_t GetHeight(Context* context) { WY_ASSERT(context); return context->m_Height; }
    uint32_t GetWindowWidth(Context* context) { WY_ASSERT(context); return context->m_WindowWidth; }
    uint32_t GetWindowHeight(Context* context) { WY_ASSERT(context); return context->m_WindowHeight; }

    // Stores the request, then reads back what the window really became and passes that to the
    // resize callback. The window layer may report the same change through OnWindowResize as well,
    // so the callback should cope with hearing a size twice.
    void SetWindowSize(Context* context, uint32_t width, uint32_t height)
    {
        WY_ASSERT(context);
        if (!context->m_WindowOpened)
            return;
        context->m_Width = width;
        context->m_Height = height;
        glfwSetWindowSize((int)width, (int)height);
        int actual_width = 0, actual_height = 0;
        glfwGetWindowSize(&actual_width, &actual_height);
        context->m_WindowWidth = (uint32_t)actual_width;
        context->m_WindowHeight = (uint32_t)actual_height;
        if (context->m_ResizeCallback)
            context->m_ResizeCallback(context->m_ResizeCallbackUserData, context->m_WindowWidth, context->m_WindowHeight);
    }

    void GetDefaultTextureFilters(Context* context, TextureFilter& min_filter, TextureFilter& mag_filter)
    {
        min_filter = context->m_DefaultTextureMinFilter;
        mag_filter = context->m_DefaultTextureMagFilter;
    }

    void SetSwapInterval(Context* context, uint32_t interval)
    {
        WY_ASSERT(context);
        glfwSwapInterval((int)interval);
    }

    // With a swap interval set, the wait for the display falls in or around the swap, which is why
    // it has its own profile scope.
    void Flip(Context* context)
    {
        WY_ASSERT(context);
        WY_PROFILE("VSync", "Wait");
        glfwSwapBuffers();
    }

    // All three clear values are set on every call, so nothing depends on an earlier clear. Colour
    // bytes are scaled to 0..1: 255 becomes 1 and 128 about 0.502. OpenGL applies the scissor box
    // and the write masks to clears too, so with the depth mask off the depth buffer keeps its
    // contents.
    void Clear(Context* context, uint32_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, float depth, uint32_t stencil)
    {
        WY_ASSERT(context);
        WY_PROFILE("Graphics", "Clear");
        const float scale = 1.0f / 255.0f;
        g_Device->m_ClearColor(red * scale, green * scale, blue * scale, alpha * scale);
        WY_GRAPHICS_CHECK();
        g_Device->m_ClearDepth(depth);
        WY_GRAPHICS_CHECK();
        g_Device->m_ClearStencil((int32_t)stencil);
        WY_GRAPHICS_CHECK();
        // The flags go through unchanged, so they must be OpenGL's buffer bits.
        g_Device->m_Clear(flags);
        WY_GRAPHICS_CHECK();
    }

    void ReadPixels(Context* context, void* buffer, uint32_t buffer_size)
    {
        WY_ASSERT(context);
        WY_ASSERT(buffer);
        // Widening before the product keeps large sizes from wrapping in 32 bits. A 640 by 480
        // window needs 1,228,800 bytes.
        WY_ASSERT((uint64_t)buffer_size >= (uint64_t)context->m_Width * context->m_Height * 4);
        g_Device->m_ReadPixels(0, 0, (int32_t)context->m_Width, (int32_t)context->m_Height, GL_TOKEN_BGRA, GL_TOKEN_UNSIGNED_BYTE, buffer);
        WY_GRAPHICS_CHECK();
    }

    // Tests the format's bit: an enumerator of 2 looks at mask 4. Before OpenWindow only the base
    // formats can answer true.
    bool IsTextureFormatSupported(Context* context, TextureFormat format)
    {
        WY_ASSERT(context);
        return (context->m_TextureFormatSupport & (1u << format)) != 0;
    }

    // Zero until OpenWindow has asked the device.
    uint32_t GetMaxTextureSize(Context* context)
    {
        WY_ASSERT(context);
        return context->m_MaxTextureSize;
    }

// Expands to several statements and expects a parameter named context, so it must stand inside
// braces and not as the body of an unbraced if. The context is only asserted; the call acts on
// whatever context is current.
#define WY_GRAPHICS_STATE_CALL(call) \
    WY_ASSERT(context);              \
    g_Device->call;                  \
    WY_GRAPHICS_CHECK()

    // The enumerator goes to the device as a number, here and in the setters below, so State,
    // BlendFactor, CompareFunc, StencilOp and FaceType must carry OpenGL's token values.
    void EnableState(Context* context, State state) { WY_GRAPHICS_STATE_CALL(m_Enable(state)); }
    void DisableState(Context* context, State state) { WY_GRAPHICS_STATE_CALL(m_Disable(state)); }
    void SetBlendFunc(Context* context, BlendFactor source_factor, BlendFactor destination_factor)
    {
        WY_GRAPHICS_STATE_CALL(m_BlendFunc(source_factor, destination_factor));
    }
    void SetColorMask(Context* context, bool red, bool green, bool blue, bool alpha)
    {
        WY_GRAPHICS_STATE_CALL(m_ColorMask(red, green, blue, alpha));
    }
    void SetDepthMask(Context* context, bool mask) { WY_GRAPHICS_STATE_CALL(m_DepthMask(mask)); }
    void SetDepthFunc(Context* context, CompareFunc func) { WY_GRAPHICS_STATE_CALL(m_DepthFunc(func)); }
    // OpenGL counts x and y from the lower left corner of the window, not from the top.
    void SetScissor(Context* context, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        WY_GRAPHICS_STATE_CALL(m_Scissor(x, y, width, height));
    }
    void SetStencilMask(Context* context, uint32_t mask) { WY_GRAPHICS_STATE_CALL(m_StencilMask(mask)); }
    void SetStencilFunc(Context* context, CompareFunc func, uint32_t ref, uint32_t mask)
    {
        WY_GRAPHICS_STATE_CALL(m_StencilFunc(func, (int32_t)ref, mask));
    }
    // The order is stencil test failed, depth test failed, both passed. All three share a type, so
    // the compiler would not notice a swap.
    void SetStencilOp(Context* context, StencilOp sfail, StencilOp dpfail, StencilOp dppass)
    {
        WY_GRAPHICS_STATE_CALL(m_StencilOp(sfail, dpfail, dppass));
    }
    void SetCullFace(Context* context, FaceType face_type) { WY_GRAPHICS_STATE_CALL(m_CullFace(face_type)); }
    void SetPolygonOffset(Context* context, float factor, float units) { WY_GRAPHICS_STATE_CALL(m_PolygonOffset(factor, units)); }
    // Nothing in this file calls it on a resize: OnWindowResize only stores the size and informs
    // the callback, so the caller sets the new viewport.
    void SetViewport(Context* context, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        WY_GRAPHICS_STATE_CALL(m_Viewport(x, y, width, height));
    }

#undef WY_GRAPHICS_STATE_CALL
}
