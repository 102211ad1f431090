// Analytics against a fake service on loopback: the first run's files and
// batch, the protocol headers and body, what a reply or its absence does to
// a batch, the back-off, offline queuing into the 10 files, escaping, and
// the settings that keep analytics off.
#include <algorithm>
#include <string>
#include <vector>

#include <wbx/wbx.h>

#include "tracking_fixture.h"

using trackingtest::DeadPort;
using trackingtest::FakeService;
using trackingtest::JsonCheck;
using trackingtest::TrackingTest;
using trackingtest::Url;

TEST_F(TrackingTest, FirstRunCreatesMetaAndPostsInstallAndInvokeInOneBatch)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    StartRun(AppSettings(service.ConfigUrl()));

    // The meta file is written at start, before anything is sent.
    EXPECT_EQ("1.0", Saved("tapp_meta.dat", "t.version"));
    EXPECT_EQ("10 tapp_10.dat 0 0", Saved("tapp_meta.dat", "#t.files .. ' ' .. t.files[10].name .. ' ' .. "
                                                           "t.files[10].num_events .. ' ' .. t.files[10].message_id"));
    EXPECT_TRUE(service.Requests().empty());

    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    Step(0.016f);

    std::vector<wytest::SeenRequest> seen = service.Requests();
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(0u, seen[0].m_Head.find("GET /config HTTP/1.1\r\n"));
    EXPECT_EQ(0u, seen[1].m_Head.find("GET /stid HTTP/1.1\r\n"));
    EXPECT_EQ(0u, seen[2].m_Head.find("POST /events HTTP/1.1\r\n"));
    for (const wytest::SeenRequest& r : seen)
    {
        EXPECT_EQ("2", r.Header("x-plovir-version")) << r.m_Head;
        EXPECT_EQ("app", r.Header("x-app")) << r.m_Head;
    }
    const wytest::SeenRequest& post = seen[2];
    EXPECT_EQ("application/json", post.Header("Content-Type"));
    EXPECT_EQ("stid-1", post.Header("x-stid"));
    std::string id = post.Header("x-message-id");
    EXPECT_EQ(id.size() - 2, id.find("-0")) << id;
    EXPECT_LT(0, atoi(id.c_str())) << id;

    ASSERT_TRUE(JsonCheck::Valid(post.m_Body)) << post.m_Body;
    EXPECT_EQ("2 @Install @Invoke", Body(post.m_Body, "#b.events .. ' ' .. b.events[1].type .. ' ' .. b.events[2].type"));
    EXPECT_EQ("1.2 9.9 Linux", Body(post.m_Body, "b.app_version .. ' ' .. b.torvex_version .. ' ' .. b.platform"));
    EXPECT_EQ("true", Body(post.m_Body, "type(b.events[2].time_stamp) == 'number' and b.events[2].time_stamp > 0 and "
                                        "next(b.events[2].attributes) == nil and next(b.events[2].metrics) == nil"));

    // Delivered: nothing further is sent, and the stid is kept.
    Step(10.0f);
    EXPECT_EQ(3u, service.Requests().size());
    EndRun();
    EXPECT_EQ("stid-1 0", Saved("tapp_meta.dat", "t.stid .. ' ' .. t.files[1].num_events"));
}

TEST_F(TrackingTest, EventsPostedByScriptsCarryTheirAttributesAndMetrics)
{
    wyWBX::RegisterAllTypes();
    FakeService service;
    ASSERT_TRUE(service.Ok());
    StartRun(AppSettings(service.ConfigUrl()));
    {
        // A game script elsewhere posts the event by its schema's name.
        wytest::ScriptContext game;
        wyMessage::HSocket self = 0;
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("tracking_game", &self));
        wytest::SetFakeInstanceURL(self, "/go", "script");
        wytest::RegisterTestInstanceType(game.L(), "GameInstance", wytest::FAKE_INSTANCE_META);
        wytest::SetTestInstance(game.L(), "GameInstance", 0);
        EXPECT_EQ(0, game.Run("msg.post('@tracking:', 'tracking_event', {type = 'level', attributes = "
                              "{{key = 'name', value = 'one'}, {key = 'mode', value = 'hard'}}, "
                              "metrics = {{key = 'score', value = 3.5}}})"));
        wytest::ClearInstance(game.L());
        wyMessage::DeleteSocket(self);
    }
    Step(0.016f);
    ASSERT_EQ(1u, service.Posts().size());
    std::string body = service.Posts()[0].m_Body;
    ASSERT_TRUE(JsonCheck::Valid(body)) << body;
    EXPECT_EQ("level one hard 3.5", Body(body, "b.events[2].type .. ' ' .. b.events[2].attributes.name .. ' ' .. "
                                               "b.events[2].attributes.mode .. ' ' .. b.events[2].metrics.score"));
}

TEST_F(TrackingTest, AnyStatusEndsTheBatchOnlyNoReplyKeepsIt)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    service.m_EventStatus = 500;
    StartRun(AppSettings(service.ConfigUrl()));
    Step(0.016f);
    ASSERT_EQ(1u, service.Posts().size());

    // The batch answered with 500 counts as delivered: the next batch has
    // a new id and only the new event.
    service.m_EventStatus = 200;
    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    Step(0.016f);
    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(2u, posts.size());
    std::string first = posts[0].Header("x-message-id");
    std::string second = posts[1].Header("x-message-id");
    EXPECT_EQ(first.substr(0, first.size() - 1) + "1", second);
    EXPECT_EQ("1 @Invoke", Body(posts[1].m_Body, "#b.events .. ' ' .. b.events[1].type"));
}

TEST_F(TrackingTest, NoReplyIsRetriedUnderTheSameIdWithNothingLost)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    // Two, as the client itself repeats a post once when a kept-alive
    // connection closes before any reply.
    service.m_EventDrops = 2;
    StartRun(AppSettings(service.ConfigUrl()));
    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    Step(0.016f);
    ASSERT_LE(1u, service.Posts().size());
    // Queued while the batch waits for its retry: it goes into a batch of its own.
    wyTracking::PostSimpleEvent(m_Tracking, "late");
    for (int i = 0; i < 20 && service.Posts().size() < 4; ++i)
        Step(1.0f);

    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(4u, posts.size());
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(posts[0].Header("x-message-id"), posts[i].Header("x-message-id"));
        EXPECT_EQ(posts[0].m_Body, posts[i].m_Body);
    }
    EXPECT_EQ("2 @Install @Invoke", Body(posts[2].m_Body, "#b.events .. ' ' .. b.events[1].type .. ' ' .. "
                                                          "b.events[2].type"));
    EXPECT_NE(posts[2].Header("x-message-id"), posts[3].Header("x-message-id"));
    EXPECT_EQ("1 late", Body(posts[3].m_Body, "#b.events .. ' ' .. b.events[1].type"));
}

TEST_F(TrackingTest, NoReplyKeepsTheBatchOnDiskAndTheNextRunResendsItUnderTheSameId)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    service.SetEventUrl(Url(DeadPort(), "/events"));
    StartRun(AppSettings(service.ConfigUrl()));
    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    Step(0.016f);
    // Configuration and stid came; the post was refused.
    ASSERT_EQ(2u, service.Requests().size());

    // The failure saved the batch with its id at once.
    std::string id = Saved("tapp_meta.dat", "t.files[1].message_id");
    EXPECT_EQ(id.size() - 2, id.find("-0")) << id;
    EXPECT_EQ("2 2 @Install @Invoke", Saved("tapp_meta.dat", "t.files[1].num_events") + " " +
                                          Saved("tapp_1.dat", "#t.events .. ' ' .. t.events[1].type .. ' ' .. "
                                                              "t.events[2].type"));
    EndRun();

    service.SetEventUrl("");
    StartRun(AppSettings(service.ConfigUrl()));
    Step(0.016f);
    std::vector<wytest::SeenRequest> seen = service.Requests();
    // The stid was saved: only configuration and the resent batch.
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("/config", seen[2].Path());
    EXPECT_EQ("/events", seen[3].Path());
    EXPECT_EQ(id, seen[3].Header("x-message-id"));
    EXPECT_EQ("stid-1", seen[3].Header("x-stid"));
    EXPECT_EQ("2 @Install @Invoke", Body(seen[3].m_Body, "#b.events .. ' ' .. b.events[1].type .. ' ' .. "
                                                         "b.events[2].type"));
    EndRun();
    EXPECT_EQ("0 0", Saved("tapp_meta.dat", "t.files[1].num_events .. ' ' .. t.files[1].message_id"));
}

// A service that takes a post and never answers: the request is dropped at
// the analytics time limit (the project sets no HTTP limit), counted as a
// failure (the batch goes to disk) and the batch is resent under its id
// after the retry delay.
TEST_F(TrackingTest, AStalledPostIsDroppedAtItsTimeLimitAndRetriedUnderTheSameId)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    service.m_EventStalls = 1;
    wyTracking::NewParams params;
    params.m_Config = AppSettings(service.ConfigUrl());
    params.m_RequestTimeout = 0.2f;
    StartRun(params);
    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    Step(0.016f);  // settles only once the stalled post has been given up
    ASSERT_EQ(1u, service.Posts().size());
    EXPECT_TRUE(m_Log.Contains("HTTP request to '" + Url(service.Port(), "/events") + "' failed"))
        << ::testing::PrintToString(m_Log.Lines());
    std::string id = service.Posts()[0].Header("x-message-id");
    EXPECT_EQ(id, Saved("tapp_meta.dat", "t.files[1].message_id"));

    for (int i = 0; i < 10 && service.Posts().size() < 2; ++i)
        Step(1.0f);
    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(2u, posts.size());
    EXPECT_EQ(id, posts[1].Header("x-message-id"));
    EXPECT_EQ(posts[0].m_Body, posts[1].m_Body);
    Step(10.0f);
    EXPECT_EQ(2u, service.Posts().size());
    EndRun();
    EXPECT_EQ("0 0", Saved("tapp_meta.dat", "t.files[1].num_events .. ' ' .. t.files[1].message_id"));
}

// A request whose reply does not come within its limit and a grace period
// is given up by the script itself and retried after one failure's delay;
// the reply that comes later is ignored, so it neither fails nor delays the
// batches after it.
TEST_F(TrackingTest, ARequestWithoutAReplyIsGivenUpAndItsLateReplyIgnored)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    service.m_EventStalls = 1;
    // The project's limit, when it sets one, stands for the analytics one.
    wyTracking::NewParams params;
    params.m_Config = Settings("[tracking]\napp_id = app\nurl = " + service.ConfigUrl() +
                               "\n[network]\nhttp_timeout = 3\n");
    params.m_RequestTimeout = 100.0f;
    StartRun(params);
    wyTracking::Update(m_Tracking, 0.016f);
    // Replies taken in until the service holds the post.
    uint64 deadline = wyTime::GetTime() + 10000000;
    while (service.Posts().empty() && wyTime::GetTime() < deadline)
    {
        if (wyMessage::HasMessages(wyTracking::GetSocket(m_Tracking)))
            wyTracking::Update(m_Tracking, 0.0f);
        else
            wyTime::Sleep(1000);
    }
    ASSERT_EQ(1u, service.Posts().size());
    ASSERT_EQ(1, InFlight());
    // Past 3 s and the grace of 5 s without a reply: dropped, one failure,
    // whose delay of 1 to 1.5 s then passes: the batch goes again at once.
    wyTracking::Update(m_Tracking, 9.0f);
    wyTracking::Update(m_Tracking, 1.6f);
    Settle();  // the resent post's reply, and the first one's after its 3 s
    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(2u, posts.size());
    EXPECT_EQ(posts[0].Header("x-message-id"), posts[1].Header("x-message-id"));
    EXPECT_EQ(posts[0].m_Body, posts[1].m_Body);

    // The late reply counted for nothing: the next batch goes without delay.
    wyTracking::PostSimpleEvent(m_Tracking, "after");
    Step(0.016f);
    posts = service.Posts();
    ASSERT_EQ(3u, posts.size());
    EXPECT_NE(posts[0].Header("x-message-id"), posts[2].Header("x-message-id"));
    EXPECT_EQ("1 after", Body(posts[2].m_Body, "#b.events .. ' ' .. b.events[1].type"));
}

// Restarts within one second, one of them ending without its finalize (as a
// crash would): every batch still gets an id of its own. The script's clock
// is frozen so that every run starts in the same second.
TEST_F(TrackingTest, MessageIdsStayUniqueAcrossRestartsInTheSameSecond)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    wyTracking::NewParams params;
    const std::string script = "os.time = function() return 1700000000 end\n" +
                               std::string(params.m_Script, params.m_ScriptSize);
    params.m_Config = AppSettings(service.ConfigUrl());
    params.m_Script = script.c_str();
    params.m_ScriptSize = (uint32)script.size();
    for (int run = 0; run < 4; ++run)
    {
        StartRun(params);
        for (int batch = 0; batch < 2; ++batch)
        {
            wyTracking::PostSimpleEvent(m_Tracking, ("run" + std::to_string(run)).c_str());
            Step(0.016f);
        }
        if (run == 2)
        {
            m_InternedByRuns += (int)wyScript::GetInternedHashCount(m_Script);
            wyTracking::Delete(m_Tracking);
            m_Tracking = nullptr;
        }
    }
    EndRun();
    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(8u, posts.size());
    std::vector<std::string> ids;
    for (const wytest::SeenRequest& post : posts)
    {
        std::string id = post.Header("x-message-id");
        EXPECT_EQ(0u, id.find("1700000000-")) << id;
        EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), id)) << id;
        ids.push_back(id);
    }
}

TEST_F(TrackingTest, ABatchLoadedFromDiskSurvivesARunThatEndsBeforeSending)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    service.SetEventUrl(Url(DeadPort(), "/events"));
    StartRun(AppSettings(service.ConfigUrl()));
    Step(0.016f);
    EndRun();
    ASSERT_EQ("1", Saved("tapp_meta.dat", "t.files[1].num_events"));

    // Ended before its first update.
    service.SetEventUrl("");
    StartRun(AppSettings(service.ConfigUrl()));
    EndRun();
    EXPECT_EQ("1 @Install", Saved("tapp_meta.dat", "t.files[1].num_events") + " " +
                                Saved("tapp_1.dat", "t.events[1].type"));

    StartRun(AppSettings(service.ConfigUrl()));
    Step(0.016f);
    ASSERT_EQ(1u, service.Posts().size());
    EXPECT_EQ("@Install", Body(service.Posts()[0].m_Body, "b.events[1].type"));
}

TEST_F(TrackingTest, FailuresBackOffDoublingFromOneSecond)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    service.m_ConfigStatus = 503;
    StartRun(AppSettings(service.ConfigUrl()));

    // Simulated time of each configuration request; every reply is a failure.
    std::vector<double> sent;
    double now = 0.0;
    auto run_until = [&](size_t count, float dt, double limit) {
        while (sent.size() < count && now < limit)
        {
            now += dt;
            wyTracking::Update(m_Tracking, dt);
            if (InFlight() > 0)
            {
                sent.push_back(now);
                Settle();
            }
        }
    };
    run_until(6, 0.01f, 100.0);
    ASSERT_EQ(6u, sent.size());
    EXPECT_NEAR(0.01, sent[0], 1e-6);
    for (size_t i = 1; i < sent.size(); ++i)
    {
        // Delay k: (1 + 0.5 x [0, 1)) x 2^(k-1) seconds, to a step's precision.
        double base = (double)(1u << (i - 1));
        double delay = sent[i] - sent[i - 1];
        EXPECT_GE(delay, base - 0.011) << "delay " << i;
        EXPECT_LT(delay, 1.5 * base + 0.011) << "delay " << i;
    }
    ASSERT_EQ(6u, service.Requests().size());

    // The doubling stops at an hour: the 13th and later delays lie in [3600, 5400) s.
    run_until(15, 1.0f, 100000.0);
    ASSERT_EQ(15u, sent.size());
    for (size_t i = 13; i < sent.size(); ++i)
    {
        double delay = sent[i] - sent[i - 1];
        EXPECT_GE(delay, 3600.0 - 1.0) << "delay " << i;
        EXPECT_LT(delay, 5400.0 + 1.0) << "delay " << i;
    }

    // Once the service answers, the queued "@Install" goes out.
    service.m_ConfigStatus = 200;
    run_until(16, 1.0f, now + 6000.0);
    ASSERT_EQ(16u, sent.size());
    ASSERT_EQ(1u, service.Posts().size());
    EXPECT_EQ("@Install", Body(service.Posts()[0].m_Body, "b.events[1].type"));
}

TEST_F(TrackingTest, OfflineEventsFillTenFilesOfFiftyAndTheNextRunSendsThem)
{
    std::string offline = Url(DeadPort(), "/config");
    StartRun(AppSettings(offline));
    Step(0.016f);
    // "@Install" and e1 to e499 fill the files; e500 to e510 are dropped.
    for (int i = 1; i <= 510; ++i)
        wyTracking::PostSimpleEvent(m_Tracking, ("e" + std::to_string(i)).c_str());
    wyTracking::Update(m_Tracking, 0.016f);
    EndRun();

    std::string names;
    for (int i = 1; i <= 10; ++i)
    {
        std::string file = "tapp_" + std::to_string(i) + ".dat";
        EXPECT_EQ("50", Saved(file, "#t.events")) << file;
        EXPECT_EQ("50", Saved("tapp_meta.dat", "t.files[" + std::to_string(i) + "].num_events")) << file;
        names += Saved(file, "t.events[1].type .. '..' .. t.events[50].type") + " ";
    }
    EXPECT_EQ("@Install..e49 e50..e99 e100..e149 e150..e199 e200..e249 e250..e299 e300..e349 e350..e399 "
              "e400..e449 e450..e499 ",
              names);

    FakeService service;
    ASSERT_TRUE(service.Ok());
    StartRun(AppSettings(service.ConfigUrl()));
    Step(0.016f);
    std::vector<wytest::SeenRequest> posts = service.Posts();
    ASSERT_EQ(10u, posts.size());
    std::vector<std::string> ids;
    int events = 0;
    for (const wytest::SeenRequest& post : posts)
    {
        ASSERT_TRUE(JsonCheck::Valid(post.m_Body));
        events += atoi(Body(post.m_Body, "#b.events").c_str());
        std::string id = post.Header("x-message-id");
        EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), id)) << id;
        ids.push_back(id);
    }
    EXPECT_EQ(500, events);
    // Newest batch first.
    EXPECT_EQ("e450", Body(posts[0].m_Body, "b.events[1].type"));
    EXPECT_EQ("@Install", Body(posts[9].m_Body, "b.events[1].type"));
    EndRun();
    EXPECT_EQ("0", Saved("tapp_meta.dat", "t.files[10].num_events"));
}

TEST_F(TrackingTest, StringsAreEscapedIntoValidJson)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    StartRun(AppSettings(service.ConfigUrl()));
    const std::string type = "q\"b\\s/c\x01n\nt\tz\x1f";
    wyTracking::PostSimpleEvent(m_Tracking, type.c_str());
    Step(0.016f);
    ASSERT_EQ(1u, service.Posts().size());
    std::string body = service.Posts()[0].m_Body;
    EXPECT_NE(std::string::npos, body.find("\"type\":\"q\\\"b\\\\s\\/c\\u0001n\\nt\\tz\\u001f\"")) << body;
    ASSERT_TRUE(JsonCheck::Valid(body)) << body;
    EXPECT_EQ("true", Body(body, "b.events[2].type == 'q\"b\\\\s/c\\1n\\nt\\tz\\31'"));
}

TEST_F(TrackingTest, OffWithoutAppIdOrEndpoint)
{
    FakeService service;
    ASSERT_TRUE(service.Ok());
    struct Case
    {
        const char* m_Name;
        std::string m_Settings;
        std::string m_DefaultUrl;
        size_t m_Requests;  // made by a settled run
    };
    const Case cases[] = {
        {"no app id", "[tracking]\nurl = " + service.ConfigUrl() + "\n", "", 0},
        {"empty app id", "[tracking]\napp_id =\nurl = " + service.ConfigUrl() + "\n", service.ConfigUrl(), 0},
        {"no endpoint", "[tracking]\napp_id = app\n", "", 0},
        {"empty endpoint", "[tracking]\napp_id = app\nurl =\n", "", 0},
        // The endpoint of the build (here the parameter) stands in for an empty setting.
        {"default endpoint", "[tracking]\napp_id = app\n", service.ConfigUrl(), 3},
    };
    size_t requests = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wyTracking::NewParams params;
        params.m_Config = Settings(c.m_Settings);
        params.m_DefaultUrl = c.m_DefaultUrl.c_str();
        StartRun(params);
        wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
        Step(0.016f);
        Step(10.0f);
        EndRun();
        EXPECT_EQ(requests + c.m_Requests, service.Requests().size());
        requests = service.Requests().size();
        EXPECT_EQ(c.m_Requests > 0, !SavedFiles().empty());
    }
}

TEST_F(TrackingTest, NewFailsWhenTheSocketExistsOrTheScriptDoesNotLoad)
{
    wyMessage::HSocket taken = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("@tracking", &taken));
    m_Log.Clear();
    EXPECT_EQ(nullptr, wyTracking::New((wyConfigFile::HConfig)0));
    EXPECT_TRUE(m_Log.Contains("FATAL:TRACKING: Could not create socket '@tracking'.\n"));
    wyMessage::DeleteSocket(taken);

    wyTracking::NewParams params;
    params.m_Script = "function start(";
    params.m_ScriptSize = (uint32)strlen(params.m_Script);
    m_Log.Clear();
    EXPECT_EQ(nullptr, wyTracking::New(params));
    EXPECT_TRUE(m_Log.Contains("ERROR:TRACKING: tracking.lua:1: ")) << ::testing::PrintToString(m_Log.Lines());
    // The socket went with the failed context.
    wyMessage::HSocket socket = 0;
    EXPECT_NE(wyMessage::RESULT_OK, wyMessage::GetSocket("@tracking", &socket));
}

TEST_F(TrackingTest, ScriptErrorsAreLoggedByTheWrappers)
{
    wyTracking::NewParams params;
    params.m_Script = "function start() error('no start') end\n"
                      "function update() error('no update') end\n"
                      "function on_event() error('no event') end\n"
                      "function finalize() end\n";
    params.m_ScriptSize = (uint32)strlen(params.m_Script);
    StartRun(params);
    EXPECT_TRUE(m_Log.Contains("ERROR:TRACKING: Could not start stats system.\n"));
    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    wyTracking::Update(m_Tracking, 0.016f);
    EXPECT_TRUE(m_Log.Contains("WARNING:TRACKING: PCall failed when dispatching event\n"));
    EXPECT_TRUE(m_Log.Contains("WARNING:TRACKING: Tracking update did not complete without errors.\n"));
}
