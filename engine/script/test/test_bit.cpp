// The "bit" module is LuaJIT's Lua BitOp.
#include <string>

#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

// Results are signed 32-bit numbers, hence the negative value of 1 shifted left by 31. rshift
// fills with zeros, so -1 shifted by 28 leaves 15, while arshift keeps the sign. A negative digit
// count makes tohex write upper case: -4 gives "00FF".
TEST_F(ScriptTest, BitOperations)
{
    struct Case
    {
        const char* expression;
        const char* value;
    } cases[] = {
        {"bit.band(0xff, 0x0f)", "15"},
        {"bit.bor(1, 2, 4)", "7"},
        {"bit.bxor(5, 3)", "6"},
        {"bit.bnot(0)", "-1"},
        {"bit.lshift(1, 31)", "-2147483648"},
        {"bit.rshift(-1, 28)", "15"},
        {"bit.arshift(-256, 4)", "-16"},
        {"bit.tohex(bit.rol(0x12345678, 8))", "34567812"},
        {"bit.tohex(bit.ror(0x12345678, 8))", "78123456"},
        {"bit.tohex(bit.bswap(0x12345678))", "78563412"},
        {"bit.tobit(2^32 + 1)", "1"},
        {"bit.tohex(255, 2)", "ff"},
        {"bit.tohex(255, -4)", "00FF"},
        {"require('bit') == bit", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, Result((std::string("return ") + c.expression).c_str())) << c.expression;
}
