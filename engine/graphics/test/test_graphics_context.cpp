// The context and window over the window layer (headless: fake backend and
// null device), the extension matcher, render state, clear and read-back on
// the test display, and verify mode.
#include "graphics_fixture.h"

#include <string>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "graphics/graphics_private.h"
#include <wytest/log_capture.h>

using namespace wyGraphics;
using namespace wyGraphicsTest;

// A plain substring search would wrongly accept a name that is only part of a longer token, so a
// hit counts only when spaces or the ends of the list bound it. A rejected hit must not end the
// search: in the sixth row the name first appears as the start of a longer token and then again as
// a whole one.
TEST(GraphicsExtensions, WholeTokenMatch)
{
    struct Case
    {
        const char* m_Name;
        const char* m_List;
        bool m_Expected;
    } cases[] = {
        {"GL_EXT_texture_compression_dxt1", "GL_EXT_texture_compression_dxt1 GL_ARB_a GL_ARB_b", true},       // start
        {"GL_EXT_texture_compression_dxt1", "GL_ARB_a GL_ARB_b GL_EXT_texture_compression_dxt1", true},       // end
        {"GL_ARB_b", "GL_ARB_a GL_ARB_b GL_ARB_c", true},                                                     // middle
        {"GL_ARB_b", "GL_ARB_b", true},                                                                       // alone
        {"GL_EXT_texture_compression_dxt1", "GL_EXT_texture_compression_dxt1_extra GL_ARB_a", false},         // prefix of a longer token
        {"GL_EXT_texture_compression_dxt1", "GL_EXT_texture_compression_dxt1_extra GL_EXT_texture_compression_dxt1", true}, // later whole occurrence
        {"GL_ARB_b", "XGL_ARB_b GL_ARB_bb", false},                                                           // suffix, prefix
        {"", "GL_ARB_a GL_ARB_b", false},                                                                     // empty name
        {"GL_ARB_a GL_ARB_b", "GL_ARB_a GL_ARB_b", false},                                                    // name with a space
        {"GL_ARB_a", "", false},
        {"GL_ARB_a", nullptr, false},
    };
    // The null list is printed as "(null)" because streaming a null char pointer is undefined
    // behaviour.
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Expected, IsExtensionInList(c.m_Name, c.m_List)) << "'" << c.m_Name << "' in '" << (c.m_List ? c.m_List : "(null)") << "'";
}

// Other tests here open windows with an untouched WindowParams and expect 640 by 480 and one
// sample, so changing a default here breaks them too.
TEST(GraphicsParams, Defaults)
{
    ContextParams context;
    EXPECT_EQ(TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, context.m_DefaultTextureMinFilter);
    EXPECT_EQ(TEXTURE_FILTER_LINEAR, context.m_DefaultTextureMagFilter);
    EXPECT_FALSE(context.m_VerifyGraphicsCalls);

    WindowParams window;
    EXPECT_EQ(nullptr, window.m_ResizeCallback);
    EXPECT_EQ(nullptr, window.m_ResizeCallbackUserData);
    EXPECT_EQ(nullptr, window.m_CloseCallback);
    EXPECT_EQ(nullptr, window.m_CloseCallbackUserData);
    EXPECT_EQ(nullptr, window.m_FocusCallback);
    EXPECT_EQ(nullptr, window.m_FocusCallbackUserData);
    EXPECT_EQ(640u, window.m_Width);
    EXPECT_EQ(480u, window.m_Height);
    EXPECT_EQ(1u, window.m_Samples);
    EXPECT_STREQ("Wyvren App", window.m_Title);
    EXPECT_FALSE(window.m_Fullscreen);
    EXPECT_FALSE(window.m_PrintDeviceInfo);
    EXPECT_FALSE(window.m_HighDPI);
}

namespace
{
    // Passed as user data to the callbacks below, so one object records what reached each of them
    // and also steers the answer to a close request.
    struct WindowEvents
    {
        int m_Resizes = 0;
        uint32_t m_Width = 0, m_Height = 0;
        // Starts at -1 because 0 is a real report (focus lost); a test can then tell "lost focus"
        // from "never called".
        int m_Focus = -1;
        int m_CloseAsks = 0;
        bool m_AllowClose = true;
    };
    void OnResize(void* user, uint32_t w, uint32_t h)
    {
        WindowEvents* e = (WindowEvents*)user;
        ++e->m_Resizes;
        e->m_Width = w;
        e->m_Height = h;
    }
    void OnFocus(void* user, uint32_t focus) { ((WindowEvents*)user)->m_Focus = (int)focus; }
    // The return value is the decision: false refuses the close and true lets it go ahead. The
    // request is counted either way, so a refused close can be told from one that never arrived.
    bool OnClose(void* user)
    {
        WindowEvents* e = (WindowEvents*)user;
        ++e->m_CloseAsks;
        return e->m_AllowClose;
    }
}

// The alias gives these tests their own suite name while they share the HeadlessTest fixture.
typedef HeadlessTest GraphicsContextHeadless;

// A second NewContext must return null while the first context lives, and must work again once
// that one is deleted.
TEST_F(GraphicsContextHeadless, OneContextAtATime)
{
    Context* first = Start();
    ASSERT_NE(nullptr, first);
    ContextParams params;
    EXPECT_EQ(nullptr, NewContext(params));
    EXPECT_EQ(1u, first->m_ModificationVersion);
    DeleteContext(first);
    // Start left m_Context pointing at the context just deleted, so the new one has to replace it
    // here.
    m_Context = NewContext(params);
    EXPECT_NE(nullptr, m_Context);
    DeleteContext(nullptr); // allowed
}

TEST_F(GraphicsContextHeadless, WindowLayerFailureIsLogged)
{
    // Has to be set before Start, because creating the context is what initialises the window
    // layer. Start then returns null, and the log line is the only account of the reason.
    wyGlfwFake::Get()->m_FailInit = 1;
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, Start());
    EXPECT_TRUE(log.Contains("ERROR:GRAPHICS: Could not initialize glfw."));
}

TEST_F(GraphicsContextHeadless, FormatBitsBeforeAnyWindow)
{
    Start();
    TextureFormat supported[] = {TEXTURE_FORMAT_LUMINANCE, TEXTURE_FORMAT_RGB, TEXTURE_FORMAT_RGBA};
    for (TextureFormat f : supported)
        EXPECT_TRUE(IsTextureFormatSupported(m_Context, f)) << f;
    // Walks the compressed formats by enum value, so it relies on everything from RGB_DXT1 to
    // RGB_ETC1 being contiguous. These need extensions, which are looked up when a window opens,
    // so none can be supported yet.
    for (int f = TEXTURE_FORMAT_RGB_DXT1; f <= TEXTURE_FORMAT_RGB_ETC1; ++f)
        EXPECT_FALSE(IsTextureFormatSupported(m_Context, (TextureFormat)f)) << f;
    EXPECT_EQ(0u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
}

TEST_F(GraphicsContextHeadless, DefaultWindowAsksTheWindowLayer)
{
    Start();
    WindowParams params;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    wyGlfwFake::State* fake = wyGlfwFake::Get();
    EXPECT_STREQ("Wyvren App", fake->m_Title);
    EXPECT_EQ(640, fake->m_LastOpenWidth);
    EXPECT_EQ(480, fake->m_LastOpenHeight);
    EXPECT_EQ(GLFW_WINDOW, fake->m_LastWindow.m_Mode);
    EXPECT_EQ(0, fake->m_LastWindow.m_HighDPI);
    EXPECT_EQ(0, fake->m_LastFramebuffer.m_Samples); // one sample: no multisample buffer
    EXPECT_EQ(8, fake->m_LastFramebuffer.m_RedBits);
    EXPECT_EQ(8, fake->m_LastFramebuffer.m_AlphaBits);
    EXPECT_EQ(24, fake->m_LastFramebuffer.m_DepthBits);
    EXPECT_EQ(8, fake->m_LastFramebuffer.m_StencilBits);
    EXPECT_EQ(1, fake->m_SwapInterval);
    // GetWidth and GetHeight give the size that was asked for, GetWindowWidth and GetWindowHeight
    // the size the window layer reported. They agree here only because the fake applies no pixel
    // scale.
    EXPECT_EQ(640u, GetWidth(m_Context));
    EXPECT_EQ(480u, GetHeight(m_Context));
    EXPECT_EQ(640u, GetWindowWidth(m_Context));
    EXPECT_EQ(480u, GetWindowHeight(m_Context));
    EXPECT_EQ(1u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    EXPECT_EQ(0u, GetWindowState(m_Context, WINDOW_STATE_ICONIFIED));
    // What the window layer reports for the display (the fake backend: 96).
    EXPECT_EQ(96u, GetDisplayDpi(m_Context));
    EXPECT_EQ(4096u, GetMaxTextureSize(m_Context));
    EXPECT_EQ(24u, m_Context->m_DepthBufferBits);
    TextureFilter min_filter, mag_filter;
    GetDefaultTextureFilters(m_Context, min_filter, mag_filter);
    EXPECT_EQ(TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, min_filter);
    EXPECT_EQ(TEXTURE_FILTER_LINEAR, mag_filter);

    IconifyWindow(m_Context);
    EXPECT_EQ(1u, GetWindowState(m_Context, WINDOW_STATE_ICONIFIED));
}

TEST_F(GraphicsContextHeadless, OptionsReachTheWindowLayer)
{
    Start();
    WindowParams params;
    params.m_Fullscreen = true;
    params.m_HighDPI = true;
    // Four samples are passed on as they are, whereas the default of one is turned into 0 for the
    // window layer.
    params.m_Samples = 4;
    // Must be set before OpenWindow, as the fake applies it to the size it reports: 640 * 2 = 1280
    // and 480 * 2 = 960, while the asked width stays 640.
    wyGlfwFake::Get()->m_PixelScale = 2;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    wyGlfwFake::State* fake = wyGlfwFake::Get();
    EXPECT_EQ(GLFW_FULLSCREEN, fake->m_LastWindow.m_Mode);
    EXPECT_EQ(1, fake->m_LastWindow.m_HighDPI);
    EXPECT_EQ(4, fake->m_LastFramebuffer.m_Samples);
    // The asked size and the actual size differ when the window system adjusts it.
    EXPECT_EQ(640u, GetWidth(m_Context));
    EXPECT_EQ(1280u, GetWindowWidth(m_Context));
    EXPECT_EQ(960u, GetWindowHeight(m_Context));
}

// A failed open must not leave the asked 640 by 480 behind, so the sizes are checked as well as
// the opened flag.
TEST_F(GraphicsContextHeadless, OpenFailureChangesNothing)
{
    Start();
    wyGlfwFake::Get()->m_FailOpen = 1;
    WindowParams params;
    EXPECT_EQ(WINDOW_RESULT_WINDOW_OPEN_ERROR, OpenWindow(m_Context, &params));
    EXPECT_EQ(0u, m_Context->m_WindowOpened);
    EXPECT_EQ(0u, GetWidth(m_Context));
    EXPECT_EQ(0u, GetWindowWidth(m_Context));
}

TEST_F(GraphicsContextHeadless, SecondOpenKeepsCallbacksAndSizes)
{
    Start();
    WindowEvents events;
    WindowParams params;
    params.m_Width = 100;
    params.m_Height = 50;
    params.m_ResizeCallback = OnResize;
    params.m_ResizeCallbackUserData = &events;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    EXPECT_EQ(0, events.m_Resizes); // the layer's first report comes before the callback is stored

    // Default parameters differ from the first set in both size and callback. Had the second call
    // stored anything, the width would read 640 and the resize callback would be null.
    WindowParams other;
    EXPECT_EQ(WINDOW_RESULT_ALREADY_OPENED, OpenWindow(m_Context, &other));
    // The open count shows that the refusal comes before the window layer is asked again.
    EXPECT_EQ(1, wyGlfwFake::Get()->m_OpenCount);
    EXPECT_EQ(100u, GetWidth(m_Context));
    EXPECT_EQ((void*)OnResize, (void*)m_Context->m_ResizeCallback);
}

TEST_F(GraphicsContextHeadless, WindowEventsReachTheCallbacks)
{
    Start();
    WindowEvents events;
    WindowParams params;
    params.m_ResizeCallback = OnResize;
    params.m_ResizeCallbackUserData = &events;
    params.m_FocusCallback = OnFocus;
    params.m_FocusCallbackUserData = &events;
    params.m_CloseCallback = OnClose;
    params.m_CloseCallbackUserData = &events;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));

    // Queued events stay in the fake until glfwPollEvents delivers them, and that call runs the
    // callbacks before it returns.
    wyGlfwFake::QueueResize(300, 200);
    wyGlfwFake::QueueFocus(0);
    glfwPollEvents();
    // Exactly one: the size report made during OpenWindow was not passed to the callback, so only
    // the queued resize counts.
    EXPECT_EQ(1, events.m_Resizes);
    EXPECT_EQ(300u, events.m_Width);
    EXPECT_EQ(300u, GetWindowWidth(m_Context));
    EXPECT_EQ(200u, GetWindowHeight(m_Context));
    EXPECT_EQ(640u, GetWidth(m_Context)); // the asked size stays
    EXPECT_EQ(0, events.m_Focus);

    // Unlike a resize coming from the window system, this changes the asked size too. The callback
    // has already run when the call returns, with no poll in between.
    SetWindowSize(m_Context, 320, 240);
    EXPECT_EQ(320u, GetWidth(m_Context));
    EXPECT_EQ(320u, events.m_Width);
    EXPECT_EQ(240u, events.m_Height);

    // A close the callback refuses keeps the window open.
    events.m_AllowClose = false;
    wyGlfwFake::QueueClose();
    glfwPollEvents();
    EXPECT_EQ(1, events.m_CloseAsks);
    EXPECT_EQ(1u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    events.m_AllowClose = true;
    wyGlfwFake::QueueClose();
    glfwPollEvents();
    EXPECT_EQ(2, events.m_CloseAsks);
    // Asks the window layer itself, since it is the one that acts on the answer OnClose gave.
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
}

TEST_F(GraphicsContextHeadless, CloseWithoutCallbackIsAllowed)
{
    Start();
    // Called directly with no window open and no close callback set; 1 means the close may go
    // ahead.
    EXPECT_EQ(1, OnWindowClose());
}

// Closing resets the sizes and the resize callback but keeps the focus callback, and the same
// context can then open a window again.
TEST_F(GraphicsContextHeadless, CloseWindowZeroesSizesAndReopens)
{
    Start();
    WindowEvents events;
    WindowParams params;
    params.m_ResizeCallback = OnResize;
    params.m_ResizeCallbackUserData = &events;
    params.m_FocusCallback = OnFocus;
    params.m_FocusCallbackUserData = &events;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    CloseWindow(m_Context);
    EXPECT_EQ(0u, GetWidth(m_Context));
    EXPECT_EQ(0u, GetHeight(m_Context));
    EXPECT_EQ(0u, GetWindowWidth(m_Context));
    EXPECT_EQ(0u, GetWindowHeight(m_Context));
    EXPECT_EQ(0u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    EXPECT_EQ(0u, GetWindowState(m_Context, WINDOW_STATE_ICONIFIED));
    // The window layer reports a size while it opens a window. A resize callback left over from
    // the previous window would be called by that report, so it has to be gone before the reopen;
    // m_Resizes staying 0 at the end checks this.
    EXPECT_EQ(nullptr, m_Context->m_ResizeCallback);
    EXPECT_EQ((void*)OnFocus, (void*)m_Context->m_FocusCallback); // the others stay
    CloseWindow(m_Context); // nothing when closed
    // Two CloseWindow calls but one close in the window layer: the second call stops early because
    // no window is open.
    EXPECT_EQ(1, wyGlfwFake::Get()->m_CloseCount);
    EXPECT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    EXPECT_EQ(0, events.m_Resizes);
}

namespace
{
    // A global because the device's string function takes only the name and has no user pointer to
    // carry test data. It must be set before each OpenWindow, which reads it.
    const char* g_ScriptedExtensions;
    // Replaces only the extensions query; other names still go to the null device, so opening a
    // window finds its usual strings.
    const char* ScriptedString(uint32_t name)
    {
        return name == 0x1F03 ? g_ScriptedExtensions : wyGraphics::GetNullDevice()->m_GetString(name);
    }
}

// Each row lists the format bits its extensions add to the base mask 0x7, which is present
// whatever the list holds. The first row adds bits 3 and 4, giving 0x7 | 0x8 | 0x10 = 0x1F; the
// ETC1 row adds bit 13, giving 0x2007. The row with the "_more" suffix adds nothing, as names must
// match as whole tokens.
TEST_F(GraphicsContextHeadless, ExtensionsMarkFormatsAndBitsAreKept)
{
    struct Case
    {
        const char* m_Extensions;
        uint32_t m_Added;
        uint32_t m_Packed;
    } cases[] = {
        {"GL_ARB_x GL_EXT_texture_compression_dxt1", (1u << 3) | (1u << 4), 0},
        {"GL_EXT_texture_compression_dxt1_more", 0, 0},
        {"GL_EXT_texture_compression_dxt3 GL_EXT_texture_compression_dxt5", (1u << 5) | (1u << 6), 0},
        {"GL_IMG_texture_compression_pvrtc", (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12), 0},
        {"GL_OES_compressed_ETC1_RGB8_texture GL_EXT_packed_depth_stencil", 1u << 13, 1},
        {"GL_OES_packed_depth_stencil", 0, 1},
    };
    m_Device.m_GetString = ScriptedString;
    for (const Case& c : cases)
    {
        // Every row needs a new context: format bits survive closing and reopening a window, so a
        // reused context would still carry those of the row before.
        ASSERT_NE(nullptr, Start());
        g_ScriptedExtensions = c.m_Extensions;
        WindowParams params;
        ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
        EXPECT_EQ(0x7u | c.m_Added, m_Context->m_TextureFormatSupport) << c.m_Extensions;
        EXPECT_EQ(c.m_Packed, m_Context->m_PackedDepthStencil) << c.m_Extensions;
        // Depth and stencil are not reported as texture formats even in the rows where packed
        // depth-stencil is found; that is kept in a field of its own.
        EXPECT_FALSE(IsTextureFormatSupported(m_Context, TEXTURE_FORMAT_DEPTH));
        EXPECT_FALSE(IsTextureFormatSupported(m_Context, TEXTURE_FORMAT_STENCIL));
        // Reopening with no extensions keeps what was found.
        CloseWindow(m_Context);
        g_ScriptedExtensions = "";
        ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
        EXPECT_EQ(0x7u | c.m_Added, m_Context->m_TextureFormatSupport) << c.m_Extensions;
        CloseWindow(m_Context);
        DeleteContext(m_Context);
        // The context is already deleted, so the pointer is cleared to keep it from being used or
        // deleted again after the loop.
        m_Context = nullptr;
    }
}

TEST_F(GraphicsContextHeadless, DeviceInfoIsLoggedInOrder)
{
    Start();
    // Created after Start so that it holds only what OpenWindow logs. The whole list is compared,
    // so an extra line or a changed order fails the test.
    wytest::LogCapture log;
    WindowParams params;
    params.m_PrintDeviceInfo = true;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    std::vector<std::string> expected = {
        "INFO:GRAPHICS: Device: OpenGL\n", "INFO:GRAPHICS: Renderer: Null\n", "INFO:GRAPHICS: Version: 2.1 Null\n",
        "INFO:GRAPHICS: Vendor: Wyvren\n", "INFO:GRAPHICS: Extensions: \n",
    };
    EXPECT_EQ(expected, log.Lines());
}

namespace
{
    struct Loop
    {
        int m_Steps = 0;
        int m_Checks = 0;
    };
    void Step(void* user) { ((Loop*)user)->m_Steps++; }
    // Counts the call before comparing, so checks 1, 2 and 3 return nonzero and check 4 returns 0.
    int Running(void* user)
    {
        Loop* loop = (Loop*)user;
        return ++loop->m_Checks <= 3;
    }
}

// Three steps against four checks shows that the condition is tested before each step and that no
// step follows the check that fails.
TEST(GraphicsLoop, RunsWhileRunning)
{
    Loop loop;
    RunApplicationLoop(&loop, Step, Running);
    EXPECT_EQ(3, loop.m_Steps);
    EXPECT_EQ(4, loop.m_Checks);
}

namespace
{
    uint32_t g_InjectedError;
    // Gives each error once and then reports none, as glGetError does for a single recorded error.
    // Without the reset, a caller that reads until no error is left would never finish.
    uint32_t InjectedError()
    {
        uint32_t e = g_InjectedError;
        g_InjectedError = 0;
        return e;
    }
}

TEST_F(GraphicsContextHeadless, VerifyModeStopsOnADeviceError)
{
    // Installed while the injected error is still 0, so creating the context and opening the
    // window pass their own error checks.
    m_Device.m_GetError = InjectedError;
    ASSERT_NE(nullptr, Start(true));
    WindowParams params;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    EnableState(m_Context, STATE_BLEND); // no error: goes on
    // The error is set inside the death statement, so it exists only in the child process and the
    // parent's copy stays 0. The log prints the code in decimal: 0x502 is 5 * 256 + 2 = 1282.
    EXPECT_DEATH({
        g_InjectedError = 0x502;
        SetDepthFunc(m_Context, COMPARE_FUNC_LESS);
    }, "ERROR:GRAPHICS: gl error 1282: invalid operation");
}

TEST_F(GraphicsContextHeadless, ErrorsPassUnseenWithoutVerifyMode)
{
    m_Device.m_GetError = InjectedError;
    ASSERT_NE(nullptr, Start(false));
    WindowParams params;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    g_InjectedError = 0x500;
    EnableState(m_Context, STATE_BLEND);
    // InjectedError clears the value when called, so finding 0x500 still there proves that no call
    // asked the device for errors.
    EXPECT_EQ(0x500u, g_InjectedError); // never read
    // The global outlives this test; left set, it would reach the next test that installs
    // InjectedError.
    g_InjectedError = 0;
}

// LogGLError only writes the line and returns, so two calls in a row can be checked. The codes
// appear in decimal: 0x500 is 1280 and 0x505 is 1285.
TEST(GraphicsLogGLError, NamesTheErrorText)
{
    wytest::LogCapture log;
    LogGLError(0x500);
    LogGLError(0x505);
    std::vector<std::string> expected = {"ERROR:GRAPHICS: gl error 1280: invalid enumerant\n",
                                         "ERROR:GRAPHICS: gl error 1285: out of memory\n"};
    EXPECT_EQ(expected, log.Lines());
}

// On the test display.
typedef GLTest GraphicsContextGL;

TEST_F(GraphicsContextGL, ClearAndReadBackBGRA)
{
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT, 255, 0, 128, 255, 1.0f, 0);
    std::vector<uint8_t> bytes(SIZE * SIZE * 4);
    ReadPixels(m_Context, bytes.data(), (uint32_t)bytes.size());
    // Clear takes red, green, blue, alpha, but ReadPixels stores blue first, so (255, 0, 128, 255)
    // comes back as 128, 0, 255, 255.
    const uint8_t expected[4] = {128, 0, 255, 255};
    // The first and last pixels together show that the read filled the buffer from one end to the
    // other.
    EXPECT_EQ(0, memcmp(expected, bytes.data(), 4));
    EXPECT_EQ(0, memcmp(expected, &bytes[bytes.size() - 4], 4));

    // Rows come bottom first: a scissored clear of the two bottom rows shows at the buffer's start.
    const State scissor_test = (State)GL_SCISSOR_TEST;
    EnableState(m_Context, scissor_test);
    SetScissor(m_Context, 0, 0, SIZE, 2);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 0, 255, 0, 255, 1.0f, 0);
    DisableState(m_Context, scissor_test);
    std::vector<uint32_t> frame = Frame();
    // With SIZE pixels to a row, indices 0 to 2 * SIZE - 1 are the two cleared rows. Index 2 *
    // SIZE is the first pixel of the third row and must keep the earlier colour.
    EXPECT_EQ(Argb(0, 255, 0, 255), frame[0]);
    EXPECT_EQ(Argb(0, 255, 0, 255), frame[2 * SIZE - 1]);
    EXPECT_EQ(Argb(255, 0, 128, 255), frame[2 * SIZE]);
}

TEST_F(GraphicsContextGL, StateReachesTheDeviceUnchanged)
{
    EXPECT_EQ((uint32_t)SIZE, GetWidth(m_Context));
    EXPECT_EQ(1u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    EXPECT_GT(GetMaxTextureSize(m_Context), 0u);
    EXPECT_GT(m_Context->m_DepthBufferBits, 0u);
    // The framebuffer the device asks for: depth with stencil, no multisampling.
    EXPECT_EQ(8, glfwGetWindowParam(GLFW_STENCIL_BITS));
    EXPECT_EQ(24u, m_Context->m_DepthBufferBits);
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_FSAA_SAMPLES));

    State states[] = {STATE_DEPTH_TEST, STATE_STENCIL_TEST, STATE_ALPHA_TEST, STATE_BLEND, STATE_CULL_FACE, STATE_POLYGON_OFFSET_FILL};
    // The same value goes to EnableState and to glIsEnabled, so this also checks that the State
    // constants equal the GL ones.
    for (State state : states)
    {
        EnableState(m_Context, state);
        EXPECT_TRUE(glIsEnabled(state)) << state;
        DisableState(m_Context, state);
        EXPECT_FALSE(glIsEnabled(state)) << state;
    }

    struct Query
    {
        GLenum m_Name;
        GLint m_Expected;
    };
    // The values set from here to SetCullFace all differ from GL's initial state, so a setter that
    // did nothing would show up in the queries.
    SetBlendFunc(m_Context, BLEND_FACTOR_SRC_ALPHA, BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA);
    SetDepthFunc(m_Context, COMPARE_FUNC_GEQUAL);
    SetDepthMask(m_Context, false);
    SetStencilMask(m_Context, 0x0F);
    SetStencilFunc(m_Context, COMPARE_FUNC_NOTEQUAL, 3, 0x7);
    // The arguments are the operations for stencil fail, depth fail and depth pass, in that order;
    // three different ones expose a mix-up.
    SetStencilOp(m_Context, STENCIL_OP_INCR_WRAP, STENCIL_OP_INVERT, STENCIL_OP_REPLACE);
    SetCullFace(m_Context, FACE_TYPE_FRONT_AND_BACK);
    Query queries[] = {
        {GL_BLEND_SRC, GL_SRC_ALPHA}, {GL_BLEND_DST, GL_ONE_MINUS_CONSTANT_ALPHA}, {GL_DEPTH_FUNC, GL_GEQUAL},
        {GL_DEPTH_WRITEMASK, GL_FALSE}, {GL_STENCIL_WRITEMASK, 0x0F}, {GL_STENCIL_FUNC, GL_NOTEQUAL},
        {GL_STENCIL_REF, 3}, {GL_STENCIL_VALUE_MASK, 0x7}, {GL_STENCIL_FAIL, GL_INCR_WRAP},
        {GL_STENCIL_PASS_DEPTH_FAIL, GL_INVERT}, {GL_STENCIL_PASS_DEPTH_PASS, GL_REPLACE}, {GL_CULL_FACE_MODE, GL_FRONT_AND_BACK},
    };
    for (const Query& q : queries)
    {
        // No expected value is -1, so a query that writes nothing cannot pass by chance.
        GLint value = -1;
        glGetIntegerv(q.m_Name, &value);
        EXPECT_EQ(q.m_Expected, value) << std::hex << q.m_Name;
    }

    SetColorMask(m_Context, true, false, true, false);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(GL_TRUE, mask[0]);
    EXPECT_EQ(GL_FALSE, mask[1]);
    EXPECT_EQ(GL_TRUE, mask[2]);
    EXPECT_EQ(GL_FALSE, mask[3]);

    // Both numbers are exact in binary floating point, so they can be compared for equality after
    // the round trip.
    SetPolygonOffset(m_Context, 1.5f, 2.0f);
    GLfloat factor = 0, units = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(1.5f, factor);
    EXPECT_EQ(2.0f, units);

    // Eight different numbers, so swapped arguments, or a viewport taken for a scissor box, would
    // be noticed.
    SetViewport(m_Context, 1, 2, 3, 4);
    SetScissor(m_Context, 5, 6, 7, 8);
    GLint viewport[4], scissor[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(1, viewport[0]); EXPECT_EQ(2, viewport[1]); EXPECT_EQ(3, viewport[2]); EXPECT_EQ(4, viewport[3]);
    EXPECT_EQ(5, scissor[0]); EXPECT_EQ(6, scissor[1]); EXPECT_EQ(7, scissor[2]); EXPECT_EQ(8, scissor[3]);
    // GL holds an error until it is read, so this one check covers the direct queries above as
    // well.
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
}

namespace
{
    // Size of the top-level window titled title on the display, through a
    // connection of the test's own; false when there is none.
    bool FindWindow(const char* title, int* width, int* height)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        // Lists only direct children of the root window. A window manager that puts windows inside
        // frames of its own would hide the title from this search.
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count && !found; ++i)
            {
                char* name = nullptr;
                if (XFetchName(display, children[i], &name) && name)
                {
                    if (strcmp(name, title) == 0)
                    {
                        XWindowAttributes attributes;
                        XGetWindowAttributes(display, children[i], &attributes);
                        *width = attributes.width;
                        *height = attributes.height;
                        found = true;
                    }
                    // Xlib allocates the name for the caller, so it is freed for each child that
                    // has one, match or not.
                    XFree(name);
                }
            }
            XFree(children);
        }
        XCloseDisplay(display);
        return found;
    }
}

// Looks at the window as another X client sees it, so title and size must have reached the server
// and not just the context's own fields.
TEST_F(GraphicsContextGL, TheWindowCarriesTitleAndSize)
{
    int width = 0, height = 0;
    ASSERT_TRUE(FindWindow("graphics test", &width, &height));
    EXPECT_EQ((int)SIZE, width);
    EXPECT_EQ((int)SIZE, height);
    CloseWindow(m_Context);
    // The search opens a new connection, so the window must already be gone on the server when
    // CloseWindow returns.
    EXPECT_FALSE(FindWindow("graphics test", &width, &height));
}

TEST_F(GraphicsContextGL, FlipShowsTheFrame)
{
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 10, 20, 30, 255, 1.0f, 0);
    // An interval of 0 lets Flip swap without waiting for the display's vertical refresh.
    SetSwapInterval(m_Context, 0);
    Flip(m_Context);
    EXPECT_EQ(1u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
}

TEST_F(GraphicsContextGL, ReadPixelsBufferTooSmallDies)
{
    // The "threadsafe" style runs the test binary again for the child, which then sets up its own
    // window and GL context. A plain fork would share the parent's X connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One byte short of the four bytes per pixel that a full read needs, the closest size that
    // must still be refused.
    std::vector<uint8_t> bytes(SIZE * SIZE * 4 - 1);
    EXPECT_DEATH(ReadPixels(m_Context, bytes.data(), (uint32_t)bytes.size()), "buffer_size");
}

// Here the error comes from the real driver and not from an injected one: GL rejects the unknown
// capability, and verify mode reads the error straight after the call. It depends on the fixture
// starting the context with verify mode on; without it the call would return and the test would
// fail.
TEST_F(GraphicsContextGL, VerifyModeStopsOnAnInvalidEnum)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(EnableState(m_Context, (State)0x1234), "ERROR:GRAPHICS: gl error 1280: invalid enumerant");
}
