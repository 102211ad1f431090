// wyTracking: analytics. When a project sets "tracking.app_id", usage events
// of the game are queued, kept on disk while the analytics service cannot be
// reached, and posted to it in JSON batches over HTTP.
//
// The work is done by the analytics script (Lua, built into the library as
// "tracking.lua"), which runs in a script context of its own with the
// standard modules. This native part owns that context and the socket
// "@tracking": events posted to the socket (tracking_event messages of
// wyTrackingWBX) reach the script's on_event, and the replies to the
// script's HTTP requests come back to the socket, because the script's
// instance (a "TrackingScript" userdata) gives {"@tracking", 0, 0} as its URL.
//
// Settings read by the script: "tracking.app_id" (missing or empty: off),
// "tracking.url" (the configuration endpoint; when empty, the endpoint of
// NewParams, whose default is the build setting WY_TRACKING_DEFAULT_URL,
// itself empty: with neither there is nowhere to send and analytics is off),
// "project.version" (the app version, default "unknown"), and
// "network.http_timeout" (seconds; when set above 0, the time limit of each
// analytics request instead of NewParams::m_RequestTimeout). While off, no
// file is loaded or written and no request is made.
//
// A request that has not finished within its limit is given up (by the
// script too, 5 s later, should the HTTP service never answer) and counts
// as a failure: the batch is kept and resent under its id after the back-off.
// Batch ids are "<run start time>-<number>"; the numbers are reserved in the
// meta file ("sequence") before use, so that they never repeat within an
// install, across restarts and crashes too.
//
// Not done here: deciding when the engine posts "@Invoke" (the engine does).
// Threads: main thread only; any thread may post to the socket. Limits: one
// context at a time (the socket name is unique); the script keeps at most
// 10 batches of 50 events and drops further ones. Log domain "TRACKING".
#ifndef WY_TRACKING_H
#define WY_TRACKING_H

#include <wylib/configfile.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

namespace wyScript
{
    struct Context;
}

namespace wyTracking
{
    struct Context;

    // Name of the context's socket.
    extern const char* const SOCKET_NAME;        // "@tracking"
    // Type name of the script instance userdata.
    extern const char* const SCRIPT_TYPE_NAME;   // "TrackingScript"
    // Chunk name of the analytics script.
    extern const char* const SCRIPT_CHUNK_NAME;  // "tracking.lua"

    struct NewParams
    {
        // Sets every field to its default.
        NewParams();
        // Project settings, kept and not owned; default 0 (no settings: off).
        wyConfigFile::HConfig m_Config;
        // Configuration endpoint used when "tracking.url" is empty; default
        // the build setting WY_TRACKING_DEFAULT_URL ("" unless the build
        // names one). Copied by New.
        const char* m_DefaultUrl;
        // The analytics script's text and its size in bytes; default the
        // built-in script.
        const char* m_Script;
        uint32 m_ScriptSize;
        // The time limit of each analytics request, seconds, unless the
        // project's "network.http_timeout" sets one; default 30. 0 or less
        // means the default.
        float m_RequestTimeout;
    };

    // Creates the socket, the script context and the script instance, and
    // runs the script; 0 (logged) when the socket exists already or the
    // script does not load or run.
    Context* New(const NewParams& params);
    // New with config and every other parameter at its default.
    Context* New(wyConfigFile::HConfig config);
    // Calls the script's start with the save folder name (under the save
    // home, as sys.get_save_file takes it) and the engine version; errors are logged.
    void Start(Context* context, const char* save_folder_name, const char* engine_version);
    // Delivers the socket's messages to the script, then calls its update
    // with dt (seconds); once per frame.
    void Update(Context* context, float dt);
    // Posts a tracking_event of type (no attributes, no metrics) to the
    // socket; a type too long for a message is logged and not posted.
    void PostSimpleEvent(Context* context, const char* type);
    // Update(context, 0), then the script's finalize (which saves what is queued).
    void Finalize(Context* context);
    // Finalises and deletes the script context, drops queued messages and
    // deletes the socket. context may be 0.
    void Delete(Context* context);
    // The socket "@tracking".
    wyMessage::HSocket GetSocket(Context* context);
    // The script context the analytics script runs in.
    wyScript::Context* GetScriptContext(Context* context);
}

#endif
