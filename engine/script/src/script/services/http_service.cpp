/*
 * Runs HTTP requests on a fixed set of worker threads and returns the results as messages.
 * PostRequest packs a request into one record and posts it to the service socket; a balancer
 * thread passes it on to the workers in turn, and the chosen worker runs it on a kept connection,
 * gathers headers and body through client callbacks and posts the response to the sender. Header
 * and body blocks are malloc'ed and travel as plain addresses inside the messages, so ownership
 * moves with each post. New creates every socket before a thread starts, and Delete stops the
 * balancer before the workers.
 */
#include "script/http_service.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wylib/dstrings.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/sys.h>
#include <wylib/time.h>
#include <wylib/wyassert.h>

#include "script/services/http_service_private.h"

namespace wyHttpService
{
    const char* const SOCKET_NAME = "@http";
    const char* const WORKER_SOCKET_PREFIX = "@__http_worker_";

    // Folder name under the application-support folder, and the cache's own.
    static const char* const APPLICATION_NAME = "torvex";
    static const char* const CACHE_FOLDER = "/http-cache";
    // Room for the logged part of a URL; longer ones are cut.
    static const uint32 URL_LOG_SIZE = 1024;

    // The http messages carry malloc'ed blocks as plain addresses, which mean nothing in another
    // process; this tells the sockets concerned by name. The service name must match exactly, a
    // worker name by its prefix; null is no such socket.
    bool IsInProcessOnlySocket(const char* socket_name)
    {
        if (!socket_name)
            return false;
        return strcmp(socket_name, SOCKET_NAME) == 0 ||
               strncmp(socket_name, WORKER_SOCKET_PREFIX, strlen(WORKER_SOCKET_PREFIX)) == 0;
    }

    // Compares descriptor addresses. The two types listed are those whose records hold addresses
    // of malloc'ed blocks.
    bool IsInProcessOnlyType(const wyWBX::Descriptor* descriptor)
    {
        return descriptor == wyHttpWBX::HttpRequest::m_WBXDescriptor ||
               descriptor == wyHttpWBX::HttpResponse::m_WBXDescriptor;
    }

    wyMessage::HSocket GetSocket(HttpService* service)
    {
        WY_ASSERT(service != 0);
        return service->m_Socket;
    }

    // The record, then the method in its 16-byte slot, then the URL: the
    // string members hold offsets from the record's start, and on x86_64 the
    // record is 56 bytes, so the texts start there and not at a 32-bit offset.
    static_assert(sizeof(wyHttpWBX::HttpRequest) == 56, "layout of the http_request record");

    // Takes over headers and body, which must come from malloc, whatever the result: on failure
    // they are freed here, on success by the worker or by the code that discards the message. The
    // caller mustn't touch them afterwards. False means the requester will get no answer.
    bool PostRequest(HttpService* service, const wyMessage::URL* requester, const char* method, const char* url,
                     void* headers, uint32 headers_length, void* body, uint32 body_length, uint64 timeout)
    {
        WY_ASSERT(service != 0 && method != 0 && url != 0);
        size_t url_length = strlen(url);
        if (url_length > MAX_URL_LENGTH)
        {
            free(headers);
            free(body);
            return false;
        }
        const uint32 method_offset = sizeof(wyHttpWBX::HttpRequest);
        const uint32 url_offset = method_offset + METHOD_SLOT_SIZE;
        // With the 56-byte record and the 16-byte slot, the method is at 56 and the URL at 72; a
        // URL of 20 characters makes size 93, terminator included.
        uint32 size = url_offset + (uint32)url_length + 1;
        char buffer[sizeof(wyHttpWBX::HttpRequest) + METHOD_SLOT_SIZE + MAX_URL_LENGTH + 1];
        memset(buffer, 0, url_offset);
        wyHttpWBX::HttpRequest* request = (wyHttpWBX::HttpRequest*)buffer;
        // Offsets and not addresses, because buffer is on this stack and gone when a worker reads
        // the copy. RequestText turns them back into pointers.
        request->m_Method = (const char*)(uintptr)method_offset;
        request->m_Url = (const char*)(uintptr)url_offset;
        request->m_Headers = (uint64)(uintptr)headers;
        // A null block gets length 0 whatever the caller said, so the worker has no bytes to read
        // from address 0.
        request->m_HeadersLength = headers ? headers_length : 0;
        request->m_Request = (uint64)(uintptr)body;
        request->m_RequestLength = body ? body_length : 0;
        request->m_Timeout = timeout;
        wyStrlCpy(buffer + method_offset, method, METHOD_SLOT_SIZE);
        memcpy(buffer + url_offset, url, url_length + 1);

        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = service->m_Socket;
        // No destroy callback is given: the balancer posts the same block addresses on in a second
        // message, and a callback on the first would free them while the worker still needs them.
        wyMessage::Result r = wyMessage::Post(requester, &receiver, wyHttpWBX::HttpRequest::m_WBXHash, 0,
                                              (uintptr)wyHttpWBX::HttpRequest::m_WBXDescriptor, buffer, size, 0);
        if (r != wyMessage::RESULT_OK)
        {
            free(headers);
            free(body);
            return false;
        }
        return true;
    }

    // The text of a hash for log lines: its reverse text, "" for 0, else the
    // value in decimal.
    static const char* HashText(uint64 hash, char* buffer, uint32 size)
    {
        buffer[0] = 0;
        if (hash == 0)
            return buffer;
        uint32 length = 0;
        const char* text = wyHashReverse64(hash, &length);
        if (text)
            snprintf(buffer, size, "%.*s", (int)length, text);
        else
            snprintf(buffer, size, "%llu (unknown)", (unsigned long long)hash);
        return buffer;
    }

    static const char* SocketText(wyMessage::HSocket socket)
    {
        const char* name = wyMessage::GetSocketName(socket);
        return name ? name : "<unknown>";
    }

    // Asks for the size too, so that a caller may read the whole record once this is true. Texts
    // behind the record are checked later by RequestText.
    static bool IsRequest(const wyMessage::Message* message)
    {
        return message->m_Descriptor == (uintptr)wyHttpWBX::HttpRequest::m_WBXDescriptor &&
               message->m_DataSize >= sizeof(wyHttpWBX::HttpRequest);
    }

    static bool IsStop(const wyMessage::Message* message)
    {
        return message->m_Descriptor == (uintptr)wyHttpWBX::StopHttp::m_WBXDescriptor;
    }

    static void FreeRequestBlocks(const wyHttpWBX::HttpRequest* request)
    {
        free((void*)(uintptr)request->m_Headers);
        free((void*)(uintptr)request->m_Request);
    }

    // A request that will never run still owns its blocks.
    static void DiscardMessage(wyMessage::Message* message, void*)
    {
        if (IsRequest(message))
            FreeRequestBlocks((const wyHttpWBX::HttpRequest*)message->m_Data);
    }

    // Returns once the stop is queued. Delete joins the thread right after, and a lost stop would
    // make that wait endless.
    static void PostStop(wyMessage::HSocket socket)
    {
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = socket;
        // A full socket, or one without memory for a page, is drained by its
        // thread, which frees pages for the stop: it gets through.
        while (wyMessage::Post(0, &receiver, wyHttpWBX::StopHttp::m_WBXHash, 0,
                               (uintptr)wyHttpWBX::StopHttp::m_WBXDescriptor, 0, 0, 0) != wyMessage::RESULT_OK)
            wyTime::Sleep(1000);
    }

    // Response

    static void FreeResponseBlocks(wyMessage::Message* message)
    {
        // Given to Post as the destroy callback by SendResponse: once the post succeeds the blocks
        // belong to the message, and until then to SendResponse.
        const wyHttpWBX::HttpResponse* response = (const wyHttpWBX::HttpResponse*)message->m_Data;
        free((void*)(uintptr)response->m_Headers);
        free((void*)(uintptr)response->m_Response);
    }

    // A copy is needed because the worker empties and refills its arrays for the next request
    // while this response may still be queued. An empty array gives a null block.
    static void* CopyBlock(const wyArray<char>& array)
    {
        if (array.Size() == 0)
            return 0;
        void* copy = malloc(array.Size());
        WY_ASSERT(copy != 0);
        memcpy(copy, array.Begin(), array.Size());
        return copy;
    }

    // Status 0 reports that no valid HTTP answer was obtained; HandleRequest uses it for malformed
    // requests, failed connections and failed transfers. Whatever was gathered before a failure is
    // sent along.
    static void SendResponse(Worker* worker, const wyMessage::URL* requester, int status)
    {
        wyHttpWBX::HttpResponse response;
        memset(&response, 0, sizeof(response));
        response.m_Status = status;
        response.m_Headers = (uint64)(uintptr)CopyBlock(worker->m_Headers);
        response.m_HeadersLength = worker->m_Headers.Size();
        response.m_Response = (uint64)(uintptr)CopyBlock(worker->m_Response);
        response.m_ResponseLength = worker->m_Response.Size();
        wyMessage::Result r = wyMessage::Post(0, requester, wyHttpWBX::HttpResponse::m_WBXHash, 0,
                                              (uintptr)wyHttpWBX::HttpResponse::m_WBXDescriptor, &response,
                                              sizeof(response), FreeResponseBlocks);
        if (r != wyMessage::RESULT_OK)
        {
            free((void*)(uintptr)response.m_Headers);
            free((void*)(uintptr)response.m_Response);
            wyLogWarning("Failed to return http-response. Requester deleted?");
        }
    }

    // Client callbacks

    static void Append(wyArray<char>& array, const char* bytes, uint32 count, uint32 growth)
    {
        // Grows by at least count, so one step is enough: with a full capacity of 100 and a growth
        // of 50, 10 bytes lead to 150 and 80 bytes to 180.
        if (array.Remaining() < count)
            array.SetCapacity(array.Capacity() + (count > growth ? count : growth));
        array.PushArray(bytes, count);
    }

    // Each header becomes one line of key, colon and value with '\n' at its end and no space
    // added, so "Age" and "5" give "Age:5". There is no zero byte at the end of the block; the
    // length sent with it marks the end.
    static void HttpHeader(wyHttpClient::Response*, void* user_data, int status_code, const char* key,
                           const char* value)
    {
        Worker* worker = (Worker*)user_data;
        worker->m_Status = status_code;
        // The head is at most 64 KiB, so the block stays small.
        Append(worker->m_Headers, key, (uint32)strlen(key), HEADERS_GROWTH);
        Append(worker->m_Headers, ":", 1, HEADERS_GROWTH);
        Append(worker->m_Headers, value, (uint32)strlen(value), HEADERS_GROWTH);
        Append(worker->m_Headers, "\n", 1, HEADERS_GROWTH);
    }

    static void HttpContent(wyHttpClient::Response*, void* user_data, int status_code, const void* content_data,
                            uint32 content_data_size)
    {
        Worker* worker = (Worker*)user_data;
        worker->m_Status = status_code;
        // An empty null piece means starting again: what was gathered is dropped, so a repeated
        // attempt doesn't add to the body of the one before.
        if (!content_data && content_data_size == 0)
        {
            worker->m_Response.SetSize(0);
            worker->m_ResponseCut = false;
            return;
        }
        wyArray<char>& body = worker->m_Response;
        // The size stays at or below MAX_RESPONSE_SIZE, because count is cut to room below; so
        // this can't wrap.
        uint32 room = MAX_RESPONSE_SIZE - body.Size();
        uint32 count = content_data_size;
        if (count > room)
        {
            if (!worker->m_ResponseCut)
                wyLogWarning("HTTP response body cut at %u bytes", MAX_RESPONSE_SIZE);
            worker->m_ResponseCut = true;
            count = room;
        }
        if (count == 0)
            return;
        if (body.Remaining() < count)
        {
            // The sum is made in 64 bits and then limited to the maximum. The limited capacity
            // still holds the piece, as count is at most room.
            uint64 capacity = (uint64)body.Capacity() + (count > RESPONSE_GROWTH ? count : RESPONSE_GROWTH);
            body.SetCapacity(capacity > MAX_RESPONSE_SIZE ? MAX_RESPONSE_SIZE : (uint32)capacity);
        }
        body.PushArray((const char*)content_data, count);
    }

    static uint32 HttpSendContentLength(wyHttpClient::Response*, void* user_data)
    {
        Worker* worker = (Worker*)user_data;
        // Valid while HandleRequest runs: m_Request is set there and cleared by WorkerDispatch
        // once the request is done. The length is the same one HttpWrite sends.
        return worker->m_Request->m_RequestLength;
    }

    static int HttpWrite(wyHttpClient::Response* response, void* user_data)
    {
        Worker* worker = (Worker*)user_data;
        const wyHttpWBX::HttpRequest* request = worker->m_Request;
        return wyHttpClient::Write(response, (const void*)(uintptr)request->m_Request, request->m_RequestLength);
    }

    static int HttpWriteHeaders(wyHttpClient::Response* response, void* user_data)
    {
        Worker* worker = (Worker*)user_data;
        const wyHttpWBX::HttpRequest* request = worker->m_Request;
        if (request->m_Headers == 0 || request->m_HeadersLength == 0)
            return 0;
        // A copy with a terminator after the last byte: a block whose last
        // line lacks its '\n' keeps that line's last character.
        uint64 length = request->m_HeadersLength;
        char* block = (char*)malloc(length + 1);
        WY_ASSERT(block != 0);
        memcpy(block, (const void*)(uintptr)request->m_Headers, length);
        block[length] = 0;
        int result = 0;
        char* line = block;
        char* end = block + length;
        while (line < end && result == 0)
        {
            char* newline = (char*)memchr(line, '\n', end - line);
            char* next = newline ? newline + 1 : end;
            if (newline)
                *newline = 0;
            // The line ends in a zero byte by now, so the search can't run into the next one. The
            // first colon splits: "A:b:c" is name "A" and value "b:c". Lines without a colon,
            // empty ones included, are skipped.
            char* colon = strchr(line, ':');
            if (colon)
            {
                *colon = 0;
                result = wyHttpClient::WriteHeader(response, line, colon + 1);
            }
            line = next;
        }
        free(block);
        return result;
    }

    // Requests

    // A text of the request record at offset: inside the payload, after the
    // record and NUL-terminated there.
    static const char* RequestText(const wyMessage::Message* message, uint64 offset)
    {
        // An offset inside the record would read its own fields as text; a missing text, offset 0,
        // falls under the same test. With 93 bytes of data, 56 to 92 are accepted.
        if (offset < sizeof(wyHttpWBX::HttpRequest) || offset >= message->m_DataSize)
            return 0;
        const char* text = (const char*)message->m_Data + offset;
        if (!memchr(text, 0, message->m_DataSize - offset))
            return 0;
        return text;
    }

    // Splits url into parts and the path to ask for; false when the URL
    // names no host that fits. A path too long for the parts is taken from
    // the URL itself (the client takes long paths).
    static bool SplitURL(const char* url, wyURI::Parts* parts, const char** path)
    {
        wyURI::Result r = wyURI::Parse(url, parts);
        *path = parts->m_Path;
        // A parse that reports too long is accepted in one case: a host part that fits and a path
        // that follows it. path then points into url, so url has to outlive it.
        if (r == wyURI::RESULT_TOO_LONG)
        {
            const char* slashes = strstr(url, "//");
            if (!slashes)
                return false;
            const char* authority = slashes + 2;
            // Without a slash there is no path that could have been the long part, and the URL is
            // refused.
            const char* slash = strchr(authority, '/');
            size_t location_length = slash ? (size_t)(slash - authority) : strlen(authority);
            // A cut location would name another host.
            if (!slash || location_length >= wyURI::MAX_LOCATION_LEN)
                return false;
            *path = slash;
        }
        // An HTTP request line needs a path, so an empty one is asked for as the root.
        if ((*path)[0] == 0)
            *path = "/";
        // The upper limit makes the cast to uint16 in HandleRequest lossless.
        return parts->m_Hostname[0] != 0 && parts->m_Port > 0 && parts->m_Port <= 0xffff;
    }

    // The scheme counts because it decides whether the connection is encrypted. Letter case counts
    // too; a host spelled differently just gets a new connection.
    static bool SameServer(const wyURI::Parts& a, const wyURI::Parts& b)
    {
        return strcmp(a.m_Hostname, b.m_Hostname) == 0 && strcmp(a.m_Scheme, b.m_Scheme) == 0 &&
               a.m_Port == b.m_Port;
    }

    // Works without a client too, so HandleRequest and Delete call it without asking. Client and
    // remembered server are reset together.
    static void DeleteClient(Worker* worker)
    {
        if (worker->m_Client)
            wyHttpClient::Delete(worker->m_Client);
        worker->m_Client = 0;
        worker->m_ClientURI = wyURI::Parts();
    }

    // The URL as it may be logged: scheme, host (and port) and path, without
    // user information, query or fragment, which can hold keys or tokens.
    static const char* LoggableUrl(const char* url, char* out, uint32 size)
    {
        WY_ASSERT(size > 0);
        const char* authority = strstr(url, "://");
        const char* from = url;
        uint32 n = 0;
        if (authority)
        {
            authority += 3;
            const uint32 scheme = (uint32)(authority - url);
            for (uint32 i = 0; i < scheme && n + 1 < size; ++i)
                out[n++] = url[i];
            // User information ends at the last '@' before the path.
            const char* end = authority + strcspn(authority, "/?#");
            from = authority;
            for (const char* p = authority; p < end; ++p)
            {
                if (*p == '@')
                    from = p + 1;
            }
        }
        for (const char* p = from; *p && *p != '?' && *p != '#' && n + 1 < size; ++p)
            out[n++] = *p;
        out[n] = 0;
        return out;
    }

    // Sends one response on each of its paths. The method and URL texts point into message, and
    // m_Request does too, so none of them may be kept beyond this dispatch.
    static void HandleRequest(Worker* worker, wyMessage::Message* message)
    {
        const wyHttpWBX::HttpRequest* request = (const wyHttpWBX::HttpRequest*)message->m_Data;
        worker->m_Request = request;
        worker->m_Status = 0;
        worker->m_ResponseCut = false;
        // Emptied and then set back to the starting capacity, so memory taken for one large
        // response isn't held for the worker's lifetime.
        worker->m_Response.SetSize(0);
        worker->m_Response.SetCapacity(RESPONSE_CAPACITY);
        worker->m_Headers.SetSize(0);
        worker->m_Headers.SetCapacity(HEADERS_CAPACITY);

        const char* method = RequestText(message, (uint64)(uintptr)request->m_Method);
        const char* url = RequestText(message, (uint64)(uintptr)request->m_Url);
        if (!method || !url)
        {
            char path[64];
            char fragment[64];
            wyLogError("Malformed http_request from %s:%s#%s.", SocketText(message->m_Sender.m_Socket),
                       HashText(message->m_Sender.m_Path, path, sizeof(path)),
                       HashText(message->m_Sender.m_Fragment, fragment, sizeof(fragment)));
            SendResponse(worker, &message->m_Sender, 0);
            return;
        }

        wyURI::Parts parts;
        const char* path = 0;
        bool valid = SplitURL(url, &parts, &path);
        // A worker keeps one client and uses it again while scheme, host and port stay the same;
        // another server replaces it.
        if (valid && !(worker->m_Client && SameServer(parts, worker->m_ClientURI)))
        {
            DeleteClient(worker);
            wyHttpClient::NewParams params;
            wyHttpClient::SetDefaultParams(&params);
            params.m_Userdata = worker;
            params.m_HttpContent = HttpContent;
            params.m_HttpHeader = HttpHeader;
            params.m_HttpSendContentLength = HttpSendContentLength;
            params.m_HttpWrite = HttpWrite;
            params.m_HttpWriteHeaders = HttpWriteHeaders;
            params.m_HttpCache = worker->m_Service->m_HttpCache;
            bool secure = strcmp(parts.m_Scheme, "https") == 0;
            worker->m_Client = wyHttpClient::New(&params, parts.m_Hostname, (uint16)parts.m_Port, secure);
            if (worker->m_Client)
            {
                worker->m_ClientURI = parts;
                wyHttpClient::SetOptionInt(worker->m_Client, wyHttpClient::OPTION_MAX_GET_RETRIES, 1);
            }
        }
        if (!valid || !worker->m_Client)
        {
            char loggable[URL_LOG_SIZE];
            wyLogError("Unable to create HTTP connection to '%s'. No route to host?",
                       LoggableUrl(url, loggable, sizeof(loggable)));
            SendResponse(worker, &message->m_Sender, 0);
            return;
        }

        // The client keeps its limit in 32 bits; a longer one is as good as none.
        uint64 timeout = request->m_Timeout;
        // 0x80000000 and above become 0x7fffffff; 0 is passed on unchanged. The option is set for
        // each request, because the kept client would otherwise still have the limit of the one
        // before.
        if (timeout > 0x7fffffff)
            timeout = 0x7fffffff;
        wyHttpClient::SetOptionInt(worker->m_Client, wyHttpClient::OPTION_REQUEST_TIMEOUT, (int64)timeout);
        wyHttpClient::Result r = wyHttpClient::Request(worker->m_Client, method, path);
        // Set by the callbacks during the request, and still 0 when none of them ran. A negative
        // result overrides it, so a transfer that broke off after its head isn't reported with the
        // server's status.
        int status = worker->m_Status;
        if (r < 0)
        {
            char loggable[URL_LOG_SIZE];
            wyLogError("HTTP request to '%s' failed (http result: %d  socket result: %d)",
                       LoggableUrl(url, loggable, sizeof(loggable)), r,
                       wyHttpClient::GetLastSocketResult(worker->m_Client));
            status = 0;
        }
        SendResponse(worker, &message->m_Sender, status);
    }

    static void WorkerDispatch(wyMessage::Message* message, void* user_ptr)
    {
        Worker* worker = (Worker*)user_ptr;
        if (!worker->m_Run)
        {
            // Queued behind stop_http: never run, never answered.
            DiscardMessage(message, 0);
            return;
        }
        if (IsRequest(message))
        {
            HandleRequest(worker, message);
            // The order matters: the response is sent first, then the pointer is cleared, then the
            // blocks the request refers to are freed.
            worker->m_Request = 0;
            FreeRequestBlocks((const wyHttpWBX::HttpRequest*)message->m_Data);
            return;
        }
        if (IsStop(message))
        {
            worker->m_Run = false;
            return;
        }
        char path[64];
        char fragment[64];
        const char* sender = SocketText(message->m_Sender.m_Socket);
        HashText(message->m_Sender.m_Path, path, sizeof(path));
        HashText(message->m_Sender.m_Fragment, fragment, sizeof(fragment));
        if (message->m_Descriptor)
        {
            const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)message->m_Descriptor;
            wyLogError("Unknown message '%s' sent to socket '%s' from %s:%s#%s.", descriptor->m_Name, SOCKET_NAME,
                       sender, path, fragment);
        }
        else
        {
            wyLogError("Only http messages can be sent to the '%s' socket. Message sent from: %s:%s#%s", SOCKET_NAME,
                       sender, path, fragment);
        }
    }

    static void WorkerThread(void* arg)
    {
        Worker* worker = (Worker*)arg;
        uint64 last_flush = wyTime::GetTime();
        // m_Run is cleared by WorkerDispatch on this same thread, so the loop sees it without a
        // lock.
        while (worker->m_Run)
        {
            wyMessage::DispatchBlocking(worker->m_Socket, WorkerDispatch, worker);
            // Checked after a dispatch and not by a timer of its own. One worker does it, which
            // keeps several threads from flushing the shared cache together.
            if (worker->m_CacheFlusher && worker->m_Service->m_HttpCache)
            {
                uint64 now = wyTime::GetTime();
                if (now - last_flush > CACHE_FLUSH_INTERVAL)
                {
                    wyHttpCache::Flush(worker->m_Service->m_HttpCache);
                    last_flush = now;
                }
            }
        }
    }

    // Dispatcher

    static void BalancerDispatch(wyMessage::Message* message, void* user_ptr)
    {
        HttpService* service = (HttpService*)user_ptr;
        if (!service->m_Run)
        {
            DiscardMessage(message, 0);
            return;
        }
        if (IsStop(message))
        {
            service->m_Run = false;
            return;
        }
        // Requests go round in turn, without regard to load: with four workers, the sixth (count
        // 5) goes to worker 1. A slow request holds up those queued behind it on the same worker.
        Worker* worker = service->m_Workers[service->m_LoadBalanceCount % WORKER_COUNT];
        ++service->m_LoadBalanceCount;
        // The original sender is passed on below, so the worker answers the requester directly and
        // the balancer sees no responses. Messages of other types are forwarded as well; the
        // worker logs them.
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = worker->m_Socket;
        // The blocks travel with the copy; the original has no destroy callback.
        wyMessage::Result r = wyMessage::Post(&message->m_Sender, &receiver, message->m_Id, message->m_UserData,
                                              message->m_Descriptor, message->m_Data, message->m_DataSize, 0);
        if (r != wyMessage::RESULT_OK)
            DiscardMessage(message, 0);
    }

    static void BalancerThread(void* arg)
    {
        HttpService* service = (HttpService*)arg;
        while (service->m_Run)
            wyMessage::DispatchBlocking(service->m_Socket, BalancerDispatch, service);
    }

    // Life cycle

    static wyHttpCache::Cache* OpenCache()
    {
        char path[1024];
        wySys::Result sr = wySys::GetApplicationSupportPath(APPLICATION_NAME, path, sizeof(path));
        if (sr != wySys::RESULT_OK)
        {
            wyLogWarning("Unable to locate application support path (%d)", sr);
            return 0;
        }
        // The result is the length the full path would have, so one that reaches the buffer size
        // means it was cut.
        if (wyStrlCat(path, CACHE_FOLDER, sizeof(path)) >= sizeof(path))
        {
            wyLogWarning("Unable to locate application support path (%d)", wySys::RESULT_INVAL);
            return 0;
        }
        wyHttpCache::NewParams params;
        wyHttpCache::SetDefaultParams(&params);
        params.m_Path = path;
        wyHttpCache::Cache* cache = 0;
        wyHttpCache::Result r = wyHttpCache::Open(&params, &cache);
        if (r != wyHttpCache::RESULT_OK)
        {
            wyLogWarning("Unable to open http cache (%d)", r);
            return 0;
        }
        return cache;
    }

    HttpService* New()
    {
        HttpService* service = new HttpService;
        service->m_HttpCache = OpenCache();
        service->m_Run = true;
        service->m_LoadBalanceCount = 0;
        wyMessage::Result r = wyMessage::NewSocket(SOCKET_NAME, &service->m_Socket);
        WY_ASSERT(r == wyMessage::RESULT_OK);

        service->m_Workers.SetCapacity(WORKER_COUNT);
        for (uint32 i = 0; i < WORKER_COUNT; ++i)
        {
            Worker* worker = new Worker;
            char name[32];
            snprintf(name, sizeof(name), "%s%u", WORKER_SOCKET_PREFIX, i);
            r = wyMessage::NewSocket(name, &worker->m_Socket);
            WY_ASSERT(r == wyMessage::RESULT_OK);
            worker->m_Client = 0;
            worker->m_Request = 0;
            worker->m_Status = 0;
            worker->m_Service = service;
            worker->m_Index = i;
            worker->m_CacheFlusher = i == 0;
            worker->m_Run = true;
            worker->m_ResponseCut = false;
            service->m_Workers.Push(worker);
        }
        // Threads start once every field they read is set.
        for (uint32 i = 0; i < WORKER_COUNT; ++i)
        {
            Worker* worker = service->m_Workers[i];
            worker->m_Thread = wyThread::New(WorkerThread, THREAD_STACK_SIZE, worker, "http");
        }
        service->m_Balancer = wyThread::New(BalancerThread, THREAD_STACK_SIZE, service, "http_balance");
        return service;
    }

    void Delete(HttpService* service)
    {
        WY_ASSERT(service != 0);
        // The dispatcher stops first, so that it hands nothing to a worker
        // that has stopped; what is queued behind the stop is freed unrun.
        PostStop(service->m_Socket);
        // Joined before the socket is emptied, so the balancer no longer dispatches from it at the
        // same time.
        wyThread::Join(service->m_Balancer);
        wyMessage::Dispatch(service->m_Socket, DiscardMessage, 0);
        wyMessage::DeleteSocket(service->m_Socket);

        for (uint32 i = 0; i < WORKER_COUNT; ++i)
        {
            Worker* worker = service->m_Workers[i];
            PostStop(worker->m_Socket);
            // Requests queued ahead of the stop are still run, so this may wait for several
            // transfers.
            wyThread::Join(worker->m_Thread);
            wyMessage::Dispatch(worker->m_Socket, DiscardMessage, 0);
            wyMessage::DeleteSocket(worker->m_Socket);
            DeleteClient(worker);
            worker->m_Response.SetCapacity(0);
            worker->m_Headers.SetCapacity(0);
            delete worker;
        }
        service->m_Workers.SetCapacity(0);

        // Closed after the workers are gone, since their clients were given this cache.
        if (service->m_HttpCache)
            wyHttpCache::Close(service->m_HttpCache);
        delete service;
    }
}
