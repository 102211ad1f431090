// Content folders for the game object tests, written at test time: each file
// is protobuf text encoded by protoc (run without a shell), and Lua sources
// and property declarations go through small text builders.
#ifndef GAMEOBJECT_TEST_CONTENT_FIXTURE_H
#define GAMEOBJECT_TEST_CONTENT_FIXTURE_H

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wytest/files.h>

#include <wylib/hash.h>


namespace gotest
{
    // A Lua text as a protobuf text-format string literal.
    inline std::string Quoted(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text)
        {
            if (c == '\\' || c == '"')
                out += '\\', out += c;
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out + "\"";
    }

    // Declarations in text form; ids are the engine's hashes of the names.
    struct Decls
    {
        std::string m_Entries;
        std::vector<float> m_Floats;

        Decls& Number(const char* key, float value)
        {
            m_Entries += "number_entries { key: " + Quoted(key) + " id: " + std::to_string(wyHashString64(key)) +
                         " index: " + std::to_string(m_Floats.size()) + " }\n";
            m_Floats.push_back(value);
            return *this;
        }
        std::string Text() const
        {
            std::string text = m_Entries;
            for (float f : m_Floats)
                text += "float_values: " + std::to_string(f) + "\n";
            return text;
        }
    };

    class Content
    {
    public:
        Content() : m_Dir("content") {}

        std::string Root() const { return "file:" + m_Dir.Path(); }
        const std::string& Path() const { return m_Dir.Path(); }

        // Writes name (absolute under the folder) as type encoded from text.
        void Encode(const std::string& name, const char* proto, const char* type, const std::string& text)
        {
            std::string txt = m_Dir.Path() + "/.fixture.txt";
            ASSERT_TRUE(wytest::WriteFile(txt, text));
            std::string out = m_Dir.Path() + name;
            for (size_t i = m_Dir.Path().size() + 1; i < out.size(); ++i)
                if (out[i] == '/')
                    mkdir(out.substr(0, i).c_str(), 0700);
            std::string encode = std::string("--encode=") + type;
            std::string inc_go = std::string("-I") + WY_GAMEOBJECT_PROTO_DIR;
            std::string inc_script = std::string("-I") + WY_SCRIPT_PROTO_DIR;
            std::string inc_wbx = std::string("-I") + WY_WBX_PROTO_ROOT;
            ASSERT_TRUE(wytest::RunWithFiles(WY_PROTOC, {WY_PROTOC, encode, inc_go, inc_script, inc_wbx, proto}, txt, out))
                << name << ":\n" << text;
            unlink(txt.c_str());
        }

        // A "scriptc" or "luac" file.
        void Lua(const std::string& name, const std::string& source, std::vector<std::string> modules = {},
                 std::vector<std::string> resources = {}, const Decls& decls = Decls())
        {
            std::string text = "source { script: " + Quoted(source) + " filename: " + Quoted(name) + " }\n";
            for (const std::string& m : modules)
                text += "modules: " + Quoted(m) + "\n";
            for (const std::string& r : resources)
                text += "resources: " + Quoted(r) + "\n";
            text += "properties { " + decls.Text() + " }\n";
            Encode(name, "gameobject/lua_module.proto", "wyLuaWBX.LuaModule", text);
        }

        // A "goc" file: components as (id, resource path).
        void Prototype(const std::string& name, std::vector<std::pair<std::string, std::string>> components)
        {
            std::string text;
            for (const auto& c : components)
                text += "components { id: " + Quoted(c.first) + " component: " + Quoted(c.second) + " }\n";
            Encode(name, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        // A "collectionc" file from its text.
        void Collection(const std::string& name, const std::string& text)
        {
            Encode(name, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc", text);
        }

        void Raw(const std::string& name, const std::string& bytes) { m_Dir.Write(name, bytes); }

    private:
        wytest::TempDir m_Dir;
    };

    // An instance description of a collection file.
    inline std::string InstanceText(const char* id, const char* prototype, std::vector<std::string> children = {},
                                    const std::string& extra = "")
    {
        std::string text = std::string("instances { id: ") + Quoted(id) + " prototype: " + Quoted(prototype);
        for (const std::string& c : children)
            text += " children: " + Quoted(c);
        return text + " " + extra + " }\n";
    }
}

#endif
