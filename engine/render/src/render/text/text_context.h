// The text renderer's state in the render context: the frame's queued
// texts, their character buffer, the client vertex array they are turned
// into and the render objects that draw them.
#ifndef WY_RENDER_TEXT_CONTEXT_H
#define WY_RENDER_TEXT_CONTEXT_H

#include <stdint.h>

#include <graphics/graphics.h>
#include <wylib/array.h>

#include "render/render.h"
#include "render/text_render.h"
#include "render/text/text_vertices.h"

namespace wyRender
{
    // Render objects, and so runs of texts with one batch key, per draw.
    const uint32_t MAX_TEXT_RENDER_OBJECTS = 128;

    // One queued text.
    struct TextEntry
    {
        StencilTestParams m_StencilTestParams;
        TextPlacement m_Placement;
        Constant m_RenderConstants[MAX_FONT_RENDER_CONSTANTS];
        FontMap* m_FontMap;
        Material* m_Material;
        wyGraphics::BlendFactor m_SourceBlendFactor;
        wyGraphics::BlendFactor m_DestinationBlendFactor;
        uint64_t m_BatchKey;
        uint32_t m_StringOffset; // of its text in the character buffer
        uint16_t m_RenderOrder;
        uint8_t m_NumRenderConstants;
        uint8_t m_StencilTestParamsSet : 1;
    };

    struct TextContext
    {
        wyArray<RenderObject> m_TextRenderObjects; // MAX_TEXT_RENDER_OBJECTS, prepared at creation
        wyGraphics::HVertexBuffer m_TextVertexBuffer;
        wyGraphics::VertexDeclaration* m_TextVertexDeclaration;
        TextVertex* m_ClientVertices;              // m_MaxVertexCount vertices, 16-byte aligned
        uint32_t m_RenderObjectIndex;              // render objects used in this draw
        uint32_t m_VertexIndex;                    // vertices written in this draw
        uint32_t m_MaxVertexCount;                 // max characters x 6
        uint32_t m_VerticesUploaded;
        wyArray<char> m_TextBuffer;                // the frame's strings with their terminators
        wyArray<TextEntry> m_TextEntries;          // capacity max characters / 8
        uint32_t m_TextEntriesFlushed;             // first entry not yet in the render list
        uint32_t m_Frame;                          // text frame counter: glyphs drawn in it stay cached
    };

    // The render list's dispatch of text entries: BEGIN starts the draw's
    // vertices over, each BATCH (one run of equal batch keys) fills one
    // render object, END uploads the vertices.
    void FontRenderListDispatch(const RenderListDispatchParams& params);

    // The 64-bit hash of "texture_size_recip", set when a text context is created.
    extern uint64_t g_TextureSizeRecipHash;
}

#endif
