/*
 * Loads settings from INI-like text and answers lookups by full name, "section.name". Load picks a
 * local file or a URI, LoadFromBuffer takes text from memory, and both end in Parse, which runs
 * ParseEntries over a private copy of the text and hands out a Config only on success. Settings
 * are kept as name hashes with offsets into one character pool; the names themselves are not
 * stored. Command line overrides replace a parsed value as it is added, and those that match
 * nothing in the text are added after it.
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include "wylib/configfile.h"
#include "wylib/array.h"
#include "wylib/hash.h"
#include "wylib/http_client.h"
#include "wylib/log.h"
#include "wylib/uri.h"
#include "wylib/wyassert.h"

namespace wyConfigFile
{
    // The limits leave out the terminator, so each buffer in Parser is one larger. The longest
    // section plus '.' takes 512 of the 1023 characters of a full name, so ParseEntries can copy
    // it without a check and 511 remain for the name.
    static const uint32 MAX_SECTION_LENGTH = 511;
    static const uint32 MAX_NAME_LENGTH = 1023;
    static const uint32 MAX_VALUE_LENGTH = 1023;
    static const char* const CONFIG_PREFIX = "--config=";

    // One setting. m_Offset is where its zero-terminated value starts in Config::m_Pool; an offset
    // stays right when the pool grows and moves, where a pointer would not.
    struct Entry
    {
        uint64 m_Hash;
        uint32 m_Offset;
    };

    // The object behind HConfig. Values found by GetString point into m_Pool, so they last until
    // Delete.
    struct Config
    {
        wyArray<Entry> m_Entries;
        wyArray<char> m_Pool;
    };

    // State of one parse. Parse allocates it with malloc and no constructor runs, so a new field
    // needs its own assignment there. m_Section stays in force until the next header, while
    // m_FullName and m_Value are overwritten for each setting.
    struct Parser
    {
        const char* m_Name;
        char* m_Text;
        uint32 m_Size;
        uint32 m_Pos;
        int m_Line;
        int m_Argc;
        const char** m_Argv;
        char m_Section[MAX_SECTION_LENGTH + 1];
        char m_FullName[MAX_NAME_LENGTH + 1];
        char m_Value[MAX_VALUE_LENGTH + 1];
        Config* m_Config;
    };

    // Carriage returns are dropped wherever they stand; 0 ends the text.
    static int GetChar(Parser* p)
    {
        while (p->m_Pos < p->m_Size)
        {
            // Through unsigned char a byte such as 0xe9 comes out as 233, not as a negative number
            // where char is signed.
            unsigned char c = (unsigned char)p->m_Text[p->m_Pos++];
            if (c != '\r')
                return c;
        }
        return 0;
    }

    // Call it only after GetChar returned a character. At the end of the text GetChar consumes
    // nothing, and stepping back would bring an earlier character up again; that is why callers
    // test for 0 first.
    static void UngetChar(Parser* p)
    {
        // Step back over the character just read and any carriage returns
        // skipped before it, so the next GetChar returns it again.
        WY_ASSERT(p->m_Pos > 0);
        --p->m_Pos;
    }

    static bool IsNameChar(int c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    // Hands r back so that a caller can log and return in one statement.
    static Result ReportError(Parser* p, Result r)
    {
        wyLogWarning("Config file parse error in file '%s' at line: %d", p->m_Name, p->m_Line);
        return r;
    }

    // Reads a run of name characters into buffer at length *length, limited
    // to max characters in all.
    static Result ReadName(Parser* p, char* buffer, uint32* length, uint32 max)
    {
        for (;;)
        {
            int c = GetChar(p);
            if (!IsNameChar(c))
            {
                if (c != 0)
                    UngetChar(p);
                break;
            }
            // With max 1023 the last character goes to index 1022 and the terminator to 1023. When
            // *length starts above 0, the characters already there count against max.
            if (*length >= max)
                return ReportError(p, RESULT_LITERAL_TOO_LONG);
            buffer[(*length)++] = (char)c;
        }
        buffer[*length] = 0;
        return RESULT_OK;
    }

    static Result Expect(Parser* p, int expected)
    {
        int c = GetChar(p);
        if (c == expected)
            return RESULT_OK;
        return ReportError(p, c == 0xff ? RESULT_UNEXPECTED_EOF : RESULT_SYNTAX_ERROR);
    }

    // Stops at a newline, so "x=" with nothing after it gets an empty value and not the text of
    // the next line.
    static void SkipBlanks(Parser* p)
    {
        for (;;)
        {
            int c = GetChar(p);
            if (c != ' ' && c != '\t')
            {
                if (c != 0)
                    UngetChar(p);
                return;
            }
        }
    }

    // Linear search that compares hashes alone. The pointer may go stale when m_Entries grows, so
    // do not hold it across AddEntry.
    static const Entry* FindEntry(const Config* config, uint64 hash)
    {
        for (uint32 i = 0; i < config->m_Entries.Size(); ++i)
            if (config->m_Entries[i].m_Hash == hash)
                return &config->m_Entries[i];
        return 0;
    }

    // Copies the value and a terminator into the pool. It does not look for duplicates: callers
    // run FindEntry first.
    static void AddEntry(Config* config, uint64 hash, const char* value, uint32 value_length)
    {
        if (config->m_Entries.Full())
            config->m_Entries.OffsetCapacity(32);
        uint32 needed = value_length + 1;
        // The pool grows by at least 1024 bytes. A value of 1500 characters that does not fit asks
        // for 1501 more, a short one for 1024.
        if (config->m_Pool.Remaining() < needed)
            config->m_Pool.OffsetCapacity((int32)(needed > 1024 ? needed : 1024));
        Entry e;
        e.m_Hash = hash;
        // Taken before the pushes, since the present size is the index where the value will start.
        e.m_Offset = config->m_Pool.Size();
        config->m_Pool.PushArray(value, value_length);
        config->m_Pool.Push(0);
        config->m_Entries.Push(e);
    }

    // Splits "--config=NAME=VALUE"; false (with the warning) when the second
    // '=' is missing, or when arg is no override at all (no warning).
    static bool ParseOverride(const char* arg, const char** name, uint32* name_length, const char** value)
    {
        uint32 prefix = (uint32)strlen(CONFIG_PREFIX);
        if (strncmp(arg, CONFIG_PREFIX, prefix) != 0)
            return false;
        const char* n = arg + prefix;
        // The first '=' after the prefix divides the argument: "--config=net.url=a=b" gives the
        // name "net.url" and the value "a=b". The name is not terminated in arg, hence the
        // separate length.
        const char* eq = strchr(n, '=');
        if (!eq)
        {
            wyLogWarning("Invalid config option: %s", arg);
            return false;
        }
        *name = n;
        *name_length = (uint32)(eq - n);
        *value = eq + 1;
        return true;
    }

    // Adds the setting that ParseEntries left in m_FullName and m_Value. An override of exactly
    // the same name takes the value's place; it is read straight from argv, so MAX_VALUE_LENGTH
    // does not bound it.
    static void AddParsedEntry(Parser* p, uint32 full_length, uint32 value_length)
    {
        const char* value = p->m_Value;
        for (int i = 0; i < p->m_Argc; ++i)
        {
            const char* name;
            uint32 name_length;
            const char* override_value;
            if (!p->m_Argv[i] || !ParseOverride(p->m_Argv[i], &name, &name_length, &override_value))
                continue;
            if (name_length == full_length && memcmp(name, p->m_FullName, full_length) == 0)
            {
                value = override_value;
                value_length = (uint32)strlen(override_value);
                // Of several matching arguments the first wins, as in the later pass in Parse.
                break;
            }
        }
        uint64 hash = wyHashString64(p->m_FullName);
        // A repeated setting is not a parse error: parsing goes on with the next one.
        if (FindEntry(p->m_Config, hash))
        {
            wyLogWarning("Config value '%s' specified twice. First value will be used.", p->m_FullName);
            return;
        }
        AddEntry(p->m_Config, hash, value, value_length);
    }

    // Alternates between skipping to the next significant character and reading one header or
    // setting, until the text ends or an error stops it. "[net]" followed by "port = 80" gives
    // "net.port" with the value "80". A setting before the first header has an empty section and
    // gets a name such as ".port".
    static Result ParseEntries(Parser* p)
    {
        for (;;)
        {
            // Skip blanks, newlines and comments; a comment marker counts only
            // as the first character read in line-start state.
            bool line_start = true;
            bool comment = false;
            int c;
            for (;;)
            {
                c = GetChar(p);
                if (c == 0)
                    return RESULT_OK;
                // "#x" is skipped up to the newline. In " #x" the blank has already cleared
                // line_start, so '#' is taken for the start of a setting and ends in a parse
                // error.
                if (line_start && (c == '#' || c == ';'))
                {
                    comment = true;
                    line_start = false;
                    continue;
                }
                line_start = false;
                if (c == '\n')
                {
                    // Lines are counted only here, so the other readers put a newline back instead
                    // of consuming it.
                    ++p->m_Line;
                    comment = false;
                    line_start = true;
                    continue;
                }
                if (comment || c == ' ' || c == '\t' || c == '\v' || c == '\f')
                    continue;
                break;
            }

            if (c == '[')
            {
                uint32 length = 0;
                Result r = ReadName(p, p->m_Section, &length, MAX_SECTION_LENGTH);
                if (r != RESULT_OK)
                    return r;
                r = Expect(p, ']');
                if (r != RESULT_OK)
                    return r;
                // The outer loop sets line_start again, so a setting or a comment may directly
                // follow the header on its line.
                continue;
            }

            // c is the first character of the name, and ReadName has to see it again.
            UngetChar(p);
            uint32 length = (uint32)strlen(p->m_Section);
            memcpy(p->m_FullName, p->m_Section, length);
            p->m_FullName[length++] = '.';
            p->m_FullName[length] = 0;
            // length already covers the section and the dot, so the name is appended after them:
            // with section "net" it starts at index 4.
            Result r = ReadName(p, p->m_FullName, &length, MAX_NAME_LENGTH);
            if (r != RESULT_OK)
                return r;
            SkipBlanks(p);
            r = Expect(p, '=');
            if (r != RESULT_OK)
                return r;
            SkipBlanks(p);
            uint32 value_length = 0;
            for (;;)
            {
                // The value runs to the end of the line: '#', '=' and trailing blanks all belong
                // to it.
                c = GetChar(p);
                if (c == '\n' || c == 0)
                {
                    if (c != 0)
                        UngetChar(p);
                    break;
                }
                if (value_length >= MAX_VALUE_LENGTH)
                    return ReportError(p, RESULT_LITERAL_TOO_LONG);
                p->m_Value[value_length++] = (char)c;
            }
            p->m_Value[value_length] = 0;
            AddParsedEntry(p, length, value_length);
        }
    }

    // Builds the Config in two passes, first the text, then the overrides it did not name. On
    // failure the partial Config is deleted and *out is left alone, so the caller keeps the null
    // it stored before.
    static Result Parse(const char* name, const char* text, uint32 size, int argc, const char** argv, HConfig* out)
    {
        Parser* p = (Parser*)malloc(sizeof(Parser));
        WY_ASSERT(p != 0);
        p->m_Name = name;
        // A private copy with one '\n' appended, so the last line always ends.
        p->m_Text = (char*)malloc((size_t)size + 1);
        WY_ASSERT(p->m_Text != 0);
        if (size)
            memcpy(p->m_Text, text, size);
        p->m_Text[size] = '\n';
        p->m_Size = size + 1;
        p->m_Pos = 0;
        p->m_Line = 1;
        p->m_Argc = argc;
        p->m_Argv = argv;
        // ParseEntries measures m_Section for the first setting even when no header came before
        // it.
        p->m_Section[0] = 0;

        Config* config = new Config;
        config->m_Entries.SetCapacity(128);
        config->m_Pool.SetCapacity(256);
        p->m_Config = config;

        Result r = ParseEntries(p);
        if (r == RESULT_OK)
        {
            // Overrides of settings the text lacks; of several, the first wins.
            for (int i = 0; i < argc; ++i)
            {
                const char* oname;
                uint32 name_length;
                const char* value;
                if (!argv[i] || !ParseOverride(argv[i], &oname, &name_length, &value))
                    continue;
                // oname is not terminated, so it is hashed by length. The result has to equal
                // wyHashString64 of the same characters, or FindEntry would miss the settings
                // added by AddParsedEntry and Find would miss this one.
                uint64 hash = wyHashBuffer64(oname, name_length);
                if (!FindEntry(config, hash))
                    AddEntry(config, hash, value, (uint32)strlen(value));
            }
        }
        free(p->m_Text);
        free(p);
        if (r != RESULT_OK)
        {
            delete config;
            return r;
        }
        // Hand out arrays sized to their contents.
        config->m_Entries.SetCapacity(config->m_Entries.Size());
        config->m_Pool.SetCapacity(config->m_Pool.Size());
        *out = config;
        return RESULT_OK;
    }

    // The body of a 200 answer, collected for parsing.
    static void HttpContent(wyHttpClient::Response*, void* user_data, int status_code, const void* content_data,
                            uint32 content_data_size)
    {
        wyArray<char>* buffer = (wyArray<char>*)user_data;
        // A (NULL, 0) call starts a body, also that of a repeated attempt.
        if (!content_data && content_data_size == 0)
        {
            buffer->SetSize(0);
            return;
        }
        // The bodies of other statuses are dropped, so an error page is not parsed as settings.
        if (status_code != 200 || content_data_size == 0)
            return;
        if (buffer->Remaining() < content_data_size)
            buffer->OffsetCapacity((int32)(content_data_size > 4096 ? content_data_size : 4096));
        buffer->PushArray((const char*)content_data, content_data_size);
    }

    static Result LoadFromHttp(const char* url, const wyURI::Parts& parts, int argc, const char** argv, HConfig* config)
    {
        // Checked before the cast to uint16, which would turn 65536 into 0.
        if (parts.m_Port < 0 || parts.m_Port > 0xffff)
            return RESULT_FILE_NOT_FOUND;
        wyArray<char> buffer;
        wyHttpClient::NewParams params;
        params.m_Userdata = &buffer;
        params.m_HttpContent = HttpContent;
        wyHttpClient::Client* client =
            wyHttpClient::New(&params, parts.m_Hostname, (uint16)parts.m_Port, strcmp(parts.m_Scheme, "https") == 0);
        if (!client)
            return RESULT_FILE_NOT_FOUND;
        // "http://host" has an empty path; the request line needs one.
        wyHttpClient::Result hr = wyHttpClient::Get(client, parts.m_Path[0] ? parts.m_Path : "/");
        // The client is deleted before its result is examined, so both outcomes free it; the body
        // is in buffer by now.
        wyHttpClient::Delete(client);
        if (hr != wyHttpClient::RESULT_OK)
            return RESULT_FILE_NOT_FOUND;
        // An empty body is an empty text: no settings.
        return Parse(url, buffer.Empty() ? "" : buffer.Begin(), buffer.Size(), argc, argv, config);
    }

    // Reads the whole file into memory. Parse works on its own copy, so the buffer is freed here
    // whatever the result.
    static Result LoadFile(const char* path, int argc, const char** argv, HConfig* config)
    {
        FILE* f = fopen(path, "rb");
        if (!f)
            return RESULT_FILE_NOT_FOUND;
        if (fseek(f, 0, SEEK_END) != 0)
        {
            fclose(f);
            return RESULT_FILE_NOT_FOUND;
        }
        long size = ftell(f);
        // The upper bound also keeps size + 1 within 32 bits in Parse.
        if (size < 0 || size > 0x7fffffffL || fseek(f, 0, SEEK_SET) != 0)
        {
            fclose(f);
            return RESULT_FILE_NOT_FOUND;
        }
        // The extra byte matters for an empty file: malloc(0) may return null, which the assertion
        // would take for a failed allocation.
        char* buffer = (char*)malloc((size_t)size + 1);
        WY_ASSERT(buffer != 0);
        size_t n = fread(buffer, 1, (size_t)size, f);
        fclose(f);
        Result r;
        // Fewer bytes than ftell reported: a partial text is not parsed.
        if (n < (size_t)size)
            r = RESULT_UNEXPECTED_EOF;
        else
            r = Parse(path, buffer, (uint32)size, argc, argv, config);
        free(buffer);
        return r;
    }

    static Result LoadFromUri(const char* url, int argc, const char** argv, HConfig* config)
    {
        wyURI::Parts parts;
        // A cut host or path would fetch something else.
        if (wyURI::Parse(url, &parts) != wyURI::RESULT_OK)
            return RESULT_INVALID_URI;
        if (strcmp(parts.m_Scheme, "file") == 0)
            return LoadFile(parts.m_Path, argc, argv, config);
        if (strcmp(parts.m_Scheme, "http") == 0 || strcmp(parts.m_Scheme, "https") == 0)
            return LoadFromHttp(url, parts, argc, argv, config);
        return RESULT_INVALID_URI;
    }

    // Fills *config only on success; after a failure it is null.
    Result Load(const char* url, int argc, const char** argv, HConfig* config)
    {
        WY_ASSERT(url != 0);
        WY_ASSERT(config != 0);
        *config = 0;
        // The name is tried as a path first, so an existing file wins over reading the same string
        // as a URI.
        struct stat st;
        if (stat(url, &st) == 0)
            return LoadFile(url, argc, argv, config);
        return LoadFromUri(url, argc, argv, config);
    }

    // A null buffer will do when buffer_size is 0, since Parse then copies nothing and finds no
    // settings. Overrides in argv still count.
    Result LoadFromBuffer(const char* buffer, uint32 buffer_size, int argc, const char** argv, HConfig* config)
    {
        WY_ASSERT(config != 0);
        *config = 0;
        return Parse("<buffer>", buffer, buffer_size, argc, argv, config);
    }

    // Null is allowed, as for any delete. Strings that GetString found in this config are gone
    // afterwards.
    void Delete(HConfig config)
    {
        delete config;
    }

    // Null means that the key is unknown, which lets the getters tell a missing setting from an
    // empty one.
    static const char* Find(HConfig config, const char* key)
    {
        const Entry* e = FindEntry(config, wyHashString64(key));
        return e ? &config->m_Pool[e->m_Offset] : 0;
    }

    // A setting with an empty value gives "" and not the default.
    const char* GetString(HConfig config, const char* key, const char* default_value)
    {
        const char* value = Find(config, key);
        return value ? value : default_value;
    }

    // Takes the whole value or nothing. "42" gives 42, but "42 " keeps its trailing blank from the
    // file, so strtol stops before the end and the default is returned. A missing key gives the
    // default without a warning.
    int32 GetInt(HConfig config, const char* key, int32 default_value)
    {
        const char* value = Find(config, key);
        if (!value)
            return default_value;
        char* end = 0;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // spoil the test below.
        errno = 0;
        // Where long has 64 bits, "3000000000" converts without ERANGE and is caught by the
        // comparison with INT32_MAX, 2147483647.
        long l = strtol(value, &end, 10);
        // Values outside int32 would wrap: they take the default too.
        if (*value == 0 || *end != 0 || errno == ERANGE || l < INT32_MIN || l > INT32_MAX)
        {
            wyLogWarning("Unable to convert '%s' to int", value);
            return default_value;
        }
        return (int32)l;
    }

    // Follows the whole-value rule of GetInt with the syntax of strtod: "1e3" gives 1000, "1.5x"
    // the default.
    float GetFloat(HConfig config, const char* key, float default_value)
    {
        const char* value = Find(config, key);
        if (!value)
            return default_value;
        char* end = 0;
        double d = strtod(value, &end);
        if (*value == 0 || *end != 0)
        {
            wyLogWarning("Unable to convert '%s' to float", value);
            return default_value;
        }
        return (float)d;
    }
}
