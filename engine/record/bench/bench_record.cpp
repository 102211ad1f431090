// RecordFrame at 1280 x 720 (frames per second), its colour conversion
// alone, and Debian's vpxenc encoding the same frames in real-time mode.
// vpxenc's figure includes starting the process and reading the raw file,
// once per 30 frames.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <record/record.h>

#include "record/record_private.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that vpxenc
// inherits the environment.
extern char** environ;

namespace
{
    const uint32_t WIDTH = 1280;
    const uint32_t HEIGHT = 720;
    // Raw, these frames take 30 * 1280 * 720 * 4 bytes, about 110 MB, and they stay in memory for
    // the whole run.
    const uint32_t FRAMES = 30;

    // A moving picture, so that every frame costs what a real one does.
    const std::vector<std::vector<uint8_t>>& Frames()
    {
        // Built on the first call and shared by all the benchmarks. Each of them calls this before
        // its timed loop, so making the pictures is never measured.
        static std::vector<std::vector<uint8_t>> frames;
        if (frames.empty())
        {
            for (uint32_t f = 0; f < FRAMES; ++f)
            {
                std::vector<uint8_t> pixels((size_t)WIDTH * HEIGHT * 4);
                for (uint32_t y = 0; y < HEIGHT; ++y)
                    for (uint32_t x = 0; x < WIDTH; ++x)
                    {
                        uint8_t* p = &pixels[((size_t)y * WIDTH + x) * 4];
                        // The casts wrap modulo 256: at y 0 in frame 1 the green value is -3,
                        // stored as 253. Each channel shifts from frame to frame by its own step.
                        p[0] = (uint8_t)(x + f * 4);
                        p[1] = (uint8_t)(y * 2 - f * 3);
                        p[2] = (uint8_t)((x ^ y) + f);
                        p[3] = 255;
                    }
                frames.push_back(pixels);
            }
        }
        return frames;
    }

    std::string TempPath(const char* name)
    {
        // An unset or empty TMPDIR falls back to /tmp. The process id keeps runs at the same time
        // from sharing a file.
        const char* base = getenv("TMPDIR");
        return std::string(base && *base ? base : "/tmp") + "/" + name + "." + std::to_string(getpid());
    }

    // Times RecordFrame alone; creating the recorder, and Delete with its header write, stay
    // outside the loop.
    void BM_RecordFrame(benchmark::State& state)
    {
        const auto& frames = Frames();
        std::string path = TempPath("record_bench.ivf");
        wyRecord::NewParams params;
        params.m_Width = WIDTH;
        params.m_Height = HEIGHT;
        params.m_Filename = path.c_str();
        wyRecord::Recorder* recorder = nullptr;
        if (wyRecord::New(&params, &recorder) != wyRecord::RESULT_OK)
        {
            state.SkipWithError("recorder not created");
            return;
        }
        uint32_t i = 0;
        for (auto _ : state)
        {
            // Goes round the 30 frames for as many iterations as the library asks for.
            const std::vector<uint8_t>& frame = frames[i++ % FRAMES];
            if (wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size(), wyRecord::BUFFER_FORMAT_BGRA) !=
                wyRecord::RESULT_OK)
            {
                // SkipWithError doesn't leave the loop by itself, hence the break; the recorder
                // and the file are still cleaned up below.
                state.SkipWithError("RecordFrame failed");
                break;
            }
        }
        // One item is one frame, so the reported items per second are frames per second.
        state.SetItemsProcessed(state.iterations());
        wyRecord::Delete(recorder);
        unlink(path.c_str());
    }
    BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMillisecond);

    void BM_ConvertBGRAToYUV420(benchmark::State& state)
    {
        const auto& frames = Frames();
        // A full-size luma plane and two chroma planes of a quarter each: 921600 + 2 * 230400 =
        // 1382400 bytes.
        std::vector<uint8_t> planes((size_t)WIDTH * HEIGHT * 3 / 2);
        uint8_t* y = planes.data();
        uint8_t* u = y + WIDTH * HEIGHT;
        uint8_t* v = u + WIDTH * HEIGHT / 4;
        uint32_t i = 0;
        for (auto _ : state)
        {
            wyRecord::ConvertBGRAToYUV420(frames[i++ % FRAMES].data(), WIDTH, HEIGHT, y, u, v);
            // Makes the planes count as used, so the compiler can't drop the conversion.
            benchmark::DoNotOptimize(planes.data());
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_ConvertBGRAToYUV420)->Unit(benchmark::kMillisecond);

#ifdef WY_VPXENC
    // The same 30 frames, converted the same way, as one raw I420 file.
    bool WriteRawFrames(const std::string& path)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        std::vector<uint8_t> planes((size_t)WIDTH * HEIGHT * 3 / 2);
        // Y, then U, then V in one block is the I420 layout, so each frame can be written in a
        // single call.
        uint8_t* y = planes.data();
        uint8_t* u = y + WIDTH * HEIGHT;
        uint8_t* v = u + WIDTH * HEIGHT / 4;
        bool ok = true;
        for (const auto& frame : Frames())
        {
            wyRecord::ConvertBGRAToYUV420(frame.data(), WIDTH, HEIGHT, y, u, v);
            ok = ok && fwrite(planes.data(), 1, planes.size(), f) == planes.size();
        }
        // The close comes first in the condition so that it happens even after a failed write; it
        // also reports data that couldn't be flushed.
        return fclose(f) == 0 && ok;
    }

    // The bit rate the recorder gives this size: the default scaled by area.
    unsigned ScaledBitRate()
    {
        vpx_codec_enc_cfg_t cfg;
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
        // Multiplies in 64 bits before dividing, the same way New does. A default of 256 for 320 x
        // 240, for example, would become 256 * 921600 / 76800 = 3072.
        return (unsigned)((uint64_t)cfg.rc_target_bitrate * WIDTH * HEIGHT / cfg.g_w / cfg.g_h);
    }

    // Runs the external encoder once per iteration on a raw file prepared beforehand, as the
    // yardstick for BM_RecordFrame.
    void BM_Vpxenc(benchmark::State& state)
    {
        std::string raw = TempPath("record_bench.yuv");
        std::string out = TempPath("record_bench_vpxenc.ivf");
        if (!WriteRawFrames(raw))
        {
            state.SkipWithError("raw frames not written");
            return;
        }
        // Raw I420 carries no header, so the size and the frame rate have to be given on the
        // command line.
        std::vector<std::string> args = {WY_VPXENC, "--codec=vp8", "--rt", "--passes=1", "--i420", "--ivf", "-q",
                                         "-w", std::to_string(WIDTH), "-h", std::to_string(HEIGHT), "--fps=30/1",
                                         "--target-bitrate=" + std::to_string(ScaledBitRate()),
                                         "--limit=" + std::to_string(FRAMES), "-o", out, raw};
        // These pointers go into the strings of args, which must stay unchanged while argv is
        // used. The closing null ends the list for posix_spawn.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        for (auto _ : state)
        {
            pid_t pid;
            int status = 0;
            // The order of the tests matters: the child is waited for only if it was started, and
            // its status is read only once the wait has succeeded.
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
                waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            {
                state.SkipWithError("vpxenc failed");
                break;
            }
        }
        // One run encodes all 30 frames, which keeps the rate comparable with the per-frame
        // benchmarks.
        state.SetItemsProcessed(state.iterations() * FRAMES);
        unlink(raw.c_str());
        unlink(out.c_str());
    }
    // Wall time: the encoding runs in the child, not in this process.
    BENCHMARK(BM_Vpxenc)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
}
