// A test engine record with its "@system" socket, over the window layer's
// fake backend and the null graphics device, and posting helpers that lay
// payloads out as posted WBX messages (texts after the fixed fields, string
// members holding their offsets).
#ifndef WY_ENGINE_TEST_FIXTURE_H
#define WY_ENGINE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <engine/engine.h>
#include <engine/engine.wbx.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <record/record.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/message.h>

namespace wyEngineTest
{
    // A payload of descriptor's fixed fields followed by its texts.
    class Payload
    {
    public:
        explicit Payload(const wyWBX::Descriptor* descriptor) : m_Bytes(descriptor->m_FieldCount ? descriptor->m_Size : 0) {}

        void SetInt(size_t member_offset, int32_t value) { memcpy(&m_Bytes[member_offset], &value, sizeof(value)); }
        void SetText(size_t member_offset, const std::string& text)
        {
            uintptr_t offset = m_Bytes.size();
            memcpy(&m_Bytes[member_offset], &offset, sizeof(offset));
            m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
            m_Bytes.push_back(0);
        }
        void SetOffset(size_t member_offset, uintptr_t offset) { memcpy(&m_Bytes[member_offset], &offset, sizeof(offset)); }

        std::vector<uint8_t> m_Bytes;
    };

    class EngineTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyWBX::RegisterAllTypes();
            m_Engine = wyEngine::New(nullptr);
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket(wyEngine::SYSTEM_SOCKET_NAME, &m_Engine->m_SystemSocket));
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("test_sender", &m_Sender.m_Socket));
            m_Sender.m_Path = wyHashString64("/go");
            m_Sender.m_Fragment = wyHashString64("script");
        }

        void TearDown() override
        {
            if (m_Engine)
            {
                FreeRunArgs();
                wyEngine::Delete(m_Engine);
            }
            wyMessage::DeleteSocket(m_Sender.m_Socket);
            if (m_Windowed)
            {
                glfwTerminate();
                wyGraphics::SetDevice(nullptr);
            }
        }

        // Gives the engine a graphics context and a window of the asked size.
        void OpenWindow(uint32_t width, uint32_t height)
        {
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            m_Windowed = true;
            wyGraphics::ContextParams params;
            m_Engine->m_GraphicsContext = wyGraphics::NewContext(params);
            ASSERT_NE(nullptr, m_Engine->m_GraphicsContext);
            wyGraphics::WindowParams window;
            window.m_Width = width;
            window.m_Height = height;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_Engine->m_GraphicsContext, &window));
        }

        void Post(const wyWBX::Descriptor* descriptor, const Payload& payload)
        {
            wyMessage::URL receiver;
            wyMessage::ResetURL(receiver);
            receiver.m_Socket = m_Engine->m_SystemSocket;
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::Post(&m_Sender, &receiver, descriptor ? descriptor->m_NameHash : 1, 0, (uintptr)descriptor,
                                      payload.m_Bytes.data(), (uint32_t)payload.m_Bytes.size(), nullptr));
        }
        // A message without fields, or with all of its fields zero.
        void Post(const wyWBX::Descriptor* descriptor) { Post(descriptor, Payload(descriptor)); }

        void PostStartRecord(const std::string& file_name, int32_t frame_period = 2, int32_t fps = 30)
        {
            Payload p(wyEngineWBX::StartRecord::m_WBXDescriptor);
            p.SetText(offsetof(wyEngineWBX::StartRecord, m_FileName), file_name);
            p.SetInt(offsetof(wyEngineWBX::StartRecord, m_FramePeriod), frame_period);
            p.SetInt(offsetof(wyEngineWBX::StartRecord, m_Fps), fps);
            Post(wyEngineWBX::StartRecord::m_WBXDescriptor, p);
        }

        uint32_t DispatchAll() { return wyMessage::Dispatch(m_Engine->m_SystemSocket, wyEngine::Dispatch, m_Engine); }

        // Records frames of a flat grey into the engine's recording, as the
        // step does with the pixels it reads back.
        void RecordFrames(uint32_t count)
        {
            ASSERT_NE(nullptr, m_Engine->m_Recorder);
            uint32_t size = wyGraphics::GetWidth(m_Engine->m_GraphicsContext) *
                            wyGraphics::GetHeight(m_Engine->m_GraphicsContext) * 4;
            memset(m_Engine->m_RecordBuffer, 0x80, size);
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(wyRecord::RESULT_OK,
                          wyRecord::RecordFrame(m_Engine->m_Recorder, m_Engine->m_RecordBuffer, size,
                                                wyRecord::BUFFER_FORMAT_BGRA));
        }

        // Frees the argument copies a reboot left in the run result, as the launcher does.
        void FreeRunArgs()
        {
            for (uint32_t i = 0; i < wyEngine::MAX_RUN_ARGS; ++i)
            {
                free(m_Engine->m_RunResult.m_Argv[i]);
                m_Engine->m_RunResult.m_Argv[i] = nullptr;
            }
        }

        wyEngine::Engine* m_Engine = nullptr;
        wyMessage::URL m_Sender = wyMessage::URL();
        bool m_Windowed = false;
    };

    // The captured lines without their newlines.
    inline std::vector<std::string> Trimmed(const std::vector<std::string>& lines)
    {
        std::vector<std::string> out;
        for (std::string line : lines)
        {
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }
}

#endif
