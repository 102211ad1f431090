// Render targets: a framebuffer with an optional colour texture and depth
// and stencil renderbuffers, its completeness check, enabling and resizing.
#include <stdlib.h>

#include <glfw/glfw.h>
#include <wylib/log.h>

#include "graphics/graphics_private.h"

namespace wyGraphics
{
    // Builds framebuffers from an optional colour texture and depth and stencil renderbuffers, and
    // switches drawing between them and the window's default framebuffer. Creation binds the new
    // framebuffer, attaches each part, checks completeness and then binds the default one again;
    // attaching and checking act on whichever framebuffer is bound, so that order matters. The
    // target owns its attachments and keeps their texture parameters, which resizing updates to
    // reallocate the same objects in place.
    static const uint32_t GL_TOKEN_FRAMEBUFFER = 0x8D40;
    static const uint32_t GL_TOKEN_RENDERBUFFER = 0x8D41;
    static const uint32_t GL_TOKEN_COLOR_ATTACHMENT0 = 0x8CE0;
    static const uint32_t GL_TOKEN_DEPTH_ATTACHMENT = 0x8D00;
    static const uint32_t GL_TOKEN_STENCIL_ATTACHMENT = 0x8D20;
    static const uint32_t GL_TOKEN_DEPTH_STENCIL_ATTACHMENT = 0x821A;
    static const uint32_t GL_TOKEN_DEPTH_STENCIL = 0x84F9;
    static const uint32_t GL_TOKEN_DEPTH_COMPONENT16 = 0x81A5;
    static const uint32_t GL_TOKEN_DEPTH_COMPONENT = 0x1902;
    static const uint32_t GL_TOKEN_STENCIL_INDEX8 = 0x8D48;
    static const uint32_t GL_TOKEN_FRAMEBUFFER_COMPLETE = 0x8CD5;
    static const uint32_t GL_TOKEN_NONE = 0;

    // Colour, depth, stencil: the same order as the three-entry parameter arrays, where index 0 is
    // colour, 1 depth and 2 stencil.
    const BufferType BUFFER_TYPES[3] = {BUFFER_TYPE_COLOR_BIT, BUFFER_TYPE_DEPTH_BIT, BUFFER_TYPE_STENCIL_BIT};

    struct StatusName
    {
        uint32_t m_Status;
        const char* m_Name;
    };
    // Used only to make the log readable; a status not listed here is still reported, by number
    // alone.
    static const StatusName STATUS_NAMES[] = {
        {0x8219, "GL_FRAMEBUFFER_UNDEFINED"},
        {0x8CD6, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
        {0x8CD7, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"},
        {0x8CDB, "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER"},
        {0x8CDC, "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER"},
        {0x8CDD, "GL_FRAMEBUFFER_UNSUPPORTED"},
        {0x8D56, "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"},
        {0x8DA8, "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS_EXT"},
    };

    // True when the bound framebuffer is complete; otherwise logs its status.
    static bool CheckStatus()
    {
        uint32_t status = g_Device->m_CheckFramebufferStatus(GL_TOKEN_FRAMEBUFFER);
        if (status == GL_TOKEN_FRAMEBUFFER_COMPLETE)
            return true;
        for (const StatusName& s : STATUS_NAMES)
        {
            if (s.m_Status == status)
            {
                // The number is printed in decimal: 0x8CDD appears as 36061.
                wyLogError("gl error %d: %s", (int)status, s.m_Name);
                return false;
            }
        }
        wyLogError("gl error %d", (int)status);
        return false;
    }

    // The id is asked of glfw rather than taken to be 0, so a platform whose default framebuffer
    // has another id works too.
    static void BindDefaultFramebuffer()
    {
        g_Device->m_BindFramebuffer(GL_TOKEN_FRAMEBUFFER, glfwGetDefaultFramebuffer());
        WY_GRAPHICS_CHECK();
    }

    // Allocates storage for one renderbuffer. With attach set, the target's framebuffer must be
    // bound, as the attachment goes to the bound one. A renderbuffer stays attached when its
    // storage is reallocated, so a resize passes false and leaves the current framebuffer alone.
    static void Storage(uint32_t buffer, uint32_t format, uint32_t attachment, uint32_t width, uint32_t height, bool attach)
    {
        g_Device->m_BindRenderbuffer(GL_TOKEN_RENDERBUFFER, buffer);
        WY_GRAPHICS_CHECK();
        g_Device->m_RenderbufferStorage(GL_TOKEN_RENDERBUFFER, format, (int32_t)width, (int32_t)height);
        WY_GRAPHICS_CHECK();
        if (attach)
        {
            g_Device->m_FramebufferRenderbuffer(GL_TOKEN_FRAMEBUFFER, attachment, GL_TOKEN_RENDERBUFFER, buffer);
            WY_GRAPHICS_CHECK();
        }
        g_Device->m_BindRenderbuffer(GL_TOKEN_RENDERBUFFER, 0);
        WY_GRAPHICS_CHECK();
    }

    // Allocates every renderbuffer at the depth size (the stencil size for a
    // target without depth), attaching them to the bound framebuffer on creation.
    static void RenderbufferStorage(RenderTarget* rt, bool attach)
    {
        // Depth and stencil together use entry 1, stencil alone entry 2. A colour-only target also
        // picks entry 2, but all its renderbuffer ids are 0 and nothing is allocated.
        const TextureParams& size = rt->m_BufferTextureParams[(rt->m_BufferTypeFlags & BUFFER_TYPE_DEPTH_BIT) ? 1 : 2];
        if (rt->m_DepthStencilBuffer)
        {
            // One packed buffer serves both attachments, so the separate buffers below do not
            // exist in this case.
            Storage(rt->m_DepthStencilBuffer, GL_TOKEN_DEPTH_STENCIL, GL_TOKEN_DEPTH_STENCIL_ATTACHMENT, size.m_Width, size.m_Height, attach);
            return;
        }
        if (rt->m_DepthBuffer)
        {
            // Any depth other than 16 bits asks for the unsized format, which leaves the precision
            // to the driver.
            uint32_t format = rt->m_DepthBufferBits == 16 ? GL_TOKEN_DEPTH_COMPONENT16 : GL_TOKEN_DEPTH_COMPONENT;
            Storage(rt->m_DepthBuffer, format, GL_TOKEN_DEPTH_ATTACHMENT, size.m_Width, size.m_Height, attach);
        }
        if (rt->m_StencilBuffer)
            Storage(rt->m_StencilBuffer, GL_TOKEN_STENCIL_INDEX8, GL_TOKEN_STENCIL_ATTACHMENT, size.m_Width, size.m_Height, attach);
    }

    static uint32_t NewRenderbuffer()
    {
        uint32_t buffer = 0;
        g_Device->m_GenRenderbuffers(1, &buffer);
        WY_GRAPHICS_CHECK();
        return buffer;
    }

    // Both arrays are indexed colour, depth, stencil. Returns null when the framebuffer is
    // incomplete, so callers must test the result; otherwise they own it and free it with
    // DeleteRenderTarget.
    RenderTarget* NewRenderTarget(Context* context, uint32_t buffer_type_flags, const TextureCreationParams creation_params[3], const TextureParams params[3])
    {
        WY_ASSERT(context);
        // Zeroed memory makes each id and the texture pointer 0 until created, which resizing and
        // deletion take as absent.
        RenderTarget* rt = (RenderTarget*)calloc(1, sizeof(RenderTarget));
        WY_ASSERT(rt);
        rt->m_BufferTypeFlags = buffer_type_flags;
        rt->m_DepthBufferBits = context->m_DepthBufferBits;

        g_Device->m_GenFramebuffers(1, &rt->m_Id);
        WY_GRAPHICS_CHECK();
        g_Device->m_BindFramebuffer(GL_TOKEN_FRAMEBUFFER, rt->m_Id);
        WY_GRAPHICS_CHECK();

        for (uint32_t i = 0; i < 3; ++i)
        {
            rt->m_BufferTextureParams[i] = params[i];
            // The kept copy drops the pixel data, so a later resize never reads the caller's
            // memory. The first upload below uses the caller's params[0] and still sees that data.
            rt->m_BufferTextureParams[i].m_Data = 0;
            rt->m_BufferTextureParams[i].m_DataSize = 0;
        }

        if (buffer_type_flags & BUFFER_TYPE_COLOR_BIT)
        {
            rt->m_ColorBufferTexture = NewTexture(context, creation_params[0]);
            SetTexture(rt->m_ColorBufferTexture, params[0]);
            g_Device->m_FramebufferTexture2D(GL_TOKEN_FRAMEBUFFER, GL_TOKEN_COLOR_ATTACHMENT0, TEXTURE_TYPE_2D,
                                             rt->m_ColorBufferTexture->m_Texture, 0);
            WY_GRAPHICS_CHECK();
        }

        if (buffer_type_flags & (BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT))
        {
            // Depth alone gets one buffer. Once stencil is asked for, with or without depth, the
            // context decides: one packed buffer if it supports that, else a separate buffer for
            // each.
            if (!(buffer_type_flags & BUFFER_TYPE_STENCIL_BIT))
                rt->m_DepthBuffer = NewRenderbuffer();
            else if (context->m_PackedDepthStencil)
                rt->m_DepthStencilBuffer = NewRenderbuffer();
            else
            {
                rt->m_DepthBuffer = NewRenderbuffer();
                rt->m_StencilBuffer = NewRenderbuffer();
            }
            RenderbufferStorage(rt, true);
        }

        // A target without colour draws and reads nothing there, or it is incomplete.
        if (!(buffer_type_flags & BUFFER_TYPE_COLOR_BIT))
        {
            // Draw and read buffer selections belong to the bound framebuffer, so they are set
            // before the default one is bound again.
            g_Device->m_DrawBuffer(GL_TOKEN_NONE);
            WY_GRAPHICS_CHECK();
            g_Device->m_ReadBuffer(GL_TOKEN_NONE);
            WY_GRAPHICS_CHECK();
        }

        // The status is that of the bound framebuffer, so it is read before the switch back. The
        // switch happens on failure too, so deletion never removes the framebuffer in use.
        bool complete = CheckStatus();
        BindDefaultFramebuffer();
        // Drawing into an incomplete framebuffer is a device error: the
        // caller gets nothing to draw into.
        if (!complete)
        {
            DeleteRenderTarget(rt);
            return 0;
        }
        return rt;
    }

    // Also cleans up a target that failed its completeness check. The colour texture goes with it,
    // so pointers from GetRenderTargetTexture are invalid afterwards.
    void DeleteRenderTarget(RenderTarget* render_target)
    {
        WY_ASSERT(render_target);
        g_Device->m_DeleteFramebuffers(1, &render_target->m_Id);
        WY_GRAPHICS_CHECK();
        if (render_target->m_ColorBufferTexture)
            DeleteTexture(render_target->m_ColorBufferTexture);
        // Pointers to the fields, because the delete call takes the address of an id. Packed and
        // separate buffers are never both present, so some entries are 0 and skipped.
        uint32_t* buffers[] = {&render_target->m_DepthStencilBuffer, &render_target->m_DepthBuffer, &render_target->m_StencilBuffer};
        for (uint32_t* buffer : buffers)
        {
            if (*buffer)
            {
                g_Device->m_DeleteRenderbuffers(1, buffer);
                WY_GRAPHICS_CHECK();
            }
        }
        free(render_target);
    }

    // The target stays bound for later drawing until another framebuffer is bound. An incomplete
    // status is only logged here; the call does not report it.
    void EnableRenderTarget(Context* context, RenderTarget* render_target)
    {
        WY_ASSERT(context);
        WY_ASSERT(render_target);
        g_Device->m_BindFramebuffer(GL_TOKEN_FRAMEBUFFER, render_target->m_Id);
        WY_GRAPHICS_CHECK();
        CheckStatus();
    }

    // Goes back to the default framebuffer, not to a target enabled earlier, so nested use has to
    // enable the outer one again.
    void DisableRenderTarget(Context* context, RenderTarget*)
    {
        WY_ASSERT(context);
        BindDefaultFramebuffer();
        CheckStatus();
    }

    // Only colour is stored in a texture; depth and stencil are renderbuffers and give null, as
    // does colour on a target made without it. The target keeps ownership of the texture.
    Texture* GetRenderTargetTexture(RenderTarget* render_target, BufferType buffer_type)
    {
        WY_ASSERT(render_target);
        return buffer_type == BUFFER_TYPE_COLOR_BIT ? render_target->m_ColorBufferTexture : 0;
    }

    // Gives all attachments the same new size, whatever sizes they were created with. The object
    // ids stay the same, but the old contents are lost and need drawing again.
    void SetRenderTargetSize(RenderTarget* render_target, uint32_t width, uint32_t height)
    {
        WY_ASSERT(render_target);
        // The sizes are stored in 16 bits, so a larger value would be cut: 65536 would become 0.
        WY_ASSERT(width <= 0xFFFF && height <= 0xFFFF);
        for (uint32_t i = 0; i < 3; ++i)
        {
            render_target->m_BufferTextureParams[i].m_Width = (uint16_t)width;
            render_target->m_BufferTextureParams[i].m_Height = (uint16_t)height;
        }
        // Null data reallocates the colour storage at the new size.
        if (render_target->m_ColorBufferTexture)
            SetTexture(render_target->m_ColorBufferTexture, render_target->m_BufferTextureParams[0]);
        // No attaching here: the target's framebuffer need not be bound during a resize, and its
        // renderbuffers are still attached.
        RenderbufferStorage(render_target, false);
    }
}
