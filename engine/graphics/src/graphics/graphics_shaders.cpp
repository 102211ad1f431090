// Shaders, programs and uniforms, and their safe reload: new text is tried
// on a scratch object first, so a typo in a reloaded shader never leaves a
// broken shader or an unlinked program in use.
#include <stdlib.h>
#include <string.h>

#include <wylib/log.h>

#include "graphics/graphics_private.h"

namespace wyGraphics
{
    // Turns shader text into device objects, links them in pairs into programs and sets uniforms,
    // all through the function table in g_Device. The vertex and fragment entry points differ only
    // in the kind token they hand to CompileShader and ReloadShader, and 0 as a handle means
    // failure. A reloaded shader takes effect in a program only at its next link, so ReloadProgram
    // has to follow the shader reloads. The uniform setters name no program: in OpenGL they act on
    // the one in use, so EnableProgram comes first.
    static const uint32_t GL_TOKEN_FRAGMENT_SHADER = 0x8B30;
    static const uint32_t GL_TOKEN_VERTEX_SHADER = 0x8B31;
    static const uint32_t GL_TOKEN_COMPILE_STATUS = 0x8B81;
    static const uint32_t GL_TOKEN_LINK_STATUS = 0x8B82;
    static const uint32_t GL_TOKEN_INFO_LOG_LENGTH = 0x8B84;
    static const uint32_t GL_TOKEN_ACTIVE_UNIFORMS = 0x8B86;

    // SetConstantV4 and SetConstantM4 cast Vector4 pointers straight to float pointers, so padding
    // in either type would send the device shifted values.
    static_assert(sizeof(Vectormath::Aos::Vector4) == 4 * sizeof(float), "a Vector4 is four floats");
    static_assert(sizeof(Vectormath::Aos::Matrix4) == 4 * sizeof(Vectormath::Aos::Vector4), "a Matrix4 is four columns");

    // These two signatures fit both the shader and the program queries, which lets LogInfoLog
    // serve either kind of object.
    typedef void (*GetInfoLogFn)(uint32_t object, int32_t max_length, int32_t* length, char* log);
    typedef void (*GetivFn)(uint32_t object, uint32_t pname, int32_t* value);

    // Logs the object's info log as one warning; false when the log was empty.
    static bool LogInfoLog(uint32_t object, GetivFn get_iv, GetInfoLogFn get_log)
    {
        int32_t length = 0;
        get_iv(object, GL_TOKEN_INFO_LOG_LENGTH, &length);
        // In OpenGL the length counts the terminating zero, so a log of "abc" reports 4 and an
        // object without a log reports 0.
        if (length <= 0)
            return false;
        char* log = (char*)malloc((size_t)length);
        WY_ASSERT(log);
        // Keeps the text an empty string if the driver writes nothing into the buffer.
        log[0] = 0;
        get_log(object, length, 0, log);
        // Forces an end inside the buffer, so strlen below can't run past it.
        log[length - 1] = 0;
        // The log appends its own line end; drivers end their logs with one too.
        size_t end = strlen(log);
        // "error\r\n" becomes "error"; a log made only of line ends shrinks to nothing and counts
        // as not logged.
        while (end > 0 && (log[end - 1] == '\n' || log[end - 1] == '\r'))
            log[--end] = 0;
        bool logged = log[0] != 0;
        if (logged)
            wyLogWarning("%s", log);
        free(log);
        return logged;
    }

    // Compiles source into a new shader of kind; 0 (log written) on failure.
    static uint32_t CompileShader(uint32_t kind, const void* source, uint32_t length, bool* logged = 0)
    {
        uint32_t shader = g_Device->m_CreateShader(kind);
        WY_GRAPHICS_CHECK();
        g_Device->m_ShaderSource(shader, (const char*)source, (int32_t)length);
        WY_GRAPHICS_CHECK();
        g_Device->m_CompileShader(shader);
        WY_GRAPHICS_CHECK();
        // Starting from 0 means a query that writes nothing counts as a failed compile.
        int32_t status = 0;
        g_Device->m_GetShaderiv(shader, GL_TOKEN_COMPILE_STATUS, &status);
        WY_GRAPHICS_CHECK();
        if (status)
            return shader;
        // The log belongs to the shader object, so it is read before the delete.
        bool wrote = LogInfoLog(shader, g_Device->m_GetShaderiv, g_Device->m_GetShaderInfoLog);
        if (logged)
            *logged = wrote;
        g_Device->m_DeleteShader(shader);
        WY_GRAPHICS_CHECK();
        return 0;
    }

    // Replaces the text of a live shader while its name stays the same, so programs it is attached
    // to need no new attachment. Returns false, with one warning written, when the text does not
    // compile.
    static bool ReloadShader(uint32_t kind, uint32_t shader, const void* source, uint32_t length)
    {
        // The trial compile keeps the real shader's source and status intact on failure.
        bool logged = false;
        uint32_t trial = CompileShader(kind, source, length, &logged);
        if (!trial)
        {
            // Speaks up only if the driver's log was empty, so a failure is neither silent nor
            // reported twice.
            if (!logged)
                wyLogWarning("The reloaded shader %u did not compile; the previous one stays in use.", shader);
            return false;
        }
        g_Device->m_DeleteShader(trial);
        WY_GRAPHICS_CHECK();
        // The trial has shown that this text compiles; now the shader that programs refer to gets
        // it.
        g_Device->m_ShaderSource(shader, (const char*)source, (int32_t)length);
        WY_GRAPHICS_CHECK();
        g_Device->m_CompileShader(shader);
        WY_GRAPHICS_CHECK();
        return true;
    }

    // Returns 0 when the text does not compile, so the caller has to test the handle; only a null
    // text pointer asserts.
    HVertexProgram NewVertexProgram(Context*, const void* program, uint32_t program_size)
    {
        WY_ASSERT(program);
        return CompileShader(GL_TOKEN_VERTEX_SHADER, program, program_size);
    }

    HFragmentProgram NewFragmentProgram(Context*, const void* program, uint32_t program_size)
    {
        WY_ASSERT(program);
        return CompileShader(GL_TOKEN_FRAGMENT_SHADER, program, program_size);
    }

    // In OpenGL a shader still attached to a program is only marked here and goes away once that
    // program lets go of it.
    void DeleteVertexProgram(HVertexProgram program)
    {
        WY_ASSERT(program);
        g_Device->m_DeleteShader(program);
        WY_GRAPHICS_CHECK();
    }

    void DeleteFragmentProgram(HFragmentProgram program)
    {
        WY_ASSERT(program);
        g_Device->m_DeleteShader(program);
        WY_GRAPHICS_CHECK();
    }

    bool ReloadVertexProgram(HVertexProgram prog, const void* program, uint32_t program_size)
    {
        WY_ASSERT(program);
        return ReloadShader(GL_TOKEN_VERTEX_SHADER, prog, program, program_size);
    }

    bool ReloadFragmentProgram(HFragmentProgram prog, const void* program, uint32_t program_size)
    {
        WY_ASSERT(program);
        return ReloadShader(GL_TOKEN_FRAGMENT_SHADER, prog, program, program_size);
    }

    // Links the two shaders into a new program and returns 0 if the link fails. Neither path
    // deletes the shaders; they stay with the caller.
    HProgram NewProgram(Context* context, HVertexProgram vertex_program, HFragmentProgram fragment_program)
    {
        WY_ASSERT(context);
        // Bumped whatever the outcome: declarations must not trust a recycled name.
        context->m_ModificationVersion++;
        uint32_t program = g_Device->m_CreateProgram();
        WY_GRAPHICS_CHECK();
        g_Device->m_AttachShader(program, vertex_program);
        WY_GRAPHICS_CHECK();
        g_Device->m_AttachShader(program, fragment_program);
        WY_GRAPHICS_CHECK();
        g_Device->m_LinkProgram(program);
        int32_t status = 0;
        // No check stands between the link and this query, so a failed link is logged and its
        // program deleted before the error state is looked at.
        g_Device->m_GetProgramiv(program, GL_TOKEN_LINK_STATUS, &status);
        if (status)
        {
            WY_GRAPHICS_CHECK();
            return program;
        }
        LogInfoLog(program, g_Device->m_GetProgramiv, g_Device->m_GetProgramInfoLog);
        g_Device->m_DeleteProgram(program);
        WY_GRAPHICS_CHECK();
        return 0;
    }

    // Relinks program from the shaders attached to it, under the same name. In OpenGL a relink
    // resets uniform values and may move locations, so callers look them up and set them again.
    bool ReloadProgram(Context* context, HProgram program)
    {
        WY_ASSERT(context);
        // A failed link would make the program unusable; link the same shaders
        // into a scratch program first and relink the real one only when that works.
        uint32_t shaders[8] = {0};
        int32_t shader_count = 0;
        g_Device->m_GetAttachedShaders(program, 8, &shader_count, shaders);
        uint32_t trial = g_Device->m_CreateProgram();
        for (int32_t i = 0; i < shader_count; ++i)
            g_Device->m_AttachShader(trial, shaders[i]);
        g_Device->m_LinkProgram(trial);
        int32_t status = 0;
        g_Device->m_GetProgramiv(trial, GL_TOKEN_LINK_STATUS, &status);
        if (!status)
        {
            if (!LogInfoLog(trial, g_Device->m_GetProgramiv, g_Device->m_GetProgramInfoLog))
                wyLogWarning("The reloaded program %u did not link; the previous one stays in use.", program);
            // Deleting the trial releases only its own hold on the shaders; they stay attached to
            // the real program.
            g_Device->m_DeleteProgram(trial);
            // The error state is read here in every mode: a reload never stops the program.
            g_Device->m_GetError();
            return false;
        }
        g_Device->m_DeleteProgram(trial);

        g_Device->m_LinkProgram(program);
        g_Device->m_GetProgramiv(program, GL_TOKEN_LINK_STATUS, &status);
        // Takes the place of WY_GRAPHICS_CHECK after the relink, as on the failure path above.
        uint32_t error = g_Device->m_GetError();
        // An error together with a good link still prints the info log if there is one, but skips
        // the "could not be relinked" warning and returns true.
        if (error != 0 || !status)
        {
            if (!LogInfoLog(program, g_Device->m_GetProgramiv, g_Device->m_GetProgramInfoLog) && !status)
                wyLogWarning("The program %u could not be relinked.", program);
        }
        return status != 0;
    }

    void DeleteProgram(Context*, HProgram program)
    {
        g_Device->m_DeleteProgram(program);
    }

    void EnableProgram(Context* context, HProgram program)
    {
        WY_ASSERT(context);
        g_Device->m_UseProgram(program);
        WY_GRAPHICS_CHECK();
    }

    void DisableProgram(Context* context)
    {
        WY_ASSERT(context);
        g_Device->m_UseProgram(0);
    }

    // Gives the range for GetUniformName: index runs from 0 to this count minus 1.
    uint32_t GetUniformCount(HProgram prog)
    {
        int32_t count = 0;
        g_Device->m_GetProgramiv(prog, GL_TOKEN_ACTIVE_UNIFORMS, &count);
        WY_GRAPHICS_CHECK();
        return (uint32_t)count;
    }

    void GetUniformName(HProgram prog, uint32_t index, char* buffer, uint32_t buffer_size, Type* type)
    {
        WY_ASSERT(buffer);
        WY_ASSERT(type);
        int32_t size = 0;
        // Receives the device's own type token, which is cast unchanged, so the values of Type
        // must equal the device's.
        uint32_t device_type = 0;
        g_Device->m_GetActiveUniform(prog, index, (int32_t)buffer_size, 0, &size, &device_type, buffer);
        WY_GRAPHICS_CHECK();
        *type = (Type)device_type;
    }

    // Returns -1 for a name the program does not use; OpenGL's uniform setters ignore that
    // location.
    int32_t GetUniformLocation(HProgram prog, const char* name)
    {
        int32_t location = g_Device->m_GetUniformLocation(prog, name);
        if (location == -1)
            DiscardError(); // a uniform the program lacks is no error
        else
            WY_GRAPHICS_CHECK();
        return location;
    }

    void SetConstantV4(Context* context, const Vectormath::Aos::Vector4* data, int32_t base_register)
    {
        WY_ASSERT(context);
        g_Device->m_Uniform4fv(base_register, 1, (const float*)data);
        WY_GRAPHICS_CHECK();
    }

    // Reads four consecutive Vector4 as the matrix columns; the false argument means no
    // transposing, which fits that column order.
    void SetConstantM4(Context* context, const Vectormath::Aos::Vector4* data, int32_t base_register)
    {
        WY_ASSERT(context);
        g_Device->m_UniformMatrix4fv(base_register, 1, false, (const float*)data);
        WY_GRAPHICS_CHECK();
    }

    // Takes the plain unit number, the same one given to EnableTexture, and not an entry of
    // TEXTURE_UNIT_NAMES.
    void SetSampler(Context* context, int32_t location, int32_t unit)
    {
        WY_ASSERT(context);
        g_Device->m_Uniform1i(location, unit);
        WY_GRAPHICS_CHECK();
    }
}
