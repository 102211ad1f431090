// Fuzzes the JSON reader (node tree invariants) and the writer (its output
// parses back to the strings it was given).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <wylib/json.h>
#include <wylib/log.h>

namespace
{
    // Traps instead of using assert, so a broken invariant stops the run even when NDEBUG is
    // defined.
    void Check(bool ok)
    {
        if (!ok)
            __builtin_trap();
    }

    // A container whose children are still being walked; CheckTree keeps these on a stack,
    // innermost last.
    struct Open
    {
        int m_Node;
        // Direct children still to come, starting at the node's m_Size. An object counts keys and
        // values separately, so {"a":1} starts at 2.
        int m_Remaining;
        int m_Seen;
        // Index of the latest child that takes part in the sibling chain, or -1 before the first.
        int m_LastLinked;
    };

    // Sizes cover the nodes exactly in document order, offsets stay inside
    // the text, and siblings link keys and elements.
    void CheckTree(const wyJson::Document& doc, size_t len)
    {
        std::vector<Open> stack;
        for (int i = 0; i < doc.m_NodeCount; ++i)
        {
            const wyJson::Node& n = doc.m_Nodes[i];
            Check(n.m_Type >= wyJson::TYPE_PRIMITIVE && n.m_Type <= wyJson::TYPE_STRING);
            Check(0 <= n.m_Start && n.m_Start <= n.m_End && (size_t)n.m_End <= len);
            // Links only point forward, so following a chain must end.
            Check(n.m_Sibling == -1 || (n.m_Sibling > i && n.m_Sibling < doc.m_NodeCount));
            if (i == 0)
                Check(n.m_Sibling == -1);
            // Close finished containers before choosing node i's parent. This is a loop because
            // several can end together: in [[[1]],2] two arrays close before the 2.
            while (!stack.empty() && stack.back().m_Remaining == 0)
            {
                const Open& done = stack.back();
                if (done.m_LastLinked != -1)
                    Check(doc.m_Nodes[done.m_LastLinked].m_Sibling == -1);
                stack.pop_back();
            }
            if (i > 0)
            {
                // An empty stack here would mean a second root.
                Check(!stack.empty());
                Open& parent = stack.back();
                // Array elements are all linked, but in an object only the keys, which sit at even
                // positions. In {"a":1,"b":2} node 1 links to node 3, and values 2 and 4 keep -1.
                const bool linked = doc.m_Nodes[parent.m_Node].m_Type == wyJson::TYPE_ARRAY || parent.m_Seen % 2 == 0;
                if (linked)
                {
                    if (parent.m_LastLinked != -1)
                        Check(doc.m_Nodes[parent.m_LastLinked].m_Sibling == i);
                    parent.m_LastLinked = i;
                }
                else
                {
                    Check(n.m_Sibling == -1);
                }
                parent.m_Remaining--;
                parent.m_Seen++;
            }
            const bool container = n.m_Type == wyJson::TYPE_OBJECT || n.m_Type == wyJson::TYPE_ARRAY;
            Check(container || n.m_Size == 0);
            if (container)
                stack.push_back(Open{i, n.m_Size, 0, -1});
        }
        // Containers that end with the text have no later node to close them, so they get the same
        // checks here.
        while (!stack.empty())
        {
            Check(stack.back().m_Remaining == 0);
            if (stack.back().m_LastLinked != -1)
                Check(doc.m_Nodes[stack.back().m_LastLinked].m_Sibling == -1);
            stack.pop_back();
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The copy adds a terminating NUL. Parsing stops at the first NUL in the input, hence strlen
    // rather than size as the bound for offsets.
    const std::string text((const char*)data, size);
    wyJson::Document doc;
    const wyJson::Result result = wyJson::Parse(text.c_str(), &doc);
    if (result == wyJson::RESULT_OK)
        CheckTree(doc, strlen(text.c_str()));
    else
        Check(doc.m_NodeCount == 0 && doc.m_Nodes == 0 && doc.m_Json == 0);
    // A depth bound either refuses the text or changes nothing.
    wyJson::Document bounded;
    const wyJson::Result bounded_result = wyJson::Parse(text.c_str(), &bounded, 4);
    if (bounded_result == wyJson::RESULT_TOO_DEEP)
        Check(bounded.m_NodeCount == 0 && bounded.m_Nodes == 0);
    else
        Check(bounded_result == result && bounded.m_NodeCount == doc.m_NodeCount);
    wyJson::Free(&bounded);
    wyJson::Free(&doc);

    // The input's NUL-separated pieces as strings for the writer.
    std::vector<const char*> strings;
    // The bound is inclusive so that an empty last piece counts: empty input gives one empty
    // string. The pointers refer into text, which must stay unchanged until the final comparison.
    for (size_t at = 0; at <= size && strings.size() < 64; at += strlen(text.c_str() + at) + 1)
        strings.push_back(text.c_str() + at);
    char* json = wyJson::CStringArrayToJsonString(strings.data(), (uint32)strings.size());
    if (json == 0)
        return 0;
    wyJson::Document back;
    Check(wyJson::Parse(json, &back) == wyJson::RESULT_OK);
    // m_Json is read after this, so the document must not depend on the writer's buffer.
    free(json);
    Check(back.m_NodeCount == (int)strings.size() + 1);
    Check(back.m_Nodes[0].m_Type == wyJson::TYPE_ARRAY && back.m_Nodes[0].m_Size == (int)strings.size());
    for (size_t i = 0; i < strings.size(); ++i)
    {
        // Node 0 is the array and strings have no children, so string i is node i + 1.
        const wyJson::Node& n = back.m_Nodes[i + 1];
        const size_t n_len = (size_t)(n.m_End - n.m_Start);
        Check(n.m_Type == wyJson::TYPE_STRING);
        Check(n_len == strlen(strings[i]) && memcmp(back.m_Json + n.m_Start, strings[i], n_len) == 0);
    }
    wyJson::Free(&back);
    return 0;
}
