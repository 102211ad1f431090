// wyJson: a JSON text as a flat array of nodes over a private copy of the
// text, plus a small writer of string arrays.
//
// Parse tokenises the text (non-strict: ',' and ':' only separate, an
// unquoted run is a primitive), copies the first top-level value and
// everything inside it into nodes in document order (parents before their
// children, node 0 the root) and unescapes string contents in place in the
// copy. Readers walk the tree by index with no further allocation. Numbers
// are not converted and a string node is delimited by m_Start and m_End, not
// by a NUL. It does not validate JSON beyond what the tokenizer refuses, and
// keeps no state between calls; any thread, one document per caller.
// Limits: texts shorter than 2^31 bytes; nesting depth is bounded only by
// memory (the tree is built without recursion), but tokenising costs time in
// the square of the depth, so outside input is parsed with a max_depth.
#ifndef WY_JSON_H
#define WY_JSON_H

#include "wylib/shared_types.h"

namespace wyJson
{
    enum Type
    {
        TYPE_PRIMITIVE = 0, // number, true, false, null or any other unquoted run
        TYPE_OBJECT = 1,
        TYPE_ARRAY = 2,
        TYPE_STRING = 3,
    };

    struct Node
    {
        Type m_Type;
        // Byte offsets into Document::m_Json: a string's content between the
        // quotes (after unescaping), a primitive's run, or an object or array
        // from its opening bracket to just after its closing one.
        int m_Start;
        int m_End;
        // Direct children: for an object its keys and values together (two
        // per member), for an array its elements; 0 otherwise.
        int m_Size;
        // Index of the next key of the same object or the next element of the
        // same array; -1 for the last one, for object values and for the root.
        int m_Sibling;
    };

    struct Document
    {
        Document() : m_Nodes(0), m_NodeCount(0), m_Json(0) {}
        Node* m_Nodes;   // owned, m_NodeCount entries
        int m_NodeCount;
        char* m_Json;    // owned, NUL-terminated copy of the text
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SYNTAX_ERROR = -1, // an invalid character
        RESULT_INCOMPLETE = -2,   // the text ends inside a value
        RESULT_TOO_DEEP = -3,     // brackets nest deeper than the caller's max_depth
        RESULT_UNKNOWN = -1000,   // any other failure (text too long, out of memory)
    };

    // Parses the NUL-terminated json into document (cleared first, so one
    // still holding buffers must be freed before; filled on RESULT_OK only,
    // empty otherwise). Null json or a text without tokens
    // gives an empty document and RESULT_OK. Free the document afterwards.
    Result Parse(const char* json, Document* document);

    // As above, but refuses with RESULT_TOO_DEEP, before tokenising, a text
    // whose brackets (outside strings and primitives) nest deeper than
    // max_depth anywhere; 0 means no bound.
    Result Parse(const char* json, Document* document, int max_depth);

    // Frees the nodes and the text and clears the record; an empty document is allowed.
    void Free(Document* document);

    // Writes the count strings as a JSON array of strings; '"', '\\' and
    // control characters are escaped. Returns a NUL-terminated text the
    // caller frees with free(), or null when the memory cannot be had.
    char* CStringArrayToJsonString(const char** strings, uint32 count);
}

#endif
