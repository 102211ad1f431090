// The recording device: every call of the null device, written to a fixed
// log as text with its operands, plus scripted uniform reflection and link
// failure. Built with the library so that the tests of every library above
// the device can select it.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <wylib/wyassert.h>

#include "graphics/graphics_recording.h"

namespace
{
    // The OpenGL values of these tokens, compared with the pname that callers pass to the queries
    // below.
    const uint32_t REC_GL_LINK_STATUS = 0x8B82;
    const uint32_t REC_GL_ACTIVE_UNIFORMS = 0x8B86;
    const uint32_t REC_GL_FRAMEBUFFER_COMPLETE = 0x8CD5;

    // Zero-initialised, apart from the rest so that it stays out of the binary.
    char g_Calls[wyGraphics::MAX_RECORDED_CALLS][wyGraphics::MAX_RECORDED_CALL_LENGTH];

    // All state except the texts. Row i of g_Calls belongs to this recording only while i is below
    // m_CallCount.
    struct Recording
    {
        // Both the number of recorded calls and the index of the next free row in g_Calls; Log
        // keeps it from passing MAX_RECORDED_CALLS.
        uint32_t m_CallCount;
        // Calls that arrived while the log was full, counted but without text.
        uint32_t m_Dropped;
        // Only the first m_UniformCount entries count; those beyond may be left over from an
        // earlier, longer list.
        wyGraphics::RecordedUniform m_Uniforms[wyGraphics::MAX_RECORDED_UNIFORMS];
        uint32_t m_UniformCount;
        // The next object name to hand out. It is kept off 0, which OpenGL reserves for no object,
        // and it is shared by shaders, programs, buffers, textures, framebuffers and
        // renderbuffers, so names differ across kinds too.
        uint32_t m_NextName;
        bool m_Enabled;
        // Read when the link status is queried, not when LinkProgram is called.
        bool m_FailLink;
    };

    // Filled by position: names start at 1, recording is on and links succeed. ResetRecording
    // restores the same state, so a changed start value belongs in both places.
    Recording g_Recording = {0, 0, {}, 0, 1, true, false};

    // The attribute makes the compiler check every operand against its format specifier: the
    // format is parameter 1 and the operands start at 2.
    void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void Log(const char* format, ...)
    {
        Recording& r = g_Recording;
        // While recording is off a call leaves no trace, not even in the dropped count.
        if (!r.m_Enabled)
            return;
        // When the log is full the earliest calls are kept and later ones are only counted, so the
        // recorded texts are an unbroken run from the start.
        if (r.m_CallCount == wyGraphics::MAX_RECORDED_CALLS)
        {
            ++r.m_Dropped;
            return;
        }
        va_list args;
        va_start(args, format);
        // A text that is too long is cut to fit and still terminated, so it takes exactly one row
        // and counts as one call.
        vsnprintf(g_Calls[r.m_CallCount], wyGraphics::MAX_RECORDED_CALL_LENGTH, format, args);
        va_end(args);
        ++r.m_CallCount;
    }

    // Returns the current name and moves on. After 0xFFFFFFFF the counter wraps to 0 and is put on
    // 1, so 0 is not handed out.
    uint32_t NextName()
    {
        uint32_t name = g_Recording.m_NextName++;
        if (g_Recording.m_NextName == 0)
            g_Recording.m_NextName = 1;
        return name;
    }

    // Pointers into buffer objects are offsets; they print as numbers.
    unsigned long long Offset(const void* pointer) { return (unsigned long long)(uintptr_t)pointer; }

    // Here and in most members below, tokens and masks print in hexadecimal, while sizes, names
    // and flags print in decimal: enabling blending, 0x0BE2, reads "Enable(0xbe2)". Code that
    // compares texts depends on this exact form.
    void Enable(uint32_t cap) { Log("Enable(0x%x)", cap); }
    void Disable(uint32_t cap) { Log("Disable(0x%x)", cap); }
    void BlendFunc(uint32_t s, uint32_t d) { Log("BlendFunc(0x%x, 0x%x)", s, d); }
    // The bools are promoted to int when passed on, so they print as 0 or 1.
    void ColorMask(bool r, bool g, bool b, bool a) { Log("ColorMask(%d, %d, %d, %d)", r, g, b, a); }
    void DepthMask(bool flag) { Log("DepthMask(%d)", flag); }
    void DepthFunc(uint32_t func) { Log("DepthFunc(0x%x)", func); }
    void Scissor(int32_t x, int32_t y, int32_t w, int32_t h) { Log("Scissor(%d, %d, %d, %d)", x, y, w, h); }
    void StencilMask(uint32_t mask) { Log("StencilMask(0x%x)", mask); }
    void StencilFunc(uint32_t func, int32_t ref, uint32_t mask) { Log("StencilFunc(0x%x, %d, 0x%x)", func, ref, mask); }
    void StencilOp(uint32_t sfail, uint32_t dpfail, uint32_t dppass) { Log("StencilOp(0x%x, 0x%x, 0x%x)", sfail, dpfail, dppass); }
    void CullFace(uint32_t mode) { Log("CullFace(0x%x)", mode); }
    // %g prints up to six significant digits and drops trailing zeros: 1.0f reads "1" and -0.5f
    // reads "-0.5".
    void PolygonOffset(float factor, float units) { Log("PolygonOffset(%g, %g)", factor, units); }
    void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) { Log("Viewport(%d, %d, %d, %d)", x, y, w, h); }

    void ClearColor(float r, float g, float b, float a) { Log("ClearColor(%g, %g, %g, %g)", r, g, b, a); }
    void ClearDepth(double depth) { Log("ClearDepth(%g)", depth); }
    void ClearStencil(int32_t s) { Log("ClearStencil(%d)", s); }
    void Clear(uint32_t mask) { Log("Clear(0x%x)", mask); }
    void ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, uint32_t type, void* pixels)
    {
        Log("ReadPixels(%d, %d, %d, %d, 0x%x, 0x%x)", x, y, w, h, format, type);
        // Clears four bytes per pixel whatever format and type say, so a 2 by 3 read writes 24
        // bytes and pixels must have room for them. The guard keeps a negative size from turning
        // into a huge size_t.
        if (w > 0 && h > 0)
            memset(pixels, 0, (size_t)w * (size_t)h * 4);
    }

    // Writes one line per name rather than one per call: asking for two buffers right after a
    // reset logs "GenBuffer(1)" and "GenBuffer(2)". Names are taken even while recording is off,
    // so switching the log does not shift the numbering.
    void GenNames(const char* what, int32_t n, uint32_t* names)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            names[i] = NextName();
            Log("%s(%u)", what, names[i]);
        }
    }
    // Mirrors GenNames with one line per name. Names are not checked against those handed out, so
    // deleting 0 or the same name twice is simply logged.
    void DeleteNames(const char* what, int32_t n, const uint32_t* names)
    {
        for (int32_t i = 0; i < n; ++i)
            Log("%s(%u)", what, names[i]);
    }

    void GenBuffers(int32_t n, uint32_t* names) { GenNames("GenBuffer", n, names); }
    void BindBuffer(uint32_t target, uint32_t buffer) { Log("BindBuffer(0x%x, %u)", target, buffer); }
    // Only the presence of data is recorded, not its bytes. The size is widened to long long so
    // that one format specifier fits whatever the width of ptrdiff_t.
    void BufferData(uint32_t target, ptrdiff_t size, const void* data, uint32_t usage)
    {
        Log("BufferData(0x%x, %lld, %s, 0x%x)", target, (long long)size, data ? "data" : "null", usage);
    }
    void BufferSubData(uint32_t target, ptrdiff_t offset, ptrdiff_t size, const void*)
    {
        Log("BufferSubData(0x%x, %lld, %lld)", target, (long long)offset, (long long)size);
    }
    void DeleteBuffers(int32_t n, const uint32_t* names) { DeleteNames("DeleteBuffer", n, names); }

    int32_t GetAttribLocation(uint32_t program, const char* name)
    {
        Log("GetAttribLocation(%u, %s)", program, name);
        // Every attribute is reported as not found, so a caller that skips missing attributes
        // records no pointer set-up for them.
        return -1;
    }
    void EnableVertexAttribArray(uint32_t index) { Log("EnableVertexAttribArray(%u)", index); }
    void DisableVertexAttribArray(uint32_t index) { Log("DisableVertexAttribArray(%u)", index); }
    void VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride, const void* pointer)
    {
        Log("VertexAttribPointer(%u, %d, 0x%x, %d, %d, %llu)", index, size, type, normalized, stride, Offset(pointer));
    }
    // The mode prints in decimal, unlike the type: six unsigned short indices of triangles read
    // "DrawElements(4, 6, 0x1403, 0)".
    void DrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices)
    {
        Log("DrawElements(%u, %d, 0x%x, %llu)", mode, count, type, Offset(indices));
    }
    // One line holds the whole count, whereas the OpenGL device may split the same draw into
    // several calls.
    void DrawArrays(uint32_t mode, int32_t first, int32_t count) { Log("DrawArrays(%u, %d, %d)", mode, first, count); }

    uint32_t CreateShader(uint32_t type)
    {
        // The name is taken before logging so that the line can show the result: a vertex shader
        // created first after a reset reads "CreateShader(0x8b31) = 1".
        uint32_t name = NextName();
        Log("CreateShader(0x%x) = %u", type, name);
        return name;
    }
    // Records the length as passed and leaves the source text unread.
    void ShaderSource(uint32_t shader, const char*, int32_t length) { Log("ShaderSource(%u, %d)", shader, length); }
    void CompileShader(uint32_t shader) { Log("CompileShader(%u)", shader); }
    const uint32_t REC_GL_COMPILE_STATUS = 0x8B81;
    // Every shader compiles. Any other query gives 0, so the info log length reads as empty as
    // well. The query itself is not logged.
    void GetShaderiv(uint32_t, uint32_t pname, int32_t* value) { *value = pname == REC_GL_COMPILE_STATUS ? 1 : 0; }
    // Serves as the info log of both shaders and programs, which share this signature. The log is
    // always empty, and it is written only when there is room for the terminator.
    void InfoLog(uint32_t, int32_t max_length, int32_t* length, char* log)
    {
        if (length)
            *length = 0;
        if (max_length > 0)
            log[0] = 0;
    }
    void DeleteShader(uint32_t shader) { Log("DeleteShader(%u)", shader); }
    uint32_t CreateProgram()
    {
        uint32_t name = NextName();
        Log("CreateProgram() = %u", name);
        return name;
    }
    void AttachShader(uint32_t program, uint32_t shader) { Log("AttachShader(%u, %u)", program, shader); }
    // AttachShader only logs, so there is nothing to list: the count is 0 and the array of shaders
    // stays untouched.
    void GetAttachedShaders(uint32_t, int32_t, int32_t* count, uint32_t*)
    {
        if (count)
            *count = 0;
    }
    void LinkProgram(uint32_t program) { Log("LinkProgram(%u)", program); }
    // The answers come from the script and not from the program, so every program name, even one
    // not created, gets the same status and uniform count. The query is not logged.
    void GetProgramiv(uint32_t, uint32_t pname, int32_t* value)
    {
        if (pname == REC_GL_LINK_STATUS)
            *value = g_Recording.m_FailLink ? 0 : 1;
        else if (pname == REC_GL_ACTIVE_UNIFORMS)
            *value = (int32_t)g_Recording.m_UniformCount;
        else
            *value = 0;
    }
    void DeleteProgram(uint32_t program) { Log("DeleteProgram(%u)", program); }
    void UseProgram(uint32_t program) { Log("UseProgram(%u)", program); }

    // As the driver does: at most buffer_size - 1 bytes of the name and a terminator.
    void GetActiveUniform(uint32_t program, uint32_t index, int32_t buffer_size, int32_t* length, int32_t* size, uint32_t* type, char* name)
    {
        Log("GetActiveUniform(%u, %u)", program, index);
        // The program name is logged but plays no part in the answer: the scripted list stands for
        // every program.
        const Recording& r = g_Recording;
        int32_t written = 0;
        *size = 0;
        *type = 0;
        // An index past the list leaves size, type and length at 0 and the name empty, instead of
        // raising an error.
        if (index < r.m_UniformCount)
        {
            *size = 1;
            *type = r.m_Uniforms[index].m_Type;
            if (buffer_size > 0)
            {
                size_t n = strlen(r.m_Uniforms[index].m_Name);
                // Leaves one byte for the terminator. With buffer_size 4 and the name "color", n
                // falls from 5 to 3, the caller gets "col" and the reported length is 3.
                if (n > (size_t)buffer_size - 1)
                    n = (size_t)buffer_size - 1;
                memcpy(name, r.m_Uniforms[index].m_Name, n);
                name[n] = 0;
                written = (int32_t)n;
            }
        }
        else if (buffer_size > 0)
            name[0] = 0;
        // The length leaves out the terminator, as in OpenGL, and callers may pass null when they
        // do not need it.
        if (length)
            *length = written;
    }
    int32_t GetUniformLocation(uint32_t program, const char* name)
    {
        Log("GetUniformLocation(%u, %s)", program, name);
        const Recording& r = g_Recording;
        // Names must match exactly, and the first of two equal names wins. No array suffix is
        // added or removed, so an entry "bones[0]" is not found by asking for "bones".
        for (uint32_t i = 0; i < r.m_UniformCount; ++i)
            if (strcmp(r.m_Uniforms[i].m_Name, name) == 0)
                return r.m_Uniforms[i].m_Location;
        return -1;
    }
    // Only the first vector is printed, whatever the count, so v must point to at least four
    // floats.
    void Uniform4fv(int32_t location, int32_t count, const float* v)
    {
        Log("Uniform4fv(%d, %d, [%g %g %g %g])", location, count, v[0], v[1], v[2], v[3]);
    }
    // Only the first matrix is printed, in memory order. Each group between bars is a column when
    // transpose is 0.
    void UniformMatrix4fv(int32_t location, int32_t count, bool transpose, const float* m)
    {
        Log("UniformMatrix4fv(%d, %d, %d, [%g %g %g %g | %g %g %g %g | %g %g %g %g | %g %g %g %g])", location, count, transpose,
            m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
    }
    void Uniform1i(int32_t location, int32_t value) { Log("Uniform1i(%d, %d)", location, value); }

    void GenTextures(int32_t n, uint32_t* names) { GenNames("GenTexture", n, names); }
    void DeleteTextures(int32_t n, const uint32_t* names) { DeleteNames("DeleteTexture", n, names); }
    void BindTexture(uint32_t target, uint32_t texture) { Log("BindTexture(0x%x, %u)", target, texture); }
    void ActiveTexture(uint32_t texture) { Log("ActiveTexture(0x%x)", texture); }
    // param prints in hexadecimal because it is usually a token, such as a filter or wrap mode;
    // PixelStorei prints its plain number in decimal.
    void TexParameteri(uint32_t target, uint32_t pname, int32_t param) { Log("TexParameteri(0x%x, 0x%x, 0x%x)", target, pname, param); }
    void PixelStorei(uint32_t pname, int32_t param) { Log("PixelStorei(0x%x, %d)", pname, param); }
    // The border parameter is left unnamed and does not appear in the text, so the line has one
    // operand fewer than the call.
    void TexImage2D(uint32_t target, int32_t level, int32_t internal_format, int32_t w, int32_t h, int32_t, uint32_t format, uint32_t type, const void* pixels)
    {
        Log("TexImage2D(0x%x, %d, 0x%x, %d, %d, 0x%x, 0x%x, %s)", target, level, internal_format, w, h, format, type, pixels ? "data" : "null");
    }
    void TexSubImage2D(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, uint32_t type, const void*)
    {
        Log("TexSubImage2D(0x%x, %d, %d, %d, %d, %d, 0x%x, 0x%x)", target, level, x, y, w, h, format, type);
    }
    void CompressedTexImage2D(uint32_t target, int32_t level, uint32_t format, int32_t w, int32_t h, int32_t, int32_t size, const void*)
    {
        Log("CompressedTexImage2D(0x%x, %d, 0x%x, %d, %d, %d)", target, level, format, w, h, size);
    }
    void CompressedTexSubImage2D(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, int32_t size, const void*)
    {
        Log("CompressedTexSubImage2D(0x%x, %d, %d, %d, %d, %d, 0x%x, %d)", target, level, x, y, w, h, format, size);
    }

    void GenFramebuffers(int32_t n, uint32_t* names) { GenNames("GenFramebuffer", n, names); }
    void BindFramebuffer(uint32_t target, uint32_t framebuffer) { Log("BindFramebuffer(0x%x, %u)", target, framebuffer); }
    void DeleteFramebuffers(int32_t n, const uint32_t* names) { DeleteNames("DeleteFramebuffer", n, names); }
    void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture, int32_t level)
    {
        Log("FramebufferTexture2D(0x%x, 0x%x, 0x%x, %u, %d)", target, attachment, texture_target, texture, level);
    }
    // Every framebuffer counts as complete, whatever is attached, and the query leaves no line in
    // the log.
    uint32_t CheckFramebufferStatus(uint32_t) { return REC_GL_FRAMEBUFFER_COMPLETE; }
    void DrawBuffer(uint32_t mode) { Log("DrawBuffer(0x%x)", mode); }
    void ReadBuffer(uint32_t mode) { Log("ReadBuffer(0x%x)", mode); }
    void GenRenderbuffers(int32_t n, uint32_t* names) { GenNames("GenRenderbuffer", n, names); }
    void BindRenderbuffer(uint32_t target, uint32_t renderbuffer) { Log("BindRenderbuffer(0x%x, %u)", target, renderbuffer); }
    void DeleteRenderbuffers(int32_t n, const uint32_t* names) { DeleteNames("DeleteRenderbuffer", n, names); }
    void RenderbufferStorage(uint32_t target, uint32_t internal_format, int32_t w, int32_t h)
    {
        Log("RenderbufferStorage(0x%x, 0x%x, %d, %d)", target, internal_format, w, h);
    }
    void FramebufferRenderbuffer(uint32_t target, uint32_t attachment, uint32_t renderbuffer_target, uint32_t renderbuffer)
    {
        Log("FramebufferRenderbuffer(0x%x, 0x%x, 0x%x, %u)", target, attachment, renderbuffer_target, renderbuffer);
    }

    // The queries come from the null device; every other member is replaced.
    wyGraphics::Device MakeRecordingDevice()
    {
        // This is a copy, so the assignments below leave the null device as it was. A member added
        // to Device keeps the null device's behaviour, and stays out of the log, until it is
        // assigned here.
        wyGraphics::Device d = *wyGraphics::GetNullDevice();
        d.m_Name = "recording";
        d.m_Enable = Enable;
        d.m_Disable = Disable;
        d.m_BlendFunc = BlendFunc;
        d.m_ColorMask = ColorMask;
        d.m_DepthMask = DepthMask;
        d.m_DepthFunc = DepthFunc;
        d.m_Scissor = Scissor;
        d.m_StencilMask = StencilMask;
        d.m_StencilFunc = StencilFunc;
        d.m_StencilOp = StencilOp;
        d.m_CullFace = CullFace;
        d.m_PolygonOffset = PolygonOffset;
        d.m_Viewport = Viewport;
        d.m_ClearColor = ClearColor;
        d.m_ClearDepth = ClearDepth;
        d.m_ClearStencil = ClearStencil;
        d.m_Clear = Clear;
        d.m_ReadPixels = ReadPixels;
        d.m_GenBuffers = GenBuffers;
        d.m_BindBuffer = BindBuffer;
        d.m_BufferData = BufferData;
        d.m_BufferSubData = BufferSubData;
        d.m_DeleteBuffers = DeleteBuffers;
        d.m_GetAttribLocation = GetAttribLocation;
        d.m_EnableVertexAttribArray = EnableVertexAttribArray;
        d.m_DisableVertexAttribArray = DisableVertexAttribArray;
        d.m_VertexAttribPointer = VertexAttribPointer;
        d.m_DrawElements = DrawElements;
        d.m_DrawArrays = DrawArrays;
        d.m_CreateShader = CreateShader;
        d.m_ShaderSource = ShaderSource;
        d.m_CompileShader = CompileShader;
        d.m_GetShaderiv = GetShaderiv;
        // The same function also fills m_GetProgramInfoLog below.
        d.m_GetShaderInfoLog = InfoLog;
        d.m_DeleteShader = DeleteShader;
        d.m_CreateProgram = CreateProgram;
        d.m_AttachShader = AttachShader;
        d.m_GetAttachedShaders = GetAttachedShaders;
        d.m_LinkProgram = LinkProgram;
        d.m_GetProgramiv = GetProgramiv;
        d.m_GetProgramInfoLog = InfoLog;
        d.m_DeleteProgram = DeleteProgram;
        d.m_UseProgram = UseProgram;
        d.m_GetActiveUniform = GetActiveUniform;
        d.m_GetUniformLocation = GetUniformLocation;
        d.m_Uniform4fv = Uniform4fv;
        d.m_UniformMatrix4fv = UniformMatrix4fv;
        d.m_Uniform1i = Uniform1i;
        d.m_GenTextures = GenTextures;
        d.m_DeleteTextures = DeleteTextures;
        d.m_BindTexture = BindTexture;
        d.m_ActiveTexture = ActiveTexture;
        d.m_TexParameteri = TexParameteri;
        d.m_PixelStorei = PixelStorei;
        d.m_TexImage2D = TexImage2D;
        d.m_TexSubImage2D = TexSubImage2D;
        d.m_CompressedTexImage2D = CompressedTexImage2D;
        d.m_CompressedTexSubImage2D = CompressedTexSubImage2D;
        d.m_GenFramebuffers = GenFramebuffers;
        d.m_BindFramebuffer = BindFramebuffer;
        d.m_DeleteFramebuffers = DeleteFramebuffers;
        d.m_FramebufferTexture2D = FramebufferTexture2D;
        d.m_CheckFramebufferStatus = CheckFramebufferStatus;
        d.m_DrawBuffer = DrawBuffer;
        d.m_ReadBuffer = ReadBuffer;
        d.m_GenRenderbuffers = GenRenderbuffers;
        d.m_BindRenderbuffer = BindRenderbuffer;
        d.m_DeleteRenderbuffers = DeleteRenderbuffers;
        d.m_RenderbufferStorage = RenderbufferStorage;
        d.m_FramebufferRenderbuffer = FramebufferRenderbuffer;
        return d;
    }
}

namespace wyGraphics
{
    const Device* GetRecordingDevice()
    {
        // Built once, on the first call; later calls return the same address, so pointers to the
        // device can be compared.
        static const Device device = MakeRecordingDevice();
        return &device;
    }

    // Old texts and uniform entries stay in memory but are out of reach once the counts are 0.
    // Names restart at 1, so the same sequence of calls gives the same log again; names handed out
    // earlier will be reused, so objects should not be kept across a reset.
    void ResetRecording()
    {
        Recording& r = g_Recording;
        r.m_CallCount = 0;
        r.m_Dropped = 0;
        r.m_UniformCount = 0;
        r.m_NextName = 1;
        r.m_Enabled = true;
        r.m_FailLink = false;
    }

    // Silences only the log. Names are still handed out and the scripted queries still answer, so
    // set-up calls can be kept out of a recording without changing their results.
    void SetRecordingEnabled(bool enabled) { g_Recording.m_Enabled = enabled; }

    // Replaces the whole list rather than adding to it. A count of 0 empties it, and uniforms may
    // then be null.
    void SetRecordedUniforms(const RecordedUniform* uniforms, uint32_t count)
    {
        WY_ASSERT(count <= MAX_RECORDED_UNIFORMS);
        WY_ASSERT(count == 0 || uniforms);
        for (uint32_t i = 0; i < count; ++i)
            g_Recording.m_Uniforms[i] = uniforms[i];
        g_Recording.m_UniformCount = count;
    }

    // Stays in force for every program until it is set again or ResetRecording clears it.
    void SetRecordedLinkFailure(bool fail) { g_Recording.m_FailLink = fail; }

    // Leaves out dropped calls; the total made while recording was on is this plus
    // GetDroppedCallCount().
    uint32_t GetRecordedCallCount() { return g_Recording.m_CallCount; }

    // Returns the row itself, not a copy. After a reset or ClearRecordedCalls the next calls
    // overwrite it, so a text needed for longer must be copied.
    const char* GetRecordedCall(uint32_t index)
    {
        WY_ASSERT(index < g_Recording.m_CallCount);
        return g_Calls[index];
    }

    // Anything but 0 means the log is cut short, and a call missing from it may still have been
    // made.
    uint32_t GetDroppedCallCount() { return g_Recording.m_Dropped; }

    // Empties only the log: the name counter, the scripted uniforms, the link failure and the
    // on/off switch carry over, unlike with ResetRecording. This suits clearing the set-up calls
    // before the part of interest.
    void ClearRecordedCalls()
    {
        g_Recording.m_CallCount = 0;
        g_Recording.m_Dropped = 0;
    }
}
