// wyConfigFile: project settings in INI form.
//
// A Config is loaded whole from a file, an "http", "https" or "file" URI, or
// a text in memory, with "--config=section.key=value" arguments overriding or
// adding settings; afterwards it is read-only. Settings are found by the
// 64-bit hash of "section.key" (keys before the first section: ".key") and
// read as strings, integers or floats with defaults. Limits: section names 511
// characters, full names 1023, values 1023. No locks: getters may run on any
// thread while no Delete runs.
#ifndef WY_CONFIGFILE_H
#define WY_CONFIGFILE_H

#include "wylib/shared_types.h"

namespace wyConfigFile
{
    typedef struct Config* HConfig;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_FILE_NOT_FOUND = -1,
        RESULT_LITERAL_TOO_LONG = -2,
        RESULT_SYNTAX_ERROR = -3,
        RESULT_UNEXPECTED_EOF = -4,
        RESULT_INVALID_URI = -5,
    };

    // Loads from a path or URI; *config is 0 unless RESULT_OK. url and config
    // must not be null.
    Result Load(const char* url, int argc, const char** argv, HConfig* config);
    // Parses buffer_size bytes of text (no NUL needed), reported as "<buffer>".
    Result LoadFromBuffer(const char* buffer, uint32 buffer_size, int argc, const char** argv, HConfig* config);
    // Frees a configuration; 0 is allowed.
    void Delete(HConfig config);

    // The value of key ("section.key"), or default_value when absent.
    const char* GetString(HConfig config, const char* key, const char* default_value);
    // The value as a whole decimal int32; default_value (with a warning) when
    // it is not one, default_value silently when absent.
    int32 GetInt(HConfig config, const char* key, int32 default_value);
    // The value as a whole float; default_value as for GetInt.
    float GetFloat(HConfig config, const char* key, float default_value);
}

#endif
