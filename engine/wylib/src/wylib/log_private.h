// Internals of the log shared with the log server.
#ifndef WY_LOG_PRIVATE_H
#define WY_LOG_PRIVATE_H

namespace wyLogPrivate
{
    // Called with every written line while set; the log server posts it to
    // its message socket. Must not log.
    typedef void (*LineSink)(const char* line, int length);
    void SetServerSink(LineSink sink);
}

#endif
