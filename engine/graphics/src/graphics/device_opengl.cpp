// The OpenGL device: each member calls the one OpenGL entry point of its
// name. Core entry points (framebuffer objects included) are linked and dispatch to the context current on
// this thread (the window layer's); the ARB buffer-object entry points are no
// part of the linked core library and are looked up by name through the
// window layer on first use.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <glfw/glfw.h>
#include <wylib/wyassert.h>

#include "graphics/graphics_device.h"

namespace
{
    // The five buffer functions travel as one set: Buffers() fills a local copy, asserts that all
    // five were found, and only then stores it in g_Buffers.
    struct BufferEntryPoints
    {
        PFNGLGENBUFFERSARBPROC m_Gen;
        PFNGLBINDBUFFERARBPROC m_Bind;
        PFNGLBUFFERDATAARBPROC m_Data;
        PFNGLBUFFERSUBDATAARBPROC m_SubData;
        PFNGLDELETEBUFFERSARBPROC m_Delete;
    };
    // Static storage starts every pointer at null, which Buffers() reads as not looked up yet.
    // Nothing in this file resets it, so the pointers found through the first context are used for
    // the rest of the process.
    BufferEntryPoints g_Buffers;

    // Needs the window's context; every compatibility context offers them.
    const BufferEntryPoints& Buffers()
    {
        // m_Gen stands for the whole set, because the five pointers are stored by a single
        // assignment once all of them have been asserted.
        if (!g_Buffers.m_Gen)
        {
            BufferEntryPoints b;
            // The cast must spell the signature that belongs to the quoted name. The compiler
            // cannot compare the two, and a mismatch shows only when the pointer is called.
            b.m_Gen = (PFNGLGENBUFFERSARBPROC)glfwGetProcAddress("glGenBuffersARB");
            b.m_Bind = (PFNGLBINDBUFFERARBPROC)glfwGetProcAddress("glBindBufferARB");
            b.m_Data = (PFNGLBUFFERDATAARBPROC)glfwGetProcAddress("glBufferDataARB");
            b.m_SubData = (PFNGLBUFFERSUBDATAARBPROC)glfwGetProcAddress("glBufferSubDataARB");
            b.m_Delete = (PFNGLDELETEBUFFERSARBPROC)glfwGetProcAddress("glDeleteBuffersARB");
            WY_ASSERT(b.m_Gen && b.m_Bind && b.m_Data && b.m_SubData && b.m_Delete);
            g_Buffers = b;
        }
        return g_Buffers;
    }

    // Reading the error also clears it, so a second call no longer reports the same one. Zero
    // means no error.
    uint32_t GetError() { return glGetError(); }
    // The cast is needed because OpenGL returns unsigned bytes. The string belongs to the driver
    // and must not be freed; an invalid name yields null.
    const char* GetString(uint32_t name) { return (const char*)glGetString(name); }
    // OpenGL writes as many integers as pname holds: one for a limit such as the texture size,
    // four for the viewport, so value needs that much room.
    void GetIntegerv(uint32_t pname, int32_t* value) { glGetIntegerv(pname, value); }

    void Enable(uint32_t cap) { glEnable(cap); }
    void Disable(uint32_t cap) { glDisable(cap); }
    void BlendFunc(uint32_t s, uint32_t d) { glBlendFunc(s, d); }
    void ColorMask(bool r, bool g, bool b, bool a) { glColorMask(r, g, b, a); }
    void DepthMask(bool flag) { glDepthMask(flag); }
    void DepthFunc(uint32_t func) { glDepthFunc(func); }
    void Scissor(int32_t x, int32_t y, int32_t w, int32_t h) { glScissor(x, y, w, h); }
    void StencilMask(uint32_t mask) { glStencilMask(mask); }
    void StencilFunc(uint32_t func, int32_t ref, uint32_t mask) { glStencilFunc(func, ref, mask); }
    void StencilOp(uint32_t sfail, uint32_t dpfail, uint32_t dppass) { glStencilOp(sfail, dpfail, dppass); }
    void CullFace(uint32_t mode) { glCullFace(mode); }
    void PolygonOffset(float factor, float units) { glPolygonOffset(factor, units); }
    void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) { glViewport(x, y, w, h); }

    void ClearColor(float r, float g, float b, float a) { glClearColor(r, g, b, a); }
    void ClearDepth(double depth) { glClearDepth(depth); }
    void ClearStencil(int32_t s) { glClearStencil(s); }
    void Clear(uint32_t mask) { glClear(mask); }
    // Rows arrive bottom row first, each padded to the pack alignment, which is 4 by default: a
    // row of three RGB byte pixels is 9 bytes and takes 12 in memory.
    void ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, uint32_t type, void* pixels)
    {
        glReadPixels(x, y, w, h, format, type, pixels);
    }

    // Like its four neighbours it goes through Buffers(), so whichever of them runs first does the
    // lookup and needs the window's context current by then.
    void GenBuffers(int32_t n, uint32_t* buffers) { Buffers().m_Gen(n, buffers); }
    void BindBuffer(uint32_t target, uint32_t buffer) { Buffers().m_Bind(target, buffer); }
    // Null data reserves size bytes and leaves their contents undefined; otherwise OpenGL has
    // copied the bytes when the call returns, and the caller may release them.
    void BufferData(uint32_t target, ptrdiff_t size, const void* data, uint32_t usage) { Buffers().m_Data(target, size, data, usage); }
    // The range from offset to offset + size must lie inside the storage BufferData reserved;
    // OpenGL raises an error otherwise.
    void BufferSubData(uint32_t target, ptrdiff_t offset, ptrdiff_t size, const void* data) { Buffers().m_SubData(target, offset, size, data); }
    void DeleteBuffers(int32_t n, const uint32_t* buffers) { Buffers().m_Delete(n, buffers); }

    // Gives -1 for a name that is not an active attribute, and is meaningful only after the
    // program has linked.
    int32_t GetAttribLocation(uint32_t program, const char* name) { return glGetAttribLocation(program, name); }
    void EnableVertexAttribArray(uint32_t index) { glEnableVertexAttribArray(index); }
    void DisableVertexAttribArray(uint32_t index) { glDisableVertexAttribArray(index); }
    // With a buffer bound to the array target, pointer is a byte offset into it. The binding is
    // captured by this call, so the buffer has to be bound first. With normalized set, integers
    // are scaled: an unsigned byte of 255 reaches the shader as 1.0.
    void VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride, const void* pointer)
    {
        glVertexAttribPointer(index, size, type, normalized, stride, pointer);
    }
    void DrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices) { glDrawElements(mode, count, type, indices); }
    // Vertices per glDrawArrays of independent primitives: a multiple of 6,
    // so triangles, lines and points split on their boundaries. Mesa's
    // software pipeline walks every vertex of the draw's run each time its
    // small output buffer flushes (every few dozen triangles), so one long
    // draw costs the square of its length there; runs of this size keep
    // that walk short, and a split draw reads as the whole one.
    const int32_t MAX_DRAW_ARRAYS_VERTICES = 1020;

    // Lists of independent primitives go out in runs. With first 10 and count 2500 the calls are
    // (10, 1020), (1030, 1020) and (2050, 460). A list with count 0 makes no OpenGL call at all.
    void DrawArrays(uint32_t mode, int32_t first, int32_t count)
    {
        // Strips, fans and loops share vertices between neighbouring primitives, so cutting them
        // would lose the ones across the cut; they are drawn whole.
        if (mode != GL_TRIANGLES && mode != GL_LINES && mode != GL_POINTS)
        {
            glDrawArrays(mode, first, count);
            return;
        }
        // A full run is 340 triangles, 510 lines or 1020 points, so no primitive straddles two
        // runs. A new limit must stay divisible by both 3 and 2.
        for (int32_t done = 0; done < count; done += MAX_DRAW_ARRAYS_VERTICES)
        {
            const int32_t rest = count - done;
            glDrawArrays(mode, first + done, rest < MAX_DRAW_ARRAYS_VERTICES ? rest : MAX_DRAW_ARRAYS_VERTICES);
        }
    }

    uint32_t CreateShader(uint32_t type) { return glCreateShader(type); }
    // Passes one string with an explicit length, so source needs no terminator; a negative length
    // makes OpenGL read up to one. The addresses of the two parameters suffice because OpenGL
    // copies the text during the call.
    void ShaderSource(uint32_t shader, const char* source, int32_t length) { glShaderSource(shader, 1, &source, &length); }
    void CompileShader(uint32_t shader) { glCompileShader(shader); }
    void GetShaderiv(uint32_t shader, uint32_t pname, int32_t* value) { glGetShaderiv(shader, pname, value); }
    // max_length counts the terminator, while the length written back does not. length may be
    // null.
    void GetShaderInfoLog(uint32_t shader, int32_t max_length, int32_t* length, char* log) { glGetShaderInfoLog(shader, max_length, length, log); }
    // A shader still attached to a program is only marked, and goes away once it is detached.
    void DeleteShader(uint32_t shader) { glDeleteShader(shader); }
    uint32_t CreateProgram() { return glCreateProgram(); }
    void AttachShader(uint32_t program, uint32_t shader) { glAttachShader(program, shader); }
    void GetAttachedShaders(uint32_t program, int32_t max_count, int32_t* count, uint32_t* shaders)
    {
        glGetAttachedShaders(program, max_count, count, shaders);
    }
    void LinkProgram(uint32_t program) { glLinkProgram(program); }
    void GetProgramiv(uint32_t program, uint32_t pname, int32_t* value) { glGetProgramiv(program, pname, value); }
    void GetProgramInfoLog(uint32_t program, int32_t max_length, int32_t* length, char* log) { glGetProgramInfoLog(program, max_length, length, log); }
    void DeleteProgram(uint32_t program) { glDeleteProgram(program); }
    void UseProgram(uint32_t program) { glUseProgram(program); }

    // buffer_size includes the terminator. For an array uniform, size is the number of elements
    // used, not bytes.
    void GetActiveUniform(uint32_t program, uint32_t index, int32_t buffer_size, int32_t* length, int32_t* size, uint32_t* type, char* name)
    {
        glGetActiveUniform(program, index, buffer_size, length, size, type, name);
    }
    // Gives -1 for an unknown or unused name. The uniform setters silently ignore location -1, so
    // the result can be passed on unchecked.
    int32_t GetUniformLocation(uint32_t program, const char* name) { return glGetUniformLocation(program, name); }
    // Acts on the program in use, so UseProgram comes first. value must hold 4 * count floats.
    void Uniform4fv(int32_t location, int32_t count, const float* value) { glUniform4fv(location, count, value); }
    // value holds 16 * count floats, read column by column unless transpose is set.
    void UniformMatrix4fv(int32_t location, int32_t count, bool transpose, const float* value)
    {
        glUniformMatrix4fv(location, count, transpose, value);
    }
    // For a sampler the value is the plain unit number, such as 1, while ActiveTexture takes
    // GL_TEXTURE0 + 1.
    void Uniform1i(int32_t location, int32_t value) { glUniform1i(location, value); }

    void GenTextures(int32_t n, uint32_t* textures) { glGenTextures(n, textures); }
    void DeleteTextures(int32_t n, const uint32_t* textures) { glDeleteTextures(n, textures); }
    void BindTexture(uint32_t target, uint32_t texture) { glBindTexture(target, texture); }
    void ActiveTexture(uint32_t texture) { glActiveTexture(texture); }
    void TexParameteri(uint32_t target, uint32_t pname, int32_t param) { glTexParameteri(target, pname, param); }
    // The setting outlives the call and governs every later upload or read-back until it is
    // changed.
    void PixelStorei(uint32_t pname, int32_t param) { glPixelStorei(pname, param); }
    // Null pixels reserve the level without filling it, as for a render target. Otherwise rows are
    // read with the current unpack alignment.
    void TexImage2D(uint32_t target, int32_t level, int32_t internal_format, int32_t width, int32_t height, int32_t border, uint32_t format, uint32_t type, const void* pixels)
    {
        glTexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
    }
    void TexSubImage2D(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type, const void* pixels)
    {
        glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
    }
    // image_size must equal what the format needs for these dimensions: an 8 by 8 DXT1 level is
    // four blocks of 8 bytes, so 32.
    void CompressedTexImage2D(uint32_t target, int32_t level, uint32_t internal_format, int32_t width, int32_t height, int32_t border, int32_t image_size, const void* data)
    {
        glCompressedTexImage2D(target, level, internal_format, width, height, border, image_size, data);
    }
    void CompressedTexSubImage2D(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, int32_t image_size, const void* data)
    {
        glCompressedTexSubImage2D(target, level, x, y, width, height, format, image_size, data);
    }

    void GenFramebuffers(int32_t n, uint32_t* framebuffers) { glGenFramebuffers(n, framebuffers); }
    void BindFramebuffer(uint32_t target, uint32_t framebuffer) { glBindFramebuffer(target, framebuffer); }
    // Deleting the framebuffer that is bound puts the binding back to 0, the window's own.
    void DeleteFramebuffers(int32_t n, const uint32_t* framebuffers) { glDeleteFramebuffers(n, framebuffers); }
    void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture, int32_t level)
    {
        glFramebufferTexture2D(target, attachment, texture_target, texture, level);
    }
    // Judges whichever framebuffer is bound to target now, so the attachments must have been made
    // before asking.
    uint32_t CheckFramebufferStatus(uint32_t target) { return glCheckFramebufferStatus(target); }
    void DrawBuffer(uint32_t mode) { glDrawBuffer(mode); }
    void ReadBuffer(uint32_t mode) { glReadBuffer(mode); }
    void GenRenderbuffers(int32_t n, uint32_t* renderbuffers) { glGenRenderbuffers(n, renderbuffers); }
    void BindRenderbuffer(uint32_t target, uint32_t renderbuffer) { glBindRenderbuffer(target, renderbuffer); }
    void DeleteRenderbuffers(int32_t n, const uint32_t* renderbuffers) { glDeleteRenderbuffers(n, renderbuffers); }
    void RenderbufferStorage(uint32_t target, uint32_t internal_format, int32_t width, int32_t height)
    {
        glRenderbufferStorage(target, internal_format, width, height);
    }
    void FramebufferRenderbuffer(uint32_t target, uint32_t attachment, uint32_t renderbuffer_target, uint32_t renderbuffer)
    {
        glFramebufferRenderbuffer(target, attachment, renderbuffer_target, renderbuffer);
    }

    // The record is filled by position, so this order must match the member order of Device. Many
    // members share a signature, Enable and Disable for example, and swapping two of those would
    // compile without complaint.
    const wyGraphics::Device g_OpenGLDevice = {
        "opengl",
        GetError, GetString, GetIntegerv,
        Enable, Disable, BlendFunc, ColorMask, DepthMask, DepthFunc, Scissor, StencilMask, StencilFunc, StencilOp,
        CullFace, PolygonOffset, Viewport,
        ClearColor, ClearDepth, ClearStencil, Clear, ReadPixels,
        GenBuffers, BindBuffer, BufferData, BufferSubData, DeleteBuffers,
        GetAttribLocation, EnableVertexAttribArray, DisableVertexAttribArray, VertexAttribPointer, DrawElements, DrawArrays,
        CreateShader, ShaderSource, CompileShader, GetShaderiv, GetShaderInfoLog, DeleteShader,
        CreateProgram, AttachShader, GetAttachedShaders, LinkProgram, GetProgramiv, GetProgramInfoLog, DeleteProgram, UseProgram,
        GetActiveUniform, GetUniformLocation, Uniform4fv, UniformMatrix4fv, Uniform1i,
        GenTextures, DeleteTextures, BindTexture, ActiveTexture, TexParameteri, PixelStorei,
        TexImage2D, TexSubImage2D, CompressedTexImage2D, CompressedTexSubImage2D,
        GenFramebuffers, BindFramebuffer, DeleteFramebuffers, FramebufferTexture2D, CheckFramebufferStatus,
        DrawBuffer, ReadBuffer, GenRenderbuffers, BindRenderbuffer, DeleteRenderbuffers, RenderbufferStorage,
        FramebufferRenderbuffer,
    };
}

namespace wyGraphics
{
    // Needs no context itself, as it only hands out the address of a constant; calling the members
    // does.
    const Device* GetOpenGLDevice() { return &g_OpenGLDevice; }
}
