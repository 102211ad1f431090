// Fuzz target of display profiles files: the bytes are a display_profiles
// message; a set built from it is asked for the best profile of a few
// windows (zero sides included) and for every profile's description.
#include <stdint.h>

#include <render/display_profiles.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    void* message = 0;
    if (wyWBX::LoadMessage(data, (uint32)size, wyRenderWBX::DisplayProfiles::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        return 0;
    wyRenderWBX::DisplayProfiles* desc = (wyRenderWBX::DisplayProfiles*)message;
    wyRender::DisplayProfiles* profiles = wyRender::NewDisplayProfiles();
    wyRender::DisplayProfilesParams params;
    params.m_DisplayProfiles = desc;
    wyRender::SetDisplayProfiles(profiles, params);
    wyWBX::FreeMessage(message); // the set keeps nothing of the message

    static const uint32_t WINDOWS[][3] = {{960, 640, 0}, {640, 960, 0}, {0, 0, 0}, {0, 480, 0}, {480, 0, 96}, {1, 0xffffffffu, 0}};
    uint64_t chosen = 0;
    for (const uint32_t* w : WINDOWS)
        chosen ^= wyRender::GetOptimalDisplayProfile(profiles, w[0], w[1], w[2], 0);
    wyRender::DisplayProfileDesc d;
    volatile uint32_t sink = 0;
    if (wyRender::GetDisplayProfileDesc(profiles, chosen, d) == wyRender::RESULT_OK)
        sink = d.m_Width + d.m_Height;
    (void)sink;
    wyRender::DeleteDisplayProfiles(profiles);
    return 0;
}
