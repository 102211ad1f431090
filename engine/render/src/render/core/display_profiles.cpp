// Display profiles and the best fit of a window among them.
#include <float.h>
#include <math.h>

#include <wylib/hash.h>
#include <wylib/wyassert.h>

#include "render/display_profiles.h"

namespace wyRender
{
    // Sizes are cast to float by SetDisplayProfiles and back to uint32_t by GetDisplayProfileDesc;
    // scoring widens them to double.
    struct Qualifier
    {
        float m_Width;
        float m_Height;
        float m_Dpi; // the file carries none: always 0
    };

    // A profile owns no memory: m_Qualifiers is the start of a run of m_QualifierCount entries
    // inside DisplayProfiles::m_Qualifiers, so it holds only while that array is neither moved nor
    // refilled.
    struct Profile
    {
        uint64_t m_Id;
        uint32_t m_QualifierCount;
        Qualifier* m_Qualifiers;
    };

    struct DisplayProfiles
    {
        wyArray<Profile> m_Profiles;
        wyArray<Qualifier> m_Qualifiers;
        uint64_t m_NameHash;
    };

    DisplayProfilesParams::DisplayProfilesParams()
    : m_DisplayProfiles(0)
    , m_NameHash(0)
    {
    }

    DisplayProfiles* NewDisplayProfiles()
    {
        DisplayProfiles* profiles = new DisplayProfiles;
        profiles->m_NameHash = 0;
        return profiles;
    }

    void DeleteDisplayProfiles(DisplayProfiles* profiles) { delete profiles; }

    // Replaces the whole content. The name hash is set before the null check, so a null
    // m_DisplayProfiles leaves a named but empty set in which both lookups find nothing.
    void SetDisplayProfiles(DisplayProfiles* profiles, DisplayProfilesParams& params)
    {
        profiles->m_NameHash = params.m_NameHash;
        profiles->m_Profiles.SetSize(0);
        profiles->m_Qualifiers.SetSize(0);
        const wyRenderWBX::DisplayProfiles* desc = params.m_DisplayProfiles;
        if (!desc)
            return;
        uint32_t qualifier_count = 0;
        for (uint32_t i = 0; i < desc->m_Profiles.m_ArrayCount; ++i)
            qualifier_count += desc->m_Profiles[i].m_Qualifiers.m_ArrayCount;
        // Profiles point into the qualifier array: size it whole first.
        profiles->m_Profiles.SetCapacity(desc->m_Profiles.m_ArrayCount);
        profiles->m_Qualifiers.SetCapacity(qualifier_count);
        for (uint32_t i = 0; i < desc->m_Profiles.m_ArrayCount; ++i)
        {
            const wyRenderWBX::DisplayProfile& p = desc->m_Profiles[i];
            Profile profile;
            profile.m_Id = wyHashString64(p.m_Name);
            profile.m_QualifierCount = p.m_Qualifiers.m_ArrayCount;
            // End() is where the next Push lands, so it is taken before this profile's qualifiers
            // go in. With profiles of 2 and 1 qualifiers, the first starts at slot 0 and the
            // second at slot 2.
            profile.m_Qualifiers = profiles->m_Qualifiers.End();
            for (uint32_t q = 0; q < p.m_Qualifiers.m_ArrayCount; ++q)
            {
                Qualifier qualifier = {(float)p.m_Qualifiers[q].m_Width, (float)p.m_Qualifiers[q].m_Height, 0.0f};
                profiles->m_Qualifiers.Push(qualifier);
            }
            profiles->m_Profiles.Push(profile);
        }
    }

    static bool Contains(const wyArray<uint64_t>* ids, uint64_t id)
    {
        for (uint32_t i = 0; i < ids->Size(); ++i)
            if ((*ids)[i] == id)
                return true;
        return false;
    }

    // Scores each qualifier by how far its aspect ratio and its area are from the window's; the
    // lowest score wins within its orientation. A null ids admits every profile, an empty one
    // admits none. Returns 0 when nothing fits.
    uint64_t GetOptimalDisplayProfile(DisplayProfiles* profiles, uint32_t width, uint32_t height, uint32_t dpi, const wyArray<uint64_t>* ids)
    {
        // A zero size makes a score infinite or NaN, which is never below the
        // best: such a qualifier or window simply finds nothing.
        double best_landscape = DBL_MAX, best_portrait = DBL_MAX;
        uint64_t landscape_id = 0, portrait_id = 0;
        const double w = (double)width, h = (double)height;
        for (uint32_t i = 0; i < profiles->m_Profiles.Size(); ++i)
        {
            const Profile& profile = profiles->m_Profiles[i];
            if (ids && !Contains(ids, profile.m_Id))
                continue;
            for (uint32_t q = 0; q < profile.m_QualifierCount; ++q)
            {
                const Qualifier& qualifier = profile.m_Qualifiers[q];
                const double qw = qualifier.m_Width, qh = qualifier.m_Height;
                // For a 1280x720 window, 1920x1080 scores 0 + 0.556 (same shape, 0.444 of the
                // area), while 1024x768 scores 0.333 + 0.172 = 0.505 and wins.
                double score = fabs(1.0 - (w / h) / (qw / qh)) + fabs(1.0 - (w * h) / (qw * qh));
                // With m_Dpi at 0 this term is 1 for each qualifier, so it raises the scores
                // alike.
                if (dpi != 0)
                    score += fabs(1.0 - (double)qualifier.m_Dpi / (double)dpi);
                // A square qualifier is not landscape and competes as portrait, matching the
                // treatment of a square window at the end.
                if ((uint32_t)qualifier.m_Height < (uint32_t)qualifier.m_Width)
                {
                    // Strictly below, so of two equal scores the earlier profile stays.
                    if (score < best_landscape)
                    {
                        best_landscape = score;
                        landscape_id = profile.m_Id;
                    }
                }
                else if (score < best_portrait)
                {
                    best_portrait = score;
                    portrait_id = profile.m_Id;
                }
            }
        }
        // The window's own orientation comes first, whatever the scores; the other one serves only
        // when no profile was found for it. Id 0 stands for none.
        if (height >= width)
            return portrait_id ? portrait_id : landscape_id;
        return landscape_id ? landscape_id : portrait_id;
    }

    // Describes a profile by its first qualifier, even if another one won it the fit. An unknown
    // id or a profile without qualifiers gives RESULT_NOT_FOUND and leaves out untouched.
    Result GetDisplayProfileDesc(DisplayProfiles* profiles, uint64_t id, DisplayProfileDesc& out)
    {
        for (uint32_t i = 0; i < profiles->m_Profiles.Size(); ++i)
        {
            const Profile& profile = profiles->m_Profiles[i];
            if (profile.m_Id != id)
                continue;
            if (profile.m_QualifierCount == 0)
                return RESULT_NOT_FOUND;
            const Qualifier& q = profile.m_Qualifiers[0];
            out.m_Width = (uint32_t)q.m_Width;
            out.m_Height = (uint32_t)q.m_Height;
            out.m_Dpi = (uint32_t)q.m_Dpi;
            return RESULT_OK;
        }
        return RESULT_NOT_FOUND;
    }

    uint64_t GetDisplayProfilesName(DisplayProfiles* profiles) { return profiles->m_NameHash; }
}
