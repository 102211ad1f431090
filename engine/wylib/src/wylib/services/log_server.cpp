// The log server: a thread that sends log lines, handed over through the
// "@log" message socket, to TCP clients.
#include <atomic>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "wylib/array.h"
#include "wylib/os/listen_address_private.h"
#include "wylib/log_server.h"
#include "wylib/base/log_private.h"
#include "wylib/services/log_server_private.h"
#include "wylib/message.h"
#include "wylib/socket.h"
#include "wylib/thread.h"
#include "wylib/time.h"
#include "wylib/wylib.h"

namespace
{
    const uint32 MAX_CONNECTIONS = 16;
    const uint32 THREAD_STACK_SIZE = 0x80000;
    const uint32 POLL_INTERVAL_US = 30000;
    const int LISTEN_BACKLOG = 32;
    // The longest a client may take to take one line (greeting included)
    // before it is dropped: one stuck reader must not hold up the others.
    const uint64 SEND_TIME_LIMIT_US = 1000000;
    // Lines waiting for the log thread; beyond this they are not posted, so
    // a busy logger cannot grow the queue without bound.
    const uint32 MAX_PENDING_LINES = 1024;
    const uint32 MAX_PAYLOAD = 2049;

    const uint8 KIND_LINE = 0;
    const uint8 KIND_STOP = 1;

    struct LogServer
    {
        wyArray<wySocket::Socket> m_Connections;
        wySocket::Socket m_ServerSocket;
        uint16 m_Port;
        wyMessage::HSocket m_MessageSocket;
        wyThread::Thread m_Thread;
        bool m_Run;
    };

    // Start and stop run on the main thread while the log thread is absent
    // or joined; the log thread alone touches the server record in between.
    LogServer* g_Server = 0;
    std::atomic<uint16> g_Port(0);
    std::atomic<wyMessage::HSocket> g_MessageSocket(0);
    std::atomic<uint32> g_PendingLines(0);
    std::atomic<uint32> g_ClientCount(0);

    bool ServerWanted()
    {
        return wyLib::IsDebugMode() && wyLib::FeaturesSupported(wyLib::FEATURE_LOG_AND_PROFILER);
    }

    // Errors of the server itself go straight to standard error: the log
    // may be what is failing, and the log thread must not feed itself.
    void PrintError(const char* format, int result)
    {
        char text[256];
        char line[320];
        snprintf(text, sizeof(text), format, result, wySocket::ResultToString((wySocket::Result)result));
        int n = snprintf(line, sizeof(line), "ERROR:WYLIB: %s\n", text);
        if (n > 0)
        {
            ssize_t w = write(STDERR_FILENO, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
            (void)w;
        }
    }

    void PrintText(const char* text)
    {
        ssize_t w = write(STDERR_FILENO, text, strlen(text));
        (void)w;
    }

    // Makes the listening socket into *socket; with an existing one (not
    // -1) it is replaced by a new one on the same address and port. Leaves
    // -1 on failure.
    void InitSocket(wySocket::Socket* socket, wySocket::Address address)
    {
        if (!ServerWanted())
            return;
        int port = 0;
        wySocket::Result r;
        if (*socket != wySocket::INVALID_SOCKET_HANDLE)
        {
            uint16 old_port = 0;
            r = wySocket::GetName(*socket, &address, &old_port);
            if (r != wySocket::RESULT_OK)
            {
                PrintError("Unable to retrieve socket information (%d): %s", r);
                wySocket::Delete(*socket);
                *socket = wySocket::INVALID_SOCKET_HANDLE;
                return;
            }
            port = old_port;
            r = wySocket::Delete(*socket);
            *socket = wySocket::INVALID_SOCKET_HANDLE;
            if (r != wySocket::RESULT_OK)
            {
                PrintError("Unable to delete old log socket (%d): %s", r);
                return;
            }
        }

        wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
        r = wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s);
        if (r != wySocket::RESULT_OK)
        {
            PrintError("Unable to create log socket (%d): %s", r);
            return;
        }
        wySocket::SetReuseAddress(s, true);
        r = wySocket::Bind(s, address, port);
        if (r != wySocket::RESULT_OK)
        {
            PrintError("Unable to bind to log socket (%d): %s", r);
            wySocket::Delete(s);
            return;
        }
        r = wySocket::Listen(s, LISTEN_BACKLOG);
        if (r != wySocket::RESULT_OK)
        {
            PrintError("Unable to listen on log socket (%d): %s", r);
            wySocket::Delete(s);
            return;
        }
        *socket = s;
    }

    void CloseClient(wySocket::Socket s)
    {
        wySocket::Shutdown(s, wySocket::SHUTDOWNTYPE_READWRITE);
        wySocket::Delete(s);
    }

    // Sends all bytes, repeating after partial sends; false when a send
    // fails or the whole takes longer than the send time limit.
    bool SendAll(wySocket::Socket s, const char* data, int length)
    {
        uint64 deadline = wyTime::GetTime() + SEND_TIME_LIMIT_US;
        while (length > 0)
        {
            int sent = 0;
            wySocket::Result r = wySocket::Send(s, data, length, &sent);
            if (r != wySocket::RESULT_OK || sent <= 0)
                return false;
            data += sent;
            length -= sent;
            if (length > 0 && wyTime::GetTime() >= deadline)
                return false;
        }
        return true;
    }

    void AcceptOne(LogServer* server)
    {
        wySocket::Address peer;
        wySocket::Socket client = wySocket::INVALID_SOCKET_HANDLE;
        wySocket::Result r = wySocket::Accept(server->m_ServerSocket, &peer, &client);
        if (r == wySocket::RESULT_OK)
        {
            // The socket's own limit bounds each blocking send; SendAll
            // bounds the whole of one line.
            wySocket::SetSendTimeout(client, SEND_TIME_LIMIT_US);
            if (server->m_Connections.Full())
            {
                static const char REFUSAL[] = "1 Too many log connections opened\n";
                PrintText("ERROR:WYLIB: Too many log connections opened\n");
                SendAll(client, REFUSAL, (int)sizeof(REFUSAL) - 1);
                CloseClient(client);
                return;
            }
            static const char GREETING[] = "0 OK\n";
            SendAll(client, GREETING, (int)sizeof(GREETING) - 1);
            wySocket::SetNoDelay(client, true);
            server->m_Connections.Push(client);
            g_ClientCount.store(server->m_Connections.Size());
        }
        else if (r == wySocket::RESULT_CONNABORTED || r == wySocket::RESULT_BADF)
        {
            wySocket::Address address;
            uint16 port = 0;
            wySocket::GetName(server->m_ServerSocket, &address, &port);
            InitSocket(&server->m_ServerSocket, address);
        }
    }

    void Dispatch(wyMessage::Message* message, void* user_ptr)
    {
        LogServer* server = (LogServer*)user_ptr;
        if (message->m_DataSize < 1)
            return;
        uint8 kind = message->m_Data[0];
        if (kind == KIND_STOP)
        {
            server->m_Run = false;
            return;
        }
        if (kind != KIND_LINE || message->m_DataSize < 2)
            return;
        g_PendingLines.fetch_sub(1);
        const char* line = (const char*)message->m_Data + 1;
        int length = (int)strnlen(line, message->m_DataSize - 1);
        for (uint32 i = 0; i < server->m_Connections.Size();)
        {
            wySocket::Socket s = server->m_Connections[i];
            if (SendAll(s, line, length))
            {
                ++i;
                continue;
            }
            // The last client moves into this place and is sent to next.
            CloseClient(s);
            server->m_Connections.EraseSwap(i);
            g_ClientCount.store(server->m_Connections.Size());
        }
    }

    void LogThread(void* arg)
    {
        LogServer* server = (LogServer*)arg;
        while (server->m_Run)
        {
            wyTime::Sleep(POLL_INTERVAL_US);
            if (server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE)
            {
                wySocket::Selector selector;
                wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_ServerSocket);
                if (wySocket::Select(&selector, 0) == wySocket::RESULT_OK &&
                    wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_ServerSocket))
                    AcceptOne(server);
            }
            wyMessage::Dispatch(server->m_MessageSocket, Dispatch, server);
        }
    }

    // The sink of wyLogInternal: posts the line, any thread. Must not log.
    void PostLine(const char* line, int length)
    {
        wyMessage::HSocket socket = g_MessageSocket.load();
        if (!socket)
            return;
        if (g_PendingLines.fetch_add(1) >= MAX_PENDING_LINES)
        {
            g_PendingLines.fetch_sub(1);
            return;
        }
        uint8 payload[MAX_PAYLOAD];
        if ((uint32)length > MAX_PAYLOAD - 2)
            length = (int)MAX_PAYLOAD - 2;
        payload[0] = KIND_LINE;
        memcpy(payload + 1, line, (size_t)length);
        payload[length + 1] = 0;
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = socket;
        if (wyMessage::Post(0, &receiver, 0, 0, 0, payload, (uint32)length + 2, 0) != wyMessage::RESULT_OK)
            g_PendingLines.fetch_sub(1);
    }
}

namespace wyLogPrivate
{
    void StartServer(const wyLogParams* params)
    {
        if (!ServerWanted())
            return;
        if (g_Server)
        {
            PrintText("ERROR:WYLIB: wyLog already initialized\n");
            return;
        }
        wyLogParams defaults;
        wySocket::Address address = wyListenAddress::Effective(params ? params->m_Address : defaults.m_Address);

        wySocket::Socket listener = wySocket::INVALID_SOCKET_HANDLE;
        InitSocket(&listener, address);
        if (listener == wySocket::INVALID_SOCKET_HANDLE)
            return;
        wySocket::Address bound;
        uint16 port = 0;
        wySocket::Result r = wySocket::GetName(listener, &bound, &port);
        if (r != wySocket::RESULT_OK)
        {
            PrintError("Unable to retrieve socket information (%d): %s", r);
            wySocket::Delete(listener);
            return;
        }

        wyMessage::HSocket message_socket = 0;
        if (wyMessage::NewSocket("@log", &message_socket) != wyMessage::RESULT_OK)
        {
            PrintText("ERROR:WYLIB: Unable to create @log message socket\n");
            if (message_socket)
                wyMessage::DeleteSocket(message_socket);
            wySocket::Delete(listener);
            return;
        }

        LogServer* server = new LogServer;
        server->m_Connections.SetCapacity(MAX_CONNECTIONS);
        server->m_ServerSocket = listener;
        server->m_Port = port;
        server->m_MessageSocket = message_socket;
        server->m_Run = true;
        g_Server = server;
        g_PendingLines.store(0);
        g_ClientCount.store(0);
        g_MessageSocket.store(message_socket);
        g_Port.store(port);
        SetServerSink(PostLine);
        server->m_Thread = wyThread::New(LogThread, THREAD_STACK_SIZE, server, "log");
    }

    void StopServer()
    {
        LogServer* server = g_Server;
        if (!server)
            return;
        // The stop message queues behind every line posted before it, and
        // the thread finishes the dispatch it is in, so those lines go out.
        uint8 stop = KIND_STOP;
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = server->m_MessageSocket;
        // A socket that refuses it is being drained by the thread: retry.
        while (wyMessage::Post(0, &receiver, 0, 0, 0, &stop, 1, 0) != wyMessage::RESULT_OK)
            wyTime::Sleep(1000);
        wyThread::Join(server->m_Thread);

        SetServerSink(0);
        g_MessageSocket.store(0);
        g_Port.store(0);
        for (uint32 i = 0; i < server->m_Connections.Size(); ++i)
            CloseClient(server->m_Connections[i]);
        g_ClientCount.store(0);
        if (server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE)
            wySocket::Delete(server->m_ServerSocket);
        wyMessage::DeleteSocket(server->m_MessageSocket);
        g_Server = 0;
        delete server;
    }

    uint32 GetServerClientCount()
    {
        return g_ClientCount.load();
    }
}

uint16 wyLogGetPort()
{
    return g_Port.load();
}

wyLogParams::wyLogParams()
{
    m_Address = wyListenAddress::Loopback();
}

void wyLogInitialize(const wyLogParams* params)
{
    wyLogPrivate::ResetBytesLogged();
    wyLogPrivate::StartServer(params);
}

void wyLogFinalize()
{
    // Before the server stops, so that its clients get the count too.
    wyLogPrivate::FlushRepeats();
    wyLogPrivate::StopServer();
    wyLogPrivate::CloseLogFile();
}
