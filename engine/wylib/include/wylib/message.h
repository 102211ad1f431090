// wyMessage: named message sockets and the URLs that address them.
//
// A socket is a named, thread-safe queue of messages. Any thread may post to
// any socket; the payload is copied into the socket at post time, so the
// poster keeps nothing alive. The socket's owner drains it with Dispatch,
// which calls a callback for each message in posting order with no lock held;
// messages posted while a dispatch runs (also from its callbacks) wait for
// the next dispatch. A socket is dispatched by one thread at a time and
// deleted only by its owner while no dispatch of it runs.
//
// Handles are index | version << 16: a deleted socket's handle is refused by
// every function. Limits: 256 live sockets (RESULT_SOCKET_OUT_OF_RESOURCES
// beyond); a message's header plus payload, rounded up to 16 bytes, must fit
// in one 4096-byte page (a contract: about 4000 payload bytes). Pages are
// recycled per socket, so posting allocates nothing in steady state.
//
// A socket holds at most GetMaxQueuedBytes() bytes of undispatched messages
// (header and payload as placed in the page); a post past that is refused
// with RESULT_SOCKET_FULL, and one whose page cannot be allocated with
// RESULT_OUT_OF_MEMORY, so a flood of posts cannot take the process's memory.
// A refused post logs one ERROR line (domain WYLIB) at the start of each
// streak of refusals of that socket; the streak ends with its next
// successful post. A post made while such a line is being logged (a log sink
// posting) logs nothing.
//
// Locks: one process-wide context lock and one lock per socket, the context
// lock first when both are held. Other failures are result codes and log
// nothing (callers log).
#ifndef WY_MESSAGE_H
#define WY_MESSAGE_H

#include "wylib/shared_types.h"

// Bytes of one message page; a message never spans pages.
#define WY_MESSAGE_PAGE_SIZE 4096

namespace wyMessage
{
    // Slot index in the low 16 bits, slot version in the high 16 bits; 0 is no socket.
    typedef uint32 HSocket;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SOCKET_EXISTS = -1,
        RESULT_SOCKET_NOT_FOUND = -2,
        RESULT_SOCKET_OUT_OF_RESOURCES = -3,
        RESULT_INVALID_SOCKET_NAME = -4,
        RESULT_MALFORMED_URL = -5,
        RESULT_SOCKET_FULL = -6,     // the receiver's queued bytes are at the bound
        RESULT_OUT_OF_MEMORY = -7,   // no page could be allocated for the message
    };

    // Most live sockets at once.
    const uint32 MAX_SOCKETS = 256;
    // Longest socket part of a URL text, in bytes.
    const uint32 MAX_SOCKET_NAME_LENGTH = 63;
    // Default bound of one socket's queued bytes: 64 MiB, some 600,000 small
    // messages waiting for one dispatch.
    const uint32 DEFAULT_MAX_QUEUED_BYTES = 64u << 20;

    // The address of a message: socket, path hash and fragment hash. Plain
    // record copied by value; ResetURL zeroes it.
    struct URL
    {
        HSocket m_Socket;   // receiving socket, 0 for none
        uint32 m_Function;  // script function reference, copied and never read here
        uint64 m_Path;      // path hash, usually a game object id
        uint64 m_Fragment;  // fragment hash, usually a component id; 0 when absent
    };

    // The pieces of a URL text "socket:path#fragment", pointing into the text.
    struct StringURL
    {
        const char* m_Socket;    // NULL when the text has no ':'
        uint32 m_SocketSize;
        const char* m_Path;
        uint32 m_PathSize;
        const char* m_Fragment;  // NULL when the text has no '#'
        uint32 m_FragmentSize;
    };

    struct Message;
    typedef void (*DispatchCallback)(Message* message, void* user_ptr);
    typedef void (*MessageDestroyCallback)(Message* message);

    // One queued message; valid only inside the dispatch and destroy callbacks.
    struct Message
    {
        URL m_Sender;                             // all zero when posted without sender
        URL m_Receiver;
        uint64 m_Id;                              // 64-bit hash of the message name
        uintptr m_UserData;                       // the poster's word
        uintptr m_Descriptor;                     // payload layout descriptor, or 0
        uint32 m_DataSize;                        // payload bytes
        Message* m_Next;                          // next message of the queue
        MessageDestroyCallback m_DestroyCallback; // run after dispatch, or at DeleteSocket; may be NULL
        uint8 m_Data[0] __attribute__((aligned(16))); // payload, directly after the header
    };

    // Creates a socket named name (no '#' or ':', not empty) into *out;
    // RESULT_SOCKET_EXISTS when a live socket has that name.
    Result NewSocket(const char* name, HSocket* out);
    // Finds the live socket named name into *out.
    Result GetSocket(const char* name, HSocket* out);
    // Deletes a socket; its queued messages get their destroy callbacks, not dispatched.
    Result DeleteSocket(HSocket socket);
    // The socket's name (valid until deletion), NULL for 0 or a stale handle.
    const char* GetSocketName(HSocket socket);
    // True when the handle names a live socket; takes no lock.
    bool IsSocketValid(HSocket socket);
    // True when a live socket has queued messages.
    bool HasMessages(HSocket socket);
    // Zeroes every member of url.
    void ResetURL(URL& url);

    // Sets the bound of every socket's queued bytes (0: the default); any
    // thread, takes effect with the next post.
    void SetMaxQueuedBytes(uint32 bytes);
    // The bound of a socket's queued bytes.
    uint32 GetMaxQueuedBytes();

    // Copies a message into receiver->m_Socket's queue; sender may be NULL,
    // data_size 0. RESULT_SOCKET_NOT_FOUND for a missing or stale receiver,
    // RESULT_SOCKET_FULL past the queued-bytes bound, RESULT_OUT_OF_MEMORY
    // when no page can be had; a refused message's destroy is not called.
    Result Post(const URL* sender, const URL* receiver, uint64 message_id, uintptr user_data,
                uintptr descriptor, const void* data, uint32 data_size, MessageDestroyCallback destroy);
    // Calls callback for every message queued now, in order; returns their count.
    uint32 Dispatch(HSocket socket, DispatchCallback callback, void* user_ptr);
    // As Dispatch, but waits once for a post when the queue is empty.
    uint32 DispatchBlocking(HSocket socket, DispatchCallback callback, void* user_ptr);
    // Drops every queued message (destroy callbacks still run); returns their count.
    uint32 Consume(HSocket socket);

    // Splits text into socket, path and fragment without copying; a NULL text
    // gives all pieces zero. RESULT_MALFORMED_URL for '#' before ':', a second
    // '#' or ':', or a socket part longer than 63 bytes.
    Result ParseURL(const char* text, StringURL* out);
}

#endif
