// The "texturec" resource kind: a compiled texture_image file becomes a
// graphics device texture (the resource object is the wyGraphics::Texture).
//
// Of the file's alternative encodings the first one the device supports is
// used; every mip level is uploaded, WebP-stored levels decoded on the way.
// An image larger than the device accepts, or a level that does not decode,
// becomes a 1x1 transparent texture (logged) so the game keeps running. A
// file that is damaged (unknown type, format or compression, level lists of
// unequal length, a level outside its data or too short for its size) is
// refused with RESULT_FORMAT_ERROR before anything is uploaded.
//
// Threads: preload only decodes the file's bytes and may run on the loading
// thread; create, recreate and destroy touch the device and run on the main
// thread. The kind's context is the graphics context.
#ifndef WY_GAMESYS_RES_TEXTURE_H
#define WY_GAMESYS_RES_TEXTURE_H

#include <resource/resource.h>

namespace wyGameSystem
{
    // Decodes the file into the preload data; RESULT_FORMAT_ERROR when it does not decode.
    wyResource::Result ResTexturePreload(const wyResource::ResourcePreloadParams& params);
    // Builds the texture from the preloaded message (or the file's bytes).
    wyResource::Result ResTextureCreate(const wyResource::ResourceCreateParams& params);
    // Deletes the texture; RESULT_OK.
    wyResource::Result ResTextureDestroy(const wyResource::ResourceDestroyParams& params);
    // Rebuilds the image into the existing texture, which keeps its address;
    // on failure the texture keeps its old image.
    wyResource::Result ResTextureRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
