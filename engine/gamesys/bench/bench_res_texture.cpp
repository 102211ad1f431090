// A texture made from a compiled 1024x1024 WebP texture file on the null
// device (decode of the message, the WebP level, the alpha-clean pass and
// the upload call), beside Debian's dwebp decoding the same WebP image in a
// process of its own (start-up included), lossless and lossy.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <wylib/log.h>
#include <wytest/temp.h>

#include "../test/texture_fixture.h"
#include "gamesys/resources/res_texture.h"

extern char** environ;

namespace
{
    const int SIZE = 1024;

    struct WebPFile
    {
        std::string m_WebP;    // the image as dwebp reads it
        std::string m_Texture; // the compiled texture file holding it
        std::string m_Path;    // m_WebP on disk, removed at exit
        ~WebPFile()
        {
            if (!m_Path.empty())
                unlink(m_Path.c_str());
        }
    };

    // A photo-like 1024x1024 RGBA image: gradients with noise, some
    // transparent pixels.
    std::string MakePixels()
    {
        std::string p((size_t)SIZE * SIZE * 4, '\0');
        uint32 seed = 12345;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                uint8* px = (uint8*)&p[((size_t)y * SIZE + x) * 4];
                int noise = (int)(seed >> 28);
                px[0] = (uint8)((x / 4 + noise) & 255);
                px[1] = (uint8)((y / 4 + noise) & 255);
                px[2] = (uint8)(((x + y) / 8) & 255);
                px[3] = (uint8)(((x / 64 + y / 64) % 7 == 0) ? 0 : 255);
            }
        return p;
    }

    const WebPFile& File(bool lossless)
    {
        static WebPFile files[2];
        WebPFile& f = files[lossless ? 1 : 0];
        if (f.m_WebP.empty())
        {
            static const std::string pixels = MakePixels();
            f.m_WebP = gstest::EncodeWebP((const uint8*)pixels.data(), SIZE, SIZE, 4, lossless, 80.0f);
            gstest::TextureAlternative a;
            a.m_Width = a.m_Height = SIZE;
            a.m_CompressionType = lossless ? wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP
                                           : wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP_LOSSY;
            a.m_CompressionFlags = 1;
            a.CompressedLevel(f.m_WebP, SIZE * SIZE * 4);
            f.m_Texture = gstest::EncodeTexture({a});
            f.m_Path = wytest::MakeTempFile("bench_texture", f.m_WebP);
            if (!f.m_Path.empty())
                wytest::RemoveAtExit(f.m_Path);
        }
        return f;
    }

    // A null-device context for one benchmark run, ended with it so that
    // the benchmarks after it can choose their own window backend.
    struct NullContext
    {
        NullContext()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_ERROR);
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            wyGraphics::ContextParams params;
            m_Context = wyGraphics::NewContext(params);
            m_Context->m_MaxTextureSize = 4096;
        }
        ~NullContext()
        {
            wyGraphics::DeleteContext(m_Context);
            glfwTerminate();
            wyGraphics::SetDevice(0);
        }
        wyGraphics::Context* m_Context;
    };
}

static void BM_TextureFromWebPFile(benchmark::State& state)
{
    const WebPFile& f = File(state.range(0) != 0);
    NullContext null_context;
    wyGraphics::Context* context = null_context.m_Context;
    for (auto _ : state)
    {
        void* preloaded = 0;
        wyResource::ResourcePreloadParams pp;
        memset(&pp, 0, sizeof(pp));
        pp.m_Context = context;
        pp.m_Buffer = f.m_Texture.data();
        pp.m_BufferSize = (uint32)f.m_Texture.size();
        pp.m_PreloadData = &preloaded;
        wyResource::SResourceDescriptor descriptor;
        memset(&descriptor, 0, sizeof(descriptor));
        wyResource::ResourceCreateParams cp;
        memset(&cp, 0, sizeof(cp));
        cp.m_Context = context;
        cp.m_Buffer = pp.m_Buffer;
        cp.m_BufferSize = pp.m_BufferSize;
        cp.m_Resource = &descriptor;
        if (wyGameSystem::ResTexturePreload(pp) != wyResource::RESULT_OK)
        {
            state.SkipWithError("preload failed");
            break;
        }
        cp.m_PreloadData = preloaded;
        if (wyGameSystem::ResTextureCreate(cp) != wyResource::RESULT_OK)
        {
            state.SkipWithError("create failed");
            break;
        }
        wyResource::ResourceDestroyParams dp;
        memset(&dp, 0, sizeof(dp));
        dp.m_Resource = &descriptor;
        wyGameSystem::ResTextureDestroy(dp);
    }
    state.counters["webp_bytes"] = (double)f.m_WebP.size();
}
BENCHMARK(BM_TextureFromWebPFile)->ArgName("lossless")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// dwebp decodes the same image to a PAM file thrown away; the time includes
// starting the process.
static void BM_DwebpSameFile(benchmark::State& state)
{
    const WebPFile& f = File(state.range(0) != 0);
    if (f.m_Path.empty())
    {
        state.SkipWithError("could not write the WebP file");
        return;
    }
    for (auto _ : state)
    {
        char* argv[] = {(char*)"dwebp", (char*)"-quiet", (char*)f.m_Path.c_str(), (char*)"-pam", (char*)"-o",
                        (char*)"/dev/null", nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "dwebp", nullptr, nullptr, argv, environ) != 0)
        {
            state.SkipWithError("dwebp is not installed (Debian package webp)");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("dwebp failed");
            break;
        }
    }
}
BENCHMARK(BM_DwebpSameFile)->ArgName("lossless")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
