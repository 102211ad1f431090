// The debug renderer's GLSL programs, built into the program from the
// render library's content folder. The engine passes them to
// NewRenderContext (RenderContextParams::m_VertexProgramData and the others).
#ifndef WY_RENDER_DEBUG_SHADERS_H
#define WY_RENDER_DEBUG_SHADERS_H

// Source bytes (NUL-terminated) and their size without the NUL.
extern const unsigned char wyRenderDebugVertexProgram[];
extern const unsigned int wyRenderDebugVertexProgram_SIZE;
extern const unsigned char wyRenderDebugFragmentProgram[];
extern const unsigned int wyRenderDebugFragmentProgram_SIZE;

#endif
