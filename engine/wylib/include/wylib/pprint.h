// wyPPrint: a pretty printer that writes indented text into a fixed caller
// buffer, cutting silently when it is full (the text always stays
// NUL-terminated). Only the first line of a Printf call is indented, and only
// when the previous call's format held a newline. No allocation, no locks.
#ifndef WY_PPRINT_H
#define WY_PPRINT_H

namespace wyPPrint
{
    struct Printer
    {
        // buffer of size bytes (> 0) becomes the empty text, indent 0.
        Printer(char* buffer, int size);

        // Appends formatted text (indented at the start of a line); returns the new length.
        int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
        // Indentation becomes n spaces.
        void SetIndent(int n);
        // Indentation += delta, never below 0.
        void Indent(int delta);

        char* m_Buffer;     // caller buffer
        int m_BufferSize;   // its size in bytes
        int m_Cursor;       // length of the text so far
        int m_Indent;       // indentation in spaces, never negative
        bool m_StartOfLine; // the next output begins a line
    };
}

#endif
