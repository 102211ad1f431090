// Vertex and index buffers, vertex declarations and drawing.
#include <stdlib.h>

#include <wylib/hash.h>
#include <wylib/profile.h>

#include "graphics/graphics_private.h"

namespace wyGraphics
{
    // Creates and fills GL buffers, packs vertex elements into a layout and draws with it. Uploads
    // bind a buffer, fill it and reset the binding to 0, so no binding on that target survives
    // one. A draw needs a declaration enabled first: enabling binds a vertex buffer and points
    // attribute arrays into it, the draw calls read the arrays enabled at that moment, and
    // disabling turns them off again. Locations looked up in a program are cached in the
    // declaration, and both enabling and disabling work from that cache.
    static const uint32_t GL_TOKEN_ARRAY_BUFFER = 0x8892;
    static const uint32_t GL_TOKEN_ELEMENT_ARRAY_BUFFER = 0x8893;

    // Must stay an array: sizeof then gives 10, and less the terminator the 9 characters to hash.
    // With a pointer it would give the pointer's size.
    static const char DRAW_CALLS_NAME[] = "DrawCalls";
    // Hashed once: both draw calls count by hash.
    static const uint32_t DRAW_CALLS_HASH = wyHashBufferNoReverse32(DRAW_CALLS_NAME, sizeof(DRAW_CALLS_NAME) - 1);

    static uint32_t NewBuffer()
    {
        uint32_t buffer = 0;
        g_Device->m_GenBuffers(1, &buffer);
        WY_GRAPHICS_CHECK();
        return buffer;
    }

    // Replaces the whole store of the buffer. The target's binding ends as 0, not as the value it
    // had before the call.
    static void BufferData(uint32_t target, uint32_t buffer, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        g_Device->m_BindBuffer(target, buffer);
        WY_GRAPHICS_CHECK();
        g_Device->m_BufferData(target, (ptrdiff_t)size, data, buffer_usage);
        WY_GRAPHICS_CHECK();
        g_Device->m_BindBuffer(target, 0);
        WY_GRAPHICS_CHECK();
    }

    // Overwrites part of an existing store without reallocating it; GL raises an error if offset +
    // size runs past the store's end.
    static void BufferSubData(uint32_t target, uint32_t buffer, uint32_t offset, uint32_t size, const void* data)
    {
        g_Device->m_BindBuffer(target, buffer);
        WY_GRAPHICS_CHECK();
        g_Device->m_BufferSubData(target, (ptrdiff_t)offset, (ptrdiff_t)size, data);
        WY_GRAPHICS_CHECK();
        g_Device->m_BindBuffer(target, 0);
        WY_GRAPHICS_CHECK();
    }

    static void DeleteBuffer(uint32_t buffer)
    {
        g_Device->m_DeleteBuffers(1, &buffer);
        WY_GRAPHICS_CHECK();
    }

    // With size 0 the upload returns early, so the result is a valid name without a store. It
    // needs a SetVertexBufferData call with a real size before any sub-data update.
    HVertexBuffer NewVertexBuffer(Context*, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        HVertexBuffer buffer = NewBuffer();
        SetVertexBufferData(buffer, size, data, buffer_usage);
        return buffer;
    }

    void DeleteVertexBuffer(HVertexBuffer buffer) { DeleteBuffer(buffer); }

    void SetVertexBufferData(HVertexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        // An empty frame keeps the old store and costs nothing.
        if (size == 0)
            return;
        WY_PROFILE("Graphics", "SetVertexBufferData");
        BufferData(GL_TOKEN_ARRAY_BUFFER, buffer, size, data, buffer_usage);
    }

    void SetVertexBufferSubData(HVertexBuffer buffer, uint32_t offset, uint32_t size, const void* data)
    {
        WY_PROFILE("Graphics", "SetVertexBufferSubData");
        BufferSubData(GL_TOKEN_ARRAY_BUFFER, buffer, offset, size, data);
    }

    HIndexBuffer NewIndexBuffer(Context*, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        HIndexBuffer buffer = NewBuffer();
        SetIndexBufferData(buffer, size, data, buffer_usage);
        return buffer;
    }

    void DeleteIndexBuffer(HIndexBuffer buffer) { DeleteBuffer(buffer); }

    // A size of 0 is passed on here, unlike for vertex buffers, so GL replaces the old store with
    // an empty one.
    void SetIndexBufferData(HIndexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        WY_PROFILE("Graphics", "SetIndexBufferData");
        BufferData(GL_TOKEN_ELEMENT_ARRAY_BUFFER, buffer, size, data, buffer_usage);
    }

    void SetIndexBufferSubData(HIndexBuffer buffer, uint32_t offset, uint32_t size, const void* data)
    {
        WY_PROFILE("Graphics", "SetIndexBufferSubData");
        BufferSubData(GL_TOKEN_ELEMENT_ARRAY_BUFFER, buffer, offset, size, data);
    }

    // Bytes in one component, not in a whole element: the caller multiplies by the component
    // count.
    static uint32_t GetTypeSize(Type type)
    {
        switch (type)
        {
        case TYPE_BYTE:
        case TYPE_UNSIGNED_BYTE: return 1;
        case TYPE_SHORT:
        case TYPE_UNSIGNED_SHORT: return 2;
        case TYPE_INT:
        case TYPE_UNSIGNED_INT:
        case TYPE_FLOAT: return 4;
        default: break;
        }
        WY_ASSERT(!"vertex element type is one of TYPE_BYTE .. TYPE_FLOAT");
        return 0;
    }

    // Lays the elements out back to back in array order. Three TYPE_FLOAT followed by four
    // TYPE_UNSIGNED_BYTE get offsets 0 and 12 and a stride of 16. The caller owns the result and
    // frees it with DeleteVertexDeclaration.
    VertexDeclaration* NewVertexDeclaration(Context*, VertexElement* element, uint32_t count)
    {
        // Zeroed memory matters: m_Stride is the running sum below and must start at 0.
        VertexDeclaration* vd = (VertexDeclaration*)calloc(1, sizeof(VertexDeclaration));
        WY_ASSERT(vd);
        WY_ASSERT(count < (sizeof(vd->m_Streams) / sizeof(vd->m_Streams[0]) ));
        WY_ASSERT(count == 0 || element);
        for (uint32_t i = 0; i < count; ++i)
        {
            VertexDeclaration::Stream& stream = vd->m_Streams[i];
            WY_ASSERT(element[i].m_Size >= 1 && element[i].m_Size <= 4);
            stream.m_Name = element[i].m_Name;
            stream.m_Index = (uint16_t)i;
            // -1 marks a stream without a known location. It stays so until a program look-up, and
            // disabling skips it.
            stream.m_Location = -1;
            stream.m_Size = (uint16_t)element[i].m_Size;
            stream.m_Type = element[i].m_Type;
            stream.m_Normalize = element[i].m_Normalize;
            // The stride so far is the offset of this element, so it has to be read before the
            // next line adds the element's own size.
            stream.m_Offset = vd->m_Stride;
            vd->m_Stride = (uint16_t)(vd->m_Stride + element[i].m_Size * GetTypeSize(element[i].m_Type));
        }
        vd->m_StreamCount = (uint16_t)count;
        return vd;
    }

    // Replaces only the packed stride; the offsets stay packed from 0. Elements filling 16 bytes
    // with a stride of 32 thus skip 16 bytes after each vertex. GL takes a stride of 0 as tightly
    // packed for each attribute on its own, not as the sum computed above.
    VertexDeclaration* NewVertexDeclaration(Context* context, VertexElement* element, uint32_t count, uint32_t stride)
    {
        VertexDeclaration* vd = NewVertexDeclaration(context, element, count);
        WY_ASSERT(stride <= 0xFFFF);
        vd->m_Stride = (uint16_t)stride;
        return vd;
    }

    void DeleteVertexDeclaration(VertexDeclaration* vertex_declaration)
    {
        free(vertex_declaration);
    }

    // The vertex buffer must already be bound to the array target: GL records that binding with
    // the pointer and reads the pointer argument as a byte offset into the buffer, hence the cast
    // of m_Offset.
    static void BindAttribute(uint32_t location, const VertexDeclaration* vd, const VertexDeclaration::Stream& stream)
    {
        g_Device->m_EnableVertexAttribArray(location);
        WY_GRAPHICS_CHECK();
        g_Device->m_VertexAttribPointer(location, stream.m_Size, stream.m_Type, stream.m_Normalize, vd->m_Stride,
                                        (const void*)(uintptr_t)stream.m_Offset);
        WY_GRAPHICS_CHECK();
    }

    // Binds streams by attribute name. The locations are kept for one program at a time, so
    // alternating one declaration between two programs repeats the look-up at each switch. Disable
    // it before enabling it for another program, because the look-up overwrites the locations that
    // disabling needs.
    void EnableVertexDeclaration(Context* context, VertexDeclaration* vertex_declaration, HVertexBuffer vertex_buffer, HProgram program)
    {
        WY_ASSERT(context);
        WY_ASSERT(vertex_buffer);
        WY_ASSERT(vertex_declaration);
        VertexDeclaration* vd = vertex_declaration;
        // A changed context version forces a new look-up even for the same program, since the
        // cached locations may no longer hold.
        if (vd->m_ModificationVersion != context->m_ModificationVersion || vd->m_BoundForProgram != program)
        {
            for (uint32_t i = 0; i < vd->m_StreamCount; ++i)
            {
                int32_t location = g_Device->m_GetAttribLocation(program, vd->m_Streams[i].m_Name);
                if (location == -1)
                    DiscardError(); // an attribute the program lacks is no error
                else
                    WY_GRAPHICS_CHECK();
                vd->m_Streams[i].m_Location = (int16_t)location;
            }
            vd->m_BoundForProgram = program;
            vd->m_ModificationVersion = context->m_ModificationVersion;
        }

        g_Device->m_BindBuffer(GL_TOKEN_ARRAY_BUFFER, vertex_buffer);
        WY_GRAPHICS_CHECK();
        for (uint32_t i = 0; i < vd->m_StreamCount; ++i)
        {
            const VertexDeclaration::Stream& stream = vd->m_Streams[i];
            // Streams the program does not use are left out, though their bytes still count in the
            // offsets and stride.
            if (stream.m_Location != -1)
                BindAttribute((uint32_t)stream.m_Location, vd, stream);
        }
    }

    // Without a program, element i goes to location i, so the shader's attributes must be bound in
    // element order. The cached locations are neither read nor changed.
    void EnableVertexDeclaration(Context* context, VertexDeclaration* vertex_declaration, HVertexBuffer vertex_buffer)
    {
        WY_ASSERT(context);
        WY_ASSERT(vertex_buffer);
        WY_ASSERT(vertex_declaration);
        g_Device->m_BindBuffer(GL_TOKEN_ARRAY_BUFFER, vertex_buffer);
        WY_GRAPHICS_CHECK();
        for (uint32_t i = 0; i < vertex_declaration->m_StreamCount; ++i)
        {
            const VertexDeclaration::Stream& stream = vertex_declaration->m_Streams[i];
            BindAttribute(stream.m_Index, vertex_declaration, stream);
        }
    }

    // Undoes both ways of enabling. With two streams at locations 0 and 5, the first loop disables
    // 0 and 1 and the second disables 5.
    void DisableVertexDeclaration(Context* context, VertexDeclaration* vertex_declaration)
    {
        WY_ASSERT(context);
        WY_ASSERT(vertex_declaration);
        const VertexDeclaration* vd = vertex_declaration;
        for (uint32_t i = 0; i < vd->m_StreamCount; ++i)
        {
            g_Device->m_DisableVertexAttribArray(i);
            WY_GRAPHICS_CHECK();
        }
        // Locations looked up in a program need not be 0 .. count-1: an array
        // left enabled there would point into this buffer at the next draw.
        for (uint32_t i = 0; i < vd->m_StreamCount; ++i)
        {
            int32_t location = vd->m_Streams[i].m_Location;
            // The count is cast to signed so that -1 compares as less and is skipped; in an
            // unsigned comparison it would become a huge location.
            if (location >= (int32_t)vd->m_StreamCount)
            {
                g_Device->m_DisableVertexAttribArray((uint32_t)location);
                WY_GRAPHICS_CHECK();
            }
        }
        g_Device->m_BindBuffer(GL_TOKEN_ARRAY_BUFFER, 0);
        WY_GRAPHICS_CHECK();
        g_Device->m_BindBuffer(GL_TOKEN_ELEMENT_ARRAY_BUFFER, 0);
        WY_GRAPHICS_CHECK();
    }

    // Here count is the number of indices, and type must match how they are stored in the buffer.
    // The index buffer stays bound afterwards until DisableVertexDeclaration or an index upload
    // clears it.
    void DrawElements(Context* context, PrimitiveType prim_type, uint32_t count, Type type, HIndexBuffer index_buffer)
    {
        WY_ASSERT(context);
        WY_ASSERT(index_buffer);
        WY_PROFILE("Graphics", "DrawElements");
        wyProfile::AddCounterHash(DRAW_CALLS_NAME, DRAW_CALLS_HASH, 1);
        g_Device->m_BindBuffer(GL_TOKEN_ELEMENT_ARRAY_BUFFER, index_buffer);
        WY_GRAPHICS_CHECK();
        // With an index buffer bound, the last argument is a byte offset, so 0 starts at its first
        // index.
        g_Device->m_DrawElements(prim_type, (int32_t)count, type, 0);
        WY_GRAPHICS_CHECK();
    }

    // Draws count consecutive vertices starting at vertex first of the enabled arrays, with no
    // index buffer involved.
    void Draw(Context* context, PrimitiveType prim_type, uint32_t first, uint32_t count)
    {
        WY_ASSERT(context);
        WY_PROFILE("Graphics", "Draw");
        wyProfile::AddCounterHash(DRAW_CALLS_NAME, DRAW_CALLS_HASH, 1);
        g_Device->m_DrawArrays(prim_type, (int32_t)first, (int32_t)count);
        WY_GRAPHICS_CHECK();
    }
}
