/*
 * Decodes camera and light files into heap records and frees them again, through three templates
 * that the exported callbacks instantiate. A record owns one decoded message; a reload swaps that
 * message while the record keeps its address. The resource pointer is untyped and Destroy and
 * Recreate cast it back unchecked, so the callbacks of one kind must all name the same record
 * type, and its m_Desc must point to the message type that is decoded.
 */
#include "gamesys/resources/res_camera_light.h"

#include <wbx/wbx_codec.h>

namespace wyGameSystem
{
    // Both kinds are one owned description in a record of type R.
    template <typename R, typename D>
    static wyResource::Result Create(const wyResource::ResourceCreateParams& params)
    {
        void* message = 0;
        // Decoding comes before the allocation, so a malformed file returns with no record to free
        // and m_Resource untouched.
        if (wyWBX::LoadMessage(params.m_Buffer, params.m_BufferSize, D::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        R* resource = new R();
        resource->m_Desc = (D*)message;
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    template <typename R>
    static wyResource::Result Destroy(const wyResource::ResourceDestroyParams& params)
    {
        R* resource = (R*)params.m_Resource->m_Resource;
        // The message is a separate allocation reached just through the record, so it has to go
        // first; deleting the record alone would leak it.
        wyWBX::FreeMessage(resource->m_Desc);
        delete resource;
        return wyResource::RESULT_OK;
    }

    template <typename R, typename D>
    static wyResource::Result Recreate(const wyResource::ResourceRecreateParams& params)
    {
        void* message = 0;
        // The new message is decoded into a local before the old one is touched, which is what
        // lets a failed reload leave the record as it was.
        if (wyWBX::LoadMessage(params.m_Buffer, params.m_BufferSize, D::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        R* resource = (R*)params.m_Resource->m_Resource;
        // From here a pointer kept into the old description is dangling; users must go through the
        // record's m_Desc again after a reload.
        wyWBX::FreeMessage(resource->m_Desc);
        resource->m_Desc = (D*)message;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResCameraCreate(const wyResource::ResourceCreateParams& params)
    {
        return Create<CameraResource, wyGamesysWBX::CameraDesc>(params);
    }

    wyResource::Result ResCameraDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return Destroy<CameraResource>(params);
    }

    wyResource::Result ResCameraRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return Recreate<CameraResource, wyGamesysWBX::CameraDesc>(params);
    }

    wyResource::Result ResLightCreate(const wyResource::ResourceCreateParams& params)
    {
        return Create<LightResource, wyGameSystemWBX::LightDesc>(params);
    }

    wyResource::Result ResLightDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return Destroy<LightResource>(params);
    }

    wyResource::Result ResLightRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return Recreate<LightResource, wyGameSystemWBX::LightDesc>(params);
    }
}
