// Window smoke check: a real window, 60 paced frames, pixels read back.
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>

#include <GL/gl.h>
#include <stdio.h>

// Clears a 320x240 window to one known colour for 60 swaps, times them, then exits 0 only if a
// pixel read back matches that colour; failed start-up also exits 1.
int main()
{
    wyGlfw::SetBackend(wyGlfw::GetX11Backend());
    if (!glfwInit())
    {
        fprintf(stderr, "window_smoke: the window layer did not start (is DISPLAY set?)\n");
        return 1;
    }
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 2);
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 1);
    if (!glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, GLFW_WINDOW))
    {
        fprintf(stderr, "window_smoke: no window\n");
        glfwTerminate();
        return 1;
    }
    glfwSetWindowTitle("Window smoke \xE2\x98\xBA");
    glfwSwapInterval(1);
    const int FRAMES = 60;
    double start = glfwGetTime();
    for (int i = 0; i < FRAMES; ++i)
    {
        glClearColor(0.25f, 0.5f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers();
    }
    double seconds = glfwGetTime() - start;
    // A swap leaves the back buffer undefined, so it is cleared again, with the colour still set
    // from the loop, before reading.
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    const char* version = (const char*)glGetString(GL_VERSION);
    printf("GL version: %s\n", version ? version : "(none)");
    printf("%d frames in %.3f s: %.1f frames per second\n", FRAMES, seconds, seconds > 0 ? FRAMES / seconds : 0.0);
    printf("pixel (0, 0): %u %u %u %u\n", px[0], px[1], px[2], px[3]);
    // 0.25 * 255 = 63.75 and 0.5 * 255 = 127.5, so the red and green ranges absorb rounding; full
    // blue must be exactly 255, and alpha is only printed.
    bool ok = px[0] >= 60 && px[0] <= 68 && px[1] >= 124 && px[1] <= 131 && px[2] == 255;
    glfwTerminate();
    return ok ? 0 : 1;
}
