// Test helpers for the profiler: a raw HTTP fetch served by one Begin, and
// decoders of the PROF and STRS blobs written independently of the profiler.
#ifndef WYLIB_TEST_PROFILE_CLIENT_H
#define WYLIB_TEST_PROFILE_CLIENT_H

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <string>
#include <vector>
#include <wylib/byte_order.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/socket.h>

namespace wytest
{
    // m_Ok turns true only when the closing zero-size chunk has been read. On a failure after the
    // head was found, m_Head and part of m_Body may already be filled in, so test m_Ok before
    // using either.
    struct HttpReply
    {
        std::string m_Head;
        std::string m_Body;
        bool m_Ok = false;
    };

    // Sends one GET to the profiler, lets one Begin serve it, reads the reply.
    inline HttpReply ProfilerFetch(const char* path)
    {
        HttpReply reply;
        wySocket::Socket s;
        if (wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s) != wySocket::RESULT_OK)
            return reply;
        wySocket::SetReceiveTimeout(s, 5000000);
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        // The IPv4 address goes into the word at index 3, in network byte order, hence htonl.
        a.m_address[3] = htonl(INADDR_LOOPBACK);
        // "Connection: close" asks the server to close after its reply, which gives the receive
        // loop below its end.
        std::string request = std::string("GET ") + path + " HTTP/1.1\r\nConnection: close\r\n\r\n";
        int sent = 0;
        if (wySocket::Connect(s, a, wyProfile::GetHttpPort()) != wySocket::RESULT_OK ||
            wySocket::Send(s, request.data(), (int)request.size(), &sent) != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return reply;
        }
        // The system accepts the connection and buffers the request before the profiler looks at
        // them, so one thread can play both client and server. Begin must come after Send, or
        // there would be no request waiting to be served.
        wyProfile::Release(wyProfile::Begin());
        std::string raw;
        char buf[16384];
        for (;;)
        {
            int n = 0;
            // An error, a timeout and a normal close all end the loop alike. Whether the reply was
            // complete is decided afterwards from its chunks.
            if (wySocket::Receive(s, buf, sizeof(buf), &n) != wySocket::RESULT_OK || n == 0)
                break;
            raw.append(buf, (size_t)n);
        }
        wySocket::Delete(s);
        size_t head_end = raw.find("\r\n\r\n");
        if (head_end == std::string::npos)
            return reply;
        reply.m_Head = raw.substr(0, head_end + 4);
        size_t pos = head_end + 4;
        for (;;)
        {
            size_t eol = raw.find("\r\n", pos);
            if (eol == std::string::npos)
                return reply;
            // The body is chunked: a hexadecimal size line, that many bytes, then CRLF. A line
            // "1a" announces 26 bytes, so the next size line starts 26 + 2 bytes after the end of
            // this one.
            size_t size = strtoul(raw.substr(pos, eol - pos).c_str(), 0, 16);
            if (size == 0)
                break;
            // For a chunk cut short, substr returns what is there and pos lands beyond the end of
            // raw. The next find then fails and the reply stays not ok.
            reply.m_Body += raw.substr(eol + 2, size);
            pos = eol + 2 + size + 2;
        }
        reply.m_Ok = true;
        return reply;
    }

    // Little-endian reader that fails (m_Bad) instead of reading past the end.
    struct BlobReader
    {
        // Keeps a reference, so the string must outlive the reader.
        explicit BlobReader(const std::string& data) : m_Data(data) {}
        // m_Bad is never reset: after one short read each later read returns zero or an empty
        // string and m_Pos stays put. Decoders can therefore read several fields and test m_Bad
        // once.
        bool Need(size_t n)
        {
            if (m_Pos + n > m_Data.size())
                m_Bad = true;
            return !m_Bad;
        }
        uint32 U32()
        {
            if (!Need(4))
                return 0;
            const uint8* p = (const uint8*)m_Data.data() + m_Pos;
            m_Pos += 4;
            return wyByteOrder::ReadU32LE(p);
        }
        uint16 U16()
        {
            if (!Need(2))
                return 0;
            const uint8* p = (const uint8*)m_Data.data() + m_Pos;
            m_Pos += 2;
            return wyByteOrder::ReadU16LE(p);
        }
        std::string Bytes(size_t n)
        {
            if (!Need(n))
                return std::string();
            std::string s = m_Data.substr(m_Pos, n);
            m_Pos += n;
            return s;
        }
        const std::string& m_Data;
        size_t m_Pos = 0;
        bool m_Bad = false;
    };

    struct ProfSample
    {
        uint32 m_NameId, m_ScopeId, m_Start, m_Elapsed;
        uint16 m_Thread;
    };

    struct ProfBlob
    {
        bool m_Ok = false;
        std::vector<ProfSample> m_Samples;
        std::vector<std::vector<uint32>> m_Scopes;   // id, elapsed, count
        std::vector<std::pair<uint32, uint32>> m_Counters; // id, value
    };

    inline ProfBlob DecodeProf(const std::string& data)
    {
        ProfBlob b;
        BlobReader r(data);
        // The checks run left to right, so the tag is consumed before the 16-bit number that must
        // be 4. Data too short for the tag gives an empty string and is rejected as well.
        if (r.Bytes(4) != "PROF" || r.U16() != 4)
            return b;
        uint32 n = r.U32();
        // Testing m_Bad stops a count larger than the data from running on. The entry that ran
        // short is still pushed, with zeros in its unread fields, and m_Ok ends up false.
        for (uint32 i = 0; i < n && !r.m_Bad; ++i)
        {
            ProfSample s;
            s.m_NameId = r.U32();
            s.m_ScopeId = r.U32();
            s.m_Start = r.U32();
            s.m_Elapsed = r.U32();
            s.m_Thread = r.U16();
            // Skips six bytes that are not checked: 4 * 4 + 2 + 6 makes 24 bytes per sample.
            r.Bytes(6);
            b.m_Samples.push_back(s);
        }
        uint32 scopes = r.U32();
        for (uint32 i = 0; i < scopes && !r.m_Bad; ++i)
        {
            uint32 id = r.U32(), elapsed = r.U32(), count = r.U32();
            b.m_Scopes.push_back({id, elapsed, count});
        }
        uint32 counters = r.U32();
        for (uint32 i = 0; i < counters && !r.m_Bad; ++i)
        {
            // Initialisers in one declaration run in order, so id is read before value. As
            // arguments of make_pair their order would be unspecified.
            uint32 id = r.U32(), value = r.U32();
            b.m_Counters.push_back(std::make_pair(id, value));
        }
        // Bytes left over after the last counter fail the decode too, so a wrong record size
        // cannot pass unnoticed.
        b.m_Ok = !r.m_Bad && r.m_Pos == data.size();
        return b;
    }

    // m_Entries keeps blob order and repeated ids, so a test can look for duplicates. In m_ById
    // the last text of an id wins.
    struct StrsBlob
    {
        bool m_Ok = false;
        std::vector<std::pair<uint32, std::string>> m_Entries;
        std::map<uint32, std::string> m_ById;
    };

    inline StrsBlob DecodeStrs(const std::string& data)
    {
        StrsBlob b;
        BlobReader r(data);
        if (r.Bytes(4) != "STRS" || r.U16() != 4)
            return b;
        uint32 n = r.U32();
        for (uint32 i = 0; i < n && !r.m_Bad; ++i)
        {
            uint32 id = r.U32();
            uint16 length = r.U16();
            // The text has a length and no terminator: "abc" takes 4 + 2 + 3 = 9 bytes.
            std::string text = r.Bytes(length);
            b.m_Entries.push_back(std::make_pair(id, text));
            b.m_ById[id] = text;
        }
        b.m_Ok = !r.m_Bad && r.m_Pos == data.size();
        return b;
    }
}

#endif
