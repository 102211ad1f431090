#include "gamesys/resources/res_private.h"

#include <wylib/log.h>

namespace wyGameSystem
{
    wyResource::Result GetResourceOfKind(wyResource::HFactory factory, const char* path, const char* extension,
                                         void** out)
    {
        void* resource = 0;
        wyResource::Result r = wyResource::Get(factory, path, &resource);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::ResourceType type = 0, expected = 0;
        if (wyResource::GetType(factory, resource, &type) != wyResource::RESULT_OK ||
            wyResource::GetTypeFromExtension(factory, extension, &expected) != wyResource::RESULT_OK || type != expected)
        {
            wyLogError("%s is not a %s resource.", path, extension);
            wyResource::Release(factory, resource);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        *out = resource;
        return wyResource::RESULT_OK;
    }
}
