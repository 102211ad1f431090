#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <netinet/in.h>
#include "wylib/array.h"
#include "wylib/http_server.h"
#include "wylib/log.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"

namespace wyHttpServer
{
    static const uint32 BUFFER_SIZE = 65536;
    static const uint32 MAX_HEAD_SIZE = BUFFER_SIZE - 1; // and a NUL
    static const int LISTEN_BACKLOG = 32;

    struct Connection
    {
        wySocket::Socket m_Socket;
        uint64 m_ConnectionTimeStart; // microseconds
    };

    struct Server
    {
        wySocket::Address m_Address;
        uint16 m_Port;
        HttpHeader m_HttpHeader;
        HttpResponse m_HttpResponse;
        void* m_Userdata;
        uint64 m_ConnectionTimeout; // microseconds
        wyArray<Connection> m_Connections;
        wySocket::Socket m_ServerSocket;
        char m_Buffer[BUFFER_SIZE];
        bool m_Reconnect;
    };

    struct InternalRequest
    {
        Request m_Request;
        int m_Result;
        wySocket::Socket m_Socket;
        Server* m_Server;
        char m_Method[16];
        char m_Resource[128];
        int m_StatusCode;
        uint32 m_ContentOffset;
        uint32 m_TotalReceived;
        uint32 m_TotalContentReceived; // body bytes handed to the callback
        uint32 m_SendBufferPos;
        bool m_CloseConnection;
        bool m_StatusLineSent;
        bool m_HeaderSent;
        bool m_HeadComplete;
    };

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        params->m_Userdata = 0;
        params->m_HttpHeader = 0;
        params->m_HttpResponse = 0;
        params->m_MaxConnections = 16;
        params->m_ConnectionTimeout = 60;
        params->m_Address = wySocket::Address();
        params->m_Address.m_family = wySocket::DOMAIN_IPV4; // 0.0.0.0
    }

    static void CloseSocket(wySocket::Socket s)
    {
        wySocket::Shutdown(s, wySocket::SHUTDOWNTYPE_READWRITE);
        wySocket::Delete(s);
    }

    // Makes the listening socket; on failure nothing is left open.
    static Result Connect(Server* server, uint16 port)
    {
        wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
        wySocket::Result r = wySocket::New(server->m_Address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s);
        if (r != wySocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;
        wySocket::SetReuseAddress(s, true);
        r = wySocket::Bind(s, server->m_Address, port);
        if (r == wySocket::RESULT_OK)
            r = wySocket::Listen(s, LISTEN_BACKLOG);
        wySocket::Address address;
        uint16 actual_port = 0;
        if (r == wySocket::RESULT_OK)
            r = wySocket::GetName(s, &address, &actual_port);
        if (r != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return RESULT_SOCKET_ERROR;
        }
        server->m_ServerSocket = s;
        server->m_Address = address;
        server->m_Port = actual_port;
        return RESULT_OK;
    }

    Result New(const NewParams* params, uint16 port, HServer* server_out)
    {
        *server_out = 0;
        if (!params->m_HttpResponse)
            return RESULT_INVAL;
        if (params->m_Address.m_family != wySocket::DOMAIN_IPV4 && params->m_Address.m_family != wySocket::DOMAIN_IPV6)
            return RESULT_INVAL;

        Server* server = new Server;
        server->m_Address = params->m_Address;
        server->m_Port = 0;
        server->m_HttpHeader = params->m_HttpHeader;
        server->m_HttpResponse = params->m_HttpResponse;
        server->m_Userdata = params->m_Userdata;
        server->m_ConnectionTimeout = (uint64)params->m_ConnectionTimeout * 1000000u;
        server->m_ServerSocket = wySocket::INVALID_SOCKET_HANDLE;
        server->m_Reconnect = false;
        if (Connect(server, port) != RESULT_OK)
        {
            delete server;
            return RESULT_SOCKET_ERROR;
        }
        server->m_Connections.SetCapacity(params->m_MaxConnections);
        *server_out = server;
        return RESULT_OK;
    }

    void Delete(HServer server)
    {
        for (uint32 i = 0; i < server->m_Connections.Size(); ++i)
            CloseSocket(server->m_Connections[i].m_Socket);
        if (server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE)
            wySocket::Delete(server->m_ServerSocket);
        delete server;
    }

    void GetName(HServer server, wySocket::Address* address, uint16* port)
    {
        *address = server->m_Address;
        *port = server->m_Port;
    }

    // Sends all bytes or marks the request failed.
    static void SendAll(InternalRequest* req, const void* data, uint32 length)
    {
        if (req->m_Result != RESULT_OK)
            return;
        const char* p = (const char*)data;
        while (length > 0)
        {
            int sent = 0;
            wySocket::Result r = wySocket::Send(req->m_Socket, p, (int)length, &sent);
            if (r != wySocket::RESULT_OK || sent <= 0)
            {
                req->m_Result = RESULT_SOCKET_ERROR;
                return;
            }
            p += sent;
            length -= (uint32)sent;
        }
    }

    static const char* StatusReason(int code)
    {
        switch (code)
        {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default:
            wyLogWarning("Unsupported status code: %d", code);
            return "";
        }
    }

    static void SendStatusLine(InternalRequest* req)
    {
        if (req->m_StatusLineSent)
            return;
        req->m_StatusLineSent = true;
        char line[64];
        int n = snprintf(line, sizeof(line), "HTTP/1.1 %d %s\r\n", req->m_StatusCode, StatusReason(req->m_StatusCode));
        SendAll(req, line, (uint32)n);
    }

    static void SendHeaderBlock(InternalRequest* req)
    {
        SendStatusLine(req);
        if (req->m_HeaderSent)
            return;
        req->m_HeaderSent = true;
        // Response data now overwrites the buffer: body bytes not yet read
        // are gone (the callback reads the body before it sends).
        req->m_ContentOffset = req->m_TotalReceived;
        static const char SERVER[] = "Server: Wyvren 1.0\r\n";
        static const char CLOSE[] = "Connection: close\r\n";
        static const char CHUNKED[] = "Transfer-Encoding: chunked\r\n\r\n";
        SendAll(req, SERVER, sizeof(SERVER) - 1);
        if (req->m_CloseConnection)
            SendAll(req, CLOSE, sizeof(CLOSE) - 1);
        SendAll(req, CHUNKED, sizeof(CHUNKED) - 1);
    }

    static void FlushChunk(InternalRequest* req)
    {
        if (req->m_SendBufferPos == 0)
            return;
        char size[16];
        int n = snprintf(size, sizeof(size), "%x\r\n", req->m_SendBufferPos);
        SendAll(req, size, (uint32)n);
        SendAll(req, req->m_Server->m_Buffer, req->m_SendBufferPos);
        SendAll(req, "\r\n", 2);
        req->m_SendBufferPos = 0;
    }

    Result SetStatusCode(const Request* request, int status_code)
    {
        InternalRequest* req = (InternalRequest*)request->m_Internal;
        if (req->m_StatusLineSent)
        {
            wyLogError("Set status code is only valid before any data is sent");
            return RESULT_INVAL;
        }
        req->m_StatusCode = status_code;
        return RESULT_OK;
    }

    Result SendAttribute(const Request* request, const char* name, const char* value)
    {
        InternalRequest* req = (InternalRequest*)request->m_Internal;
        if (req->m_HeaderSent)
        {
            wyLogError("SendAttribute is only valid before any data is sent");
            return RESULT_INVAL;
        }
        SendStatusLine(req);
        SendAll(req, name, (uint32)strlen(name));
        SendAll(req, ":", 1);
        SendAll(req, value, (uint32)strlen(value));
        SendAll(req, "\r\n", 2);
        return req->m_Result == RESULT_OK ? RESULT_OK : RESULT_SOCKET_ERROR;
    }

    Result Send(const Request* request, const void* data, uint32 length)
    {
        InternalRequest* req = (InternalRequest*)request->m_Internal;
        if (length == 0)
            return RESULT_OK;
        if (req->m_Result != RESULT_OK)
            return (Result)req->m_Result;
        SendHeaderBlock(req);
        const char* p = (const char*)data;
        while (length > 0 && req->m_Result == RESULT_OK)
        {
            uint32 room = BUFFER_SIZE - req->m_SendBufferPos;
            uint32 n = length < room ? length : room;
            memcpy(req->m_Server->m_Buffer + req->m_SendBufferPos, p, n);
            req->m_SendBufferPos += n;
            p += n;
            length -= n;
            if (req->m_SendBufferPos == BUFFER_SIZE)
                FlushChunk(req);
        }
        return (Result)req->m_Result;
    }

    Result Receive(const Request* request, void* buffer, uint32 length, uint32* received)
    {
        InternalRequest* req = (InternalRequest*)request->m_Internal;
        *received = 0;
        if (req->m_Result != RESULT_OK)
            return (Result)req->m_Result;
        char* out = (char*)buffer;
        uint32 got = 0;
        uint32 buffered = req->m_TotalReceived - req->m_ContentOffset;
        if (buffered > 0)
        {
            uint32 n = buffered < length ? buffered : length;
            memcpy(out, req->m_Server->m_Buffer + req->m_ContentOffset, n);
            req->m_ContentOffset += n;
            got = n;
        }
        while (got < length)
        {
            uint32 want = length - got;
            if (want > 0x7fffffff)
                want = 0x7fffffff;
            int n = 0;
            wySocket::Result r = wySocket::Receive(req->m_Socket, out + got, (int)want, &n);
            if (r != wySocket::RESULT_OK || n == 0)
            {
                req->m_Result = RESULT_SOCKET_ERROR;
                break;
            }
            got += (uint32)n;
        }
        req->m_TotalContentReceived += got;
        *received = got;
        return (Result)req->m_Result;
    }

    static bool IsSpace(char c)
    {
        return c == ' ' || c == '\t';
    }

    // Reads a decimal number at *p, clamped to 0x7fffffff; false without digits.
    static bool ReadDecimal(const char** p, int* value)
    {
        const char* c = *p;
        long v = 0;
        if (*c < '0' || *c > '9')
            return false;
        for (; *c >= '0' && *c <= '9'; ++c)
        {
            v = v * 10 + (*c - '0');
            if (v > 0x7fffffff)
                v = 0x7fffffff;
        }
        *value = (int)v;
        *p = c;
        return true;
    }

    ParseResult ParseRequestHead(char* head, uint32 length, void* user_data, RequestLineCallback request_line,
                                 HttpHeader header, uint32* head_size)
    {
        *head_size = 0;
        const char* end = (const char*)memmem(head, length, "\r\n\r\n", 4);
        if (!end)
            return PARSE_RESULT_INCOMPLETE;
        char* head_end = (char*)end + 2; // the blank line's own "\r\n" starts here

        // Request line.
        char* line_end = (char*)memmem(head, (size_t)(head_end - head), "\r\n", 2);
        *line_end = 0;
        char* method = head;
        char* sp1 = strchr(method, ' ');
        if (!sp1)
            return PARSE_RESULT_INVALID;
        *sp1 = 0;
        char* resource = sp1 + 1;
        char* sp2 = strchr(resource, ' ');
        if (!sp2)
            return PARSE_RESULT_INVALID;
        *sp2 = 0;
        const char* version = sp2 + 1;
        int major = 0, minor = 0;
        if (strncmp(version, "HTTP/", 5) != 0)
            return PARSE_RESULT_INVALID;
        version += 5;
        if (!ReadDecimal(&version, &major) || *version != '.')
            return PARSE_RESULT_INVALID;
        ++version;
        if (!ReadDecimal(&version, &minor))
            return PARSE_RESULT_INVALID;
        if (request_line)
            request_line(user_data, method, resource, major, minor);

        // Header lines up to the blank line.
        char* line = line_end + 2;
        while (line < head_end)
        {
            char* eol = (char*)memmem(line, (size_t)(head_end - line), "\r\n", 2);
            *eol = 0;
            if (line == eol)
            {
                line = eol + 2;
                continue;
            }
            char* colon = strchr(line, ':');
            if (!colon)
                return PARSE_RESULT_INVALID;
            *colon = 0;
            // The value starts after the ':' and any spaces, never past its line.
            char* value = colon + 1;
            while (value < eol && IsSpace(*value))
                ++value;
            if (header)
                header(user_data, line, value);
            line = eol + 2;
        }
        *head_size = (uint32)(head_end + 2 - head);
        return PARSE_RESULT_OK;
    }

    static void OnRequestLine(void* user_data, const char* method, const char* resource, int major, int minor)
    {
        InternalRequest* req = (InternalRequest*)user_data;
        req->m_Request.m_Major = major;
        req->m_Request.m_Minor = minor;
        strncpy(req->m_Method, method, sizeof(req->m_Method) - 1);
        strncpy(req->m_Resource, resource, sizeof(req->m_Resource) - 1);
        if (major < 1 || (major == 1 && minor < 1))
            req->m_CloseConnection = true;
    }

    static void OnHeader(void* user_data, const char* name, const char* value)
    {
        InternalRequest* req = (InternalRequest*)user_data;
        if (strcasecmp(name, "Content-Length") == 0)
        {
            uint64 v = 0;
            for (const char* c = value; *c >= '0' && *c <= '9'; ++c)
            {
                v = v * 10 + (uint64)(*c - '0');
                if (v > 0xffffffffu)
                    v = 0xffffffffu;
            }
            req->m_Request.m_ContentLength = (uint32)v;
        }
        else if (strcasecmp(name, "Connection") == 0 && strcasecmp(value, "close") == 0)
        {
            req->m_CloseConnection = true;
        }
        Server* server = req->m_Server;
        if (server->m_HttpHeader)
            server->m_HttpHeader(server->m_Userdata, name, value);
    }

    // Serves one request; true when the connection must be closed.
    static bool HandleRequest(Server* server, wySocket::Socket socket)
    {
        InternalRequest req;
        memset(&req, 0, sizeof(req));
        req.m_Request.m_Method = req.m_Method;
        req.m_Request.m_Resource = req.m_Resource;
        req.m_Request.m_Internal = &req;
        req.m_Socket = socket;
        req.m_Server = server;
        req.m_StatusCode = 200;

        uint32 total = 0;
        uint32 head_size = 0;
        for (;;)
        {
            int n = 0;
            wySocket::Result r = wySocket::Receive(socket, server->m_Buffer + total, (int)(MAX_HEAD_SIZE - total), &n);
            if (r == wySocket::RESULT_WOULDBLOCK)
            {
                wyLogWarning("Client in http server sent no complete request within %u seconds",
                             (unsigned)(server->m_ConnectionTimeout / 1000000u));
                return true;
            }
            if (r != wySocket::RESULT_OK)
                return true;
            if (n == 0)
            {
                if (total > 0)
                    wyLogWarning("Client socket in http server was unexpectedly closed");
                return true;
            }
            total += (uint32)n;
            server->m_Buffer[total] = 0;
            ParseResult p = ParseRequestHead(server->m_Buffer, total, &req, OnRequestLine, OnHeader, &head_size);
            if (p == PARSE_RESULT_OK)
                break;
            if (p == PARSE_RESULT_INVALID)
            {
                wyLogWarning("Invalid http request");
                return true;
            }
            if (total == MAX_HEAD_SIZE)
            {
                wyLogError("Buffer size in http-server too small");
                return true;
            }
        }

        req.m_ContentOffset = head_size;
        req.m_TotalReceived = total;
        server->m_HttpResponse(server->m_Userdata, &req.m_Request);

        if (req.m_Result == RESULT_OK && req.m_TotalContentReceived != req.m_Request.m_ContentLength)
        {
            wyLogWarning("Actual content differs from expected content-length (%d != %d)",
                         (int)req.m_TotalContentReceived, (int)req.m_Request.m_ContentLength);
            req.m_Result = RESULT_SOCKET_ERROR;
        }
        else if (req.m_Result == RESULT_OK)
        {
            SendHeaderBlock(&req);
            FlushChunk(&req);
            SendAll(&req, "0\r\n\r\n", 5);
        }
        return req.m_Result != RESULT_OK || req.m_CloseConnection;
    }

    Result Update(HServer server)
    {
        if (server->m_Reconnect)
        {
            wyLogWarning("Reconnecting http server (%d)", server->m_Port);
            if (server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE)
                wySocket::Delete(server->m_ServerSocket);
            server->m_ServerSocket = wySocket::INVALID_SOCKET_HANDLE;
            Connect(server, server->m_Port);
            server->m_Reconnect = false;
        }

        if (server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE)
        {
            wySocket::Selector selector;
            wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_ServerSocket);
            if (wySocket::Select(&selector, 0) != wySocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
            if (wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_ServerSocket))
            {
                wySocket::Address peer;
                wySocket::Socket client;
                wySocket::Result r = wySocket::Accept(server->m_ServerSocket, &peer, &client);
                if (r == wySocket::RESULT_OK)
                {
                    if (server->m_Connections.Full())
                    {
                        wyLogWarning("Out of client connections in http server (max: %d)",
                                     (int)server->m_Connections.Capacity());
                        CloseSocket(client);
                    }
                    else
                    {
                        wySocket::SetNoDelay(client, true);
                        // A bounded wait on every read and write of a request:
                        // a silent or stuck peer must not hold the owner's thread.
                        uint64 limit = server->m_ConnectionTimeout ? server->m_ConnectionTimeout : 1000000u;
                        wySocket::SetReceiveTimeout(client, limit);
                        wySocket::SetSendTimeout(client, limit);
                        Connection c;
                        c.m_Socket = client;
                        c.m_ConnectionTimeStart = wyTime::GetTime();
                        server->m_Connections.Push(c);
                    }
                }
                else if (r == wySocket::RESULT_CONNABORTED || r == wySocket::RESULT_NOTCONN)
                {
                    server->m_Reconnect = true;
                }
            }
        }

        uint64 now = wyTime::GetTime();
        for (uint32 i = 0; i < server->m_Connections.Size();)
        {
            Connection& c = server->m_Connections[i];
            if (now - c.m_ConnectionTimeStart > server->m_ConnectionTimeout)
            {
                CloseSocket(c.m_Socket);
                server->m_Connections.EraseSwap(i);
            }
            else
            {
                ++i;
            }
        }

        if (server->m_Connections.Empty())
            return RESULT_OK;
        wySocket::Selector selector;
        for (uint32 i = 0; i < server->m_Connections.Size(); ++i)
            wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_Connections[i].m_Socket);
        if (wySocket::Select(&selector, 0) != wySocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;
        for (uint32 i = 0; i < server->m_Connections.Size();)
        {
            wySocket::Socket s = server->m_Connections[i].m_Socket;
            if (wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, s) && HandleRequest(server, s))
            {
                CloseSocket(s);
                server->m_Connections.EraseSwap(i);
                continue;
            }
            ++i;
        }
        return RESULT_OK;
    }
}
