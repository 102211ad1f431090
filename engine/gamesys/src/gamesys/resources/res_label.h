// The label resource ("labelc"): a label description with the material and
// the font map it names. A reload rebuilds the parts into the same record,
// so components keep their resource.
#ifndef WY_GAMESYS_RES_LABEL_H
#define WY_GAMESYS_RES_LABEL_H

#include <render/render.h>
#include <resource/resource.h>

#include "gamesys/label.wbx.h"

namespace wyRender
{
    struct FontMap;
}

namespace wyGameSystem
{
    struct LabelResource
    {
        wyGameSystemWBX::LabelDesc* m_LabelDesc; // the decoded file, owned
        wyRender::Material* m_Material;         // one reference
        wyRender::FontMap* m_FontMap;           // one reference
    };

    // -13 for a file that does not decode; a material or font that cannot be
    // got (or is of another kind) gives the factory's result, with nothing
    // kept. A failed reload leaves the record as it was.
    wyResource::Result ResLabelPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResLabelCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResLabelDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResLabelRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
