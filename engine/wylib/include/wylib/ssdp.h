// wySSDP: device announcement and discovery over SSDP (UPnP).
//
// Announces registered devices with NOTIFY alive on every usable IPv4
// interface (group 239.255.255.250, port 1900), answers M-SEARCH for their
// device type, serves each device's description over HTTP (filling only
// ${HTTP-HOST}), and keeps a table of the devices other hosts announce or
// report in search responses, until they expire or say byebye.
// Not offered: IPv6, services and events of UPnP, the description document
// itself (the caller's template).
//
// Polled: the owner calls Update from its loop; every socket is polled
// without waiting and at most MAX_DATAGRAMS_PER_UPDATE datagrams are handled
// per Update, so a flood of datagrams is spread over several updates
// instead of holding the loop.
// Searches are answered only when they arrived by multicast on one of the
// interfaces in use, or come from an address on such an interface's
// subnet; other unicast searches get no answer (no reflection to far
// senders).
// Listening address (NewParams::m_Address): loopback by default, also in a
// zeroed record. Then no interface is used (loopback is never one), nothing
// is sent to the network and the description server listens on loopback.
// "0.0.0.0" opens discovery on every interface with a hardware address; any
// other address restricts it to the interface holding that address.
//
// Threads: single-threaded; every call and callback runs on the thread that
// calls Update. Starts no threads.
// Limits: 32 registered devices, 1024 discovered devices, 32 interfaces,
// datagrams of 1500 bytes, descriptions of 1023 bytes after filling.
// Log domain "WYLIB".
#ifndef WY_SSDP_H
#define WY_SSDP_H

#include "wylib/shared_types.h"
#include "wylib/socket.h"

namespace wySSDP
{
    struct SSDP;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_NETWORK_ERROR = -1,
        RESULT_ALREADY_REGISTERED = -2,
        RESULT_NOT_REGISTERED = -3,
        RESULT_OUT_OF_RESOURCES = -4,
    };

    const uint32 MAX_REGISTERED_DEVICES = 32;
    const uint32 MAX_DISCOVERED_DEVICES = 1024;
    const uint32 MAX_INTERFACES = 32;
    const uint32 MAX_DATAGRAMS_PER_UPDATE = 64;

    struct NewParams
    {
        NewParams();
        uint32 m_MaxAge;             // seconds, sent as max-age; default 60
        uint32 m_AnnounceInterval;   // seconds between NOTIFY alive per device and
                                     // interface, below m_MaxAge; default 30
        bool m_Announce;             // send NOTIFY alive; default true
        wySocket::Address m_Address; // listening address; default 127.0.0.1, an
                                     // all-zero record (family 0) also means loopback
    };

    // A device to announce; the caller owns it (and the texts it points to)
    // until DeregisterDevice.
    struct DeviceDesc
    {
        const char* m_Id;                  // the device's name in its description URL
        const char* m_DeviceType;          // NT of announcements, matched against ST
        const char* m_DeviceDescription;   // description template, may hold ${HTTP-HOST}
        char m_UDN[128];                   // "uuid:..."
    };

    // A registered or discovered device.
    struct Device
    {
        DeviceDesc m_DeviceDesc;           // registered devices; a discovered one holds
                                           // only its USN (cut to 127 bytes) in m_UDN
        uint64 m_Expires;                  // microseconds; discovered devices only
    };

    // Opens the multicast socket and the description server; *ssdp is 0
    // unless RESULT_OK (RESULT_NETWORK_ERROR, logged, otherwise).
    Result New(const NewParams* params, SSDP** ssdp);
    // Closes every socket and the description server; sends no byebye
    // (deregister devices first).
    void Delete(SSDP* ssdp);
    // Registers a device; announced from the next Update on.
    Result RegisterDevice(SSDP* ssdp, const DeviceDesc* device_desc);
    // Sends byebye for the device on every interface and forgets it.
    Result DeregisterDevice(SSDP* ssdp, const char* id);
    // One pass: interfaces (every 4 s), expiry, announcements, the
    // description server, received datagrams and, when search, an M-SEARCH
    // for "upnp:rootdevice" on every interface.
    void Update(SSDP* ssdp, bool search);
    // Forgets every discovered device.
    void ClearDiscovered(SSDP* ssdp);
    // Calls callback for each discovered device with the hash of its USN.
    void IterateDevicesInternal(SSDP* ssdp, void (*callback)(void* context, const uint64* usn_hash, Device* device),
                                void* context);
}

#endif
