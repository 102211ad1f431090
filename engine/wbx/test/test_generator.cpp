// wbxgen refuses what the runtime cannot represent, with a message naming the
// cause; each case runs protoc with the plugin on a small schema.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <wytest/files.h>
#include <wylib/hash.h>

// Each test writes a small schema into its own temporary directory, runs the schema compiler with
// the generator plugin as a child process, and judges it by exit status, standard error text and
// the files left behind. Compile does the whole run and Exists looks for output in the same
// directory. Calls within one test share that directory, so a header written by one call would
// still be there for the next. The child gets this process's environment through environ.
extern char** environ;

namespace
{
    class GeneratorTest : public ::testing::Test
    {
    protected:
        // A fatal failure here makes gtest skip the test body, so Compile does not run without a
        // directory.
        void SetUp() override
        {
            m_Dir = wytest::MakeTempDir("wbxgen");
            ASSERT_FALSE(m_Dir.empty());
        }

        void TearDown() override
        {
            wytest::RemoveTree(m_Dir);
        }

        // Runs protoc on text as case.proto; returns the exit status and
        // fills errors with what it wrote to standard error.
        int Compile(const std::string& text, std::string* errors, const char* parameter = "--wbx_opt=rank=0")
        {
            // The fixed name case.proto decides the output names the tests look for, case.wbx.h
            // and case.wbx.cpp.
            std::string proto = m_Dir + "/case.proto";
            FILE* f = fopen(proto.c_str(), "w");
            if (!f)
                return -1;
            fputs(text.c_str(), f);
            fclose(f);

            std::string stderr_path = m_Dir + "/stderr.txt";
            std::vector<std::string> args = {
                WY_PROTOC,
                std::string("--plugin=protoc-gen-wbx=") + WY_WBXGEN,
                "--wbx_out=" + m_Dir,
                "-I" + m_Dir,
                std::string("-I") + WY_WBX_PROTO_ROOT,
                proto,
            };
            // Index 3 puts the option right after --wbx_out; nullptr leaves it out, which is how
            // the missing rank is tested.
            if (parameter)
                args.insert(args.begin() + 3, parameter);
            // argv points into the strings of args, so args must be complete before this loop; a
            // later insert could move the strings and leave the pointers dangling.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // O_TRUNC drops the text of an earlier run, so a second Compile in the same test reads
            // only its own messages.
            posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            pid_t pid;
            // posix_spawn does not search PATH, so the first argument must be a usable path. It
            // reports failure through its return value, not errno.
            int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
                return -1;
            int status = 0;
            // Waiting first ensures the child has finished writing before its error file is read.
            waitpid(pid, &status, 0);

            errors->clear();
            f = fopen(stderr_path.c_str(), "r");
            if (f)
            {
                char buffer[512];
                size_t n;
                while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
                    errors->append(buffer, n);
                fclose(f);
            }
            // The exit code has a meaning only after a normal exit; a child ended by a signal
            // gives -1, as do the early returns above.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }

        bool Exists(const char* name)
        {
            return access((m_Dir + "/" + name).c_str(), F_OK) == 0;
        }

        std::string m_Dir;
    };

    // The body lands after the import, so it can use the wbx options and may begin with an import
    // of its own, as the extension case does. A proto3 schema cannot go through here because the
    // syntax line is fixed.
    std::string Proto2(const std::string& body)
    {
        return "syntax = \"proto2\";\npackage wbxgen_case;\nimport \"wbx/options.proto\";\n" + body;
    }
}

TEST_F(GeneratorTest, ValidSchemaWritesHeaderAndSource)
{
    std::string errors;
    // Covers a nested message, an empty one and a top-level enum in one accepted schema; the
    // streamed errors show the compiler's text if it is refused.
    EXPECT_EQ(0, Compile(Proto2("message A { optional uint32 a = 1; message B {} }\nenum E { E_A = 0; }\n"), &errors)) << errors;
    EXPECT_TRUE(Exists("case.wbx.h"));
    EXPECT_TRUE(Exists("case.wbx.cpp"));
}

TEST_F(GeneratorTest, RefusesWhatTheRuntimeCannotRepresent)
{
    // The hash is computed at run time, so the case follows the hash function if that changes.
    // Even with a 20-digit number the text is 66 characters, well within the buffer.
    char clash[128];
    snprintf(clash, sizeof(clash), "message Clash { option (wyWBX.wbx_hash) = %llu; }\n",
             (unsigned long long)wyHashString64("clash"));

    std::string many_fields = "message Wide {\n";
    // One field more than the limit of 128; numbering starts at 1 because protobuf does not allow
    // field number 0.
    for (int i = 1; i <= 129; ++i)
        many_fields += "  optional int32 f" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    many_fields += "}\n";
    std::string many_values = "enum Big {\n";
    // Values 0 to 255 make 256 names, one above the limit of 255.
    for (int i = 0; i < 256; ++i)
        many_values += "  BIG_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    many_values += "}\n";

    struct Case
    {
        const char* m_What;
        std::string m_Proto;
        const char* m_Error;
    };
    // Limits are tested one step beyond: 4194304 is 2^22, the first number that needs 23 bits. In
    // the unorderable case A holds a type that embeds B, while B embeds a type nested in A, so
    // neither structure can be defined first.
    const Case cases[] = {
        {"proto3", "syntax = \"proto3\";\npackage wbxgen_case;\nmessage A { int32 a = 1; }\n", "WBX schemas are proto2"},
        {"hash option equal to the name hash", Proto2(clash), "equals the hash of its lookup name \"clash\""},
        {"packed", Proto2("message A { repeated int32 a = 1 [packed = true]; }\n"), "A.a: packed repeated fields are not supported"},
        {"group", Proto2("message A { optional group G = 1 { optional int32 b = 2; } }\n"), "A.g: groups are not supported"},
        {"oneof", Proto2("message A { oneof o { int32 a = 1; string b = 2; } }\n"), "A: oneof is not supported"},
        {"map", Proto2("message A { map<string, int32> m = 1; }\n"), "A: map fields are not supported"},
        {"field number", Proto2("message A { optional int32 a = 4194304; }\n"), "field number 4194304 is above 4194303"},
        {"too many fields", Proto2(many_fields), "Wide has 129 fields, at most 128"},
        {"too many enum values", Proto2(many_values), "Big has 256 values, at most 255"},
        {"self by value", Proto2("message A { optional A a = 1; }\n"), "A embeds itself by value"},
        {"member names collide", Proto2("message A { optional int32 foo_bar = 1; optional int32 fooBar = 2; }\n"),
         "member name m_FooBar is taken"},
        {"unorderable", Proto2("message A { message X { optional B b = 1; } message Y { optional int32 v = 1; } }\n"
                               "message B { optional A.Y y = 1; }\n"),
         "cannot order"},
        {"extension", Proto2("import \"google/protobuf/descriptor.proto\";\n"
                             "extend google.protobuf.FieldOptions { optional int32 x = 50000; }\n"),
         "declare no extensions"},
        {"empty wbx_name", Proto2("message A { option (wyWBX.wbx_name) = \"\"; }\n"), "wbx_name must be a non-empty text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        std::string errors;
        // A run that never started also gives a non-zero status, so the text check below is what
        // proves the refusal came for the expected cause.
        EXPECT_NE(0, Compile(c.m_Proto, &errors));
        EXPECT_NE(std::string::npos, errors.find(c.m_Error)) << errors;
        // All cases share one directory, so this also requires that no earlier refused case left a
        // header.
        EXPECT_FALSE(Exists("case.wbx.h"));
    }
}

TEST_F(GeneratorTest, RankIsRequired)
{
    std::string errors;
    EXPECT_NE(0, Compile(Proto2("message A {}\n"), &errors, nullptr));
    EXPECT_NE(std::string::npos, errors.find("registration rank is missing")) << errors;
    // A rank that is not a number must give the same message as no rank at all.
    EXPECT_NE(0, Compile(Proto2("message A {}\n"), &errors, "--wbx_opt=rank=x"));
    EXPECT_NE(std::string::npos, errors.find("registration rank is missing")) << errors;
}
