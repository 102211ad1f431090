// The window callbacks: resize, close and focus.
#include <extension/extension.h>
#include <gamesys/gamesys_script.h>
#include <gui/gui.h>
#include <render/render.wbx.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include <wylib/wyassert.h>

#include "engine/engine_callbacks.h"

namespace wyEngine
{
    // Turns window events into engine state and notifications, with the Engine passed through each
    // callback's user_data. A resize is posted to the render socket first, then stored as inverse
    // sizes, then handed to the GUI and the game system. Close only clears a flag on the engine,
    // while focus goes to the extensions and then to the game system.
    const char* const RENDER_SOCKET_NAME = "@render";

    // Two 4-byte fields make 8 bytes, so an added field or padding stops the build.
    static_assert(sizeof(wyRenderWBX::WindowResized) == 8, "window_resized {u32 width, u32 height}");

    // Failures are logged and not returned, so the caller's remaining resize steps still run.
    static void PostWindowResized(uint32 width, uint32 height)
    {
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        if (wyMessage::GetSocket(RENDER_SOCKET_NAME, &receiver.m_Socket) != wyMessage::RESULT_OK)
        {
            wyLogError("Could not find '%s' socket.", RENDER_SOCKET_NAME);
            return;
        }
        wyRenderWBX::WindowResized message;
        message.m_Width = width;
        message.m_Height = height;
        const wyWBX::Descriptor* descriptor = wyRenderWBX::WindowResized::m_WBXDescriptor;
        if (wyMessage::Post(0, &receiver, descriptor->m_NameHash, 0, (uintptr)descriptor, &message, sizeof(message), 0) !=
            wyMessage::RESULT_OK)
            wyLogError("Could not send 'window_resized' to '%s' socket.", RENDER_SOCKET_NAME);
    }

    void OnWindowResize(void* user_data, uint32 width, uint32 height)
    {
        Engine* engine = (Engine*)user_data;
        PostWindowResized(width, height);
        // A minimised window may report a zero side; the last usable scale
        // stays rather than an infinite one.
        if (width > 0)
            engine->m_InvPhysicalWidth = 1.0f / (float)width;
        // Each side is checked on its own: 1280 x 0 stores 1/1280 for the width and keeps the old
        // height scale.
        if (height > 0)
            engine->m_InvPhysicalHeight = 1.0f / (float)height;
        // The window opens before the GUI context exists.
        if (engine->m_GuiContext.m_GuiContext)
            wyGui::SetPhysicalResolution(engine->m_GuiContext.m_GuiContext, width, height);
        wyGameSystem::OnWindowResized((int)width, (int)height);
    }

    // Nothing is torn down here, so the engine stays valid after the callback returns.
    bool OnWindowClose(void* user_data)
    {
        Engine* engine = (Engine*)user_data;
        engine->m_Alive = false;
        return false;
    }

    void OnWindowFocus(void* user_data, uint32 focused)
    {
        Engine* engine = (Engine*)user_data;
        wyExtension::Params params;
        params.m_ConfigFile = engine->m_Config;
        params.m_L = 0;
        wyExtension::Event event;
        // Any non-zero value counts as focus gained.
        event.m_Event = focused ? wyExtension::EVENT_ID_FOCUS_GAINED : wyExtension::EVENT_ID_FOCUS_LOST;
        wyExtension::DispatchEvent(&params, &event);
        wyGameSystem::OnWindowFocus(focused != 0);
    }
}
