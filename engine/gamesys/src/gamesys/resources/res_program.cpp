// "vpc" and "fpc": the whole file is GLSL source. The resource object is the
// device's program handle; a reload recompiles the same handle, so every
// material linked to it only needs a relink (the material's reload callback).
#include <graphics/graphics.h>
#include <resource/resource.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    // The handle's number is stored in the pointer itself, widened through uintptr_t to pointer
    // size. The result is not an address and must not be dereferenced or freed: handle 7 becomes
    // the pointer value 7, and ToHandle gives 7 back.
    static void* ToResource(uint32_t handle) { return (void*)(uintptr_t)handle; }
    // Narrowing loses nothing for a value made by ToResource, which began as 32 bits.
    static uint32_t ToHandle(void* resource) { return (uint32_t)(uintptr_t)resource; }

    wyResource::Result ResVertexProgramCreate(const wyResource::ResourceCreateParams& params)
    {
        if (!params.m_Buffer || params.m_BufferSize == 0)
            return wyResource::RESULT_FORMAT_ERROR;
        wyGraphics::Context* context = (wyGraphics::Context*)params.m_Context;
        wyGraphics::HVertexProgram program =
            wyGraphics::NewVertexProgram(context, params.m_Buffer, params.m_BufferSize);
        // A zero handle means no program was made. Stored, it would be a null resource pointer,
        // which Recreate refuses.
        if (!program)
            return wyResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = ToResource(program);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResVertexProgramDestroy(const wyResource::ResourceDestroyParams& params)
    {
        // The handle is the whole resource, so there is no record to delete beside it.
        wyGraphics::DeleteVertexProgram(ToHandle(params.m_Resource->m_Resource));
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResVertexProgramRecreate(const wyResource::ResourceRecreateParams& params)
    {
        uint32_t program = ToHandle(params.m_Resource->m_Resource);
        // Checked before the device is called, so an empty file leaves the current program
        // untouched.
        if (!program || !params.m_Buffer || params.m_BufferSize == 0)
            return wyResource::RESULT_FORMAT_ERROR;
        // A source that does not compile is logged by the device and the
        // previous shader stays in use.
        wyGraphics::ReloadVertexProgram(program, params.m_Buffer, params.m_BufferSize);
        // The outcome of the reload is not read, so this result does not tell whether the new
        // source is in use.
        return wyResource::RESULT_OK;
    }

    // Follows the vertex program step by step with the fragment calls of the device; a change to
    // the checks or results of one belongs in the other too.
    wyResource::Result ResFragmentProgramCreate(const wyResource::ResourceCreateParams& params)
    {
        if (!params.m_Buffer || params.m_BufferSize == 0)
            return wyResource::RESULT_FORMAT_ERROR;
        wyGraphics::Context* context = (wyGraphics::Context*)params.m_Context;
        wyGraphics::HFragmentProgram program =
            wyGraphics::NewFragmentProgram(context, params.m_Buffer, params.m_BufferSize);
        if (!program)
            return wyResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = ToResource(program);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFragmentProgramDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyGraphics::DeleteFragmentProgram(ToHandle(params.m_Resource->m_Resource));
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFragmentProgramRecreate(const wyResource::ResourceRecreateParams& params)
    {
        uint32_t program = ToHandle(params.m_Resource->m_Resource);
        if (!program || !params.m_Buffer || params.m_BufferSize == 0)
            return wyResource::RESULT_FORMAT_ERROR;
        // The handle keeps its value, so m_Resource needs no update.
        wyGraphics::ReloadFragmentProgram(program, params.m_Buffer, params.m_BufferSize);
        return wyResource::RESULT_OK;
    }
}
