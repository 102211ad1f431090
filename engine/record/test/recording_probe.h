// Test helpers that read recordings back: the IVF records parsed by hand,
// and ffprobe/ffmpeg (Debian ffmpeg) run as a second opinion. The engine's
// tests use them too.
#ifndef WY_RECORDING_PROBE_H
#define WY_RECORDING_PROBE_H

#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wytest/files.h>

namespace wyRecordTest
{
    // Runs argv (no shell) and gives its standard output; exit_out gets the
    // exit status (-1 when it did not exit normally).
    inline std::string Run(const std::vector<std::string>& argv, int* exit_out)
    {
        int fds[2];
        *exit_out = -1;
        if (pipe(fds) != 0)
            return std::string();
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0)
            out.append(buf, (size_t)n);
        close(fds[0]);
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            *exit_out = WEXITSTATUS(status);
        return out;
    }

    // What ffprobe reads of the first video stream: "codec,width,height,frames".
    inline std::string Probe(const std::string& path)
    {
        int status;
        std::string out = Run({WY_FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path},
                              &status);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return status == 0 ? out : "ffprobe failed: " + out;
    }

    struct IVFFrame
    {
        uint32_t m_Size;
        uint64_t m_TimeStamp;
    };

    struct IVFFile
    {
        bool m_Valid;         // the header and every record fit the file exactly
        std::string m_Header; // the 32 header bytes
        uint16_t m_Width, m_Height;
        uint32_t m_Fps, m_TimeScale, m_FrameCount;
        std::vector<IVFFrame> m_Frames;
    };

    inline uint32_t Le(const std::string& s, size_t at, int bytes)
    {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | (uint8_t)s[at + i];
        return v;
    }

    inline IVFFile ParseIVF(const std::string& path)
    {
        IVFFile f = IVFFile();
        std::string data = wytest::ReadFile(path);
        if (data.size() < 32)
            return f;
        f.m_Header = data.substr(0, 32);
        f.m_Width = (uint16_t)Le(data, 12, 2);
        f.m_Height = (uint16_t)Le(data, 14, 2);
        f.m_Fps = Le(data, 16, 4);
        f.m_TimeScale = Le(data, 20, 4);
        f.m_FrameCount = Le(data, 24, 4);
        size_t at = 32;
        while (at + 12 <= data.size())
        {
            IVFFrame frame;
            frame.m_Size = Le(data, at, 4);
            frame.m_TimeStamp = Le(data, at + 4, 4) | ((uint64_t)Le(data, at + 8, 4) << 32);
            at += 12;
            if (at + frame.m_Size > data.size())
                return f;
            at += frame.m_Size;
            f.m_Frames.push_back(frame);
        }
        f.m_Valid = at == data.size() && memcmp(data.data(), "DKIF", 4) == 0 && memcmp(data.data() + 8, "VP80", 4) == 0 &&
                    Le(data, 6, 2) == 32;
        return f;
    }
}

#endif
