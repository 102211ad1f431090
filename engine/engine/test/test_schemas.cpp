// The "@system" schemas are registered under their names, with the fields
// and defaults senders rely on.
#include <gtest/gtest.h>

#include <string.h>

#include <engine/engine.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>

// Each row pairs a schema name with the descriptor of its C++ type and the field names joined in
// number order. A renamed, renumbered or reordered field therefore fails here.
TEST(EngineSchemas, RegisteredByName)
{
    // Registration comes first because the loop below looks the descriptors up by name.
    wyWBX::RegisterAllTypes();
    struct Case
    {
        const char* m_Name;
        const wyWBX::Descriptor* m_Descriptor;
        const char* m_Fields; // names in number order, space-separated
    } cases[] = {
        {"exit", wyEngineWBX::Exit::m_WBXDescriptor, "code"},
        {"reboot", wyEngineWBX::Reboot::m_WBXDescriptor, "arg1 arg2 arg3 arg4 arg5 arg6"},
        {"toggle_profile", wyEngineWBX::ToggleProfile::m_WBXDescriptor, ""},
        {"toggle_physics_debug", wyEngineWBX::TogglePhysicsDebug::m_WBXDescriptor, ""},
        {"start_record", wyEngineWBX::StartRecord::m_WBXDescriptor, "file_name frame_period fps"},
        {"stop_record", wyEngineWBX::StopRecord::m_WBXDescriptor, ""},
        {"set_update_frequency", wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, "frequency"},
        {"hide_app", wyEngineWBX::HideApp::m_WBXDescriptor, ""},
    };
    for (const Case& c : cases)
    {
        // This compares pointers, so the lookup has to return the very descriptor of the type, not
        // an equal one.
        EXPECT_EQ(c.m_Descriptor, wyWBX::GetDescriptor(c.m_Name)) << c.m_Name;
        EXPECT_EQ(wyHashString64(c.m_Name), c.m_Descriptor->m_NameHash) << c.m_Name;
        EXPECT_EQ(1, c.m_Descriptor->m_MajorVersion);
        EXPECT_EQ(0, c.m_Descriptor->m_MinorVersion);
        std::string names;
        for (uint32_t i = 0; i < c.m_Descriptor->m_FieldCount; ++i)
        {
            // Numbers run from 1 without gaps, so index 0 holds field 1. A schema without fields
            // skips the loop and compares "" with "".
            EXPECT_EQ(i + 1, c.m_Descriptor->m_Fields[i].m_Number) << c.m_Name;
            names += (i ? " " : "") + std::string(c.m_Descriptor->m_Fields[i].m_Name);
        }
        EXPECT_EQ(c.m_Fields, names) << c.m_Name;
    }

    // A sender that leaves them out gets a period of 2 frames at 30 fps.
    const wyWBX::FieldDescriptor* fields = wyEngineWBX::StartRecord::m_WBXDescriptor->m_Fields;
    // The copies below read through these two pointers, so a missing default has to stop the test
    // here.
    ASSERT_NE(nullptr, fields[1].m_DefaultValue);
    ASSERT_NE(nullptr, fields[2].m_DefaultValue);
    int32_t period, fps;
    memcpy(&period, fields[1].m_DefaultValue, sizeof(period));
    memcpy(&fps, fields[2].m_DefaultValue, sizeof(fps));
    EXPECT_EQ(2, period);
    EXPECT_EQ(30, fps);
    // The file name has to come from the sender, unlike the two fields with defaults.
    EXPECT_EQ(wyWBX::LABEL_REQUIRED, fields[0].m_Label);
}
