// wbxgen: the protoc plugin that compiles WBX schemas (proto2 .proto files)
// into C++ for the engine: per message a plain structure laid out with the
// natural alignment of x86_64, its wyWBX::Descriptor and field table (offsets
// and typed defaults), the m_WBXDescriptor pointer and the m_WBXHash
// constant; per top-level enumeration a wyWBX::EnumDescriptor; and one
// SchemaUnit that registers the file's descriptors at the rank the build
// gives (parameter "rank=N").
//
// For "dir/name.proto" it writes "dir/name.wbx.h" and "dir/name.wbx.cpp".
// The layout is computed here and checked by static_assert in the generated
// code, so a compiler that disagrees fails the build instead of decoding
// into the wrong bytes.
//
// A host tool run at build time: it links libprotoc, and its plugin
// interface is protoc's CodeGenerator class, so it follows protoc's C++ rules
// rather than the engine's.
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wylib/hash.h>

namespace pb = google::protobuf;

namespace
{
    const int OPTION_WBX_HASH = 51041;
    const int OPTION_WBX_NAME = 51042;
    const int OPTION_WBX_REGISTER_NESTED_FIRST = 51043;
    const int MAX_FIELDS = 128;
    const int MAX_FIELD_NUMBER = (1 << 22) - 1;
    const int MAX_ENUM_VALUES = 255;

    std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    std::string Format(const char* format, ...)
    {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        return buffer;
    }

    uint64 Hash64(const std::string& text)
    {
        return wyHashBufferNoReverse64(text.data(), (uint32)text.size());
    }

    // "SetParent" -> "set_parent", "Point3" -> "point3", "GUIScene" -> "gui_scene".
    std::string SnakeCase(const std::string& name)
    {
        std::string out;
        for (size_t i = 0; i < name.size(); ++i)
        {
            char c = name[i];
            bool upper = c >= 'A' && c <= 'Z';
            if (upper && i > 0)
            {
                char prev = name[i - 1];
                bool prev_lower_or_digit = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
                bool prev_upper = prev >= 'A' && prev <= 'Z';
                bool next_lower = i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z';
                if (prev_lower_or_digit || (prev_upper && next_lower))
                    out += '_';
            }
            out += upper ? (char)(c - 'A' + 'a') : c;
        }
        return out;
    }

    // "keep_world_transform" -> "m_KeepWorldTransform", "someName" -> "m_SomeName".
    std::string MemberName(const std::string& field_name)
    {
        std::string out = "m_";
        bool start = true;
        for (char c : field_name)
        {
            if (c == '_')
            {
                start = true;
                continue;
            }
            out += (start && c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
            start = false;
        }
        return out;
    }

    // "wyGuiWBX.SceneDesc.FontDesc" -> "::wyGuiWBX::SceneDesc::FontDesc".
    std::string QualifiedName(const std::string& full_name)
    {
        std::string out = "::";
        for (char c : full_name)
        {
            if (c == '.')
                out += "::";
            else
                out += c;
        }
        return out;
    }

    // Name of a message's descriptor object in its namespace: "SceneDesc_FontDesc_DESCRIPTOR".
    std::string LocalPath(const pb::Descriptor* d)
    {
        return d->containing_type() ? LocalPath(d->containing_type()) + "_" + d->name() : d->name();
    }

    std::string DescriptorSymbol(const pb::Descriptor* d)
    {
        return LocalPath(d) + "_DESCRIPTOR";
    }

    std::string QualifiedDescriptorSymbol(const pb::Descriptor* d)
    {
        std::string ns = d->file()->package().empty() ? "" : QualifiedName(d->file()->package());
        return ns + "::" + DescriptorSymbol(d);
    }

    std::string CppStringLiteral(const std::string& text)
    {
        std::string out = "\"";
        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += (char)c;
            }
            else if (c >= 0x20 && c < 0x7f)
                out += (char)c;
            else
                out += Format("\\%03o", c);  // three digits: never swallows a following digit
        }
        return out + "\"";
    }

    std::string FloatLiteral(double value, bool is_float)
    {
        const char* suffix = is_float ? "f" : "";
        if (isnan(value))
            return is_float ? "__builtin_nanf(\"\")" : "__builtin_nan(\"\")";
        if (isinf(value))
            return std::string(value < 0 ? "-" : "") + (is_float ? "__builtin_inff()" : "__builtin_inf()");
        std::string s = is_float ? Format("%.9g", value) : Format("%.17g", value);
        if (s.find_first_of(".e") == std::string::npos)
            s += ".0";
        return s + suffix;
    }

    std::string Int64Literal(int64 value)
    {
        if (value == INT64_MIN)
            return "(-9223372036854775807LL - 1)";
        return Format("%lldLL", (long long)value);
    }

    std::string Int32Literal(int32 value)
    {
        if (value == INT32_MIN)
            return "(-2147483647 - 1)";
        return Format("%d", value);
    }

    const char* TypeEnumName(pb::FieldDescriptor::Type type)
    {
        switch (type)
        {
        case pb::FieldDescriptor::TYPE_DOUBLE: return "wyWBX::TYPE_DOUBLE";
        case pb::FieldDescriptor::TYPE_FLOAT: return "wyWBX::TYPE_FLOAT";
        case pb::FieldDescriptor::TYPE_INT64: return "wyWBX::TYPE_INT64";
        case pb::FieldDescriptor::TYPE_UINT64: return "wyWBX::TYPE_UINT64";
        case pb::FieldDescriptor::TYPE_INT32: return "wyWBX::TYPE_INT32";
        case pb::FieldDescriptor::TYPE_FIXED64: return "wyWBX::TYPE_FIXED64";
        case pb::FieldDescriptor::TYPE_FIXED32: return "wyWBX::TYPE_FIXED32";
        case pb::FieldDescriptor::TYPE_BOOL: return "wyWBX::TYPE_BOOL";
        case pb::FieldDescriptor::TYPE_STRING: return "wyWBX::TYPE_STRING";
        case pb::FieldDescriptor::TYPE_GROUP: return "wyWBX::TYPE_GROUP";
        case pb::FieldDescriptor::TYPE_MESSAGE: return "wyWBX::TYPE_MESSAGE";
        case pb::FieldDescriptor::TYPE_BYTES: return "wyWBX::TYPE_BYTES";
        case pb::FieldDescriptor::TYPE_UINT32: return "wyWBX::TYPE_UINT32";
        case pb::FieldDescriptor::TYPE_ENUM: return "wyWBX::TYPE_ENUM";
        case pb::FieldDescriptor::TYPE_SFIXED32: return "wyWBX::TYPE_SFIXED32";
        case pb::FieldDescriptor::TYPE_SFIXED64: return "wyWBX::TYPE_SFIXED64";
        case pb::FieldDescriptor::TYPE_SINT32: return "wyWBX::TYPE_SINT32";
        case pb::FieldDescriptor::TYPE_SINT64: return "wyWBX::TYPE_SINT64";
        }
        return "0";
    }

    const char* LabelEnumName(const pb::FieldDescriptor* f)
    {
        if (f->is_repeated())
            return "wyWBX::LABEL_REPEATED";
        return f->is_required() ? "wyWBX::LABEL_REQUIRED" : "wyWBX::LABEL_OPTIONAL";
    }

    // The element type of a member (for a repeated field: of its elements).
    std::string ElementType(const pb::FieldDescriptor* f)
    {
        switch (f->type())
        {
        case pb::FieldDescriptor::TYPE_DOUBLE: return "double";
        case pb::FieldDescriptor::TYPE_FLOAT: return "float";
        case pb::FieldDescriptor::TYPE_INT64: return "int64";
        case pb::FieldDescriptor::TYPE_UINT64: return "uint64";
        case pb::FieldDescriptor::TYPE_INT32: return "int32";
        case pb::FieldDescriptor::TYPE_FIXED64: return "uint64";
        case pb::FieldDescriptor::TYPE_FIXED32: return "uint32";
        case pb::FieldDescriptor::TYPE_BOOL: return "bool";
        case pb::FieldDescriptor::TYPE_STRING: return "const char*";
        case pb::FieldDescriptor::TYPE_MESSAGE: return QualifiedName(f->message_type()->full_name());
        case pb::FieldDescriptor::TYPE_BYTES: return "uint8";
        case pb::FieldDescriptor::TYPE_UINT32: return "uint32";
        case pb::FieldDescriptor::TYPE_ENUM: return QualifiedName(f->enum_type()->full_name());
        case pb::FieldDescriptor::TYPE_SFIXED32: return "int32";
        case pb::FieldDescriptor::TYPE_SFIXED64: return "int64";
        case pb::FieldDescriptor::TYPE_SINT32: return "int32";
        case pb::FieldDescriptor::TYPE_SINT64: return "int64";
        case pb::FieldDescriptor::TYPE_GROUP: break;
        }
        return "";
    }

    std::string MemberType(const pb::FieldDescriptor* f)
    {
        if (f->is_repeated() || f->type() == pb::FieldDescriptor::TYPE_BYTES)
            return "wyWBX::RepeatedField<" + ElementType(f) + ">";
        return ElementType(f);
    }

    // "wbx/math.proto" -> "wbx/math".
    std::string Stem(const std::string& proto_name)
    {
        std::string stem = proto_name;
        if (stem.size() > 6 && stem.compare(stem.size() - 6, 6, ".proto") == 0)
            stem.resize(stem.size() - 6);
        return stem;
    }

    struct Layout
    {
        uint32 m_Size;
        uint32 m_Align;
    };

    bool FindUnknownOption(const pb::Message& options, int number, const pb::UnknownField** out)
    {
        const pb::UnknownFieldSet& unknown = options.GetReflection()->GetUnknownFields(options);
        for (int i = 0; i < unknown.field_count(); ++i)
        {
            if (unknown.field(i).number() == number)
            {
                *out = &unknown.field(i);
                return true;
            }
        }
        return false;
    }

    class Generator
    {
    public:
        Generator(const pb::FileDescriptor* file, uint32 rank) : m_File(file), m_Rank(rank) {}

        bool Run(std::string* header, std::string* source, std::string* error)
        {
            CollectMessages();
            if (CheckFile())
            {
                for (const pb::Descriptor* d : m_Messages)
                {
                    if (!CheckMessage(d))
                        break;
                }
            }
            if (m_Error.empty())
            {
                for (const pb::Descriptor* d : m_Messages)
                {
                    Layout layout;
                    if (!LayoutOf(d, &layout))
                        break;
                }
            }
            if (m_Error.empty())
                ComputeOrderEdges();
            if (m_Error.empty())
                EmitHeader(header);
            if (m_Error.empty())
                EmitSource(source);
            *error = m_Error;
            return m_Error.empty();
        }

    private:
        const pb::FileDescriptor* m_File;
        uint32 m_Rank;
        std::string m_Error;
        // Every message of the file, a message before the ones nested in it.
        std::vector<const pb::Descriptor*> m_Messages;
        std::map<const pb::Descriptor*, Layout> m_Layouts;
        std::set<const pb::Descriptor*> m_InProgress;
        // Per scope (null: the file), pairs (before, after) of its direct children.
        std::map<const pb::Descriptor*, std::set<std::pair<const pb::Descriptor*, const pb::Descriptor*>>> m_Edges;

        bool Fail(const std::string& text)
        {
            if (m_Error.empty())
                m_Error = m_File->name() + ": " + text;
            return false;
        }

        void CollectFrom(const pb::Descriptor* d)
        {
            m_Messages.push_back(d);
            for (int i = 0; i < d->nested_type_count(); ++i)
                CollectFrom(d->nested_type(i));
        }

        void CollectMessages()
        {
            for (int i = 0; i < m_File->message_type_count(); ++i)
                CollectFrom(m_File->message_type(i));
        }

        bool CheckFile()
        {
            if (m_File->syntax() != pb::FileDescriptor::SYNTAX_PROTO2)
                return Fail("WBX schemas are proto2 (syntax = \"proto2\")");
            if (m_File->extension_count() > 0)
                return Fail("WBX schemas declare no extensions");
            if (m_File->service_count() > 0)
                return Fail("WBX schemas declare no services");
            for (int i = 0; i < m_File->enum_type_count(); ++i)
            {
                if (!CheckEnum(m_File->enum_type(i)))
                    return false;
            }
            return true;
        }

        bool CheckEnum(const pb::EnumDescriptor* e)
        {
            if (e->value_count() > MAX_ENUM_VALUES)
                return Fail(Format("enumeration %s has %d values, at most %d", e->full_name().c_str(), e->value_count(), MAX_ENUM_VALUES));
            return true;
        }

        bool CheckMessage(const pb::Descriptor* d)
        {
            const char* name = d->full_name().c_str();
            if (d->options().map_entry())
                return Fail(Format("%s: map fields are not supported", d->containing_type()->full_name().c_str()));
            if (d->field_count() > MAX_FIELDS)
                return Fail(Format("%s has %d fields, at most %d", name, d->field_count(), MAX_FIELDS));
            if (d->oneof_decl_count() > 0)
                return Fail(Format("%s: oneof is not supported", name));
            if (d->extension_count() > 0 || d->extension_range_count() > 0)
                return Fail(Format("%s: extensions are not supported", name));
            for (int i = 0; i < d->enum_type_count(); ++i)
            {
                if (!CheckEnum(d->enum_type(i)))
                    return false;
            }
            std::set<std::string> members;
            for (int i = 0; i < d->field_count(); ++i)
            {
                const pb::FieldDescriptor* f = d->field(i);
                const char* fname = f->name().c_str();
                if (f->type() == pb::FieldDescriptor::TYPE_GROUP)
                    return Fail(Format("%s.%s: groups are not supported", name, fname));
                if (f->is_packed())
                    return Fail(Format("%s.%s: packed repeated fields are not supported", name, fname));
                if (f->number() > MAX_FIELD_NUMBER)
                    return Fail(Format("%s.%s: field number %d is above %d", name, fname, f->number(), MAX_FIELD_NUMBER));
                if (!members.insert(MemberName(f->name())).second)
                    return Fail(Format("%s.%s: member name %s is taken by another field", name, fname, MemberName(f->name()).c_str()));
            }
            const pb::UnknownField* option;
            if (FindUnknownOption(d->options(), OPTION_WBX_NAME, &option))
            {
                if (option->type() != pb::UnknownField::TYPE_LENGTH_DELIMITED || option->length_delimited().empty())
                    return Fail(Format("%s: wbx_name must be a non-empty text", name));
            }
            if (WBXHash(d) == Hash64(LookupName(d)))
                return Fail(Format("%s: m_WBXHash 0x%016llx equals the hash of its lookup name \"%s\"", name,
                                   (unsigned long long)WBXHash(d), LookupName(d).c_str()));
            return true;
        }

        static bool RegistersNestedFirst(const pb::Descriptor* d)
        {
            const pb::UnknownField* option;
            return FindUnknownOption(d->options(), OPTION_WBX_REGISTER_NESTED_FIRST, &option) &&
                   option->type() == pb::UnknownField::TYPE_VARINT && option->varint() != 0;
        }

        // The unit's registration order: a message before the ones nested in
        // it, unless it asks to come after them.
        static void CollectRegistration(const pb::Descriptor* d, std::vector<const pb::Descriptor*>* out)
        {
            bool nested_first = RegistersNestedFirst(d);
            if (!nested_first)
                out->push_back(d);
            for (int i = 0; i < d->nested_type_count(); ++i)
                CollectRegistration(d->nested_type(i), out);
            if (nested_first)
                out->push_back(d);
        }

        static std::string LookupName(const pb::Descriptor* d)
        {
            const pb::UnknownField* option;
            if (FindUnknownOption(d->options(), OPTION_WBX_NAME, &option) &&
                option->type() == pb::UnknownField::TYPE_LENGTH_DELIMITED)
                return option->length_delimited();
            return SnakeCase(d->name());
        }

        static uint64 WBXHash(const pb::Descriptor* d)
        {
            const pb::UnknownField* option;
            if (FindUnknownOption(d->options(), OPTION_WBX_HASH, &option) && option->type() == pb::UnknownField::TYPE_VARINT)
                return option->varint();
            return Hash64(QualifiedName(d->full_name()).substr(2));
        }

        bool MemberLayout(const pb::FieldDescriptor* f, Layout* out)
        {
            if (f->is_repeated() || f->type() == pb::FieldDescriptor::TYPE_BYTES)
            {
                *out = {16, 8};
                return true;
            }
            switch (f->type())
            {
            case pb::FieldDescriptor::TYPE_BOOL:
                *out = {1, 1};
                return true;
            case pb::FieldDescriptor::TYPE_FLOAT:
            case pb::FieldDescriptor::TYPE_INT32:
            case pb::FieldDescriptor::TYPE_UINT32:
            case pb::FieldDescriptor::TYPE_ENUM:
            case pb::FieldDescriptor::TYPE_FIXED32:
            case pb::FieldDescriptor::TYPE_SFIXED32:
            case pb::FieldDescriptor::TYPE_SINT32:
                *out = {4, 4};
                return true;
            case pb::FieldDescriptor::TYPE_MESSAGE:
                return LayoutOf(f->message_type(), out);
            default:
                *out = {8, 8};  // 64-bit scalars and pointers
                return true;
            }
        }

        // Natural alignment of x86_64: each member at a multiple of its
        // alignment, the size a multiple of the largest; no members: size 1.
        bool LayoutOf(const pb::Descriptor* d, Layout* out)
        {
            auto it = m_Layouts.find(d);
            if (it != m_Layouts.end())
            {
                *out = it->second;
                return true;
            }
            if (m_InProgress.count(d))
                return Fail(Format("%s embeds itself by value; make the field repeated", d->full_name().c_str()));
            m_InProgress.insert(d);
            uint32 offset = 0;
            uint32 align = 1;
            for (int i = 0; i < d->field_count(); ++i)
            {
                Layout member;
                if (!MemberLayout(d->field(i), &member))
                    return false;
                offset = (offset + member.m_Align - 1) / member.m_Align * member.m_Align;
                offset += member.m_Size;
                if (member.m_Align > align)
                    align = member.m_Align;
            }
            Layout layout;
            layout.m_Align = align;
            layout.m_Size = d->field_count() == 0 ? 1 : (offset + align - 1) / align * align;
            m_InProgress.erase(d);
            m_Layouts[d] = layout;
            *out = layout;
            return true;
        }

        std::vector<uint32> FieldOffsets(const pb::Descriptor* d)
        {
            std::vector<uint32> offsets;
            uint32 offset = 0;
            for (int i = 0; i < d->field_count(); ++i)
            {
                Layout member;
                MemberLayout(d->field(i), &member);
                offset = (offset + member.m_Align - 1) / member.m_Align * member.m_Align;
                offsets.push_back(offset);
                offset += member.m_Size;
            }
            return offsets;
        }

        static bool IsAncestorOrSelf(const pb::Descriptor* a, const pb::Descriptor* d)
        {
            for (; d; d = d->containing_type())
            {
                if (d == a)
                    return true;
            }
            return false;
        }

        static std::vector<const pb::Descriptor*> Chain(const pb::Descriptor* d)
        {
            std::vector<const pb::Descriptor*> chain;
            for (; d; d = d->containing_type())
                chain.insert(chain.begin(), d);
            return chain;
        }

        // The structure of `user` needs `needed` complete: order their
        // distinct ancestors in the scope where the two chains part.
        void NeedComplete(const pb::Descriptor* user, const pb::Descriptor* needed)
        {
            if (needed->file() != m_File || IsAncestorOrSelf(needed, user))
                return;
            std::vector<const pb::Descriptor*> a = Chain(needed);
            std::vector<const pb::Descriptor*> b = Chain(user);
            size_t i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i])
                ++i;
            const pb::Descriptor* scope = i == 0 ? nullptr : a[i - 1];
            m_Edges[scope].insert(std::make_pair(a[i], b[i]));
        }

        // Names that are declared at a point inside `user`: the file's top
        // level and the nested types of `user` and its ancestors (declared
        // ahead at the top of each structure).
        static bool DeclaredAt(const pb::Descriptor* user, const pb::Descriptor* parent)
        {
            return parent == nullptr || IsAncestorOrSelf(parent, user);
        }

        void ComputeOrderEdges()
        {
            for (const pb::Descriptor* d : m_Messages)
            {
                for (int i = 0; i < d->field_count(); ++i)
                {
                    const pb::FieldDescriptor* f = d->field(i);
                    if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE)
                    {
                        const pb::Descriptor* t = f->message_type();
                        if (!f->is_repeated())
                            NeedComplete(d, t);
                        else if (!DeclaredAt(d, t->containing_type()))
                            NeedComplete(d, t->containing_type());
                    }
                    else if (f->type() == pb::FieldDescriptor::TYPE_ENUM)
                    {
                        const pb::Descriptor* parent = f->enum_type()->containing_type();
                        if (parent && parent->file() == m_File && !DeclaredAt(d, parent))
                            NeedComplete(d, parent);
                    }
                }
            }
        }

        // The children of a scope in declaration order, moved as little as
        // the by-value dependencies demand.
        bool Order(const pb::Descriptor* scope, std::vector<const pb::Descriptor*>* out)
        {
            std::vector<const pb::Descriptor*> children;
            if (scope)
            {
                for (int i = 0; i < scope->nested_type_count(); ++i)
                    children.push_back(scope->nested_type(i));
            }
            else
            {
                for (int i = 0; i < m_File->message_type_count(); ++i)
                    children.push_back(m_File->message_type(i));
            }
            const auto& edges = m_Edges[scope];
            std::vector<bool> done(children.size(), false);
            for (size_t n = 0; n < children.size(); ++n)
            {
                size_t pick = children.size();
                for (size_t i = 0; i < children.size() && pick == children.size(); ++i)
                {
                    if (done[i])
                        continue;
                    bool ready = true;
                    for (size_t j = 0; j < children.size(); ++j)
                    {
                        if (!done[j] && j != i && edges.count(std::make_pair(children[j], children[i])))
                            ready = false;
                    }
                    if (ready)
                        pick = i;
                }
                if (pick == children.size())
                    return Fail(Format("the messages in %s depend on each other by value in a way C++ cannot order",
                                       scope ? scope->full_name().c_str() : "the file"));
                done[pick] = true;
                out->push_back(children[pick]);
            }
            return true;
        }

        // The underlying type is fixed at int32_t: a decoded member holds
        // whatever int32 its file held, and each of them is then a value of
        // the type. IsKnown tells the enumeration's own values from the rest
        // (wyWBX::KnownOr finds it by argument-dependent lookup; a nested
        // enumeration's is a friend of its structure, found the same way).
        void EmitEnum(const pb::EnumDescriptor* e, const std::string& indent, bool nested, std::string* out)
        {
            *out += indent + "enum " + e->name() + " : int32_t\n" + indent + "{\n";
            for (int i = 0; i < e->value_count(); ++i)
                *out += indent + "    " + e->value(i)->name() + " = " + Int32Literal(e->value(i)->number()) + ",\n";
            *out += indent + "};\n";
            *out += indent + (nested ? "friend " : "") + "inline bool IsKnown(" + e->name() + " value)\n" + indent + "{\n";
            *out += indent + "    switch (value)\n" + indent + "    {\n";
            std::set<int> seen;
            for (int i = 0; i < e->value_count(); ++i)
            {
                // Aliases (allow_alias) share a number: one case each.
                if (seen.insert(e->value(i)->number()).second)
                    *out += indent + "    case " + e->value(i)->name() + ":\n";
            }
            *out += indent + "        return true;\n" + indent + "    }\n" + indent + "    return false;\n" + indent + "}\n";
        }

        bool EmitStruct(const pb::Descriptor* d, const std::string& indent, std::string* out)
        {
            std::string in = indent + "    ";
            *out += indent + "struct " + d->name() + "\n" + indent + "{\n";
            for (int i = 0; i < d->nested_type_count(); ++i)
                *out += in + "struct " + d->nested_type(i)->name() + ";\n";
            for (int i = 0; i < d->enum_type_count(); ++i)
                EmitEnum(d->enum_type(i), in, true, out);
            std::vector<const pb::Descriptor*> order;
            if (!Order(d, &order))
                return false;
            for (const pb::Descriptor* nested : order)
            {
                if (!EmitStruct(nested, in, out))
                    return false;
            }
            for (int i = 0; i < d->field_count(); ++i)
            {
                const pb::FieldDescriptor* f = d->field(i);
                *out += in + MemberType(f) + " " + MemberName(f->name()) + ";\n";
            }
            *out += in + "static constexpr const wyWBX::Descriptor* m_WBXDescriptor = &" + QualifiedDescriptorSymbol(d) + ";\n";
            *out += in + Format("static constexpr uint64 m_WBXHash = 0x%016llxULL;\n", (unsigned long long)WBXHash(d));
            *out += indent + "};\n";
            return true;
        }

        void OpenNamespace(std::string* out)
        {
            if (!m_File->package().empty())
                *out += "namespace " + QualifiedName(m_File->package()).substr(2) + "\n{\n";
        }

        void CloseNamespace(std::string* out)
        {
            if (!m_File->package().empty())
                *out += "}\n";
        }

        void EmitHeader(std::string* out)
        {
            std::string guard = "WBXGEN_";
            for (char c : Stem(m_File->name()))
                guard += isalnum((unsigned char)c) ? (char)toupper((unsigned char)c) : '_';
            guard += "_WBX_H";

            *out += "// Generated by wbxgen from " + m_File->name() + ". Do not edit.\n";
            *out += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n#include \"wbx/wbx.h\"\n";
            for (int i = 0; i < m_File->dependency_count(); ++i)
            {
                const pb::FileDescriptor* dep = m_File->dependency(i);
                // Option files and the protobuf library's own files generate nothing.
                if (dep->message_type_count() == 0 && dep->enum_type_count() == 0)
                    continue;
                *out += "#include \"" + Stem(dep->name()) + ".wbx.h\"\n";
            }
            *out += "\n";
            OpenNamespace(out);
            for (int i = 0; i < m_File->enum_type_count(); ++i)
            {
                const pb::EnumDescriptor* e = m_File->enum_type(i);
                EmitEnum(e, "    ", false, out);
                *out += "    extern const wyWBX::EnumDescriptor " + e->name() + "_DESCRIPTOR;\n";
            }
            for (const pb::Descriptor* d : m_Messages)
                *out += "    extern wyWBX::Descriptor " + DescriptorSymbol(d) + ";\n";
            for (int i = 0; i < m_File->message_type_count(); ++i)
                *out += "    struct " + m_File->message_type(i)->name() + ";\n";
            std::vector<const pb::Descriptor*> order;
            if (!Order(nullptr, &order))
                return;
            for (const pb::Descriptor* d : order)
            {
                if (!EmitStruct(d, "    ", out))
                    return;
            }
            CloseNamespace(out);
            *out += "\n#endif\n";
        }

        std::string DefaultObject(const pb::FieldDescriptor* f, const std::string& symbol, std::string* out)
        {
            if (f->is_repeated() || f->type() == pb::FieldDescriptor::TYPE_MESSAGE)
                return "0";
            bool is_text = f->type() == pb::FieldDescriptor::TYPE_STRING || f->type() == pb::FieldDescriptor::TYPE_BYTES;
            if (!f->has_default_value())
            {
                // An optional string without a default still reads as text,
                // never as null.
                if (f->type() == pb::FieldDescriptor::TYPE_STRING && f->is_optional())
                    return "\"\"";
                return "0";
            }
            if (is_text)
                return CppStringLiteral(f->default_value_string());
            std::string type, value;
            switch (f->cpp_type())
            {
            case pb::FieldDescriptor::CPPTYPE_INT32: type = "int32"; value = Int32Literal(f->default_value_int32()); break;
            case pb::FieldDescriptor::CPPTYPE_INT64: type = "int64"; value = Int64Literal(f->default_value_int64()); break;
            case pb::FieldDescriptor::CPPTYPE_UINT32: type = "uint32"; value = Format("%uu", f->default_value_uint32()); break;
            case pb::FieldDescriptor::CPPTYPE_UINT64: type = "uint64"; value = Format("%lluULL", (unsigned long long)f->default_value_uint64()); break;
            case pb::FieldDescriptor::CPPTYPE_DOUBLE: type = "double"; value = FloatLiteral(f->default_value_double(), false); break;
            case pb::FieldDescriptor::CPPTYPE_FLOAT: type = "float"; value = FloatLiteral(f->default_value_float(), true); break;
            case pb::FieldDescriptor::CPPTYPE_BOOL: type = "bool"; value = f->default_value_bool() ? "true" : "false"; break;
            case pb::FieldDescriptor::CPPTYPE_ENUM: type = "int32"; value = Int32Literal(f->default_value_enum()->number()); break;
            default: return "0";
            }
            *out += "    static const " + type + " " + symbol + " = " + value + ";\n";
            return "&" + symbol;
        }

        void EmitSource(std::string* out)
        {
            std::string stem = Stem(m_File->name());
            size_t slash = stem.rfind('/');
            std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
            *out += "// Generated by wbxgen from " + m_File->name() + ". Do not edit.\n";
            *out += "#include <stddef.h>\n#include \"" + base + ".wbx.h\"\n\n";
            OpenNamespace(out);
            for (int i = 0; i < m_File->enum_type_count(); ++i)
            {
                const pb::EnumDescriptor* e = m_File->enum_type(i);
                *out += "    static_assert(sizeof(" + e->name() + ") == 4, \"enumerations are 32 bits\");\n";
                *out += "    static const wyWBX::EnumValueDescriptor " + e->name() + "_VALUES[] = {\n";
                for (int v = 0; v < e->value_count(); ++v)
                    *out += "        {\"" + e->value(v)->name() + "\", " + Int32Literal(e->value(v)->number()) + "},\n";
                *out += "    };\n";
                *out += Format("    const wyWBX::EnumDescriptor %s_DESCRIPTOR = {1, 0, \"%s\", %s_VALUES, %d};\n\n",
                               e->name().c_str(), SnakeCase(e->name()).c_str(), e->name().c_str(), e->value_count());
            }
            for (const pb::Descriptor* d : m_Messages)
            {
                std::string local = LocalPath(d);
                std::string cpp = QualifiedName(d->full_name());
                Layout layout = m_Layouts[d];
                std::vector<uint32> offsets = FieldOffsets(d);
                *out += Format("    static_assert(sizeof(%s) == %u, \"layout of %s\");\n", cpp.c_str(), layout.m_Size, d->full_name().c_str());
                for (int i = 0; i < d->field_count(); ++i)
                {
                    *out += Format("    static_assert(offsetof(%s, %s) == %u, \"layout of %s\");\n", cpp.c_str(),
                                   MemberName(d->field(i)->name()).c_str(), offsets[i], d->field(i)->full_name().c_str());
                }
                std::string fields = "0";
                if (d->field_count() > 0)
                {
                    std::string table;
                    for (int i = 0; i < d->field_count(); ++i)
                    {
                        const pb::FieldDescriptor* f = d->field(i);
                        std::string def = DefaultObject(f, local + "_" + f->name() + "_DEFAULT", out);
                        std::string sub = f->type() == pb::FieldDescriptor::TYPE_MESSAGE ? "&" + QualifiedDescriptorSymbol(f->message_type()) : "0";
                        table += Format("        {\"%s\", %d, %s, %s, %s, %u, %s},\n", f->name().c_str(), f->number(),
                                        TypeEnumName(f->type()), LabelEnumName(f), sub.c_str(), offsets[i], def.c_str());
                    }
                    *out += "    static const wyWBX::FieldDescriptor " + local + "_FIELDS[] = {\n" + table + "    };\n";
                    fields = local + "_FIELDS";
                }
                *out += Format("    wyWBX::Descriptor %s = {1, 0, \"%s\", 0x%016llxULL, %u, %s, %d, 0};\n\n",
                               DescriptorSymbol(d).c_str(), LookupName(d).c_str(),
                               (unsigned long long)Hash64(LookupName(d)), layout.m_Size, fields.c_str(), d->field_count());
            }
            CloseNamespace(out);
            *out += "\nnamespace\n{\n";
            if (m_Messages.empty())
                *out += "    wyWBX::Descriptor* const* const UNIT_DESCRIPTORS = 0;\n";
            else
            {
                std::vector<const pb::Descriptor*> registration;
                for (int i = 0; i < m_File->message_type_count(); ++i)
                    CollectRegistration(m_File->message_type(i), &registration);
                *out += "    wyWBX::Descriptor* const UNIT_DESCRIPTORS[] = {\n";
                for (const pb::Descriptor* d : registration)
                    *out += "        &" + QualifiedDescriptorSymbol(d) + ",\n";
                *out += "    };\n";
            }
            *out += Format("    wyWBX::SchemaUnit UNIT = {\"%s\", %u, UNIT_DESCRIPTORS, %u, 0};\n", stem.c_str(), m_Rank,
                           (uint32)m_Messages.size());
            *out += "    wyWBX::InternalRegisterUnit REGISTER(&UNIT);\n}\n";
        }
    };

    class WBXCodeGenerator : public pb::compiler::CodeGenerator
    {
    public:
        bool Generate(const pb::FileDescriptor* file, const std::string& parameter,
                      pb::compiler::GeneratorContext* context, std::string* error) const override
        {
            long rank = -1;
            std::vector<std::pair<std::string, std::string>> options;
            pb::compiler::ParseGeneratorParameter(parameter, &options);
            for (const auto& option : options)
            {
                if (option.first == "rank")
                {
                    char* end = nullptr;
                    rank = strtol(option.second.c_str(), &end, 10);
                    if (option.second.empty() || *end != 0 || rank < 0)
                        rank = -1;
                }
                else
                {
                    *error = "unknown parameter \"" + option.first + "\"";
                    return false;
                }
            }
            if (rank < 0)
            {
                *error = file->name() + ": the registration rank is missing (parameter rank=N, given by cmake/WyWBX.cmake)";
                return false;
            }

            std::string header, source;
            Generator generator(file, (uint32)rank);
            if (!generator.Run(&header, &source, error))
                return false;

            std::string stem = Stem(file->name());
            return Write(context, stem + ".wbx.h", header) && Write(context, stem + ".wbx.cpp", source);
        }

    private:
        static bool Write(pb::compiler::GeneratorContext* context, const std::string& name, const std::string& text)
        {
            std::unique_ptr<pb::io::ZeroCopyOutputStream> stream(context->Open(name));
            const char* data = text.data();
            size_t left = text.size();
            while (left > 0)
            {
                void* buffer;
                int size;
                if (!stream->Next(&buffer, &size))
                    return false;
                size_t n = (size_t)size < left ? (size_t)size : left;
                memcpy(buffer, data, n);
                data += n;
                left -= n;
                if (n < (size_t)size)
                    stream->BackUp((int)(size - n));
            }
            return true;
        }
    };
}

int main(int argc, char* argv[])
{
    WBXCodeGenerator generator;
    return pb::compiler::PluginMain(argc, argv, &generator);
}
