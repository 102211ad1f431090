// The "@system" messages.
#include <stdlib.h>
#include <string.h>

#include <engine/engine.wbx.h>
#include <graphics/graphics.h>
#include <record/record.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>
#include <wylib/wylib.h>

#include "engine/engine_private.h"

namespace wyEngine
{
    // The payload layouts senders write: string members are pointer-sized
    // slots holding offsets, the texts follow the fixed fields.
    static_assert(sizeof(wyEngineWBX::Exit) == 4, "exit {i32 code}");
    // With 8-byte pointers the six slots take 48 bytes, and the texts come after them. Reboot
    // reads its slots by offsetof, so the struct and the senders must agree on this layout.
    static_assert(sizeof(wyEngineWBX::Reboot) == 6 * sizeof(void*), "reboot {six strings}");
    // With 8-byte pointers the file name slot is at 0, the period at 8, the rate at 12, and the
    // whole is 16 bytes. StartRecord reads the two integers straight through the struct, so a
    // changed member would silently read the wrong bytes without this check.
    static_assert(offsetof(wyEngineWBX::StartRecord, m_FramePeriod) == sizeof(void*) &&
                      offsetof(wyEngineWBX::StartRecord, m_Fps) == sizeof(void*) + 4 &&
                      sizeof(wyEngineWBX::StartRecord) == sizeof(void*) + 8,
                  "start_record {string file_name, i32 frame_period, i32 fps}");
    static_assert(sizeof(wyEngineWBX::SetUpdateFrequency) == 4, "set_update_frequency {i32 frequency}");

    // Turns a path or fragment hash into text for the error logs. Zero means that part of the
    // address was not set and prints as nothing; a hash that cannot be reversed prints as
    // "<unknown>", so the result can go straight into a %s.
    static const char* HashText(uint64 hash)
    {
        if (hash == 0)
            return "";
        const char* text = wyHashReverse64(hash, 0);
        return text ? text : "<unknown>";
    }

    // Follows the same convention as HashText: an unset socket is empty text, one without a name
    // is "<unknown>", and null is not returned.
    static const char* SocketText(wyMessage::HSocket socket)
    {
        if (socket == 0)
            return "";
        const char* name = wyMessage::GetSocketName(socket);
        return name ? name : "<unknown>";
    }

    // Messages are told apart by the address of their descriptor, not by name or content, so the
    // sender must have used this same descriptor object.
    static inline bool Is(const wyMessage::Message* message, const wyWBX::Descriptor* descriptor)
    {
        return message->m_Descriptor == (uintptr)descriptor;
    }

    // A new system message needs an entry here as well as a branch in Dispatch. Without the entry
    // it is logged as unknown before the branches are reached; without the branch it is accepted
    // and silently does nothing.
    static const wyWBX::Descriptor* const SYSTEM_MESSAGES[] = {
        wyEngineWBX::Exit::m_WBXDescriptor,          wyEngineWBX::Reboot::m_WBXDescriptor,
        wyEngineWBX::ToggleProfile::m_WBXDescriptor, wyEngineWBX::TogglePhysicsDebug::m_WBXDescriptor,
        wyEngineWBX::StartRecord::m_WBXDescriptor,   wyEngineWBX::StopRecord::m_WBXDescriptor,
        wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, wyEngineWBX::HideApp::m_WBXDescriptor,
    };

    static bool IsSystemMessage(const wyWBX::Descriptor* descriptor)
    {
        for (uint32 i = 0; i < WY_ARRAY_SIZE(SYSTEM_MESSAGES); ++i)
            if (descriptor == SYSTEM_MESSAGES[i])
                return true;
        return false;
    }

    // A string member of a posted payload holds the offset of its text from
    // the payload's start (0 for none). The payload may come from outside
    // the process, so the offset must land past the fixed fields and the
    // text must end inside the payload.
    static bool TextAt(const wyMessage::Message* message, const wyWBX::Descriptor* descriptor, uint32 member_offset,
                       const char** out)
    {
        uintptr offset = 0;
        // The slot is copied out as a plain integer, which assumes nothing about its alignment.
        // The caller must already have checked that the fixed fields fit in the payload, as
        // PayloadIsSound does.
        memcpy(&offset, message->m_Data + member_offset, sizeof(offset));
        if (offset == 0)
        {
            *out = "";
            return true;
        }
        // For example, with m_Size 16 and a 22-byte payload, offsets 16 to 21 pass; 8 would point
        // into the fixed fields and 22 just past the end.
        if (offset < descriptor->m_Size || offset >= message->m_DataSize)
            return false;
        const char* text = (const char*)message->m_Data + offset;
        // The search covers just the bytes left in the payload: from offset 16 of 22 that is 6
        // bytes, enough for five characters and their terminator. The subtraction cannot wrap,
        // because the offset was found to be below the size.
        if (!memchr(text, 0, message->m_DataSize - offset))
            return false;
        *out = text;
        return true;
    }

    // The payload holds the fixed fields and every string member is sound.
    static bool PayloadIsSound(const wyMessage::Message* message, const wyWBX::Descriptor* descriptor)
    {
        // Messages without fields carry nothing to check, so whatever data came with them is
        // ignored.
        if (descriptor->m_FieldCount == 0)
            return true;
        // This has to come before the loop, since TextAt reads the member slots without checking
        // that they lie inside the payload.
        if (message->m_DataSize < descriptor->m_Size)
            return false;
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const wyWBX::FieldDescriptor& field = descriptor->m_Fields[i];
            const char* text;
            if (field.m_Type == wyWBX::TYPE_STRING && !TextAt(message, descriptor, field.m_Offset, &text))
                return false;
        }
        return true;
    }

    // The copy is made with strdup, so its owner must release it with free, as Reboot does for the
    // arguments it replaces.
    static char* CopyText(const char* text)
    {
        char* copy = strdup(text);
        WY_ASSERT(copy != 0);
        return copy;
    }

    // Does nothing when no recording runs, so StartRecord and the window's final can call it
    // unconditionally. The buffer is freed and both pointers are cleared even when the recorder
    // reports an error, which leaves the engine ready for another recording.
    void StopRecording(Engine* engine)
    {
        if (!engine->m_Recorder)
            return;
        wyRecord::Result r = wyRecord::Delete(engine->m_Recorder);
        if (r != wyRecord::RESULT_OK)
            wyLogError("Unable to complete recording (%d)", r);
        free(engine->m_RecordBuffer);
        engine->m_Recorder = 0;
        engine->m_RecordBuffer = 0;
    }

    // Stores the new run's arguments as copies in m_RunResult, because the payload belongs to the
    // message while the result is read after the run. The exit code is left untouched.
    static void Reboot(Engine* engine, const wyMessage::Message* message)
    {
        const wyWBX::Descriptor* descriptor = wyEngineWBX::Reboot::m_WBXDescriptor;
        const uint32 member_offsets[] = {
            offsetof(wyEngineWBX::Reboot, m_Arg1), offsetof(wyEngineWBX::Reboot, m_Arg2),
            offsetof(wyEngineWBX::Reboot, m_Arg3), offsetof(wyEngineWBX::Reboot, m_Arg4),
            offsetof(wyEngineWBX::Reboot, m_Arg5), offsetof(wyEngineWBX::Reboot, m_Arg6),
        };
        RunResult& result = engine->m_RunResult;
        // A second reboot in one frame replaces the first one's arguments.
        for (uint32 i = 0; i < MAX_RUN_ARGS; ++i)
        {
            // New zeroes the run result, so the first reboot frees null pointers, which free
            // accepts.
            free(result.m_Argv[i]);
            result.m_Argv[i] = 0;
        }
        result.m_Argv[0] = CopyText(REBOOT_PROGRAM_NAME);
        int32 argc = 1;
        // Counting stops for good at the first empty argument, although later ones are still
        // copied. With "a", "", "c" the vector holds the program name, "a", "" and "c", but argc
        // is 2.
        bool counting = true;
        for (uint32 i = 0; i < WY_ARRAY_SIZE(member_offsets); ++i)
        {
            const char* arg = "";
            // The result can be ignored because Dispatch has already run the same test on each
            // string member through PayloadIsSound.
            TextAt(message, descriptor, member_offsets[i], &arg);
            result.m_Argv[i + 1] = CopyText(arg);
            // The arguments end at the first empty one.
            if (counting && arg[0] != 0)
                ++argc;
            else
                counting = false;
        }
        result.m_Argc = argc;
        result.m_Action = RUN_ACTION_REBOOT;
        engine->m_Alive = false;
    }

    // Any earlier recording is stopped before the new one is tried, so a failure to start leaves
    // no recording at all rather than the old one.
    static void StartRecord(Engine* engine, const wyMessage::Message* message)
    {
        const wyEngineWBX::StartRecord* start = (const wyEngineWBX::StartRecord*)message->m_Data;
        const char* file_name = "";
        TextAt(message, wyEngineWBX::StartRecord::m_WBXDescriptor, offsetof(wyEngineWBX::StartRecord, m_FileName),
               &file_name);

        // One recording at a time: the earlier one is completed, not leaked.
        StopRecording(engine);

        // The step divides the frame index by the period.
        engine->m_RecordFramePeriod = start->m_FramePeriod < 1 ? 1 : (uint32)start->m_FramePeriod;

        wyRecord::NewParams params;
        if (engine->m_GraphicsContext)
        {
            params.m_Width = wyGraphics::GetWidth(engine->m_GraphicsContext);
            params.m_Height = wyGraphics::GetHeight(engine->m_GraphicsContext);
        }
        params.m_Fps = (uint32)start->m_Fps;
        params.m_Filename = file_name;
        wyRecord::Recorder* recorder = 0;
        wyRecord::Result r = wyRecord::New(&params, &recorder);
        if (r != wyRecord::RESULT_OK)
        {
            wyLogError("Unable to start recording (%d)", r);
            return;
        }
        engine->m_Recorder = recorder;
        // Four bytes per pixel: a 960 by 640 window needs 2,457,600. The cast to size_t comes
        // first so that the product is not computed in 32 bits. StopRecording frees the buffer.
        engine->m_RecordBuffer = (uint8*)malloc((size_t)params.m_Width * params.m_Height * 4);
        WY_ASSERT(engine->m_RecordBuffer != 0);
        engine->m_RecordFrameIndex = 0;
    }

    static void SetUpdateFrequency(Engine* engine, const wyMessage::Message* message)
    {
        const wyEngineWBX::SetUpdateFrequency* set = (const wyEngineWBX::SetUpdateFrequency*)message->m_Data;
        // Unsigned, so negative frequencies are above 60 too.
        uint32 frequency = (uint32)set->m_Frequency;
        // The bounds keep the division below defined and its result at least 1. 0 becomes 1 and
        // gives a swap interval of 60; 30 gives 2; -5 wraps to a huge value, becomes 60 and gives
        // 1.
        if (frequency == 0)
            frequency = 1;
        if (frequency > 60)
            frequency = 60;
        engine->m_UpdateFrequency = frequency;
        if (engine->m_GraphicsContext)
            wyGraphics::SetSwapInterval(engine->m_GraphicsContext, engine->m_Unpaced ? 0 : 60 / frequency);
    }

    void Dispatch(wyMessage::Message* message, void* user_data)
    {
        // The checks run from cheap to detailed: a descriptor must be present, then be one of the
        // system messages, and then the payload must match its layout. The branches below rely on
        // this and read their fields without further tests.
        Engine* engine = (Engine*)user_data;
        WY_ASSERT(message != 0 && engine != 0);
        const wyMessage::URL& sender = message->m_Sender;
        const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)message->m_Descriptor;
        if (!descriptor)
        {
            wyLogError("Only system messages can be sent to the '%s' socket. Message sent from: %s:%s#%s",
                       SYSTEM_SOCKET_NAME, SocketText(sender.m_Socket), HashText(sender.m_Path),
                       HashText(sender.m_Fragment));
            return;
        }
        if (!IsSystemMessage(descriptor))
        {
            wyLogError("Unknown system message '%s' sent to socket '%s' from %s:%s#%s.", descriptor->m_Name,
                       SYSTEM_SOCKET_NAME, SocketText(sender.m_Socket), HashText(sender.m_Path),
                       HashText(sender.m_Fragment));
            return;
        }
        if (!PayloadIsSound(message, descriptor))
        {
            wyLogError("Malformed system message '%s' sent to socket '%s' from %s:%s#%s.", descriptor->m_Name,
                       SYSTEM_SOCKET_NAME, SocketText(sender.m_Socket), HashText(sender.m_Path),
                       HashText(sender.m_Fragment));
            return;
        }

        if (Is(message, wyEngineWBX::Exit::m_WBXDescriptor))
        {
            // The action stays as it is: an exit after a reboot in one frame
            // keeps the reboot, with the exit's code.
            engine->m_RunResult.m_ExitCode = ((const wyEngineWBX::Exit*)message->m_Data)->m_Code;
            engine->m_Alive = false;
        }
        else if (Is(message, wyEngineWBX::Reboot::m_WBXDescriptor))
        {
            Reboot(engine, message);
        }
        else if (Is(message, wyEngineWBX::ToggleProfile::m_WBXDescriptor))
        {
            engine->m_ShowProfile = !engine->m_ShowProfile;
        }
        else if (Is(message, wyEngineWBX::TogglePhysicsDebug::m_WBXDescriptor))
        {
            // Outside debug mode the message is accepted but has no effect, and nothing is logged.
            if (wyLib::IsDebugMode())
                engine->m_PhysicsContext.m_Debug = !engine->m_PhysicsContext.m_Debug;
        }
        else if (Is(message, wyEngineWBX::StartRecord::m_WBXDescriptor))
        {
            StartRecord(engine, message);
        }
        else if (Is(message, wyEngineWBX::StopRecord::m_WBXDescriptor))
        {
            // StopRecording is silent when idle, so the test is made here to tell the sender that
            // there was nothing to stop.
            if (engine->m_Recorder)
                StopRecording(engine);
            else
                wyLogError("No recording in progress");
        }
        else if (Is(message, wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor))
        {
            SetUpdateFrequency(engine, message);
        }
        else if (Is(message, wyEngineWBX::HideApp::m_WBXDescriptor))
        {
            if (engine->m_GraphicsContext)
                wyGraphics::IconifyWindow(engine->m_GraphicsContext);
        }
    }
}
