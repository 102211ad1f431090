// The profiler's HTTP endpoints: the page, the finished frame as a PROF blob
// and the names as a STRS blob, served from inside wyProfile::Begin through
// the sampler's serve hook.
#include <string.h>
#include "wylib/byte_order.h"
#include "wylib/http_server.h"
#include "wylib/log.h"
#include "wylib/profile_server.h"
#include "wylib/base/profile_private.h"
#include "wylib/os/listen_address_private.h"
#include "wylib/wylib.h"

// The profiler page, embedded at build time.
extern const unsigned char WY_PROFILE_PAGE[];
// The page array is declared without a bound, so sizeof cannot give its length here and the size
// has to come as a separate symbol.
extern const unsigned int WY_PROFILE_PAGE_SIZE;

namespace wyProfile
{
    // The endpoints' state: the server and, while Begin serves, the
    // finished profile.
    struct ProfileServer
    {
        // Zero while no server runs; Finalize and GetHttpPort both decide by this field.
        wyHttpServer::HServer m_Server;
        uint16 m_Port;
        // Set only for the length of one Serve call. While it is null, a request for /profile
        // falls through to the 404 answer.
        Profile* m_Serving;
    };
    static ProfileServer g_Server = {0, 0, 0};

    // Buffers little-endian fields into a response; the first failure is
    // kept and later writes are dropped.
    struct BlobWriter
    {
        BlobWriter(const wyHttpServer::Request* request) : m_Request(request), m_Size(0), m_Result(wyHttpServer::RESULT_OK) {}
        // Copies the data in pieces as large as the free room and sends the buffer each time it
        // fills. With 4090 bytes buffered and 10 to write, 6 are copied, the full 4096 are sent,
        // and the last 4 start the next buffer.
        void Bytes(const void* data, uint32 length)
        {
            const uint8* p = (const uint8*)data;
            while (length > 0 && m_Result == wyHttpServer::RESULT_OK)
            {
                uint32 room = sizeof(m_Buffer) - m_Size;
                uint32 n = length < room ? length : room;
                memcpy(m_Buffer + m_Size, p, n);
                m_Size += n;
                p += n;
                length -= n;
                // Flushing at the moment the buffer fills keeps m_Size below 4096 at the top of
                // the loop, so room is at least 1 and the loop always advances.
                if (m_Size == sizeof(m_Buffer))
                    Flush();
            }
        }
        void U16(uint16 v)
        {
            uint8 b[2];
            wyByteOrder::WriteU16LE(b, v);
            Bytes(b, 2);
        }
        void U32(uint32 v)
        {
            uint8 b[4];
            wyByteOrder::WriteU32LE(b, v);
            Bytes(b, 4);
        }
        // Sends what is buffered. Bytes calls this only on a full buffer, so whoever fills a
        // writer must call it once more at the end and read m_Result after that, not before.
        void Flush()
        {
            if (m_Size > 0 && m_Result == wyHttpServer::RESULT_OK)
                m_Result = wyHttpServer::Send(m_Request, m_Buffer, m_Size);
            m_Size = 0;
        }
        const wyHttpServer::Request* m_Request;
        // HttpResponse also borrows this buffer as scratch space for the body of a refused
        // request, before anything has been written to it.
        uint8 m_Buffer[4096];
        uint32 m_Size;
        wyHttpServer::Result m_Result;
    };

    // Writes one name record: a 32-bit id, a 16-bit length, then the text without its NUL. The
    // name "main" takes 4 + 2 + 4 = 10 bytes.
    static void WriteString(BlobWriter* w, uint32 id, const char* text)
    {
        size_t length = strlen(text);
        // The length field has 16 bits. Cutting before both writes keeps the stated length and the
        // bytes that follow in step; otherwise a reader would lose its place in the blob.
        if (length > 0xffff)
            length = 0xffff;
        w->U32(id);
        w->U16((uint16)length);
        w->Bytes(text, (uint32)length);
    }

    // After the tag and a 16-bit 4 come three sections, each led by a 32-bit count: samples of 24
    // bytes, scopes of 12 and counters of 8. The page and other readers depend on this order and
    // these widths.
    static void SendProfile(BlobWriter* w, Profile* profile)
    {
        w->Bytes("PROF", 4);
        w->U16(4);
        uint32 n = profile->m_Samples.Size();
        w->U32(n);
        // Fills a sample's 18 bytes of fields (four of 32 bits, one of 16) up to 24.
        static const uint8 RESERVED[6] = {0, 0, 0, 0, 0, 0};
        for (uint32 i = 0; i < n; ++i)
        {
            const Sample& s = profile->m_Samples[i];
            w->U32(wyProfilePrivate::NameId(s.m_Name));
            // A sample without a scope is written with scope id 0.
            w->U32(s.m_Scope ? s.m_Scope->m_Id : 0);
            w->U32(s.m_Start);
            w->U32(s.m_Elapsed);
            w->U16(s.m_ThreadId);
            w->Bytes(RESERVED, sizeof(RESERVED));
        }
        uint32 scopes = profile->m_ScopeCount;
        w->U32(scopes);
        for (uint32 i = 0; i < scopes; ++i)
        {
            // Unlike a sample's scope, this pointer is followed without a test, so entries below
            // m_ScopeCount must have their scope set.
            const ScopeData& d = profile->m_ScopesData[i];
            w->U32(d.m_Scope->m_Id);
            w->U32(d.m_Elapsed);
            w->U32(d.m_Count);
        }
        uint32 counters = profile->m_CounterCount;
        w->U32(counters);
        for (uint32 i = 0; i < counters; ++i)
        {
            const CounterData& d = profile->m_CountersData[i];
            w->U32(d.m_Counter->m_Id);
            w->U32(d.m_Value);
        }
    }

    static void WriteName(void* w, uint32 id, const char* text)
    {
        WriteString((BlobWriter*)w, id, text);
    }

    // The count goes out ahead of the names, so IterateNames has to deliver exactly GetNameCount
    // names for the blob to be readable.
    static void SendStrings(BlobWriter* w)
    {
        w->Bytes("STRS", 4);
        w->U16(4);
        w->U32(wyProfilePrivate::GetNameCount());
        wyProfilePrivate::IterateNames(w, WriteName);
    }

    // Runs inside Begin, this thread holding the profile lock, sampling paused.
    static void HttpResponse(void*, const wyHttpServer::Request* request)
    {
        BlobWriter w(request);
        wyHttpServer::Result r = wyHttpServer::RESULT_OK;
        const char* resource = request->m_Resource;
        // Read-only endpoints: a page on any origin may read the blobs, but
        // nothing else is offered to it.
        if (strcmp(request->m_Method, "GET") != 0 && strcmp(request->m_Method, "HEAD") != 0)
        {
            static const char NOT_ALLOWED[] = "Method Not Allowed\n";
            // The body is read away so the answer goes out.
            uint32 remaining = request->m_ContentLength;
            // Discards the body in pieces of at most 4096 bytes, subtracting what really arrived,
            // since a receive may return less than asked. A failed receive ends the loop, and the
            // 405 is still attempted.
            while (remaining > 0)
            {
                uint32 want = remaining < sizeof(w.m_Buffer) ? remaining : (uint32)sizeof(w.m_Buffer);
                uint32 received = 0;
                if (wyHttpServer::Receive(request, w.m_Buffer, want, &received) != wyHttpServer::RESULT_OK)
                    break;
                remaining -= received;
            }
            wyHttpServer::SetStatusCode(request, 405);
            r = wyHttpServer::SendAttribute(request, "Allow", "GET, HEAD");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::SendAttribute(request, "Content-Type", "text/plain");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, NOT_ALLOWED, sizeof(NOT_ALLOWED) - 1);
        }
        else if (strcmp(resource, "/") == 0)
        {
            r = wyHttpServer::SendAttribute(request, "Content-Type", "text/html");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, WY_PROFILE_PAGE, WY_PROFILE_PAGE_SIZE);
        }
        else if (strcmp(resource, "/profile") == 0 && g_Server.m_Serving)
        {
            r = wyHttpServer::SendAttribute(request, "Access-Control-Allow-Origin", "*");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::SendAttribute(request, "Content-Type", "application/octet-stream");
            if (r == wyHttpServer::RESULT_OK)
            {
                SendProfile(&w, g_Server.m_Serving);
                // The last part of the blob is still in the buffer here. After this call m_Result
                // covers both that send and any earlier one that failed.
                w.Flush();
                r = w.m_Result;
            }
        }
        else if (strcmp(resource, "/strings") == 0)
        {
            r = wyHttpServer::SendAttribute(request, "Access-Control-Allow-Origin", "*");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::SendAttribute(request, "Content-Type", "application/octet-stream");
            if (r == wyHttpServer::RESULT_OK)
            {
                // The names come from the sampler's table rather than from the finished frame, so
                // this branch does not test m_Serving as /profile does.
                SendStrings(&w);
                w.Flush();
                r = w.m_Result;
            }
        }
        else
        {
            // The body echoes the path: plain text, never sniffed as a page.
            wyHttpServer::SetStatusCode(request, 404);
            r = wyHttpServer::SendAttribute(request, "Content-Type", "text/plain");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::SendAttribute(request, "X-Content-Type-Options", "nosniff");
            static const char NOT_FOUND[] = "Resource not found\n";
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, NOT_FOUND, sizeof(NOT_FOUND) - 1);
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, resource, (uint32)strlen(resource));
        }
        if (r != wyHttpServer::RESULT_OK)
            wyLogWarning("Unexpected http-server when transmitting profile data (%d)", r);
    }

    // The serve hook: Begin's thread, profiler lock held, sampling paused.
    static void Serve(void*, Profile* finished)
    {
        // HttpResponse runs inside Update and finds the frame through this field. Clearing it
        // afterwards keeps a later request from reaching a profile whose serving time is over.
        g_Server.m_Serving = finished;
        wyHttpServer::Update(g_Server.m_Server);
        g_Server.m_Serving = 0;
    }

    // Sets up the sampler first, then the HTTP side. If the feature is missing or the server
    // cannot start, the sampler stays initialised and profiling works without the endpoints.
    void Initialize(uint32 max_scopes, uint32 max_samples, uint32 max_counters, uint16 http_port)
    {
        if (!wyProfilePrivate::InitializeSampler(max_scopes, max_samples, max_counters))
            return;
        if (!wyLib::FeaturesSupported(wyLib::FEATURE_LOG_AND_PROFILER))
            return;
        wyHttpServer::NewParams params;
        params.m_HttpHeader = [](void*, const char*, const char*) {};
        params.m_HttpResponse = HttpResponse;
        // A development service: loopback only, and named by its Host; the
        // blobs are for pages on any origin (Access-Control-Allow-Origin).
        params.m_Address = wyListenAddress::Loopback();
        params.m_CheckOrigin = false;
        wyHttpServer::Result r = wyHttpServer::New(&params, http_port, &g_Server.m_Server);
        if (r != wyHttpServer::RESULT_OK)
        {
            wyLogWarning("Unable to start profile http-server (%d)", r);
            g_Server.m_Server = 0;
            return;
        }
        wySocket::Address address;
        // Asks for the port really bound, which differs from http_port when that is 0 and the
        // system chooses one.
        wyHttpServer::GetName(g_Server.m_Server, &address, &g_Server.m_Port);
        // Installed last, so that Serve finds a complete server record from its first call.
        wyProfilePrivate::SetServeHook(Serve, 0);
    }

    void Finalize()
    {
        // The sampler drops the hook first, so no Begin serves past here.
        wyProfilePrivate::FinalizeSampler();
        // There is no server to delete when the feature was unsupported or New failed.
        if (g_Server.m_Server)
            wyHttpServer::Delete(g_Server.m_Server);
        g_Server = ProfileServer();
    }

    uint16 GetHttpPort()
    {
        return g_Server.m_Server ? g_Server.m_Port : 0;
    }
}
