// What a run makes of the files an earlier run left, damaged or not, and of
// an identifier from the service that is no plain text.
#include <string>
#include <vector>

#include "tracking_fixture.h"

using trackingtest::FakeService;
using trackingtest::TrackingTest;

namespace
{
    // A meta file listing entry 1 with count events under message id "77-5".
    std::string Meta(const char* version, int count)
    {
        std::string files = "{";
        for (int i = 1; i <= 10; ++i)
            files += "{name = 'tapp_" + std::to_string(i) + ".dat', message_id = " +
                     (i == 1 ? "'77-5'" : "0") + ", num_events = " + std::to_string(i == 1 ? count : 0) +
                     ", order = " + std::to_string(i == 1 ? 4 : 0) + "},";
        return std::string("{version = '") + version + "', stid = 'old-stid', files = " + files + "}}";
    }

    const char* const TWO_EVENTS = "{events = {{type = 'a', time_stamp = 1, attributes = {{key = 'k', value = 'v'}}, "
                                   "metrics = {{key = 'm', value = 2.5}}}, {type = 'b', time_stamp = 2, "
                                   "attributes = {}, metrics = {}}}}";
}

TEST_F(TrackingTest, FilesOfAnEarlierRun)
{
    struct Case
    {
        const char* m_Name;
        std::string m_Meta;       // Lua table saved as the meta file, raw bytes when m_RawMeta
        bool m_RawMeta;
        std::string m_Events;     // Lua table saved as entry 1's file, "" for none
        size_t m_Requests;        // once settled
        const char* m_Posted;     // the types of the one batch posted, or 0 for none
        const char* m_Id;         // its message id
    };
    const Case cases[] = {
        // The batch is resent under its id, with the stid the service gave before.
        {"intact", Meta("1.0", 2), false, TWO_EVENTS, 2, "a b", "77-5"},
        // The entry is cleared: only the configuration is fetched.
        {"count differs", Meta("1.0", 3), false, TWO_EVENTS, 1, 0, 0},
        {"no event file", Meta("1.0", 2), false, "", 1, 0, 0},
        // Unreadable: a new install.
        {"damaged meta", "\x01\x02not a saved table", true, "", 3, "@Install", 0},
        {"other version", Meta("2.0", 2), false, TWO_EVENTS, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wytest::RemoveTree(m_SaveHome->Path());
        mkdir(m_SaveHome->Path().c_str(), 0700);
        if (c.m_RawMeta)
            ASSERT_TRUE(wytest::WriteFile(SavePath("tapp_meta.dat"), c.m_Meta));
        else
            SaveInHome("tapp_meta.dat", c.m_Meta);
        if (!c.m_Events.empty())
            SaveInHome("tapp_1.dat", c.m_Events);

        FakeService service;
        ASSERT_TRUE(service.Ok());
        StartRun(AppSettings(service.ConfigUrl()));
        Step(0.016f);
        EndRun();
        std::vector<wytest::SeenRequest> seen = service.Requests();
        EXPECT_EQ(c.m_Requests, seen.size());
        std::vector<wytest::SeenRequest> posts = service.Posts();
        ASSERT_EQ(c.m_Posted ? 1u : 0u, posts.size());
        if (!c.m_Posted)
            continue;
        const wytest::SeenRequest& post = posts[0];
        std::string types = Body(post.m_Body, "b.events[1].type .. (b.events[2] and ' ' .. b.events[2].type or '')");
        EXPECT_EQ(c.m_Posted, types);
        if (c.m_Id)
        {
            EXPECT_EQ(c.m_Id, post.Header("x-message-id"));
            EXPECT_EQ("old-stid", post.Header("x-stid"));
            EXPECT_EQ("v 2.5 1", Body(post.m_Body, "b.events[1].attributes.k .. ' ' .. b.events[1].metrics.m .. ' ' .. "
                                                   "b.events[1].time_stamp"));
        }
    }
}

TEST_F(TrackingTest, AnIdentifierThatIsNoPlainTextIsRefused)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    // It would add a header line to every post.
    service.SetStid("evil\r\nx-injected: 1");
    StartRun(AppSettings(service.ConfigUrl()));
    Step(0.016f);
    EXPECT_EQ(2u, service.Requests().size());
    EXPECT_TRUE(service.Posts().empty());

    // Asked again after the back-off.
    service.SetStid("  good  \n");
    Step(1.6f);
    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ("good", posts[0].Header("x-stid"));
    EXPECT_EQ("", posts[0].Header("x-injected"));
    EndRun();
    EXPECT_EQ("good", Saved("tapp_meta.dat", "t.stid"));
}
