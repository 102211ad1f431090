/*
 * Runs the engine's development HTTP server and, when opened to the network, announces it over
 * SSDP. New allocates a zeroed record and Initialize fills it in dependency order: texts, web
 * server, real port, device description, announcement, handlers. After that Update has to be
 * called regularly, since it polls both servers. A request to /post passes from PostHandler
 * through ParsePostPath and CheckPostTarget to PostBody, which queues a decoded message; the
 * receiver acts later, when it dispatches its socket. The checking functions return a reason text
 * to refuse and null to accept, and Refuse turns that text into a log line and a 400 answer.
 */
#include "engineservice/engine_service.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <script/http_service.h>
#include <wbx/wbx_codec.h>
#include <wylib/dstrings.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/message.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/sys.h>
#include <wylib/template.h>

#include "engineservice/engine_service_private.h"

namespace wyEngineService
{
    const char* const ENGINE_VERSION = "1.2.96";
    // Also the last part of the announced description address (/torvex) and the key Delete
    // deregisters by, so registration and removal must share this constant.
    const char* const DEVICE_ID = "torvex";
    // The type a network search asks for. The description template below spells out the same text
    // itself, so a change has to be made in both places.
    const char* const DEVICE_TYPE = "upnp:rootdevice";

    const char* const SWITCH_OPEN_NETWORK = "--dev-services-on-network";
    // The '=' is part of the prefix, so the number starts right after the matched length.
    const char* const SWITCH_SERVICE_PORT = "--engine-service-port=";
    const char* const SWITCH_PROFILER_PORT = "--profiler-port=";

    static const char* const INFO_TEMPLATE = "{\"version\": \"${ENGINE_VERSION}\"}";

    // Expanded once by Initialize into the fixed buffer m_DeviceDescription; the text with its
    // values filled in has to fit there, or New fails.
    static const char* const DEVICE_DESCRIPTION_TEMPLATE =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:torvex=\"urn:torvex:engine-service-1-0\">\n"
        "    <specVersion>\n"
        "        <major>1</major>\n"
        "        <minor>0</minor>\n"
        "    </specVersion>\n"
        "    <device>\n"
        "        <deviceType>upnp:rootdevice</deviceType>\n"
        "        <friendlyName>${NAME}</friendlyName>\n"
        "        <manufacturer>Torvex</manufacturer>\n"
        "        <modelName>Torvex Engine 1.0</modelName>\n"
        "        <UDN>${UDN}</UDN>\n"
        "        <torvex:url>http://${HOSTNAME}:${TORVEX_PORT}</torvex:url>\n"
        "        <torvex:logPort>${TORVEX_LOG_PORT}</torvex:logPort>\n"
        "    </device>\n"
        "</root>\n";

    // Sockets whose owners take what arrives there to come from inside the
    // process: request records they act on without checks of their own.
    static const char* const IN_PROCESS_SOCKETS[] = {"@physics", "@tracking"};

    // These texts are logged and also sent as the body of the 400 answer, and the tests compare
    // them word for word.
    static const char* const REASON_TOO_LARGE = "Too large message";
    static const char* const REASON_INVALID_REQUEST = "Invalid request";
    static const char* const REASON_INTERNAL_ERROR = "Internal error";
    static const char* const REASON_INVALID_MESSAGE = "Invalid message";

    ServiceArgs::ServiceArgs()
        : m_OpenToNetwork(false), m_ServicePort(DEFAULT_PORT), m_ProfilerPort(wyProfile::DEFAULT_HTTP_PORT)
    {
    }

    NewParams::NewParams() : m_Port(DEFAULT_PORT), m_OpenToNetwork(false) {}

    // On bad text the port keeps the value it had: the default, or that of an earlier valid
    // switch. Accepts 1 to 65535 in plain decimal.
    static void ParsePort(const char* text, const char* switch_name, uint16* port)
    {
        char* end = 0;
        long value = strtol(text, &end, 10);
        // strtol would skip leading blanks and take a sign, so the first character must be a
        // digit; this also refuses an empty text. A leftover character refuses "12x", and an
        // overflowing number comes back as LONG_MAX, which the range check refuses.
        if (*text < '0' || *text > '9' || *end != 0 || value < 1 || value > 65535)
        {
            wyLogWarning("Invalid port '%s' for %s, using %u", text, switch_name, (unsigned)*port);
            return;
        }
        *port = (uint16)value;
    }

    // Starts from the defaults, so nothing set in args before the call survives. Unknown arguments
    // are passed over, and of several valid port switches the last one wins.
    void ParseArgs(int argc, const char* const* argv, ServiceArgs* args)
    {
        *args = ServiceArgs();
        const size_t service_length = strlen(SWITCH_SERVICE_PORT);
        const size_t profiler_length = strlen(SWITCH_PROFILER_PORT);
        for (int i = 1; i < argc; ++i)
        {
            const char* arg = argv[i];
            if (!arg)
                continue;
            // Compared whole, not as a prefix: "--dev-services-on-network=0" does not open
            // anything.
            if (strcmp(arg, SWITCH_OPEN_NETWORK) == 0)
                args->m_OpenToNetwork = true;
            else if (strncmp(arg, SWITCH_SERVICE_PORT, service_length) == 0)
                ParsePort(arg + service_length, SWITCH_SERVICE_PORT, &args->m_ServicePort);
            else if (strncmp(arg, SWITCH_PROFILER_PORT, profiler_length) == 0)
                ParsePort(arg + profiler_length, SWITCH_PROFILER_PORT, &args->m_ProfilerPort);
        }
    }

    // Uses just the open flag of args; the ports play no part in the address.
    wySocket::Address ListenAddress(const ServiceArgs* args)
    {
        wySocket::Address address;
        address.m_family = wySocket::DOMAIN_IPV4;
        // 0.0.0.0 is all zero; loopback is 127.0.0.1 in network order.
        if (!args->m_OpenToNetwork)
            *wySocket::IPv4(&address) = htonl(0x7f000001);
        return address;
    }

    // Callback for wyTemplate::Format; user_data must be the EngineService. The result points into
    // the record or at a constant, so the caller does not free it. Keys are case-sensitive and an
    // unknown one gives null.
    const char* ReplaceVariable(void* user_data, const char* key)
    {
        EngineService* service = (EngineService*)user_data;
        if (strcmp(key, "UDN") == 0)
            return service->m_DeviceDesc.m_UDN;
        if (strcmp(key, "TORVEX_PORT") == 0)
            return service->m_PortText;
        if (strcmp(key, "TORVEX_LOG_PORT") == 0)
            return service->m_LogPortText;
        if (strcmp(key, "NAME") == 0)
            return service->m_Name;
        // The value is itself a placeholder. It stays in the stored description and is filled in
        // when the description is served, so each client sees the host name it asked by.
        if (strcmp(key, "HOSTNAME") == 0)
            return "${HTTP-HOST}";
        if (strcmp(key, "ENGINE_VERSION") == 0)
            return ENGINE_VERSION;
        return 0;
    }

    const char* CheckPostTarget(const char* socket_name, const wyWBX::Descriptor* descriptor)
    {
        // A null descriptor is how a type name that is not registered arrives here from
        // ParsePostPath.
        if (!socket_name || !descriptor)
            return REASON_INVALID_REQUEST;
        if (wyHttpService::IsInProcessOnlySocket(socket_name))
            return REASON_INVALID_REQUEST;
        for (uint32 i = 0; i < sizeof(IN_PROCESS_SOCKETS) / sizeof(IN_PROCESS_SOCKETS[0]); ++i)
            if (strcmp(socket_name, IN_PROCESS_SOCKETS[i]) == 0)
                return REASON_INVALID_REQUEST;
        // The socket may be open to posts while the type is not: http_request is refused even for
        // an ordinary socket.
        if (wyHttpService::IsInProcessOnlyType(descriptor))
            return REASON_INVALID_REQUEST;
        return 0;
    }

    // Reads the rest of the body away so the connection stays in step, then
    // answers 400 with the reason.
    static void Refuse(wyWebServer::Request* request, uint32 already_read, const char* reason)
    {
        // The lengths are unsigned, so the comparison keeps a larger already_read from wrapping
        // round to a huge remainder.
        uint32 remaining = request->m_ContentLength > already_read ? request->m_ContentLength - already_read : 0;
        char piece[DRAIN_PIECE_SIZE];
        while (remaining > 0)
        {
            uint32 want = remaining < DRAIN_PIECE_SIZE ? remaining : DRAIN_PIECE_SIZE;
            uint32 received = 0;
            wyWebServer::Result r = wyWebServer::Receive(request, piece, want, &received);
            // A closed or failing connection ends the draining; without the zero test the loop
            // could spin for ever.
            if (r != wyWebServer::RESULT_OK || received == 0)
                break;
            remaining -= received < remaining ? received : remaining;
        }
        wyLogError("%s", reason);
        wyWebServer::SetStatusCode(request, 400);
        wyWebServer::Send(request, reason, (uint32)strlen(reason));
    }

    // Splits "/post/@system/reboot" into "post", "@system" and "reboot". On a refusal target may
    // already be partly filled, so callers must use it only when null is returned.
    const char* ParsePostPath(const char* resource, PostTarget* target)
    {
        if (!resource || strlen(resource) > MAX_POST_PATH)
            return REASON_INVALID_REQUEST;
        // Tokenizing writes into its input, so it works on a copy. The length test above ensures
        // that the copy is not cut short, which could turn one name into another.
        char path[MAX_POST_PATH + 1];
        wyStrlCpy(path, resource, sizeof(path));
        char* last = 0;
        const char* parts[3] = {0, 0, 0};
        uint32 count = 0;
        // Stops after three parts; whatever follows in the path is ignored.
        for (char* part = wyStrTok(path, "/", &last); part && count < 3; part = wyStrTok(0, "/", &last))
            parts[count++] = part;
        if (count < 3 || strcmp(parts[0], "post") != 0)
            return REASON_INVALID_REQUEST;
        if (wyMessage::GetSocket(parts[1], &target->m_Socket) != wyMessage::RESULT_OK)
            return REASON_INVALID_REQUEST;
        // Names from outside are not remembered for reverse lookup.
        target->m_MessageId = wyHashBufferNoReverse64(parts[2], (uint32)strlen(parts[2]));
        target->m_Descriptor = wyWBX::GetDescriptorFromHash(target->m_MessageId);
        // The check goes by the socket's name, which the handle in target no longer shows.
        return CheckPostTarget(parts[1], target->m_Descriptor);
    }

    // Expects a target that ParsePostPath accepted, as the descriptor is used without a null
    // check. Size 0 is a valid body: a message with no fields set.
    const char* PostBody(const PostTarget* target, const void* body, uint32 size)
    {
        void* message = 0;
        uint32 message_size = 0;
        static const uint8 empty = 0;
        wyWBX::Result decoded = wyWBX::LoadMessage(body ? body : &empty, size, target->m_Descriptor, &message,
                                                   wyWBX::OPTION_OFFSET_STRINGS, &message_size);
        // Answering "OK" to a body that does not decode would report a
        // dropped message as delivered.
        if (decoded != wyWBX::RESULT_OK)
            return REASON_INVALID_MESSAGE;
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = target->m_Socket;
        // Posted without a sender, so the receiver has nobody to reply to. The descriptor goes
        // along to tell the receiver how to read the data.
        wyMessage::Result posted = wyMessage::Post(0, &receiver, target->m_MessageId, 0, (uintptr)target->m_Descriptor,
                                                   message, message_size, 0);
        // Freed whether or not posting succeeded. The queued message is read later, at dispatch,
        // so this order relies on Post not keeping the pointer.
        wyWBX::FreeMessage(message);
        return posted == wyMessage::RESULT_OK ? 0 : REASON_INTERNAL_ERROR;
    }

    // Reads the body away and answers 405: only POST posts.
    static void RefuseMethod(wyWebServer::Request* request)
    {
        // Same draining as in Refuse: an unread body would be taken for the start of the next
        // request on this connection.
        char piece[DRAIN_PIECE_SIZE];
        uint32 remaining = request->m_ContentLength;
        while (remaining > 0)
        {
            uint32 want = remaining < DRAIN_PIECE_SIZE ? remaining : DRAIN_PIECE_SIZE;
            uint32 received = 0;
            if (wyWebServer::Receive(request, piece, want, &received) != wyWebServer::RESULT_OK || received == 0)
                break;
            remaining -= received < remaining ? received : remaining;
        }
        wyLogWarning("%s on /post refused: only POST posts a message", request->m_Method);
        wyWebServer::SetStatusCode(request, 405);
        wyWebServer::SendAttribute(request, "Allow", "POST");
        wyWebServer::Send(request, "Method Not Allowed", 18);
    }

    // The checks run from cheap to costly: method, size, path, and the body is received only for a
    // target that may be posted to.
    static void PostHandler(void* user_data, wyWebServer::Request* request)
    {
        (void)user_data;
        // A GET, HEAD or OPTIONS is what a link, an image or a preflight
        // sends: it must never act.
        if (strcmp(request->m_Method, "POST") != 0)
        {
            RefuseMethod(request);
            return;
        }
        // Must come before the Receive below, which writes the announced length into a buffer of
        // exactly MAX_MESSAGE_SIZE bytes. A body of just that size is accepted.
        if (request->m_ContentLength > MAX_MESSAGE_SIZE)
        {
            Refuse(request, 0, REASON_TOO_LARGE);
            return;
        }
        PostTarget target;
        const char* refusal = ParsePostPath(request->m_Resource, &target);
        if (refusal)
        {
            Refuse(request, 0, refusal);
            return;
        }

        uint8 body[MAX_MESSAGE_SIZE];
        uint32 received = 0;
        // An empty body needs no read; received stays 0 and PostBody looks at none of the buffer.
        if (request->m_ContentLength > 0)
        {
            wyWebServer::Result r = wyWebServer::Receive(request, body, request->m_ContentLength, &received);
            if (r != wyWebServer::RESULT_OK || received != request->m_ContentLength)
            {
                wyLogError("Error while reading message post data (%d)", (int)r);
                // Passing what has arrived makes Refuse drain just the rest.
                Refuse(request, received, REASON_INTERNAL_ERROR);
                return;
            }
        }
        refusal = PostBody(&target, body, received);
        if (refusal)
        {
            Refuse(request, received, refusal);
            return;
        }
        // "OK" says that the message is queued, not that it has been handled.
        wyWebServer::SetStatusCode(request, 200);
        wyWebServer::Send(request, "OK", 2);
    }

    static void PingHandler(void* user_data, wyWebServer::Request* request)
    {
        (void)user_data;
        wyWebServer::SetStatusCode(request, 200);
        wyWebServer::Send(request, "PONG\n", 5);
    }

    static void InfoHandler(void* user_data, wyWebServer::Request* request)
    {
        EngineService* service = (EngineService*)user_data;
        wyWebServer::SetStatusCode(request, 200);
        wyWebServer::Send(request, service->m_InfoText, (uint32)strlen(service->m_InfoText));
    }

    // On failure it gives back the servers it created, so that New has only the record to free.
    // The steps depend on each other: each template may be expanded only after the fields it names
    // are set.
    static bool Initialize(EngineService* service, const NewParams* params)
    {
        // Needs no other field: the template's one variable is the version constant.
        if (wyTemplate::Format(service, service->m_InfoText, sizeof(service->m_InfoText), INFO_TEMPLATE,
                               ReplaceVariable) != wyTemplate::RESULT_OK)
            return false;

        wySys::SystemInfo info;
        wySys::GetSystemInfo(&info);
        // GetSystemInfo hands over this string to be freed; it is not used here.
        free(info.m_UserAgent);
        info.m_UserAgent = 0;
        if (strcmp(info.m_SystemName, "Android") == 0)
        {
            WY_SNPRINTF(service->m_Name, sizeof(service->m_Name), "%s-%s", info.m_Manufacturer, info.m_DeviceModel);
        }
        else if (wySocket::GetHostname(service->m_Name, sizeof(service->m_Name)) != wySocket::RESULT_OK)
        {
            return false;
        }

        wySocket::Address local_address;
        if (wySocket::GetLocalAddress(&local_address) != wySocket::RESULT_OK)
            return false;

        // Made just to carry the open flag into ListenAddress.
        ServiceArgs args;
        args.m_OpenToNetwork = params->m_OpenToNetwork;
        wyWebServer::NewParams web_params;
        wyWebServer::SetDefaultParams(&web_params);
        web_params.m_Port = params->m_Port;
        web_params.m_Address = ListenAddress(&args);
        wyWebServer::Result web_result = wyWebServer::New(&web_params, &service->m_WebServer);
        if (web_result != wyWebServer::RESULT_OK)
        {
            wyLogError("Unable to create engine web-server (%d)", (int)web_result);
            return false;
        }
        wySocket::Address actual_address;
        uint16 actual_port = 0;
        // With a requested port of 0 the system picks one, so the real number has to be asked for.
        // It must be in m_PortText before the description is expanded.
        wyWebServer::GetName(service->m_WebServer, &actual_address, &actual_port);
        WY_SNPRINTF(service->m_PortText, sizeof(service->m_PortText), "%u", (unsigned)actual_port);
        WY_SNPRINTF(service->m_LogPortText, sizeof(service->m_LogPortText), "%u", (unsigned)wyLogGetPort());
        // A heap string that has to be freed; null becomes an empty address.
        char* address_text = wySocket::AddressToIPString(local_address);
        wyStrlCpy(service->m_LocalAddress, address_text ? address_text : "", sizeof(service->m_LocalAddress));
        free(address_text);

        WY_SNPRINTF(service->m_DeviceDesc.m_UDN, sizeof(service->m_DeviceDesc.m_UDN), "torvex-%s-%s",
                    service->m_LocalAddress, info.m_DeviceModel);
        if (wyTemplate::Format(service, service->m_DeviceDescription, sizeof(service->m_DeviceDescription),
                               DEVICE_DESCRIPTION_TEMPLATE, ReplaceVariable) != wyTemplate::RESULT_OK)
        {
            wyWebServer::Delete(service->m_WebServer);
            service->m_WebServer = 0;
            return false;
        }
        // These pointers lead to constants and into the record itself, so the record must stay in
        // place for as long as the device is registered.
        service->m_DeviceDesc.m_Id = DEVICE_ID;
        service->m_DeviceDesc.m_DeviceType = DEVICE_TYPE;
        service->m_DeviceDesc.m_DeviceDescription = service->m_DeviceDescription;

        // On loopback there is no one to announce to: no SSDP at all, so no
        // datagram leaves the machine.
        if (params->m_OpenToNetwork)
        {
            wySSDP::NewParams ssdp_params;
            ssdp_params.m_MaxAge = SSDP_MAX_AGE;
            ssdp_params.m_AnnounceInterval = SSDP_ANNOUNCE_INTERVAL;
            ssdp_params.m_Announce = true;
            ssdp_params.m_Address = web_params.m_Address;
            wySSDP::Result ssdp_result = wySSDP::New(&ssdp_params, &service->m_SSDP);
            if (ssdp_result != wySSDP::RESULT_OK)
            {
                wyLogError("Unable to create ssdp service (%d)", (int)ssdp_result);
                wyWebServer::Delete(service->m_WebServer);
                service->m_WebServer = 0;
                service->m_SSDP = 0;
                return false;
            }
            ssdp_result = wySSDP::RegisterDevice(service->m_SSDP, &service->m_DeviceDesc);
            if (ssdp_result != wySSDP::RESULT_OK)
            {
                wySSDP::Delete(service->m_SSDP);
                service->m_SSDP = 0;
                wyWebServer::Delete(service->m_WebServer);
                service->m_WebServer = 0;
                wyLogError("Unable to register ssdp device (%d)", (int)ssdp_result);
                return false;
            }
            // Set only after success, as Delete deregisters by this flag.
            service->m_DeviceRegistered = true;
        }

        // Adding the handlers last is fine, because requests are served from Update, which needs
        // the record New has yet to return.
        wyWebServer::HandlerParams handler;
        handler.m_Userdata = service;
        handler.m_Handler = PostHandler;
        wyWebServer::AddHandler(service->m_WebServer, "/post", &handler);
        handler.m_Handler = PingHandler;
        wyWebServer::AddHandler(service->m_WebServer, "/ping", &handler);
        handler.m_Handler = InfoHandler;
        wyWebServer::AddHandler(service->m_WebServer, "/info", &handler);
        return true;
    }

    EngineService* New(const NewParams* params)
    {
        // The zeroing matters: on loopback m_SSDP is never assigned, and Update and Delete take
        // null there to mean that nothing is announced.
        EngineService* service = (EngineService*)calloc(1, sizeof(EngineService));
        if (!service)
            return 0;
        service->m_Port = params->m_Port;
        if (!Initialize(service, params))
        {
            free(service);
            return 0;
        }
        return service;
    }

    // Stays on loopback, as NewParams starts closed. Port 0 lets the system choose; GetPort then
    // tells which.
    EngineService* New(uint16 port)
    {
        NewParams params;
        params.m_Port = port;
        return New(&params);
    }

    // Null is allowed. The record is freed last because the registered device description lives
    // inside it.
    void Delete(EngineService* service)
    {
        if (!service)
            return;
        wyWebServer::Delete(service->m_WebServer);
        if (service->m_SSDP)
        {
            if (service->m_DeviceRegistered)
                wySSDP::DeregisterDevice(service->m_SSDP, DEVICE_ID);
            wySSDP::Delete(service->m_SSDP);
        }
        free(service);
    }

    void Update(EngineService* service)
    {
        WY_PROFILE("Engine", "Service");
        wyWebServer::Update(service->m_WebServer);
        if (service->m_SSDP)
            wySSDP::Update(service->m_SSDP, false);
    }

    // Read back from the text because m_Port holds the requested port, which may be 0.
    uint16 GetPort(EngineService* service)
    {
        return (uint16)strtoul(service->m_PortText, 0, 10);
    }
}
