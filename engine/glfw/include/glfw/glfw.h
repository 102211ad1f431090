// Window layer: the process's one window with its OpenGL context, and the raw
// input state the window system delivers (keys, characters, marked text,
// mouse buttons, pointer, wheel, touches, joysticks).
//
// Free functions with the glfw prefix over one process-wide window and plain
// function-pointer callbacks. A backend (a record of function pointers, see
// glfw_backend.h) does the window-system work: X11 + GLX on the desktop, or the
// scriptable fake backend that tests select. It does not: open more than one
// window, manage several contexts, or offer a virtual keyboard or an
// accelerometer on the desktop.
//
// Threads: main thread only. Limits: 327 key codes (0..326), 8 mouse buttons,
// 11 touches, 16 joysticks. Every function does nothing and returns 0 before
// glfwInit and, where a window is needed, while none is open; glfwGetVersion,
// glfwGetDefaultFramebuffer, glfwGetTouch and glfwSleep work at any time.
#ifndef WY_GLFW_H
#define WY_GLFW_H

#include <stdint.h>

// Window modes
#define GLFW_WINDOW 0x10001
#define GLFW_FULLSCREEN 0x10002

// Window parameters (readable) and hints (0x2000B..0x20019)
#define GLFW_OPENED 0x20001
#define GLFW_ACTIVE 0x20002
#define GLFW_ICONIFIED 0x20003
#define GLFW_ACCELERATED 0x20004
#define GLFW_RED_BITS 0x20005
#define GLFW_GREEN_BITS 0x20006
#define GLFW_BLUE_BITS 0x20007
#define GLFW_ALPHA_BITS 0x20008
#define GLFW_DEPTH_BITS 0x20009
#define GLFW_STENCIL_BITS 0x2000A
#define GLFW_REFRESH_RATE 0x2000B
#define GLFW_ACCUM_RED_BITS 0x2000C
#define GLFW_ACCUM_GREEN_BITS 0x2000D
#define GLFW_ACCUM_BLUE_BITS 0x2000E
#define GLFW_ACCUM_ALPHA_BITS 0x2000F
#define GLFW_AUX_BUFFERS 0x20010
#define GLFW_STEREO 0x20011
#define GLFW_WINDOW_NO_RESIZE 0x20012
#define GLFW_FSAA_SAMPLES 0x20013
#define GLFW_OPENGL_VERSION_MAJOR 0x20014
#define GLFW_OPENGL_VERSION_MINOR 0x20015
#define GLFW_OPENGL_FORWARD_COMPAT 0x20016
#define GLFW_OPENGL_DEBUG_CONTEXT 0x20017
#define GLFW_OPENGL_PROFILE 0x20018
#define GLFW_WINDOW_HIGH_DPI 0x20019

// Profile values of GLFW_OPENGL_PROFILE
#define GLFW_OPENGL_CORE_PROFILE 0x50001
#define GLFW_OPENGL_COMPAT_PROFILE 0x50002

// Switches of glfwEnable / glfwDisable
#define GLFW_MOUSE_CURSOR 0x30001
#define GLFW_STICKY_KEYS 0x30002
#define GLFW_STICKY_MOUSE_BUTTONS 0x30003
#define GLFW_SYSTEM_KEYS 0x30004
#define GLFW_KEY_REPEAT 0x30005
#define GLFW_AUTO_POLL_EVENTS 0x30006

// Joystick parameters
#define GLFW_PRESENT 0x50001
#define GLFW_AXES 0x50002
#define GLFW_BUTTONS 0x50003

// Actions
#define GLFW_RELEASE 0
#define GLFW_PRESS 1

// Key codes: printable keys are their upper-case character (32..126).
#define GLFW_KEY_SPACE 32
#define GLFW_KEY_SPECIAL 256
#define GLFW_KEY_ESC 257
#define GLFW_KEY_F1 258
#define GLFW_KEY_F2 259
#define GLFW_KEY_F3 260
#define GLFW_KEY_F4 261
#define GLFW_KEY_F5 262
#define GLFW_KEY_F6 263
#define GLFW_KEY_F7 264
#define GLFW_KEY_F8 265
#define GLFW_KEY_F9 266
#define GLFW_KEY_F10 267
#define GLFW_KEY_F11 268
#define GLFW_KEY_F12 269
#define GLFW_KEY_F13 270
#define GLFW_KEY_F14 271
#define GLFW_KEY_F15 272
#define GLFW_KEY_F16 273
#define GLFW_KEY_F17 274
#define GLFW_KEY_F18 275
#define GLFW_KEY_F19 276
#define GLFW_KEY_F20 277
#define GLFW_KEY_UP 283
#define GLFW_KEY_DOWN 284
#define GLFW_KEY_LEFT 285
#define GLFW_KEY_RIGHT 286
#define GLFW_KEY_LSHIFT 287
#define GLFW_KEY_RSHIFT 288
#define GLFW_KEY_LCTRL 289
#define GLFW_KEY_RCTRL 290
#define GLFW_KEY_LALT 291
#define GLFW_KEY_RALT 292
#define GLFW_KEY_TAB 293
#define GLFW_KEY_ENTER 294
#define GLFW_KEY_BACKSPACE 295
#define GLFW_KEY_INSERT 296
#define GLFW_KEY_DEL 297
#define GLFW_KEY_PAGEUP 298
#define GLFW_KEY_PAGEDOWN 299
#define GLFW_KEY_HOME 300
#define GLFW_KEY_END 301
#define GLFW_KEY_KP_0 302
#define GLFW_KEY_KP_9 311
#define GLFW_KEY_KP_DIVIDE 312
#define GLFW_KEY_KP_MULTIPLY 313
#define GLFW_KEY_KP_SUBTRACT 314
#define GLFW_KEY_KP_ADD 315
#define GLFW_KEY_KP_DECIMAL 316
#define GLFW_KEY_KP_EQUAL 317
#define GLFW_KEY_KP_ENTER 318
#define GLFW_KEY_KP_NUM_LOCK 319
#define GLFW_KEY_CAPS_LOCK 320
#define GLFW_KEY_SCROLL_LOCK 321
#define GLFW_KEY_PAUSE 322
#define GLFW_KEY_LSUPER 323
#define GLFW_KEY_RSUPER 324
#define GLFW_KEY_MENU 325
#define GLFW_KEY_BACK 326
#define GLFW_KEY_LAST 326

#define GLFW_MOUSE_BUTTON_LEFT 0
#define GLFW_MOUSE_BUTTON_RIGHT 1
#define GLFW_MOUSE_BUTTON_MIDDLE 2
#define GLFW_MOUSE_BUTTON_LAST 7

#define GLFW_MAX_TOUCH 11
#define GLFW_MAX_JOYSTICKS 16

// One touch point; the seventh value is unused by readers.
struct GLFWTouch
{
    int32_t m_TapCount;
    int32_t m_Phase; // 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
    int32_t m_X;
    int32_t m_Y;
    int32_t m_DX;
    int32_t m_DY;
    int32_t m_Reserved;
};

typedef void (*GLFWwindowsizefun)(int width, int height);
typedef int (*GLFWwindowclosefun)();
typedef void (*GLFWwindowrefreshfun)();
typedef void (*GLFWwindowfocusfun)(int focused);
typedef void (*GLFWmousebuttonfun)(int button, int action);
typedef void (*GLFWmouseposfun)(int x, int y);
typedef void (*GLFWmousewheelfun)(int position);
typedef void (*GLFWtouchfun)(GLFWTouch* touches, int count);
typedef void (*GLFWkeyfun)(int key, int action);
typedef void (*GLFWcharfun)(int character, int action);
typedef void (*GLFWmarkedtextfun)(const char* text);

// Library
// Starts the layer and its backend; 1 on success (also when already started), 0 when the backend fails.
int glfwInit();
// Closes the window, stops joysticks and the backend; nothing when not started.
void glfwTerminate();
// Writes 2, 7, 1 to the non-null pointers; works before glfwInit.
void glfwGetVersion(int* major, int* minor, int* revision);

// Window
// Stores a hint for the next glfwOpenWindow; tokens outside 0x2000B..0x20019 ignored.
void glfwOpenWindowHint(int token, int value);
// Opens the window and its context; 1 on success, 0 on failure or when one is open.
int glfwOpenWindow(int width, int height, int red, int green, int blue, int alpha, int depth, int stencil, int mode);
// Shows the cursor, closes the window and clears the window state; harmless without a window.
void glfwCloseWindow();
// Sets the window title.
void glfwSetWindowTitle(const char* title);
// The content size in pixels (null pointers skipped).
void glfwGetWindowSize(int* width, int* height);
// Resizes the content area unless iconified or already that size.
void glfwSetWindowSize(int width, int height);
// Moves the window (not in full-screen or iconified state).
void glfwSetWindowPos(int x, int y);
// Iconifies the window unless already iconified.
void glfwIconifyWindow();
// Restores an iconified window.
void glfwRestoreWindow();
// Shows the frame (paced by the swap interval), then polls events when automatic polling is on.
void glfwSwapBuffers();
// Sets the number of display refreshes per shown frame (0: no waiting).
void glfwSwapInterval(int interval);
// Processes every pending window-system event; callbacks run inside.
void glfwPollEvents();
// Waits for at least one event, then processes all pending ones.
void glfwWaitEvents();
// A window parameter (tokens 0x20001..0x20019), 0 for other tokens.
int glfwGetWindowParam(int token);
// The framebuffer name that stands for the window (0); callable at any time.
uint32_t glfwGetDefaultFramebuffer();
// Stores the size callback and calls a non-null one at once with the current size.
void glfwSetWindowSizeCallback(GLFWwindowsizefun fn);
// Stores the close callback (non-zero answer allows closing).
void glfwSetWindowCloseCallback(GLFWwindowclosefun fn);
// Stores the refresh callback.
void glfwSetWindowRefreshCallback(GLFWwindowrefreshfun fn);
// Stores the focus callback.
void glfwSetWindowFocusCallback(GLFWwindowfocusfun fn);

// Input
// Key state (1 pressed); 0 for codes above 326. With sticky keys each read
// answers the oldest press or release not read yet (up to 16 taps wait), so a
// tap between two reads reads 1, then 0.
int glfwGetKey(int key);
// Mouse button state for buttons 0..7, sticky like keys.
int glfwGetMouseButton(int button);
// The pointer position in pixels from the content area's top left (null pointers skipped).
void glfwGetMousePos(int* x, int* y);
// Stores the position and, unless the mouse is locked, moves the cursor there.
void glfwSetMousePos(int x, int y);
// The wheel position.
int glfwGetMouseWheel();
// Stores the wheel position; the running total is kept.
void glfwSetMouseWheel(int position);
// Callback setters: 1 when stored, 0 before glfwInit or without a window.
int glfwSetKeyCallback(GLFWkeyfun fn);
int glfwSetCharCallback(GLFWcharfun fn);
int glfwSetMarkedTextCallback(GLFWmarkedtextfun fn);
int glfwSetMouseButtonCallback(GLFWmousebuttonfun fn);
// These three also call a non-null callback at once with the current value.
int glfwSetMousePosCallback(GLFWmouseposfun fn);
int glfwSetMouseWheelCallback(GLFWmousewheelfun fn);
int glfwSetTouchCallback(GLFWtouchfun fn);
// Copies up to max touches, retires ended/cancelled ones and ages began ones; returns 1.
int glfwGetTouch(GLFWTouch* touches, int max, int* count);
// 1 with a reading; the desktop has no accelerometer (0).
int glfwGetAcceleration(float* x, float* y, float* z);
// Virtual keyboard: nothing on the desktop.
void glfwShowKeyboard(int show, int type, int autoclose);
void glfwResetKeyboard();
// Turns a switch (0x30001..0x30006) on or off; other tokens ignored.
void glfwEnable(int token);
void glfwDisable(int token);

// Joysticks 0..15
// GLFW_PRESENT, GLFW_AXES or GLFW_BUTTONS of a joystick; 0 otherwise.
int glfwGetJoystickParam(int joy, int param);
// Zeroes count floats, then writes the axes in -1..1; returns the number written.
int glfwGetJoystickPos(int joy, float* pos, int count);
// Zeroes count bytes, then writes button states (1 pressed); returns the number written.
int glfwGetJoystickButtons(int joy, unsigned char* buttons, int count);
// 1 and the product name of a present joystick, else 0.
int glfwGetJoystickDeviceId(int joy, const char** name);

// Display
// Dots per inch of the display the window opens on (rounded), 0 before glfwInit or when unknown.
int glfwGetDisplayDpi();

// Time
// Seconds since the time base (glfwInit or glfwSetTime), monotonic.
double glfwGetTime();
// Moves the time base so that glfwGetTime now answers t.
void glfwSetTime(double t);
// Sleeps for seconds (0 yields the processor).
void glfwSleep(double seconds);

// OpenGL (window needed)
// The context version read back after open (null pointers skipped).
void glfwGetGLVersion(int* major, int* minor, int* revision);
// True when the context offers the named extension (whole-token match).
int glfwExtensionSupported(const char* name);
// The address of the named OpenGL function, null when absent.
void* glfwGetProcAddress(const char* name);

#endif
