// wyResource preloader: loads one resource and everything it depends on
// without stalling the frame.
//
// Files are fetched and pre-parsed on the preloader's own loading thread
// ("AsyncLoad"); resources are created on the main thread, children before
// parents, a little each UpdatePreloader. A type learns its dependencies in
// its preload function, which runs on the loading thread with the file's
// bytes, and announces each with PreloadHint. Once all children of a
// resource exist, the resource is created with its type's ordinary create
// function, whose wyResource::Get calls then find the children loaded and
// shared. A child that fails still lets its parent be created: the parent's
// own Get meets the failure. A resource that hints itself through its
// ancestors, or resources that wait on each other's files, end with
// RESULT_RESOURCE_LOOP.
//
// Not done here: the factory's sharing and sources (resource.h), the
// resource kinds and their hints (their subsystems).
//
// Threads: NewPreloader, UpdatePreloader and DeletePreloader run on the
// factory's thread (the main thread); PreloadHint runs on the loading thread,
// inside a preload function. The preloader's mutex guards the request tree;
// the main thread takes the load queue's mutex or the factory's load mutex
// while holding it, the loading thread never holds either while taking it.
// Limits: MAX_PRELOADER_REQUESTS requests per preloader, root included
// (further hints are dropped); names of at most 1023 characters; 8 files in
// flight and about 4 MiB of loaded, unclaimed bytes per preloader.
#ifndef WY_RESOURCE_PRELOADER_H
#define WY_RESOURCE_PRELOADER_H

#include <wylib/shared_types.h>

#include "resource/resource.h"

namespace wyResource
{
    // Requests one preloader holds, the root included.
    const uint32 MAX_PRELOADER_REQUESTS = 192;

    struct ResourcePreloader;
    typedef ResourcePreloader* HPreloader;

    // Reaches a preload function run by a preloader as m_HintInfo of its
    // ResourcePreloadParams (null outside a preloader).
    struct PreloadHintInfo
    {
        HPreloader m_Preloader;
        int32 m_Parent;         // the request whose preload function runs
    };

    // A preloader for name with its loading thread started. An empty or
    // relative name (ERROR line) makes the root's result
    // RESULT_RESOURCE_NOT_FOUND at once.
    HPreloader NewPreloader(HFactory factory, const char* name);
    // Works for about soft_time_limit microseconds (at least one step) and
    // gives RESULT_PENDING while anything is left, else the root's result.
    Result UpdatePreloader(HPreloader preloader, uint32 soft_time_limit);
    // Finishes the tree first, releases the preloader's reference to the
    // root, joins the thread and frees the preloader. Get the root with
    // wyResource::Get before this to keep it.
    void DeletePreloader(HPreloader preloader);
    // Adds name as a child of the request being preloaded. Ignored for a null
    // info or name, a bad name (ERROR line), a full preloader or a name that
    // request already hinted. For preload functions on the loading thread.
    void PreloadHint(PreloadHintInfo* info, const char* name);
}

#endif
