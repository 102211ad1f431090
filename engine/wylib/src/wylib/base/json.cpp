#include <limits.h>
#include <stdlib.h>
#include <string.h>

// The tokenizer's functions stay private to this file. Parent links let it
// close a container and step out of a key in constant time instead of
// scanning back over every token so far.
#define JSMN_STATIC
#define JSMN_PARENT_LINKS
#include <jsmn.h>

#include "wylib/json.h"
#include "wylib/log.h"
#include "wylib/wyassert.h"

namespace wyJson
{
    namespace
    {
        // The token buffer starts here and doubles, so growing costs time in
        // proportion to the final size.
        const unsigned int INITIAL_TOKENS = 128;

        bool IsPrimitiveEnd(char c)
        {
            // The tokenizer's non-strict primitive ends at these.
            return c == ':' || c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == ']' || c == '}';
        }

        // True when brackets outside strings and primitives nest deeper than
        // max_depth anywhere in text[0, len). Mirrors the tokenizer's reading
        // of strings and non-strict primitives, in one pass.
        bool NestsDeeperThan(const char* text, size_t len, int max_depth)
        {
            int depth = 0;
            size_t i = 0;
            while (i < len)
            {
                const char c = text[i];
                if (c == '"')
                {
                    for (++i; i < len && text[i] != '"'; ++i)
                    {
                        if (text[i] == '\\')
                            ++i;
                    }
                    ++i;
                    continue;
                }
                if (c == '{' || c == '[')
                {
                    if (++depth > max_depth)
                        return true;
                }
                else if (c == '}' || c == ']')
                {
                    if (depth > 0)
                        --depth;
                }
                else if (c != ',' && c != ':' && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                {
                    // A primitive: brackets inside its run belong to it.
                    while (i + 1 < len && !IsPrimitiveEnd(text[i + 1]))
                        ++i;
                }
                ++i;
            }
            return false;
        }

        Type ToType(jsmntype_t type)
        {
            WY_ASSERT(type == JSMN_PRIMITIVE || type == JSMN_OBJECT || type == JSMN_ARRAY || type == JSMN_STRING);
            switch (type)
            {
            case JSMN_OBJECT: return TYPE_OBJECT;
            case JSMN_ARRAY: return TYPE_ARRAY;
            case JSMN_STRING: return TYPE_STRING;
            default: return TYPE_PRIMITIVE;
            }
        }

        bool IsContainer(jsmntype_t type)
        {
            return type == JSMN_OBJECT || type == JSMN_ARRAY;
        }

        // The tokenizer links values under their keys and may hang tokens
        // under primitives in non-strict input; the nodes want every token
        // counted by its innermost enclosing object or array. Tokens come in
        // the order of their start offsets and brackets nest, so the parent
        // of a token is the innermost container still open at its start.
        //
        // While a container is open, its token record (already copied into
        // its node) is the scratch of the walk: its parent container in
        // `size`, the last key or element linked so far in `start`. That keeps the walk free of
        // recursion and of any extra allocation.
        int& ScratchParent(jsmntok_t* tokens, int container) { return tokens[container].size; }
        int& ScratchLastLinked(jsmntok_t* tokens, int container) { return tokens[container].start; }

        void AddChild(Node* nodes, jsmntok_t* tokens, int parent, int child)
        {
            Node& p = nodes[parent];
            // Object children alternate key, value: only keys are linked.
            bool linked = p.m_Type == TYPE_ARRAY || (p.m_Size % 2) == 0;
            if (linked)
            {
                int& last = ScratchLastLinked(tokens, parent);
                if (last != -1)
                    nodes[last].m_Sibling = child;
                last = child;
            }
            p.m_Size++;
        }

        // Copies tokens [0, count) into nodes, depth first, without recursion.
        void CopyNodes(jsmntok_t* tokens, int count, Node* nodes)
        {
            int open = -1; // innermost open container
            for (int i = 0; i < count; ++i)
            {
                const int start = tokens[i].start;
                while (open != -1 && tokens[open].end <= start)
                    open = ScratchParent(tokens, open);

                Node& node = nodes[i];
                node.m_Type = ToType(tokens[i].type);
                node.m_Start = tokens[i].start;
                node.m_End = tokens[i].end;
                node.m_Size = 0;
                node.m_Sibling = -1;
                if (open != -1)
                    AddChild(nodes, tokens, open, i);
                if (IsContainer(tokens[i].type))
                {
                    ScratchParent(tokens, i) = open;
                    ScratchLastLinked(tokens, i) = -1;
                    open = i;
                }
            }
        }

        int HexValue(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        }

        // UTF-8 of a 16-bit value: 1 to 3 bytes. Surrogate halves are
        // encoded on their own, as they come.
        int EncodeUtf8(uint32 value, char* out)
        {
            if (value < 0x80)
            {
                out[0] = (char)value;
                return 1;
            }
            if (value < 0x800)
            {
                out[0] = (char)(0xC0 | (value >> 6));
                out[1] = (char)(0x80 | (value & 0x3F));
                return 2;
            }
            out[0] = (char)(0xE0 | (value >> 12));
            out[1] = (char)(0x80 | ((value >> 6) & 0x3F));
            out[2] = (char)(0x80 | (value & 0x3F));
            return 3;
        }

        // Unescapes a string node in place; every escape is at least as long
        // as what it stands for, so writing never overtakes reading.
        void Unescape(char* text, Node* node)
        {
            int r = node->m_Start;
            int w = node->m_Start;
            const int end = node->m_End;
            while (r < end)
            {
                if (text[r] != '\\' || r + 1 >= end)
                {
                    text[w++] = text[r++];
                    continue;
                }
                char e = text[r + 1];
                char single = 0;
                switch (e)
                {
                case '"': case '/': case '\\': single = e; break;
                case 'b': single = '\b'; break;
                case 'f': single = '\f'; break;
                case 'n': single = '\n'; break;
                case 'r': single = '\r'; break;
                case 't': single = '\t'; break;
                case 'u':
                    if (r + 6 <= end)
                    {
                        uint32 value = 0;
                        bool hex = true;
                        for (int k = 0; k < 4 && hex; ++k)
                        {
                            int h = HexValue(text[r + 2 + k]);
                            hex = h >= 0;
                            value = (value << 4) | (uint32)(h & 0xF);
                        }
                        if (hex)
                        {
                            w += EncodeUtf8(value, text + w);
                            r += 6;
                            continue;
                        }
                    }
                    break;
                default: break;
                }
                if (single)
                {
                    text[w++] = single;
                    r += 2;
                }
                else
                {
                    // The tokenizer refuses other escapes; keep any verbatim.
                    text[w++] = text[r++];
                }
            }
            node->m_End = w;
        }

        // Bytes the writer needs for s between its quotes.
        size_t EscapedLength(const char* s)
        {
            size_t n = 0;
            for (; *s; ++s)
            {
                unsigned char c = (unsigned char)*s;
                if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
                    n += 2;
                else if (c < 0x20)
                    n += 6;
                else
                    n += 1;
            }
            return n;
        }

        char* WriteEscaped(char* out, const char* s)
        {
            static const char hex[] = "0123456789abcdef";
            for (; *s; ++s)
            {
                unsigned char c = (unsigned char)*s;
                char e = 0;
                switch (c)
                {
                case '"': e = '"'; break;
                case '\\': e = '\\'; break;
                case '\b': e = 'b'; break;
                case '\f': e = 'f'; break;
                case '\n': e = 'n'; break;
                case '\r': e = 'r'; break;
                case '\t': e = 't'; break;
                default: break;
                }
                if (e)
                {
                    *out++ = '\\';
                    *out++ = e;
                }
                else if (c < 0x20)
                {
                    memcpy(out, "\\u00", 4);
                    out[4] = hex[c >> 4];
                    out[5] = hex[c & 0xF];
                    out += 6;
                }
                else
                {
                    *out++ = (char)c;
                }
            }
            return out;
        }
    }

    Result Parse(const char* json, Document* document)
    {
        return Parse(json, document, 0);
    }

    Result Parse(const char* json, Document* document, int max_depth)
    {
        WY_ASSERT(max_depth >= 0);
        WY_ASSERT(document != 0);
        *document = Document();
        if (json == 0)
            return RESULT_OK;

        const size_t len = strlen(json);
        // Offsets are ints; one more byte for the NUL of the copy.
        if (len >= (size_t)INT_MAX)
        {
            wyLogError("JSON text too long (%zu bytes)", len);
            return RESULT_UNKNOWN;
        }

        // Refused before tokenising: closing a container costs the tokenizer
        // a walk over the levels open inside it, quadratic in the depth.
        if (max_depth > 0 && NestsDeeperThan(json, len, max_depth))
        {
            wyLogWarning("Failed to parse JSON: nested deeper than %d levels", max_depth);
            return RESULT_TOO_DEEP;
        }

        // One pass: when the buffer runs out the tokenizer stops where it
        // was, and goes on from there with a larger copy of its tokens.
        unsigned int capacity = INITIAL_TOKENS;
        jsmntok_t* tokens = 0;
        int count = 0;
        jsmn_parser parser;
        jsmn_init(&parser);
        for (;;)
        {
            jsmntok_t* grown = (jsmntok_t*)realloc(tokens, capacity * sizeof(jsmntok_t));
            if (grown == 0)
            {
                free(tokens);
                wyLogError("Out of memory parsing JSON (%u tokens)", capacity);
                return RESULT_UNKNOWN;
            }
            tokens = grown;
            count = jsmn_parse(&parser, json, len, tokens, capacity);
            // Every token takes at least one byte, so a buffer longer than
            // the text cannot run out; stop rather than loop if it did.
            if (count != JSMN_ERROR_NOMEM || capacity > len || capacity > UINT_MAX / 2)
                break;
            capacity *= 2;
        }

        if (count < 0)
        {
            free(tokens);
            Result result = RESULT_UNKNOWN;
            const char* what = "tokenizer failure";
            if (count == JSMN_ERROR_INVAL)
            {
                result = RESULT_SYNTAX_ERROR;
                what = "invalid character";
            }
            else if (count == JSMN_ERROR_PART)
            {
                result = RESULT_INCOMPLETE;
                what = "text ends inside a value";
            }
            wyLogWarning("Failed to parse JSON: %s (offset %u)", what, parser.pos);
            return result;
        }
        if (count == 0)
        {
            free(tokens);
            return RESULT_OK;
        }

        // The first top-level value: the first token and, for a container,
        // every token that starts before its end.
        int node_count = 1;
        if (IsContainer(tokens[0].type))
        {
            while (node_count < count && tokens[node_count].start < tokens[0].end)
                ++node_count;
        }

        Node* nodes = (Node*)malloc((size_t)node_count * sizeof(Node));
        char* text = (char*)malloc(len + 1);
        if (nodes == 0 || text == 0)
        {
            free(nodes);
            free(text);
            free(tokens);
            wyLogError("Out of memory parsing JSON (%d nodes)", node_count);
            return RESULT_UNKNOWN;
        }
        CopyNodes(tokens, node_count, nodes);
        free(tokens);

        memcpy(text, json, len + 1);
        for (int i = 0; i < node_count; ++i)
        {
            if (nodes[i].m_Type == TYPE_STRING)
                Unescape(text, &nodes[i]);
        }

        document->m_Nodes = nodes;
        document->m_NodeCount = node_count;
        document->m_Json = text;
        return RESULT_OK;
    }

    void Free(Document* document)
    {
        WY_ASSERT(document != 0);
        free(document->m_Nodes);
        free(document->m_Json);
        *document = Document();
    }

    char* CStringArrayToJsonString(const char** strings, uint32 count)
    {
        WY_ASSERT(count == 0 || strings != 0);
        size_t size = 3; // brackets and NUL
        for (uint32 i = 0; i < count; ++i)
        {
            WY_ASSERT(strings[i] != 0);
            size += EscapedLength(strings[i]) + 2 + (i > 0 ? 1 : 0);
        }
        char* out = (char*)malloc(size);
        if (out == 0)
            return 0;
        char* p = out;
        *p++ = '[';
        for (uint32 i = 0; i < count; ++i)
        {
            if (i > 0)
                *p++ = ',';
            *p++ = '"';
            p = WriteEscaped(p, strings[i]);
            *p++ = '"';
        }
        *p++ = ']';
        *p++ = '\0';
        WY_ASSERT((size_t)(p - out) == size);
        return out;
    }
}
