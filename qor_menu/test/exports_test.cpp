// The shared library exports the qorm_ functions and nothing else.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>

TEST(Exports, OnlyTheMenuFunctions)
{
    std::string command = std::string("nm -D --defined-only '") + QORM_LIBRARY_FILE + "'";
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[1024];
    while (fgets(line, sizeof(line), nm))
    {
        char type = 0;
        char name[512];
        // The address is skipped by %*s and not counted, so 2 means that type and name were both
        // read: "0000000000001139 T qorm_begin" stores 'T' and qorm_begin.
        if (sscanf(line, "%*s %c %511s", &type, name) == 2)
            exported.insert(name);
    }
    // When nm fails, the test stops here instead of comparing whatever partial output it gave.
    ASSERT_EQ(pclose(nm), 0);

    const std::set<std::string> expected = {
        "qorm_begin", "qorm_item_label", "qorm_item_separator", "qorm_item_sub_start", "qorm_item_sub_end",
        "qorm_end", "qorm_open_menu", "qorm_app_menu", "qorm_release",
    };
    EXPECT_EQ(exported, expected);
}
