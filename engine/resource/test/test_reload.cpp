// Hot reload: ReloadResource, the reload callbacks and the "@resource"
// socket's messages.
#include <string.h>

#include <string>
#include <vector>

#include <wbx/wbx.h>
#include <wylib/message.h>
#include "factory_fixture.h"
#include "resource/resource.wbx.h"
#include <wbx/math.wbx.h>

using namespace wyResource;
using wytest::ContentOf;
using wytest::FactoryTest;
using wytest::LogCapture;

namespace
{
    // The callbacks reach this record through the user data pointer. It sits on the test's stack,
    // so no reload may run its callback after the test has left that scope.
    struct Seen
    {
        // OnReloaded adds 1 and OtherCallback adds 100, so one total tells both apart: 101 means
        // each ran once.
        int m_Calls = 0;
        std::string m_Name;
        std::string m_Content;
    };

    // Copies the name and content while the callback runs, so a test can compare them later
    // without holding on to params.
    void OnReloaded(const ResourceReloadedParams& params)
    {
        // The cast holds only if a Seen was passed as user data at registration.
        Seen* seen = (Seen*)params.m_UserData;
        seen->m_Calls++;
        seen->m_Name = params.m_Name;
        seen->m_Content = ContentOf(params.m_Resource->m_Resource);
    }

    void OtherCallback(const ResourceReloadedParams& params)
    {
        ((Seen*)params.m_UserData)->m_Calls += 100;
    }

    // Posts a payload to "@resource" with the given descriptor.
    void PostToResourceSocket(const wyWBX::Descriptor* descriptor, const void* data, uint32 size)
    {
        // Only the socket is filled in after the reset, so the message is addressed to the socket
        // as a whole. The factory must exist first, or the name lookup fails.
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("@resource", &receiver.m_Socket));
        // The descriptor's address travels as an integer beside the payload. Without a descriptor
        // that value is 0 and the message id is an arbitrary 1, which makes it an ordinary
        // message.
        ASSERT_EQ(wyMessage::RESULT_OK,
                  wyMessage::Post(0, &receiver, descriptor ? descriptor->m_NameHash : 1, 0, (uintptr)descriptor,
                                  data, size, 0));
    }

    // A reload message as the decoder's offset option lays it out: the
    // record, then the name, whose offset the record's member holds.
    std::vector<uint8> ReloadPayload(const std::string& name)
    {
        // The extra byte is for the name's NUL: "/r.txt" has 6 characters, so it takes 7 bytes
        // after the record.
        std::vector<uint8> payload(sizeof(wyResourceWBX::Reload) + name.size() + 1, 0);
        uintptr offset = sizeof(wyResourceWBX::Reload);
        // The offset counts from the start of the payload and is written over the record's first
        // bytes.
        memcpy(payload.data(), &offset, sizeof(offset));
        memcpy(payload.data() + offset, name.c_str(), name.size() + 1);
        return payload;
    }

    // Replaces the offset alone and leaves the name and payload size as they were. The payload
    // must hold at least sizeof(uintptr) bytes.
    void SetOffset(std::vector<uint8>* payload, uintptr offset)
    {
        memcpy(payload->data(), &offset, sizeof(offset));
    }
}

// Takes one loaded resource through a good reload, a rejected one and a missing file. The stages
// build on each other: the later ones expect "version 2" and a call count of 1 from the first.
TEST_F(FactoryTest, ReloadThroughTheSocket)
{
    m_Dir.Write("/r.txt", "version 1");
    ASSERT_TRUE(Make(m_Dir.Uri(), RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT));
    void* r = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/r.txt", &r));
    Seen seen;
    RegisterResourceReloadedCallback(m_Factory, OnReloaded, &seen);

    m_Dir.Write("/r.txt", "version 2");
    std::vector<uint8> payload = ReloadPayload("/r.txt");
    // Posting only queues the message. The reload runs inside UpdateFactory, which is why the log
    // capture can start after this call.
    PostToResourceSocket(wyResourceWBX::Reload::m_WBXDescriptor, payload.data(), (uint32)payload.size());
    {
        LogCapture log;
        UpdateFactory(m_Factory);
        EXPECT_TRUE(log.Contains("INFO:RESOURCE: /r.txt was successfully reloaded."));
    }
    // Changed in place: same object, same count, callbacks told.
    EXPECT_EQ("version 2", ContentOf(r));
    // One recreate and the unchanged pointer below show that the object was updated and not
    // destroyed and built again.
    EXPECT_EQ(1, m_Txt.m_Recreates);
    EXPECT_EQ(1, seen.m_Calls);
    EXPECT_EQ("/r.txt", seen.m_Name);
    EXPECT_EQ("version 2", seen.m_Content);
    SResourceDescriptor d;
    ASSERT_EQ(RESULT_OK, GetDescriptor(m_Factory, "/r.txt", &d));
    // The single reference is the one from Get; reloading adds none.
    EXPECT_EQ(1u, d.m_ReferenceCount);
    EXPECT_EQ(r, d.m_Resource);

    // A failing reload keeps the old object and tells nobody.
    m_Dir.Write("/r.txt", "bad version 3");
    // The same payload serves again because it carries just the name; the content is read from
    // disk when the reload runs.
    PostToResourceSocket(wyResourceWBX::Reload::m_WBXDescriptor, payload.data(), (uint32)payload.size());
    {
        LogCapture log;
        UpdateFactory(m_Factory);
        EXPECT_TRUE(log.Contains("ERROR:RESOURCE: /r.txt has invalid format and could not be reloaded."));
    }
    EXPECT_EQ("version 2", ContentOf(r));
    EXPECT_EQ(1, seen.m_Calls);

    // The file gone: "never loaded" line, the resource untouched.
    m_Dir.Remove("/r.txt");
    SResourceDescriptor* out = 0;
    {
        LogCapture log;
        EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReloadResource(m_Factory, "/r.txt", &out));
        EXPECT_TRUE(log.Contains("ERROR:RESOURCE: /r.txt could not be reloaded since it was never loaded before."));
    }
    // The descriptor is handed out although the call failed, so a caller must look at the result
    // and not only at the pointer.
    EXPECT_EQ(r, out->m_Resource);
    EXPECT_EQ("version 2", ContentOf(r));
    Release(m_Factory, r);
}

TEST_F(FactoryTest, ReloadRefusals)
{
    m_Dir.Write("/r.txt", "x");
    m_Dir.Write("/n.norecreate", "x");
    ASSERT_TRUE(Make(m_Dir.Uri(), RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT));
    // The final 0 leaves out the recreate function, which is what makes this type refuse a reload.
    ASSERT_EQ(RESULT_OK, RegisterType(m_Factory, "norecreate", &m_Txt, 0, wytest::TestCreate,
                                      wytest::TestDestroy, 0));
    void* n = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/n.norecreate", &n));
    Seen seen;
    RegisterResourceReloadedCallback(m_Factory, OnReloaded, &seen);

    // Starts as a non-null dummy, so the null check below proves that ReloadResource cleared it.
    SResourceDescriptor* out = (SResourceDescriptor*)1;
    {
        LogCapture log;
        // The file is on disk but was never fetched, so the refusal depends on what is loaded and
        // not on what exists.
        EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReloadResource(m_Factory, "/r.txt", &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_TRUE(log.Contains("ERROR:RESOURCE: /r.txt could not be reloaded since it was never loaded before."));
    }
    {
        LogCapture log;
        EXPECT_EQ(RESULT_NOT_SUPPORTED, ReloadResource(m_Factory, "/n.norecreate", &out));
        EXPECT_TRUE(log.Contains("WARNING:RESOURCE: Reloading of resource type norecreate not supported."));
    }
    EXPECT_EQ(0, seen.m_Calls);
    Release(m_Factory, n);
}

TEST_F(FactoryTest, ReloadCallbacksRegistration)
{
    m_Dir.Write("/r.txt", "x");
    ASSERT_TRUE(Make(m_Dir.Uri(), RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT));
    void* r = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/r.txt", &r));
    Seen a;
    Seen b;
    RegisterResourceReloadedCallback(m_Factory, OnReloaded, &a);
    RegisterResourceReloadedCallback(m_Factory, OtherCallback, &b);
    // The same function and user data again: the pair is stored twice and runs twice per reload.
    RegisterResourceReloadedCallback(m_Factory, OnReloaded, &a);
    RegisterResourceReloadedCallback(m_Factory, OnReloaded, &b);
    // Past the initial 256 entries the array grows.
    for (int i = 0; i < 300; ++i)
        RegisterResourceReloadedCallback(m_Factory, OtherCallback, &a);
    ASSERT_EQ(RESULT_OK, ReloadResource(m_Factory, "/r.txt", 0));
    // Two OnReloaded entries give 2 and 300 OtherCallback entries give 300 * 100 = 30000.
    EXPECT_EQ(2 + 30000, a.m_Calls);
    EXPECT_EQ(101, b.m_Calls);

    // One Unregister removes both entries of a pair, and only that pair.
    UnregisterResourceReloadedCallback(m_Factory, OnReloaded, &a);
    // This single call has to remove all 300 entries of the pair.
    UnregisterResourceReloadedCallback(m_Factory, OtherCallback, &a);
    // Cleared so that the next totals come from the second reload alone; b keeps both its entries
    // and reaches 101 again.
    a.m_Calls = b.m_Calls = 0;
    ASSERT_EQ(RESULT_OK, ReloadResource(m_Factory, "/r.txt", 0));
    EXPECT_EQ(0, a.m_Calls);
    EXPECT_EQ(101, b.m_Calls);
    Release(m_Factory, r);

    // Without reload support nothing is registered, and a reload still works.
    DeleteFactory(m_Factory);
    ASSERT_TRUE(Make(m_Dir.Uri()));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/r.txt", &r));
    RegisterResourceReloadedCallback(m_Factory, OnReloaded, &a);
    // This pair was never registered here, so the call must cope with finding nothing to remove.
    UnregisterResourceReloadedCallback(m_Factory, OnReloaded, &b);
    m_Dir.Write("/r.txt", "y");
    EXPECT_EQ(RESULT_OK, ReloadResource(m_Factory, "/r.txt", 0));
    EXPECT_EQ("y", ContentOf(r));
    // Still 0 from the reset above although the reload succeeded, so the registration had no
    // effect.
    EXPECT_EQ(0, a.m_Calls);
    Release(m_Factory, r);
}

// Messages the handler must drop, each with its ERROR line, leaving the
// resource as it was.
TEST_F(FactoryTest, SocketMessagesDropped)
{
    m_Dir.Write("/r.txt", "old");
    ASSERT_TRUE(Make(m_Dir.Uri(), RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT));
    void* r = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/r.txt", &r));
    // Changed before the bad messages are sent, so a message acted on by mistake would show up as
    // "new".
    m_Dir.Write("/r.txt", "new");

    std::vector<uint8> good = ReloadPayload("/r.txt");
    std::vector<uint8> far = good;
    SetOffset(&far, 1u << 20);
    std::vector<uint8> at_end = good;
    // Equal to the payload size, the first offset outside it, which catches a check that is off by
    // one.
    SetOffset(&at_end, good.size());
    std::vector<uint8> huge = good;
    // Three below zero once wrapped: adding 3 or more overflows to a small number, so a check that
    // adds to the offset first would let it through.
    SetOffset(&huge, ~(uintptr)0 - 2);
    std::vector<uint8> no_nul = good;
    // The last byte was the terminator, so the name now runs to the payload's end without one.
    no_nul.back() = 'x';
    // One byte too short to hold even the offset, so the size has to be checked before the record
    // is read.
    std::vector<uint8> short_record(sizeof(uintptr) - 1, 0);

    const char* outside = "ERROR:RESOURCE: Malformed reload message sent to socket '@resource'";
    struct Case
    {
        const char* m_What;
        const wyWBX::Descriptor* m_Descriptor;
        const std::vector<uint8>* m_Payload;
        const char* m_Line;
    } cases[] = {
        {"no descriptor", 0, &good, "ERROR:RESOURCE: Only system messages can be sent to the '@resource' socket."},
        {"another message", &wyMath::Quat_DESCRIPTOR, &good,
         "ERROR:RESOURCE: Unknown message 'quat' sent to socket '@resource'."},
        {"offset past the payload", wyResourceWBX::Reload::m_WBXDescriptor, &far, outside},
        {"offset at the payload end", wyResourceWBX::Reload::m_WBXDescriptor, &at_end, outside},
        {"offset that wraps", wyResourceWBX::Reload::m_WBXDescriptor, &huge, outside},
        {"name without NUL", wyResourceWBX::Reload::m_WBXDescriptor, &no_nul, outside},
        {"payload shorter than the record", wyResourceWBX::Reload::m_WBXDescriptor, &short_record, outside},
    };
    // Each message is posted and handled before the next, so every capture holds the log of one
    // case.
    for (const Case& c : cases)
    {
        PostToResourceSocket(c.m_Descriptor, c.m_Payload->data(), (uint32)c.m_Payload->size());
        LogCapture log;
        UpdateFactory(m_Factory);
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_What;
        // The success line and the failure lines for a reload both contain this word, so its
        // absence shows that no reload was tried.
        EXPECT_FALSE(log.Contains("reloaded")) << c.m_What;
    }
    EXPECT_EQ("old", ContentOf(r));
    EXPECT_EQ(0, m_Txt.m_Recreates);

    // The well-formed message still works after them.
    PostToResourceSocket(wyResourceWBX::Reload::m_WBXDescriptor, good.data(), (uint32)good.size());
    UpdateFactory(m_Factory);
    EXPECT_EQ("new", ContentOf(r));
    Release(m_Factory, r);
}
