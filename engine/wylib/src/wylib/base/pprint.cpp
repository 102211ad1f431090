/*
 * Prints formatted text into a caller's fixed buffer, with indentation at the start of lines. Text
 * that does not fit is cut, and the buffer stays terminated.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "wylib/pprint.h"
#include "wylib/wyassert.h"

namespace wyPPrint
{
    Printer::Printer(char* buffer, int buf_size)
    {
        WY_ASSERT(buf_size > 0);
        m_Buffer = buffer;
        m_BufferSize = buf_size;
        m_Cursor = 0;
        m_Indent = 0;
        m_StartOfLine = true;
        m_Buffer[0] = 0;
    }

    int Printer::Printf(const char* format, ...)
    {
        // Indentation waits for the next print, so a change made after a newline still counts.
        // With size 10, cursor 7 and indent 4, only 2 spaces fit.
        if (m_StartOfLine)
        {
            int room = m_BufferSize - m_Cursor - 1;
            int spaces = m_Indent < room ? m_Indent : room;
            memset(m_Buffer + m_Cursor, ' ', (size_t)spaces);
            m_Cursor += spaces;
            m_Buffer[m_Cursor] = 0;
            m_StartOfLine = false;
        }
        va_list args;
        va_start(args, format);
        vsnprintf(m_Buffer + m_Cursor, (size_t)(m_BufferSize - m_Cursor), format, args);
        va_end(args);
        m_Buffer[m_BufferSize - 1] = 0;
        // Measured, because vsnprintf returns the uncut length.
        m_Cursor = (int)strlen(m_Buffer);
        // Looks at the format only; a newline inside an argument does not start an indented line.
        if (strchr(format, '\n'))
            m_StartOfLine = true;
        return m_Cursor;
    }

    void Printer::SetIndent(int n)
    {
        // A negative indent would make the space run negative.
        m_Indent = n < 0 ? 0 : n;
    }

    void Printer::Indent(int delta)
    {
        m_Indent += delta;
        if (m_Indent < 0)
            m_Indent = 0;
    }
}
