// The font map kind ("fontc"): a compiled font_map becomes a render font map
// with its material (a material resource the font map holds one reference
// to). A reload replaces the glyphs and metrics in place, so holders keep
// their pointer; a reload that fails leaves font map and material as they
// were. The kind's context is the render context.
//
// Threads: preload may run on the loading thread; the rest on the main thread.
#ifndef WY_GAMESYS_RES_FONT_H
#define WY_GAMESYS_RES_FONT_H

#include <resource/resource.h>

namespace wyGameSystem
{
    // Preload and recreate give -13 for a file that does not decode or whose
    // material path names another kind; a material that cannot be got gives
    // the factory's result; a font the
    // renderer refuses (e.g. a glyph channel count other than 1, 3 or 4)
    // gives -13 with the renderer's line.
    wyResource::Result ResFontMapPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResFontMapCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResFontMapDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResFontMapRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
