#include <gtest/gtest.h>
#include <string.h>
#include <wylib/pprint.h>

TEST(wyPPrint, IndentsFirstLineOfEachCallAfterANewline)
{
    char buffer[128];
    wyPPrint::Printer p(buffer, sizeof(buffer));
    EXPECT_STREQ("", buffer);
    p.SetIndent(2);
    p.Printf("first\n");
    p.Printf("second\n");
    EXPECT_STREQ("  first\n  second\n", buffer);

    // A newline inside one format gets no indentation after it; the next
    // call is indented all the same, since its predecessor held a newline.
    // Text after a call without a newline continues the line.
    p.Indent(2);
    p.Printf("a\nb");
    p.Printf("%d", 7);
    p.Printf("\n");
    EXPECT_STREQ("  first\n  second\n    a\nb    7\n", buffer);

    p.Indent(-10);
    EXPECT_EQ(0, p.m_Indent);
    int before = (int)strlen(buffer);
    EXPECT_EQ(before + 1, p.Printf("x"));
    EXPECT_EQ(before + 1, p.m_Cursor);
}

TEST(wyPPrint, CutsAtTheBufferEnd)
{
    char buffer[8];
    memset(buffer, 'z', sizeof(buffer));
    wyPPrint::Printer p(buffer, sizeof(buffer));
    p.SetIndent(5);
    EXPECT_EQ(7, p.Printf("%s\n", "long text"));
    EXPECT_STREQ("     lo", buffer);
    // Full: indentation and text are both cut, the cursor stays put.
    EXPECT_EQ(7, p.Printf("more"));
    EXPECT_STREQ("     lo", buffer);

    char tiny[4];
    wyPPrint::Printer q(tiny, sizeof(tiny));
    q.SetIndent(10);
    EXPECT_EQ(3, q.Printf("x"));
    EXPECT_STREQ("   ", tiny);
}

TEST(wyPPrintDeathTest, SizeMustBePositive)
{
    char buffer[1];
    EXPECT_DEATH(wyPPrint::Printer(buffer, 0), "wylib/base/pprint.*buf_size > 0");
}
