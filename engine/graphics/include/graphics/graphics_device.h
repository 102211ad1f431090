// The graphics device's back ends: the record of function pointers through
// which graphics.h reaches the GPU, one member per OpenGL call the device
// makes, with OpenGL's meaning and argument order.
//
// Two devices always build: OpenGL (the default; it needs the window layer's
// current context) and the null twin, which needs no display: it hands out
// object names from a counter, compiles and links everything, answers -1 to
// attribute and uniform look-ups, raises no error and reads back zeros.
// Select a device while no context exists. Main thread only.
#ifndef WY_GRAPHICS_DEVICE_H
#define WY_GRAPHICS_DEVICE_H

#include <stddef.h>
#include <stdint.h>

namespace wyGraphics
{
    struct Device
    {
        const char* m_Name;

        // Queries
        uint32_t (*m_GetError)();
        const char* (*m_GetString)(uint32_t name); // null when unknown
        void (*m_GetIntegerv)(uint32_t pname, int32_t* value);

        // Render state
        void (*m_Enable)(uint32_t cap);
        void (*m_Disable)(uint32_t cap);
        void (*m_BlendFunc)(uint32_t sfactor, uint32_t dfactor);
        void (*m_ColorMask)(bool red, bool green, bool blue, bool alpha);
        void (*m_DepthMask)(bool flag);
        void (*m_DepthFunc)(uint32_t func);
        void (*m_Scissor)(int32_t x, int32_t y, int32_t width, int32_t height);
        void (*m_StencilMask)(uint32_t mask);
        void (*m_StencilFunc)(uint32_t func, int32_t ref, uint32_t mask);
        void (*m_StencilOp)(uint32_t sfail, uint32_t dpfail, uint32_t dppass);
        void (*m_CullFace)(uint32_t mode);
        void (*m_PolygonOffset)(float factor, float units);
        void (*m_Viewport)(int32_t x, int32_t y, int32_t width, int32_t height);

        // Framebuffer
        void (*m_ClearColor)(float red, float green, float blue, float alpha);
        void (*m_ClearDepth)(double depth);
        void (*m_ClearStencil)(int32_t s);
        void (*m_Clear)(uint32_t mask);
        void (*m_ReadPixels)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type, void* pixels);

        // Buffer objects (the ARB entry points)
        void (*m_GenBuffers)(int32_t n, uint32_t* buffers);
        void (*m_BindBuffer)(uint32_t target, uint32_t buffer);
        void (*m_BufferData)(uint32_t target, ptrdiff_t size, const void* data, uint32_t usage);
        void (*m_BufferSubData)(uint32_t target, ptrdiff_t offset, ptrdiff_t size, const void* data);
        void (*m_DeleteBuffers)(int32_t n, const uint32_t* buffers);

        // Vertex attributes and drawing
        int32_t (*m_GetAttribLocation)(uint32_t program, const char* name);
        void (*m_EnableVertexAttribArray)(uint32_t index);
        void (*m_DisableVertexAttribArray)(uint32_t index);
        void (*m_VertexAttribPointer)(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride, const void* pointer);
        void (*m_DrawElements)(uint32_t mode, int32_t count, uint32_t type, const void* indices);
        void (*m_DrawArrays)(uint32_t mode, int32_t first, int32_t count);

        // Shaders and programs
        uint32_t (*m_CreateShader)(uint32_t type);
        void (*m_ShaderSource)(uint32_t shader, const char* source, int32_t length);
        void (*m_CompileShader)(uint32_t shader);
        void (*m_GetShaderiv)(uint32_t shader, uint32_t pname, int32_t* value);
        void (*m_GetShaderInfoLog)(uint32_t shader, int32_t max_length, int32_t* length, char* log);
        void (*m_DeleteShader)(uint32_t shader);
        uint32_t (*m_CreateProgram)();
        void (*m_AttachShader)(uint32_t program, uint32_t shader);
        void (*m_GetAttachedShaders)(uint32_t program, int32_t max_count, int32_t* count, uint32_t* shaders);
        void (*m_LinkProgram)(uint32_t program);
        void (*m_GetProgramiv)(uint32_t program, uint32_t pname, int32_t* value);
        void (*m_GetProgramInfoLog)(uint32_t program, int32_t max_length, int32_t* length, char* log);
        void (*m_DeleteProgram)(uint32_t program);
        void (*m_UseProgram)(uint32_t program);

        // Uniforms
        void (*m_GetActiveUniform)(uint32_t program, uint32_t index, int32_t buffer_size, int32_t* length, int32_t* size, uint32_t* type, char* name);
        int32_t (*m_GetUniformLocation)(uint32_t program, const char* name);
        void (*m_Uniform4fv)(int32_t location, int32_t count, const float* value);
        void (*m_UniformMatrix4fv)(int32_t location, int32_t count, bool transpose, const float* value);
        void (*m_Uniform1i)(int32_t location, int32_t value);

        // Textures
        void (*m_GenTextures)(int32_t n, uint32_t* textures);
        void (*m_DeleteTextures)(int32_t n, const uint32_t* textures);
        void (*m_BindTexture)(uint32_t target, uint32_t texture);
        void (*m_ActiveTexture)(uint32_t texture);
        void (*m_TexParameteri)(uint32_t target, uint32_t pname, int32_t param);
        void (*m_PixelStorei)(uint32_t pname, int32_t param);
        void (*m_TexImage2D)(uint32_t target, int32_t level, int32_t internal_format, int32_t width, int32_t height, int32_t border, uint32_t format, uint32_t type, const void* pixels);
        void (*m_TexSubImage2D)(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type, const void* pixels);
        void (*m_CompressedTexImage2D)(uint32_t target, int32_t level, uint32_t internal_format, int32_t width, int32_t height, int32_t border, int32_t image_size, const void* data);
        void (*m_CompressedTexSubImage2D)(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, int32_t image_size, const void* data);

        // Framebuffer and renderbuffer objects (the null device answers complete)
        void (*m_GenFramebuffers)(int32_t n, uint32_t* framebuffers);
        void (*m_BindFramebuffer)(uint32_t target, uint32_t framebuffer);
        void (*m_DeleteFramebuffers)(int32_t n, const uint32_t* framebuffers);
        void (*m_FramebufferTexture2D)(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture, int32_t level);
        uint32_t (*m_CheckFramebufferStatus)(uint32_t target);
        void (*m_DrawBuffer)(uint32_t mode);
        void (*m_ReadBuffer)(uint32_t mode);
        void (*m_GenRenderbuffers)(int32_t n, uint32_t* renderbuffers);
        void (*m_BindRenderbuffer)(uint32_t target, uint32_t renderbuffer);
        void (*m_DeleteRenderbuffers)(int32_t n, const uint32_t* renderbuffers);
        void (*m_RenderbufferStorage)(uint32_t target, uint32_t internal_format, int32_t width, int32_t height);
        void (*m_FramebufferRenderbuffer)(uint32_t target, uint32_t attachment, uint32_t renderbuffer_target, uint32_t renderbuffer);
    };

    // Selects the device of the next NewContext (null: the default, OpenGL);
    // asserts while a context exists.
    void SetDevice(const Device* device);
    // The device in use.
    const Device* GetDevice();
    const Device* GetOpenGLDevice();
    const Device* GetNullDevice();
}

#endif
