// The check a decoded texture_image alternative passes before any of its
// levels is uploaded: a damaged or hostile texture file is refused, never
// read outside its data block. The texture resource calls it on the
// alternative it chose; SetTexture itself trusts its callers.
//
// Thread-safe (reads only its arguments); no device call.
#ifndef WY_GRAPHICS_TEXTURE_IMAGE_H
#define WY_GRAPHICS_TEXTURE_IMAGE_H

#include <stdint.h>

#include "graphics/graphics.wbx.h"

namespace wyGraphics
{
    enum TextureImageResult
    {
        TEXTURE_IMAGE_RESULT_OK = 0,
        TEXTURE_IMAGE_RESULT_FORMAT_ERROR = -1,
    };

    // TEXTURE_IMAGE_RESULT_OK when every level of image (of type, the
    // texture's stored TYPE_2D or TYPE_CUBEMAP) lies inside its data and holds the pixels its size needs;
    // otherwise one ERROR line naming the fault and FORMAT_ERROR. Refused: a
    // format or compression type the enumeration does not name; level lists of unequal length; a level (six faces for a
    // cube map; its compressed size when stored compressed) outside data; an
    // uncompressed-format level smaller than width x height x bytes per pixel
    // at its halved size; sizes above 16 bits or max_texture_size; a WebP image without one compressed size per
    // level; a WebP-stored level larger than width x height x 4.
    TextureImageResult CheckTextureImage(const TextureImage::Image& image, uint32_t type, uint32_t max_texture_size);
}

#endif
