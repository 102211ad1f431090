// The particle effect resource ("particlefxc"): a particle prototype whose
// every emitter holds one reference to its material and one to its tile
// source (a texture set). A reload rebuilds the prototype in place, so the
// plays that hold it keep their pointer.
#ifndef WY_GAMESYS_RES_PARTICLEFX_H
#define WY_GAMESYS_RES_PARTICLEFX_H

#include <resource/resource.h>

namespace wyGameSystem
{
    wyResource::Result ResParticleFXCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResParticleFXDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResParticleFXRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
