#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <netinet/in.h>
#include "wylib/array.h"
#include "wylib/http_server.h"
#include "wylib/log.h"
#include "wylib/net/http_server_private.h"
#include "wylib/os/listen_address_private.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"

namespace wyHttpServer
{
    static const uint32 BUFFER_SIZE = 65536;
    // A head is small; more is an attack or a mistake, answered 431.
    static const uint32 MAX_HEAD_SIZE = 8192;
    static const uint32 MAX_HEADER_LINES = 100;
    static const uint32 MAX_METHOD_LENGTH = 15;
    static const uint32 MAX_RESOURCE_LENGTH = 127;
    // A request's body is gathered before its callback runs, so it is bounded.
    static const uint32 MAX_BODY_SIZE = 4u << 20;
    // An answer the client does not read stays queued; bounded as well.
    static const uint32 MAX_OUTPUT_SIZE = 64u << 20;
    // A full table makes room by closing a connection silent for this long.
    static const uint64 IDLE_EVICTION_TIME = 1000000; // microseconds
    // Or the unfinished request with the least progress, once it is this old:
    // a client trickling bytes is never idle, yet must not hold its slot.
    static const uint64 MIN_EVICTION_AGE = 50000; // microseconds
    // Unfinished requests older than this may hold at most half the slots.
    static const uint64 STALL_TIME = 250000; // microseconds
    // Progress is (bytes + credit) / (time + grace): a request that has just
    // started counts as fast, so a newcomer is never the first to go.
    static const uint64 PROGRESS_CREDIT = 1024;    // bytes
    static const uint64 PROGRESS_GRACE = 250000;   // microseconds
    // A refused request's remaining bytes are read away for this long (or up
    // to this much) after the answer, so closing does not reset the answer.
    static const uint64 LINGER_TIME = 1000000;     // microseconds
    static const uint32 LINGER_MAX_BYTES = 1u << 20;
    // Connections accepted per Update: enough to drain a queue of
    // reconnecting clients quickly, few enough that one Update cannot turn
    // the whole table over.
    static const uint32 ACCEPTS_PER_UPDATE = 4;
    // Clients that reconnect at once queue here instead of being dropped.
    static const int LISTEN_BACKLOG = 128;
    // Own addresses are read again at most this often (on a Host that names
    // none of the known ones).
    static const uint64 OWN_ADDRESS_REFRESH = 1000000; // microseconds
    static const uint32 MAX_OWN_ADDRESSES = 32;

    struct Connection
    {
        wySocket::Socket m_Socket;        // INVALID_SOCKET_HANDLE: a free slot
        uint64 m_ConnectionTimeStart;     // microseconds
        uint64 m_LastReceive;             // last bytes from the peer (or acceptance)
        uint64 m_RequestStart;            // first byte of the current request; 0: none
        wyArray<char> m_Input;            // head and body bytes that arrived
        uint32 m_ScanPos;                 // where the search for the head's end resumes
        wyHttpServerPrivate::HeadInfo m_Head; // m_HeadSize 0 until the head is complete
        wyArray<char> m_Output;           // answer bytes the socket has not taken
        uint32 m_OutputSent;              // of m_Output
        wySocket::Address m_Local;        // the address the peer connected to
        uint64 m_LingerStart;             // when lingering began
        uint32 m_Lingered;                // bytes read away while lingering
        bool m_CloseAfterOutput;
        bool m_LingerAfterOutput;         // read the rest away before closing
        bool m_Lingering;                 // answer sent, write side shut
        bool m_PeerLoopback;
        bool m_Served;                    // a request was answered on it
    };

    struct Server
    {
        wySocket::Address m_Address;
        uint16 m_Port;
        HttpHeader m_HttpHeader;
        HttpResponse m_HttpResponse;
        void* m_Userdata;
        uint64 m_ConnectionTimeout; // microseconds
        uint64 m_RequestTimeout;    // microseconds, 0: none
        Connection* m_Connections;
        uint32 m_MaxConnections;
        wySocket::Socket m_ServerSocket;
        char m_Buffer[BUFFER_SIZE];  // the chunk being filled by Send
        char m_Scratch[BUFFER_SIZE]; // heads are probed in a copy
        char m_HostName[256];        // accepted as Host when open to the network
        wySocket::Address m_OwnAddresses[MAX_OWN_ADDRESSES];
        uint32 m_OwnAddressCount;
        uint64 m_OwnAddressesRead;   // 0: never
        bool m_Reconnect;
        bool m_CheckHost;
        bool m_CheckOrigin;
        bool m_Open;                 // listening beyond loopback
    };

    struct InternalRequest
    {
        Request m_Request;
        int m_Result;
        Connection* m_Connection;
        Server* m_Server;
        char m_Method[MAX_METHOD_LENGTH + 1];
        char m_Resource[MAX_RESOURCE_LENGTH + 1];
        int m_StatusCode;
        uint32 m_ContentOffset;        // next unread body byte in the input
        uint32 m_ContentEnd;           // end of the body bytes that arrived
        uint32 m_TotalContentReceived; // body bytes handed to the callback
        uint32 m_SendBufferPos;
        bool m_CloseConnection;
        bool m_StatusLineSent;
        bool m_HeaderSent;
        bool m_Probe;                  // reading the head only: no user callbacks
        bool m_HeadMethod;             // HEAD: headers only, no body
        wyHttpServerPrivate::HeadInfo* m_ProbeInfo; // filled while probing
        const char* m_ProbeBase;       // the probed copy's first byte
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
        params->m_Address = wyListenAddress::Loopback();
        params->m_RequestTimeout = 5000;
        params->m_CheckHost = true;
        params->m_CheckOrigin = true;
    }

    static void CloseSocket(wySocket::Socket s)
    {
        wySocket::Shutdown(s, wySocket::SHUTDOWNTYPE_READWRITE);
        wySocket::Delete(s);
    }

    static void ResetHead(Connection* c)
    {
        c->m_ScanPos = 0;
        memset(&c->m_Head, 0, sizeof(c->m_Head));
    }

    static void OpenConnection(Connection* c, wySocket::Socket s, uint64 now)
    {
        c->m_Socket = s;
        c->m_ConnectionTimeStart = now;
        c->m_LastReceive = now;
        c->m_RequestStart = 0;
        c->m_Input.SetSize(0);
        c->m_Output.SetSize(0);
        c->m_OutputSent = 0;
        c->m_LingerStart = 0;
        c->m_Lingered = 0;
        c->m_CloseAfterOutput = false;
        c->m_LingerAfterOutput = false;
        c->m_Lingering = false;
        c->m_Served = false;
        ResetHead(c);
    }

    static void CloseConnection(Connection* c)
    {
        CloseSocket(c->m_Socket);
        c->m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        c->m_Input.SetSize(0);
        c->m_Output.SetSize(0);
        // Storage grown for one large body or answer goes back.
        if (c->m_Input.Capacity() > BUFFER_SIZE)
            c->m_Input.SetCapacity(BUFFER_SIZE);
        if (c->m_Output.Capacity() > BUFFER_SIZE)
            c->m_Output.SetCapacity(BUFFER_SIZE);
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
        server->m_RequestTimeout = (uint64)params->m_RequestTimeout * 1000u;
        server->m_ServerSocket = wySocket::INVALID_SOCKET_HANDLE;
        server->m_Reconnect = false;
        server->m_CheckHost = params->m_CheckHost;
        server->m_CheckOrigin = params->m_CheckOrigin;
        server->m_Open = !wyListenAddress::IsLoopback(params->m_Address);
        server->m_HostName[0] = 0;
        if (server->m_Open && wySocket::GetHostname(server->m_HostName, sizeof(server->m_HostName)) != wySocket::RESULT_OK)
            server->m_HostName[0] = 0;
        server->m_OwnAddressCount = 0;
        server->m_OwnAddressesRead = 0;
        server->m_Connections = 0;
        server->m_MaxConnections = params->m_MaxConnections;
        if (Connect(server, port) != RESULT_OK)
        {
            delete server;
            return RESULT_SOCKET_ERROR;
        }
        // Every connection keeps its own partial head across updates.
        server->m_Connections = new Connection[server->m_MaxConnections ? server->m_MaxConnections : 1];
        for (uint32 i = 0; i < server->m_MaxConnections; ++i)
        {
            Connection* c = &server->m_Connections[i];
            c->m_Socket = wySocket::INVALID_SOCKET_HANDLE;
            c->m_Input.SetCapacity(BUFFER_SIZE);
            ResetHead(c);
        }
        *server_out = server;
        return RESULT_OK;
    }

    void Delete(HServer server)
    {
        for (uint32 i = 0; i < server->m_MaxConnections; ++i)
        {
            if (server->m_Connections[i].m_Socket != wySocket::INVALID_SOCKET_HANDLE)
                CloseSocket(server->m_Connections[i].m_Socket);
        }
        delete[] server->m_Connections;
        if (server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE)
            wySocket::Delete(server->m_ServerSocket);
        delete server;
    }

    void GetName(HServer server, wySocket::Address* address, uint16* port)
    {
        *address = server->m_Address;
        *port = server->m_Port;
    }

    // Queues answer bytes on the connection; the socket takes them later.
    static void SendAll(InternalRequest* req, const void* data, uint32 length)
    {
        if (req->m_Result != RESULT_OK || length == 0)
            return;
        wyArray<char>& out = req->m_Connection->m_Output;
        if (length > MAX_OUTPUT_SIZE - out.Size())
        {
            wyLogError("Response in http server too large (more than %u bytes waiting)", MAX_OUTPUT_SIZE);
            req->m_Result = RESULT_SOCKET_ERROR;
            return;
        }
        if (out.Remaining() < length)
        {
            uint32 capacity = out.Capacity() ? out.Capacity() : 4096;
            while (capacity - out.Size() < length)
                capacity = capacity > MAX_OUTPUT_SIZE / 2 ? MAX_OUTPUT_SIZE : capacity * 2;
            out.SetCapacity(capacity);
        }
        out.PushArray((const char*)data, length);
    }

    static const char* StatusReason(int code)
    {
        switch (code)
        {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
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
        // An answer to HEAD is its header block alone.
        if (req->m_HeadMethod)
            return RESULT_OK;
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
        // The body arrived before the callback: nothing here waits.
        uint32 available = req->m_ContentEnd - req->m_ContentOffset;
        uint32 n = length < available ? length : available;
        memcpy(buffer, req->m_Connection->m_Input.Begin() + req->m_ContentOffset, n);
        req->m_ContentOffset += n;
        req->m_TotalContentReceived += n;
        *received = n;
        if (n < length)
            req->m_Result = RESULT_SOCKET_ERROR;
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
        // Longer names never get here: the head's probe answered them.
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
        if (!req->m_Probe && server && server->m_HttpHeader)
            server->m_HttpHeader(server->m_Userdata, name, value);
    }

    struct ProbeState
    {
        InternalRequest m_Request;
        uint32 m_MethodLength;
        uint32 m_ResourceLength;
    };

    static bool IsKnownMethod(const char* method)
    {
        return strcmp(method, "GET") == 0 || strcmp(method, "POST") == 0 || strcmp(method, "HEAD") == 0 ||
               strcmp(method, "OPTIONS") == 0;
    }

    static void OnProbeLine(void* user_data, const char* method, const char* resource, int major, int minor)
    {
        ProbeState* p = (ProbeState*)user_data;
        p->m_MethodLength = (uint32)strlen(method);
        p->m_ResourceLength = (uint32)strlen(resource);
        p->m_Request.m_ProbeInfo->m_KnownMethod = IsKnownMethod(method);
        p->m_Request.m_ProbeInfo->m_HeadMethod = strcmp(method, "HEAD") == 0;
        OnRequestLine(&p->m_Request, method, resource, major, minor);
    }

    static void Remember(const ProbeState* p, const char* value, wyHttpServerPrivate::HeaderSpan* span)
    {
        uint32 length = (uint32)strlen(value);
        while (length > 0 && IsSpace(value[length - 1]))
            --length;
        span->m_Offset = (uint32)(value - p->m_Request.m_ProbeBase);
        span->m_Length = length;
        ++span->m_Count;
    }

    // Notes "chunked" or any other coding in a Transfer-Encoding list.
    static void NoteTransferCoding(const char* value, wyHttpServerPrivate::HeadInfo* info)
    {
        const char* c = value;
        while (*c)
        {
            while (*c == ' ' || *c == '\t' || *c == ',')
                ++c;
            const char* start = c;
            while (*c && *c != ',')
                ++c;
            const char* end = c;
            while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
                --end;
            if (end == start)
                continue;
            if (end - start == 7 && strncasecmp(start, "chunked", 7) == 0)
                info->m_TransferCoding = wyHttpServerPrivate::TRANSFER_CODING_CHUNKED;
            else if (info->m_TransferCoding == wyHttpServerPrivate::TRANSFER_CODING_NONE)
                info->m_TransferCoding = wyHttpServerPrivate::TRANSFER_CODING_OTHER;
        }
    }

    static void OnProbeHeader(void* user_data, const char* name, const char* value)
    {
        ProbeState* p = (ProbeState*)user_data;
        wyHttpServerPrivate::HeadInfo* info = p->m_Request.m_ProbeInfo;
        ++info->m_HeaderLines;
        if (strcasecmp(name, "Host") == 0)
            Remember(p, value, &info->m_Host);
        else if (strcasecmp(name, "Origin") == 0)
            Remember(p, value, &info->m_Origin);
        else if (strcasecmp(name, "Sec-Fetch-Site") == 0)
            Remember(p, value, &info->m_FetchSite);
        else if (strcasecmp(name, "Transfer-Encoding") == 0)
            NoteTransferCoding(value, info);
        OnHeader(&p->m_Request, name, value);
    }

    static void InitRequest(InternalRequest* req, Server* server, Connection* c)
    {
        memset(req, 0, sizeof(*req));
        req->m_Request.m_Method = req->m_Method;
        req->m_Request.m_Resource = req->m_Resource;
        req->m_Request.m_Internal = req;
        req->m_Connection = c;
        req->m_Server = server;
        req->m_StatusCode = 200;
    }

    static const uint32 MAX_HOST_NAME = 255;

    // Splits "name[:port]" or "[v6][:port]" into name (brackets dropped,
    // *bracketed set) and port, 80 when absent; false for anything else.
    static bool SplitHost(const char* host, uint32 length, char* name, bool* bracketed, uint16* port)
    {
        const char* end = host + length;
        const char* name_start = host;
        const char* name_end = 0;
        const char* rest = 0;
        *bracketed = length > 0 && host[0] == '[';
        if (*bracketed)
        {
            name_start = host + 1;
            name_end = (const char*)memchr(name_start, ']', (size_t)(end - name_start));
            if (!name_end)
                return false;
            rest = name_end + 1;
        }
        else
        {
            const char* colon = (const char*)memchr(host, ':', length);
            name_end = colon ? colon : end;
            rest = name_end;
        }
        uint32 name_length = (uint32)(name_end - name_start);
        if (name_length == 0 || name_length > MAX_HOST_NAME)
            return false;
        memcpy(name, name_start, name_length);
        name[name_length] = 0;
        *port = 80;
        if (rest == end)
            return true;
        if (*rest != ':' || rest + 1 == end || end - (rest + 1) > 5)
            return false;
        uint32 value = 0;
        for (const char* c = rest + 1; c < end; ++c)
        {
            if (*c < '0' || *c > '9')
                return false;
            value = value * 10 + (uint32)(*c - '0');
        }
        if (value == 0 || value > 65535)
            return false;
        *port = (uint16)value;
        return true;
    }

    // A numeric address in name: IPv6 only in brackets, IPv4 only without.
    static bool NumericHost(const char* name, bool bracketed, wySocket::Address* address)
    {
        if (!wySocket::ParseNumericAddress(name, address))
            return false;
        return bracketed == (address->m_family == wySocket::DOMAIN_IPV6);
    }

    static bool SameAddress(const wySocket::Address& a, const wySocket::Address& b)
    {
        return a.m_family == b.m_family && memcmp(a.m_address, b.m_address, sizeof(a.m_address)) == 0;
    }

    // The name without one trailing dot equals expected, in any case.
    static bool NameIs(const char* name, const char* expected)
    {
        size_t length = strlen(name);
        if (length > 0 && name[length - 1] == '.')
            --length;
        return length == strlen(expected) && strncasecmp(name, expected, length) == 0;
    }

    static bool LoopbackName(const char* name, bool bracketed)
    {
        wySocket::Address address;
        if (NumericHost(name, bracketed, &address))
            return wyListenAddress::IsLoopback(address);
        return !bracketed && NameIs(name, "localhost");
    }
}

namespace wyHttpServerPrivate
{
    using namespace wyHttpServer;

    ParseResult ProbeHead(const char* data, uint32 size, uint32* scan_pos, char* scratch, HeadInfo* info)
    {
        memset(info, 0, sizeof(*info));
        // Resume a few bytes back: the blank line may straddle two pieces.
        uint32 from = *scan_pos > 3 ? *scan_pos - 3 : 0;
        const char* end = from < size ? (const char*)memmem(data + from, size - from, "\r\n\r\n", 4) : 0;
        if (!end)
        {
            *scan_pos = size;
            return PARSE_RESULT_INCOMPLETE;
        }
        uint32 head_size = (uint32)(end - data) + 4;
        *scan_pos = head_size;
        memcpy(scratch, data, head_size);
        scratch[head_size] = 0;
        ProbeState probe;
        InitRequest(&probe.m_Request, 0, 0);
        probe.m_Request.m_Probe = true;
        probe.m_Request.m_ProbeInfo = info;
        probe.m_Request.m_ProbeBase = scratch;
        probe.m_MethodLength = 0;
        probe.m_ResourceLength = 0;
        uint32 parsed_size = 0;
        ParseResult r = ParseRequestHead(scratch, head_size, &probe, OnProbeLine, OnProbeHeader, &parsed_size);
        if (r != PARSE_RESULT_OK)
        {
            memset(info, 0, sizeof(*info));
            return PARSE_RESULT_INVALID;
        }
        WY_ASSERT(parsed_size == head_size);
        info->m_HeadSize = head_size;
        info->m_ContentLength = probe.m_Request.m_Request.m_ContentLength;
        info->m_MethodLength = probe.m_MethodLength;
        info->m_ResourceLength = probe.m_ResourceLength;
        info->m_Major = probe.m_Request.m_Request.m_Major;
        info->m_Minor = probe.m_Request.m_Request.m_Minor;
        info->m_Close = probe.m_Request.m_CloseConnection;
        return PARSE_RESULT_OK;
    }

    bool IsLoopbackHost(const char* host, uint32 length, uint16 port)
    {
        char name[MAX_HOST_NAME + 1];
        bool bracketed = false;
        uint16 named_port = 0;
        return SplitHost(host, length, name, &bracketed, &named_port) && named_port == port &&
               LoopbackName(name, bracketed);
    }
}

namespace wyHttpServer
{
    // Removes the served request's bytes; what follows (a pipelined request)
    // moves to the front.
    static void ConsumeRequest(Connection* c, uint32 size)
    {
        uint32 rest = c->m_Input.Size() - size;
        if (rest > 0)
            memmove(c->m_Input.Begin(), c->m_Input.Begin() + size, rest);
        c->m_Input.SetSize(rest);
        ResetHead(c);
    }

    // Serves the request whose head is complete. short_body: the body will
    // not come in full; the callback still sees what came, Receive fails and
    // nothing is sent. False when the connection must be closed now.
    static bool ServeRequest(Server* server, Connection* c, bool short_body)
    {
        InternalRequest req;
        InitRequest(&req, server, c);
        req.m_HeadMethod = c->m_Head.m_HeadMethod;
        uint32 head_size = c->m_Head.m_HeadSize;
        uint32 body_end = head_size + c->m_Head.m_ContentLength;
        uint32 have = c->m_Input.Size();
        uint32 head_parsed = 0;
        ParseRequestHead(c->m_Input.Begin(), head_size, &req, OnRequestLine, OnHeader, &head_parsed);
        WY_ASSERT(head_parsed == head_size); // the probe parsed the same bytes
        req.m_ContentOffset = head_size;
        req.m_ContentEnd = have < body_end ? have : body_end;
        server->m_HttpResponse(server->m_Userdata, &req.m_Request);

        if (short_body)
            return false;
        if (req.m_Result == RESULT_OK && req.m_TotalContentReceived != req.m_Request.m_ContentLength)
        {
            wyLogWarning("Actual content differs from expected content-length (%d != %d)",
                         (int)req.m_TotalContentReceived, (int)req.m_Request.m_ContentLength);
            req.m_Result = RESULT_SOCKET_ERROR;
        }
        else if (req.m_Result == RESULT_OK)
        {
            SendHeaderBlock(&req);
            if (!req.m_HeadMethod)
            {
                FlushChunk(&req);
                SendAll(&req, "0\r\n\r\n", 5);
            }
        }
        if (req.m_Result != RESULT_OK)
            return false;
        ConsumeRequest(c, body_end);
        c->m_CloseAfterOutput = req.m_CloseConnection;
        c->m_Served = true;
        return true;
    }

    // An answer the server gives itself (the callback never sees the
    // request); the connection closes once it is sent, after what the
    // client still sends is read away.
    static void Refuse(Server* server, Connection* c, int status, const char* text, const char* allow = 0)
    {
        InternalRequest req;
        InitRequest(&req, server, c);
        req.m_StatusCode = status;
        req.m_CloseConnection = true;
        req.m_HeadMethod = c->m_Head.m_HeadMethod;
        if (allow)
            SendAttribute(&req.m_Request, "Allow", allow);
        SendAttribute(&req.m_Request, "Content-Type", "text/plain");
        Send(&req.m_Request, text, (uint32)strlen(text));
        SendHeaderBlock(&req);
        if (!req.m_HeadMethod)
        {
            FlushChunk(&req);
            SendAll(&req, "0\r\n\r\n", 5);
        }
        c->m_Input.SetSize(0);
        ResetHead(c);
        c->m_CloseAfterOutput = true;
        c->m_LingerAfterOutput = true;
    }

    // Reads the machine's addresses again, at most once a second.
    static void RefreshOwnAddresses(Server* server, uint64 now)
    {
        if (server->m_OwnAddressesRead && now - server->m_OwnAddressesRead < OWN_ADDRESS_REFRESH)
            return;
        server->m_OwnAddressesRead = now;
        wySocket::IfAddr interfaces[MAX_OWN_ADDRESSES];
        uint32 count = 0;
        wySocket::GetIfAddresses(interfaces, MAX_OWN_ADDRESSES, &count);
        server->m_OwnAddressCount = 0;
        for (uint32 i = 0; i < count && i < MAX_OWN_ADDRESSES; ++i)
            if (interfaces[i].m_Flags & wySocket::IfAddr::FLAGS_INET)
                server->m_OwnAddresses[server->m_OwnAddressCount++] = interfaces[i].m_Address;
    }

    // Whether host ("name[:port]") names this server: loopback, or, when
    // listening beyond loopback, the address the peer connected to, one of
    // the machine's addresses or its host name; always with this port.
    static bool HostNamesServer(Server* server, Connection* c, const char* host, uint32 length, uint64 now)
    {
        char name[MAX_HOST_NAME + 1];
        bool bracketed = false;
        uint16 port = 0;
        if (!SplitHost(host, length, name, &bracketed, &port) || port != server->m_Port)
            return false;
        if (LoopbackName(name, bracketed))
            return true;
        if (!server->m_Open)
            return false;
        wySocket::Address address;
        if (!NumericHost(name, bracketed, &address))
            return server->m_HostName[0] && NameIs(name, server->m_HostName);
        if (SameAddress(address, c->m_Local))
            return true;
        RefreshOwnAddresses(server, now);
        for (uint32 i = 0; i < server->m_OwnAddressCount; ++i)
            if (SameAddress(address, server->m_OwnAddresses[i]))
                return true;
        return false;
    }

    // Host, Origin and Sec-Fetch-Site against this server: a web page on
    // another origin, or one reached by a rebound name, must not drive a
    // development service. The refusal's log text, or 0.
    static const char* CheckRequester(Server* server, Connection* c, uint64 now)
    {
        const wyHttpServerPrivate::HeadInfo& h = c->m_Head;
        const char* data = c->m_Input.Begin();
        if (server->m_CheckHost)
        {
            if (h.m_Host.m_Count > 1)
                return "more than one Host";
            // Only a local tool leaves Host out.
            if (h.m_Host.m_Count == 0 && !c->m_PeerLoopback)
                return "no Host";
            if (h.m_Host.m_Count == 1 && !HostNamesServer(server, c, data + h.m_Host.m_Offset, h.m_Host.m_Length, now))
                return "a Host that is not this server";
        }
        if (server->m_CheckOrigin)
        {
            if (h.m_Origin.m_Count > 1)
                return "more than one Origin";
            static const char SCHEME[] = "http://";
            const uint32 scheme_length = sizeof(SCHEME) - 1;
            if (h.m_Origin.m_Count == 1)
            {
                const char* origin = data + h.m_Origin.m_Offset;
                uint32 length = h.m_Origin.m_Length;
                if (length <= scheme_length || strncasecmp(origin, SCHEME, scheme_length) != 0 ||
                    !HostNamesServer(server, c, origin + scheme_length, length - scheme_length, now))
                    return "a foreign Origin";
            }
            // Browsers name the relation even where they send no Origin.
            if (h.m_FetchSite.m_Count > 0)
            {
                const char* site = data + h.m_FetchSite.m_Offset;
                uint32 length = h.m_FetchSite.m_Length;
                bool same = (length == 11 && strncasecmp(site, "same-origin", 11) == 0) ||
                            (length == 4 && strncasecmp(site, "none", 4) == 0);
                if (!same || h.m_FetchSite.m_Count > 1)
                    return "a cross-site request";
            }
        }
        return 0;
    }

    static void StartLingering(Connection* c, uint64 now)
    {
        wySocket::Shutdown(c->m_Socket, wySocket::SHUTDOWNTYPE_WRITE);
        c->m_Lingering = true;
        c->m_LingerStart = now;
        c->m_Lingered = 0;
        c->m_Input.SetSize(0);
        c->m_RequestStart = 0;
    }

    // Gives the socket what it takes of the queued answer, without waiting.
    // False when the connection must be closed.
    static bool DrainOutput(Connection* c, uint64 now)
    {
        while (c->m_OutputSent < c->m_Output.Size())
        {
            uint32 left = c->m_Output.Size() - c->m_OutputSent;
            int sent = 0;
            wySocket::Result r = wySocket::Send(c->m_Socket, c->m_Output.Begin() + c->m_OutputSent,
                                                (int)(left < 0x40000000u ? left : 0x40000000u), &sent);
            if (r == wySocket::RESULT_WOULDBLOCK)
                return true;
            if (r != wySocket::RESULT_OK || sent <= 0)
                return false;
            c->m_OutputSent += (uint32)sent;
        }
        c->m_Output.SetSize(0);
        c->m_OutputSent = 0;
        if (c->m_Output.Capacity() > BUFFER_SIZE)
            c->m_Output.SetCapacity(BUFFER_SIZE);
        if (c->m_CloseAfterOutput && c->m_LingerAfterOutput)
        {
            StartLingering(c, now);
            return true;
        }
        if (c->m_CloseAfterOutput)
            return false;
        // The answer is out: a request already waiting starts its time now.
        c->m_RequestStart = c->m_Input.Size() > 0 ? now : 0;
        return true;
    }

    static bool OutputPending(const Connection* c)
    {
        return c->m_Output.Size() > 0;
    }

    // Moves the connection's request on with the bytes it has; false when
    // the connection must be closed.
    static bool Advance(Server* server, Connection* c, uint64 now)
    {
        if (c->m_Lingering)
            return true;
        if (OutputPending(c) || c->m_CloseAfterOutput)
            return DrainOutput(c, now);
        if (c->m_Input.Size() == 0)
            return true;
        if (c->m_Head.m_HeadSize == 0)
        {
            wyHttpServerPrivate::HeadInfo info;
            ParseResult p = wyHttpServerPrivate::ProbeHead(c->m_Input.Begin(), c->m_Input.Size(), &c->m_ScanPos,
                                                           server->m_Scratch, &info);
            if (p == PARSE_RESULT_INVALID)
            {
                wyLogWarning("Invalid http request");
                return false;
            }
            if (p == PARSE_RESULT_INCOMPLETE)
            {
                if (c->m_Input.Size() >= MAX_HEAD_SIZE)
                {
                    wyLogWarning("Http request head larger than %u bytes", MAX_HEAD_SIZE);
                    Refuse(server, c, 431, "Request Header Fields Too Large");
                    return DrainOutput(c, now);
                }
                return true;
            }
            c->m_Head = info;
            // Names that do not fit are refused, never served cut.
            int status = 0;
            const char* text = 0;
            const char* allow = 0;
            if (info.m_HeaderLines > MAX_HEADER_LINES)
            {
                wyLogWarning("Http request with more than %u header lines", MAX_HEADER_LINES);
                status = 431, text = "Request Header Fields Too Large";
            }
            else if (info.m_MethodLength > MAX_METHOD_LENGTH)
            {
                wyLogWarning("Http request method longer than %u characters", MAX_METHOD_LENGTH);
                status = 400, text = "Bad Request";
            }
            else if (info.m_ResourceLength > MAX_RESOURCE_LENGTH)
            {
                wyLogWarning("Http request resource longer than %u characters", MAX_RESOURCE_LENGTH);
                status = 414, text = "URI Too Long";
            }
            else if (!info.m_KnownMethod)
            {
                wyLogWarning("Http request method is none of GET, POST, HEAD and OPTIONS");
                status = 405, text = "Method Not Allowed", allow = "GET, POST, HEAD, OPTIONS";
            }
            else if (info.m_TransferCoding != wyHttpServerPrivate::TRANSFER_CODING_NONE)
            {
                // The body's end is not known: never read it as a request.
                bool chunked = info.m_TransferCoding == wyHttpServerPrivate::TRANSFER_CODING_CHUNKED;
                wyLogWarning("Http request body in a transfer coding (%s)", chunked ? "chunked" : "other");
                status = chunked ? 411 : 501, text = chunked ? "Length Required" : "Not Implemented";
            }
            else if (info.m_ContentLength > MAX_BODY_SIZE)
            {
                wyLogWarning("Http request body larger than %u bytes", MAX_BODY_SIZE);
                status = 413, text = "Payload Too Large";
            }
            else if (const char* why = CheckRequester(server, c, now))
            {
                wyLogWarning("Http request refused: %s", why);
                status = 403, text = "Forbidden";
            }
            if (status)
            {
                Refuse(server, c, status, text, allow);
                return DrainOutput(c, now);
            }
            uint32 need = info.m_HeadSize + info.m_ContentLength;
            if (c->m_Input.Capacity() < need + 1)
                c->m_Input.SetCapacity(need + 1);
        }
        if (c->m_Input.Size() < c->m_Head.m_HeadSize + c->m_Head.m_ContentLength)
            return true;
        if (!ServeRequest(server, c, false))
            return false;
        return DrainOutput(c, now);
    }

    // Room for the next read: the rest of the head's storage, or what the
    // announced body still needs.
    static uint32 InputRoom(const Connection* c)
    {
        uint32 size = c->m_Input.Size();
        if (c->m_Head.m_HeadSize == 0)
            return size < MAX_HEAD_SIZE ? MAX_HEAD_SIZE - size : 0;
        uint32 need = c->m_Head.m_HeadSize + c->m_Head.m_ContentLength;
        return size < need ? need - size : 0;
    }

    // Closes a connection whose time ran out or whose peer went away. A
    // complete head whose body stopped short is still handed to the
    // callback, so its Receive sees the failure.
    static void Drop(Server* server, Connection* c)
    {
        if (!c->m_Lingering && c->m_Head.m_HeadSize != 0 && !OutputPending(c))
            ServeRequest(server, c, true);
        CloseConnection(c);
    }

    // A request under way, or a connection that has sent nothing since it
    // was accepted: either holds a slot without having asked for anything.
    static bool Unfinished(const Connection* c)
    {
        if (c->m_Socket == wySocket::INVALID_SOCKET_HANDLE || c->m_Lingering || OutputPending(c) || c->m_CloseAfterOutput)
            return false;
        return c->m_RequestStart != 0 || (!c->m_Served && c->m_Input.Size() == 0);
    }

    static uint64 UnfinishedSince(const Connection* c)
    {
        // Without a first byte, from acceptance.
        return c->m_RequestStart ? c->m_RequestStart : c->m_ConnectionTimeStart;
    }

    // True when a has made less progress than b: fewer bytes for its time.
    static bool SlowerThan(const Connection* a, const Connection* b, uint64 now)
    {
        uint64 ta = now - UnfinishedSince(a) + PROGRESS_GRACE;
        uint64 tb = now - UnfinishedSince(b) + PROGRESS_GRACE;
        uint64 ba = a->m_Input.Size() + PROGRESS_CREDIT;
        uint64 bb = b->m_Input.Size() + PROGRESS_CREDIT;
        if (ba * tb != bb * ta)
            return ba * tb < bb * ta;
        return UnfinishedSince(a) < UnfinishedSince(b);
    }

    // The unfinished request with the least progress among those at least
    // min_age old, or 0.
    static Connection* Slowest(Server* server, uint64 now, uint64 min_age)
    {
        Connection* slowest = 0;
        for (uint32 i = 0; i < server->m_MaxConnections; ++i)
        {
            Connection* c = &server->m_Connections[i];
            if (!Unfinished(c) || now - UnfinishedSince(c) < min_age)
                continue;
            if (!slowest || SlowerThan(c, slowest, now))
                slowest = c;
        }
        return slowest;
    }

    enum SlotChoice
    {
        SLOT_FREE,    // *slot is empty
        SLOT_EVICT,   // *slot must be closed first
        SLOT_WAIT,    // a slot frees soon: leave the newcomer queued
        SLOT_NONE,    // every slot is in good use: refuse the newcomer
    };

    // Where a newcomer goes when it is accepted now.
    static SlotChoice ChooseSlot(Server* server, uint64 now, Connection** slot)
    {
        Connection* lingering = 0;
        Connection* idlest = 0;
        bool young_unfinished = false;
        for (uint32 i = 0; i < server->m_MaxConnections; ++i)
        {
            Connection* c = &server->m_Connections[i];
            if (c->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
            {
                *slot = c;
                return SLOT_FREE;
            }
            if (c->m_Lingering)
            {
                if (!lingering || c->m_LingerStart < lingering->m_LingerStart)
                    lingering = c;
            }
            else if (Unfinished(c))
            {
                young_unfinished = young_unfinished || now - UnfinishedSince(c) < MIN_EVICTION_AGE;
            }
            else if (!OutputPending(c) && !c->m_CloseAfterOutput && c->m_Input.Size() == 0 &&
                     now - c->m_LastReceive >= IDLE_EVICTION_TIME &&
                     (!idlest || c->m_LastReceive < idlest->m_LastReceive))
            {
                idlest = c;
            }
        }
        // A refused request's read-away first, then the longest idle, then
        // the request making the least progress.
        *slot = lingering ? lingering : idlest ? idlest : Slowest(server, now, MIN_EVICTION_AGE);
        if (*slot)
            return SLOT_EVICT;
        return young_unfinished ? SLOT_WAIT : SLOT_NONE;
    }

    // Accepts one queued connection; false when none was taken (nothing
    // queued, or it is left queued until a slot frees).
    static bool AcceptOne(Server* server, uint64 now)
    {
        wySocket::Selector selector;
        wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_ServerSocket);
        if (wySocket::Select(&selector, 0) != wySocket::RESULT_OK ||
            !wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, server->m_ServerSocket))
            return false;
        Connection* slot = 0;
        SlotChoice choice = ChooseSlot(server, now, &slot);
        if (choice == SLOT_WAIT)
            return false;
        wySocket::Address peer;
        wySocket::Socket client;
        wySocket::Result r = wySocket::Accept(server->m_ServerSocket, &peer, &client);
        if (r == wySocket::RESULT_CONNABORTED || r == wySocket::RESULT_NOTCONN)
        {
            server->m_Reconnect = true;
            return false;
        }
        if (r != wySocket::RESULT_OK)
            return false;
        if (choice == SLOT_NONE)
        {
            wyLogWarning("Out of client connections in http server (max: %d)", (int)server->m_MaxConnections);
            CloseSocket(client);
            return true;
        }
        if (choice == SLOT_EVICT)
        {
            // Slow or idle connections must not lock everyone else out.
            wyLogDebug("Closing the slowest or longest idle connection in http server to make room");
            Drop(server, slot);
        }
        wySocket::SetNoDelay(client, true);
        // Update never waits on a client.
        wySocket::SetBlocking(client, false);
        OpenConnection(slot, client, now);
        slot->m_PeerLoopback = wyListenAddress::IsLoopback(peer);
        uint16 local_port = 0;
        if (wySocket::GetName(client, &slot->m_Local, &local_port) != wySocket::RESULT_OK)
            slot->m_Local = wySocket::Address();
        return true;
    }

    // Reads what has arrived on c, without waiting; false when the
    // connection must be closed.
    static bool ReadInput(Server* server, Connection* c, uint64 now)
    {
        if (c->m_Lingering)
        {
            // Read away and forget; the peer's close or the limits end it.
            int n = 0;
            wySocket::Result r = wySocket::Receive(c->m_Socket, server->m_Scratch, (int)sizeof(server->m_Scratch), &n);
            if (r == wySocket::RESULT_WOULDBLOCK)
                return true;
            if (r != wySocket::RESULT_OK || n == 0 || (c->m_Lingered += (uint32)n) > LINGER_MAX_BYTES)
            {
                CloseConnection(c);
                return false;
            }
            return true;
        }
        uint32 room = InputRoom(c);
        if (room == 0)
            return true;
        uint32 size = c->m_Input.Size();
        if (c->m_Input.Capacity() < size + room + 1)
            c->m_Input.SetCapacity(size + room + 1);
        int n = 0;
        wySocket::Result r = wySocket::Receive(c->m_Socket, c->m_Input.Begin() + size, (int)room, &n);
        if (r == wySocket::RESULT_WOULDBLOCK)
            return true;
        if (r != wySocket::RESULT_OK)
        {
            Drop(server, c);
            return false;
        }
        if (n == 0)
        {
            if (size > 0 && c->m_Head.m_HeadSize == 0)
                wyLogWarning("Client socket in http server was unexpectedly closed");
            Drop(server, c);
            return false;
        }
        if (size == 0 && c->m_RequestStart == 0)
            c->m_RequestStart = now;
        c->m_Input.SetSize(size + (uint32)n);
        c->m_LastReceive = now;
        return true;
    }

    // Unfinished requests past the stall time may hold half the slots; the
    // slowest beyond that go, so a flood of trickling clients leaves room.
    static void BoundStalled(Server* server, uint64 now)
    {
        uint32 bound = server->m_MaxConnections / 2 ? server->m_MaxConnections / 2 : 1;
        uint32 stalled = 0;
        for (uint32 i = 0; i < server->m_MaxConnections; ++i)
        {
            const Connection* c = &server->m_Connections[i];
            if (Unfinished(c) && now - UnfinishedSince(c) >= STALL_TIME)
                ++stalled;
        }
        for (; stalled > bound; --stalled)
        {
            Connection* c = Slowest(server, now, STALL_TIME);
            if (!c)
                break;
            wyLogDebug("Closing the slowest unfinished request in http server");
            Drop(server, c);
        }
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

        uint64 now = wyTime::GetTime();
        for (uint32 i = 0; i < server->m_MaxConnections; ++i)
        {
            Connection* c = &server->m_Connections[i];
            if (c->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
                continue;
            if (c->m_Lingering)
            {
                if (now - c->m_LingerStart > LINGER_TIME)
                    CloseConnection(c);
            }
            else if (now - c->m_ConnectionTimeStart > server->m_ConnectionTimeout)
            {
                if (c->m_Input.Size() > 0 && c->m_Head.m_HeadSize == 0)
                    wyLogWarning("Client in http server sent no complete request within %u seconds",
                                 (unsigned)(server->m_ConnectionTimeout / 1000000u));
                Drop(server, c);
            }
            else if (server->m_RequestTimeout && c->m_RequestStart && now - c->m_RequestStart > server->m_RequestTimeout)
            {
                wyLogWarning("Request in http server not completed within %u ms",
                             (unsigned)(server->m_RequestTimeout / 1000u));
                Drop(server, c);
            }
        }
        BoundStalled(server, now);

        for (uint32 i = 0; i < ACCEPTS_PER_UPDATE && server->m_ServerSocket != wySocket::INVALID_SOCKET_HANDLE; ++i)
            if (!AcceptOne(server, now))
                break;

        // Poll the connections that may read, as many at a time as a
        // selector holds.
        uint32 next = 0;
        while (next < server->m_MaxConnections)
        {
            wySocket::Selector selector;
            uint32 first = next;
            for (; next < server->m_MaxConnections && selector.m_Count < wySocket::SELECTOR_CAPACITY; ++next)
            {
                Connection* c = &server->m_Connections[next];
                if (c->m_Socket != wySocket::INVALID_SOCKET_HANDLE &&
                    (c->m_Lingering || (!OutputPending(c) && !c->m_CloseAfterOutput && InputRoom(c) > 0)))
                    wySocket::SelectorSet(&selector, wySocket::SELECTOR_KIND_READ, c->m_Socket);
            }
            if (selector.m_Count > 0 && wySocket::Select(&selector, 0) != wySocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
            for (uint32 i = first; i < next; ++i)
            {
                Connection* c = &server->m_Connections[i];
                if (c->m_Socket == wySocket::INVALID_SOCKET_HANDLE)
                    continue;
                if (wySocket::SelectorIsSet(&selector, wySocket::SELECTOR_KIND_READ, c->m_Socket) &&
                    !ReadInput(server, c, now))
                    continue;
                if (!Advance(server, c, now))
                    CloseConnection(c);
            }
        }
        return RESULT_OK;
    }
}
