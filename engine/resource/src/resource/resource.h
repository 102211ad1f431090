// wyResource: the resource library's shared vocabulary.
//
// Holds the result codes every resource operation and every resource type
// function returns (0 success, negative failures). The factory, its sources
// and its type registry are built on top of this header; today it carries the
// results and the archive mounting used by the "arc" content source
// (resource/mount/archive_mount.h). No state, no threads.
#ifndef WY_RESOURCE_H
#define WY_RESOURCE_H

namespace wyResource
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_DATA = -1,             // a type cannot rebuild its object from new data
        RESULT_WBX_ERROR = -2,                // a type's file did not decode as its message
        RESULT_RESOURCE_NOT_FOUND = -3,       // no source has the file; empty or relative path
        RESULT_MISSING_FILE_EXTENSION = -4,   // the name has no extension
        RESULT_ALREADY_REGISTERED = -5,       // a type is already registered for the extension
        RESULT_INVALID_ARGUMENT = -6,         // bad type registration
        RESULT_UNKNOWN_RESOURCE_TYPE = -7,    // no type for the extension
        RESULT_OUT_OF_MEMORY = -8,            // a type ran out of memory
        RESULT_IO_ERROR = -9,                 // a source failed to deliver the file
        RESULT_NOT_LOADED = -10,              // the pointer or path is not a loaded resource
        RESULT_OUT_OF_RESOURCES = -11,        // resource or type capacity reached
        // -12 is not used.
        RESULT_FORMAT_ERROR = -13,            // the file's content is invalid for its type
        RESULT_INVALID_FORMAT = -14,          // like RESULT_FORMAT_ERROR (reported alike by reload)
        RESULT_NOT_SUPPORTED = -15,           // the type does not support the operation
        RESULT_RESOURCE_LOOP = -16,           // a resource refers to itself through its dependencies
        RESULT_PENDING = -17,                 // a preloader request is not finished
    };
}

#endif
