// Display profiles: named screen configurations ("Landscape", "Portrait")
// with their qualifying resolutions, and the choice of the profile that best
// fits a window. Built from a decoded display_profiles message, which is not
// kept. Main thread only; no limits beyond memory at SetDisplayProfiles.
#ifndef WY_RENDER_DISPLAY_PROFILES_H
#define WY_RENDER_DISPLAY_PROFILES_H

#include <stdint.h>

#include <wylib/array.h>

#include <render/render.h>
#include <render/render.wbx.h>

namespace wyRender
{
    struct DisplayProfiles;

    struct DisplayProfilesParams
    {
        DisplayProfilesParams();
        wyRenderWBX::DisplayProfiles* m_DisplayProfiles; // null: the decoded message to build from
        uint64_t m_NameHash;                             // 0: name of the set (its resource's path hash)
    };

    struct DisplayProfileDesc
    {
        uint32_t m_Width;
        uint32_t m_Height;
        uint32_t m_Dpi;
    };

    // An empty set.
    DisplayProfiles* NewDisplayProfiles();
    // Null is ignored.
    void DeleteDisplayProfiles(DisplayProfiles* profiles);
    // Takes the name; rebuilds the profiles from the message in its order
    // (null: empties them).
    void SetDisplayProfiles(DisplayProfiles* profiles, DisplayProfilesParams& params);
    // The id (name hash) of the profile whose qualifier fits width x height
    // (and dpi, when not 0) best, among ids when given (an empty list allows
    // none); the window's orientation is preferred. 0 when none fits.
    uint64_t GetOptimalDisplayProfile(DisplayProfiles* profiles, uint32_t width, uint32_t height, uint32_t dpi, const wyArray<uint64_t>* ids);
    // The profile's first qualifier; RESULT_NOT_FOUND without such a profile or qualifier.
    Result GetDisplayProfileDesc(DisplayProfiles* profiles, uint64_t id, DisplayProfileDesc& out);
    uint64_t GetDisplayProfilesName(DisplayProfiles* profiles);
}

#endif
