// Test helper: captures the lines the log writes while it is alive, so tests
// can assert the exact line that fired.
#ifndef WYTEST_LOG_CAPTURE_H
#define WYTEST_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>
#include <wylib/log.h>

namespace wytest
{
    class LogCapture
    {
    public:
        LogCapture() { wyLogSetCaptureHook(&LogCapture::Hook, this); }
        ~LogCapture() { wyLogSetCaptureHook(nullptr, nullptr); }

        // Every captured line, as written (prefix and newline included).
        std::vector<std::string> Lines()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Lines;
        }

        // True when some captured line contains text.
        bool Contains(const std::string& text)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (const std::string& line : m_Lines)
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        }

        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.clear();
        }

    private:
        static void Hook(void* context, wyLogSeverity, const char*, const char* line)
        {
            LogCapture* self = (LogCapture*)context;
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_Lines.push_back(line);
        }

        std::mutex m_Mutex;
        std::vector<std::string> m_Lines;
    };
}

#endif
