// Display profiles: the best-fitting profile for a window from a table of
// profile sets and windows, descriptions and rebuilding.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <render/display_profiles.h>
#include <wylib/hash.h>

using namespace wyRender;

namespace
{
    // One profile as the tests write it: a name and its (width, height) pairs in order. An empty
    // list gives a profile without qualifiers.
    struct ProfileSpec
    {
        const char* m_Name;
        std::vector<std::pair<uint32_t, uint32_t>> m_Qualifiers;
    };

    // Holds a display_profiles message built in memory.
    struct Message
    {
        explicit Message(const std::vector<ProfileSpec>& specs)
        {
            // The outer vector gets its full size before any pointer into it is taken, so the
            // inner vectors stay put while the profiles are built.
            m_Qualifiers.resize(specs.size());
            for (size_t i = 0; i < specs.size(); ++i)
                for (auto q : specs[i].m_Qualifiers)
                    m_Qualifiers[i].push_back({q.first, q.second});
            for (size_t i = 0; i < specs.size(); ++i)
            {
                wyRenderWBX::DisplayProfile p;
                p.m_Name = specs[i].m_Name;
                p.m_Qualifiers = {m_Qualifiers[i].data(), (uint32_t)m_Qualifiers[i].size()};
                m_Profiles.push_back(p);
            }
            // Taken only after the last push_back: a growing vector moves its elements and would
            // leave this pointer dangling.
            m_Message.m_Profiles = {m_Profiles.data(), (uint32_t)m_Profiles.size()};
        }
        // The entries of m_Profiles point into m_Qualifiers, and m_Message points into m_Profiles,
        // so a Message must stay alive and unchanged while its message is read.
        std::vector<std::vector<wyRenderWBX::DisplayProfileQualifier>> m_Qualifiers;
        std::vector<wyRenderWBX::DisplayProfile> m_Profiles;
        wyRenderWBX::DisplayProfiles m_Message;
    };

    const std::vector<ProfileSpec> BOTH = {{"Landscape", {{1280, 720}}}, {"Portrait", {{720, 1280}}}};
    // Against a 640 x 960 window (area 614400, ratio 0.67), Narrow has area 786432 and ratio 1.33,
    // Wide 2073600 and 1.78. Narrow is nearer on both counts.
    const std::vector<ProfileSpec> LANDSCAPE_ONLY = {{"Wide", {{1920, 1080}}}, {"Narrow", {{1024, 768}}}};
    const std::vector<ProfileSpec> TWINS = {{"First", {{1280, 720}}}, {"Second", {{1280, 720}}}};
    // For a 900 x 1000 window (ratio 0.9), Tall is nearer in area (921600 against 1000000 for
    // 900000) but Square is nearer in ratio (1.0 against 0.56). Area alone would pick Tall, so the
    // expected Square shows that shape counts.
    const std::vector<ProfileSpec> WITH_SQUARE = {{"Tall", {{720, 1280}}}, {"Square", {{1000, 1000}}}, {"Flat", {{1280, 720}}}};
    // With a 1280 x 800 window the only landscape entry is NoHeight, which is ruled out by its
    // zero side. The choice then falls to the portrait Real, so the fallback between orientations
    // works in this direction too.
    const std::vector<ProfileSpec> ZERO_SIDES = {{"NoHeight", {{1280, 0}}}, {"NoWidth", {{0, 1280}}}, {"Real", {{640, 960}}}};
}

TEST(DisplayProfiles, OptimalProfileTable)
{
    // A 64-bit zero, so both sides of the comparison with the chosen hash have the same type.
    const uint64_t NONE = 0;
    struct Case
    {
        const char* m_Name;
        const std::vector<ProfileSpec>* m_Profiles;
        uint32_t m_Width, m_Height;
        const std::vector<const char*>* m_Ids; // null: any profile
        const char* m_Expected;                // null: 0
    };
    const std::vector<const char*> only_portrait = {"Portrait"};
    const std::vector<const char*> none = {};
    const std::vector<const char*> unknown = {"Other"};
    const Case cases[] = {
        {"landscape window", &BOTH, 960, 640, 0, "Landscape"},
        {"portrait window", &BOTH, 640, 960, 0, "Portrait"},
        {"square window counts as portrait", &BOTH, 800, 800, 0, "Portrait"},
        {"portrait window, landscape-only set: best landscape", &LANDSCAPE_ONLY, 640, 960, 0, "Narrow"},
        {"ties go to the first", &TWINS, 1280, 720, 0, "First"},
        {"an id list limits the choice", &BOTH, 960, 640, &only_portrait, "Portrait"},
        {"an empty id list allows none", &BOTH, 960, 640, &none, 0},
        {"an id list without any profile", &BOTH, 960, 640, &unknown, 0},
        {"a square qualifier competes among the portrait ones", &WITH_SQUARE, 900, 1000, 0, "Square"},
        {"a qualifier with a zero side is never chosen", &ZERO_SIDES, 1280, 800, 0, "Real"},
        {"a window of height 0 gets 0", &BOTH, 960, 0, 0, 0},
        {"a 0 x 0 window gets 0", &BOTH, 0, 0, 0, 0},
        {"a window of width 0 takes the first portrait profile", &WITH_SQUARE, 0, 960, 0, "Tall"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Message message(*c.m_Profiles);
        DisplayProfiles* profiles = NewDisplayProfiles();
        DisplayProfilesParams params;
        params.m_DisplayProfiles = &message.m_Message;
        SetDisplayProfiles(profiles, params);
        wyArray<uint64_t> ids;
        if (c.m_Ids)
        {
            // The capacity is set to the exact count before the pushes. For the empty list it is 0
            // and nothing is pushed.
            ids.SetCapacity((uint32_t)c.m_Ids->size());
            for (const char* id : *c.m_Ids)
                ids.Push(wyHashString64(id));
        }
        // A null list and an empty list mean opposite things: null admits any profile, an empty
        // one admits none. The pointer therefore depends on m_Ids and not on the number of ids.
        uint64_t chosen = GetOptimalDisplayProfile(profiles, c.m_Width, c.m_Height, 0, c.m_Ids ? &ids : 0);
        EXPECT_EQ(c.m_Expected ? wyHashString64(c.m_Expected) : NONE, chosen);
        DeleteDisplayProfiles(profiles);
    }
}

TEST(DisplayProfiles, DescriptionsNamesAndRebuilding)
{
    const std::vector<ProfileSpec> specs = {{"Landscape", {{1280, 720}, {1920, 1080}}}, {"Empty", {}}};
    Message message(specs);
    DisplayProfiles* profiles = NewDisplayProfiles();
    DisplayProfilesParams params;
    EXPECT_EQ(nullptr, params.m_DisplayProfiles);
    EXPECT_EQ(0u, params.m_NameHash);
    params.m_DisplayProfiles = &message.m_Message;
    params.m_NameHash = wyHashString64("/builtins/render/default.display_profilesc");
    SetDisplayProfiles(profiles, params);
    EXPECT_EQ(params.m_NameHash, GetDisplayProfilesName(profiles));

    DisplayProfileDesc desc = {};
    ASSERT_EQ(RESULT_OK, GetDisplayProfileDesc(profiles, wyHashString64("Landscape"), desc));
    EXPECT_EQ(1280u, desc.m_Width) << "the first qualifier";
    EXPECT_EQ(720u, desc.m_Height);
    EXPECT_EQ(0u, desc.m_Dpi);
    EXPECT_EQ(RESULT_NOT_FOUND, GetDisplayProfileDesc(profiles, wyHashString64("Empty"), desc)) << "no qualifiers";
    EXPECT_EQ(RESULT_NOT_FOUND, GetDisplayProfileDesc(profiles, wyHashString64("Absent"), desc));

    // The second qualifier of the same profile is considered too.
    EXPECT_EQ(wyHashString64("Landscape"), GetOptimalDisplayProfile(profiles, 1920, 1080, 0, 0));

    // Rebuilt without a message: empty.
    params.m_DisplayProfiles = 0;
    // Setting again on the same object replaces its contents, so the name that was found above
    // must now be missing.
    SetDisplayProfiles(profiles, params);
    EXPECT_EQ(0u, GetOptimalDisplayProfile(profiles, 1280, 720, 0, 0));
    EXPECT_EQ(RESULT_NOT_FOUND, GetDisplayProfileDesc(profiles, wyHashString64("Landscape"), desc));
    DeleteDisplayProfiles(profiles);
    // Deleting a null pointer must be accepted.
    DeleteDisplayProfiles(0);
}
