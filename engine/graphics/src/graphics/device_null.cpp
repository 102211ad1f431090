// The null device: takes every call without a display. Object names come
// from one counter (never 0), every compile and link succeeds with an empty
// log, look-ups by name miss (-1), no error is ever raised and read-backs
// are zeros. Later test devices build on it by replacing members.
#include <string.h>

#include "graphics/graphics_device.h"

namespace
{
    // GL constants the null device answers; kept here so it needs no GL header.
    const uint32_t NULL_GL_VENDOR = 0x1F00, NULL_GL_RENDERER = 0x1F01, NULL_GL_VERSION = 0x1F02, NULL_GL_EXTENSIONS = 0x1F03;
    const uint32_t NULL_GL_MAX_TEXTURE_SIZE = 0x0D33, NULL_GL_DEPTH_BITS = 0x0D56;
    const uint32_t NULL_GL_COMPILE_STATUS = 0x8B81, NULL_GL_LINK_STATUS = 0x8B82;
    const uint32_t NULL_GL_BGRA = 0x80E1, NULL_GL_RGBA = 0x1908;

    // Shared by buffers, textures, shaders, programs, framebuffers and renderbuffers, so until it
    // wraps no two objects have the same name, even across kinds. Nothing here sets it back, and
    // the increment is unguarded, which relies on the main-thread rule.
    uint32_t g_NextName = 1;

    uint32_t NextName()
    {
        uint32_t name = g_NextName++;
        // After 0xFFFFFFFF is handed out the increment wraps to 0, which OpenGL reserves for "no
        // object", so the count resumes at 1.
        if (g_NextName == 0)
            g_NextName = 1;
        return name;
    }

    uint32_t GetError() { return 0; }
    // An unknown name yields null, as the Device record promises, so callers must test the result.
    const char* GetString(uint32_t name)
    {
        switch (name)
        {
        case NULL_GL_VENDOR: return "Wyvren";
        case NULL_GL_RENDERER: return "Null";
        case NULL_GL_VERSION: return "2.1 Null";
        case NULL_GL_EXTENSIONS: return "";
        default: return 0;
        }
    }
    // Writes exactly one integer whatever pname is; a query that OpenGL answers with several
    // values gets only its first element set, to 0.
    void GetIntegerv(uint32_t pname, int32_t* value)
    {
        if (pname == NULL_GL_MAX_TEXTURE_SIZE)
            *value = 4096;
        else if (pname == NULL_GL_DEPTH_BITS)
            *value = 24;
        else
            *value = 0;
    }

    // Stands in for the members taking one uint32_t, from Enable and DepthFunc to Clear and the
    // attribute array switches.
    void Cap(uint32_t) {}
    void Pair(uint32_t, uint32_t) {}
    void ColorMask(bool, bool, bool, bool) {}
    void DepthMask(bool) {}
    void Rect(int32_t, int32_t, int32_t, int32_t) {}
    void StencilFunc(uint32_t, int32_t, uint32_t) {}
    void StencilOp(uint32_t, uint32_t, uint32_t) {}
    void PolygonOffset(float, float) {}

    void ClearColor(float, float, float, float) {}
    void ClearDepth(double) {}
    void ClearStencil(int32_t) {}
    void ReadPixels(int32_t, int32_t, int32_t w, int32_t h, uint32_t format, uint32_t, void* pixels)
    {
        // The casts come before the multiplication so that large sizes don't overflow int32_t:
        // 32768 x 32768 x 4 is 4 GiB. Four bytes per pixel are assumed whatever the type argument,
        // and with another format or an empty rectangle the buffer stays untouched.
        if (w > 0 && h > 0 && (format == NULL_GL_BGRA || format == NULL_GL_RGBA))
            memset(pixels, 0, (size_t)w * (size_t)h * 4);
    }

    // With the counter at 5 and n = 3 this writes 5, 6, 7 and leaves 8 as the next name; n of zero
    // or less writes nothing.
    void GenNames(int32_t n, uint32_t* names)
    {
        for (int32_t i = 0; i < n; ++i)
            names[i] = NextName();
    }
    void BufferData(uint32_t, ptrdiff_t, const void*, uint32_t) {}
    void BufferSubData(uint32_t, ptrdiff_t, ptrdiff_t, const void*) {}
    // Deleted names are not recycled; the counter only moves on.
    void DeleteNames(int32_t, const uint32_t*) {}

    // Serves both attribute and uniform look-ups, which share a signature.
    int32_t Miss(uint32_t, const char*) { return -1; }
    void VertexAttribPointer(uint32_t, int32_t, uint32_t, bool, int32_t, const void*) {}
    void DrawElements(uint32_t, int32_t, uint32_t, const void*) {}
    void DrawArrays(uint32_t, int32_t, int32_t) {}

    uint32_t CreateShader(uint32_t) { return NextName(); }
    void ShaderSource(uint32_t, const char*, int32_t) {}
    void Name(uint32_t) {}
    // Shaders and programs share this. Every other pname answers 0, so a program reports no active
    // uniforms and an info log length of 0.
    void Status(uint32_t, uint32_t pname, int32_t* value)
    {
        *value = (pname == NULL_GL_COMPILE_STATUS || pname == NULL_GL_LINK_STATUS) ? 1 : 0;
    }
    void InfoLog(uint32_t, int32_t max_length, int32_t* length, char* log)
    {
        if (length)
            *length = 0;
        // With max_length 0 the log pointer is never touched; otherwise the terminator makes it a
        // valid empty string.
        if (max_length > 0)
            log[0] = 0;
    }
    uint32_t CreateProgram() { return NextName(); }
    // AttachShader maps to Pair, which records nothing, so the count is 0 even after attaching and
    // the shader array is left unwritten.
    void GetAttachedShaders(uint32_t, int32_t, int32_t* count, uint32_t*)
    {
        if (count)
            *count = 0;
    }
    // Only length may be null; size and type are written unconditionally.
    void GetActiveUniform(uint32_t, uint32_t, int32_t buffer_size, int32_t* length, int32_t* size, uint32_t* type, char* name)
    {
        if (length)
            *length = 0;
        *size = 0;
        *type = 0;
        if (buffer_size > 0)
            name[0] = 0;
    }
    void Uniform4fv(int32_t, int32_t, const float*) {}
    void UniformMatrix4fv(int32_t, int32_t, bool, const float*) {}
    void Uniform1i(int32_t, int32_t) {}

    void TexParameteri(uint32_t, uint32_t, int32_t) {}
    void StorePixels(uint32_t, int32_t) {}
    void TexImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*) {}
    void TexSubImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*) {}
    void CompressedTexImage2D(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const void*) {}
    void CompressedTexSubImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, const void*) {}

    const uint32_t NULL_GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
    void FramebufferTexture2D(uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {}
    // Complete whatever was attached, since the attachment calls keep no state.
    uint32_t CheckFramebufferStatus(uint32_t) { return NULL_GL_FRAMEBUFFER_COMPLETE; }
    void RenderbufferStorage(uint32_t, uint32_t, int32_t, int32_t) {}
    void FramebufferRenderbuffer(uint32_t, uint32_t, uint32_t, uint32_t) {}

    // Filled by position, so the order must match the members of Device exactly. Many entries
    // share a signature, so swapping, say, GenNames and DeleteNames fails to compile, but swapping
    // Miss or Cap with a same-typed neighbour goes unnoticed. A member added to Device needs its
    // entry at the same place here.
    const wyGraphics::Device g_NullDevice = {
        "null",
        GetError, GetString, GetIntegerv,
        Cap, Cap, Pair, ColorMask, DepthMask, Cap, Rect, Cap, StencilFunc, StencilOp,
        Cap, PolygonOffset, Rect,
        ClearColor, ClearDepth, ClearStencil, Cap, ReadPixels,
        GenNames, Pair, BufferData, BufferSubData, DeleteNames,
        Miss, Cap, Cap, VertexAttribPointer, DrawElements, DrawArrays,
        CreateShader, ShaderSource, Name, Status, InfoLog, Name,
        CreateProgram, Pair, GetAttachedShaders, Name, Status, InfoLog, Name, Name,
        GetActiveUniform, Miss, Uniform4fv, UniformMatrix4fv, Uniform1i,
        GenNames, DeleteNames, Pair, Name, TexParameteri, StorePixels,
        TexImage2D, TexSubImage2D, CompressedTexImage2D, CompressedTexSubImage2D,
        GenNames, Pair, DeleteNames, FramebufferTexture2D, CheckFramebufferStatus,
        Name, Name, GenNames, Pair, DeleteNames, RenderbufferStorage,
        FramebufferRenderbuffer,
    };
}

namespace wyGraphics
{
    const Device* GetNullDevice() { return &g_NullDevice; }
}
