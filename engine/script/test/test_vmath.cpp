// The "vmath" module: constructors, text forms, fields, operators, the math
// functions against hand-computed values, exact error texts, the znear
// warning and the native Push/Check/To/Is functions.
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

#include <script/script_vmath.h>
#include <wytest_script/script_harness.h>

using namespace Vectormath::Aos;
using wytest::ScriptTest;

namespace
{
    // Names the list type for braced expected values. These stand in an extra pair of parentheses
    // inside EXPECT_EQ, because the preprocessor would otherwise split the macro arguments at the
    // commas between the braces.
    typedef std::vector<std::string> Lines;

    // One row of a table. The chunk is a complete script with its own return, and expected is
    // compared with the whole text. In the error test that text is the message including its
    // "test:1: " position, which is not stripped here.
    struct Case
    {
        const char* chunk;
        const char* expected;
    };

    // show(v): the value's elements with four decimals (-0 shown as 0), a
    // matrix4 row by row through its m<row><column> fields, rows split by " | ".
    const char* const SHOW =
        "local function f(x)\n"
        "  if x ~= x then return 'nan' end\n"
        "  local s = string.format('%.4f', x)\n"
        "  if s == '-0.0000' then s = '0.0000' end\n"
        "  return s\n"
        "end\n"
        "function show(v)\n"
        "  local mt = getmetatable(v)\n"
        "  if type(v) == 'number' then return f(v) end\n"
        "  if mt == vector3 then return f(v.x) .. ' ' .. f(v.y) .. ' ' .. f(v.z) end\n"
        "  if mt == vector4 or mt == quat then return f(v.x) .. ' ' .. f(v.y) .. ' ' .. f(v.z) .. ' ' .. f(v.w) end\n"
        "  if mt == matrix4 then\n"
        "    local rows = {}\n"
        "    for r = 0, 3 do\n"
        "      local e = {}\n"
        "      for c = 0, 3 do e[#e + 1] = f(v['m' .. r .. c]) end\n"
        "      rows[#rows + 1] = table.concat(e, ' ')\n"
        "    end\n"
        "    return table.concat(rows, ' | ')\n"
        "  end\n"
        "  return 'not a vmath value: ' .. tostring(v)\n"
        "end\n"
        "pi = math.pi\n";

    // A Lua function returning one value of each native type in a fixed order: vector3, vector4,
    // quat, matrix4, vector. Callers skip by position, as in "local _, _, _, m = values()", so a
    // new value belongs at the end, and the returned count has to change with it.
    int PushTestValues(lua_State* L)
    {
        wyScript::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
        wyScript::PushVector4(L, Vector4(1.0f, 2.0f, 3.0f, 4.0f));
        wyScript::PushQuat(L, Quat(0.0f, 0.0f, 0.0f, 1.0f));
        // Row 0, column 3: the x translation.
        Matrix4 m = Matrix4::identity();
        m.setElem(3, 0, 5.0f);
        // setElem takes the column first, so this is column 1, row 2, which a script reads as m21.
        // Its mirror element m12 stays 0, so a mix-up of rows and columns would show.
        m.setElem(1, 2, 7.0f);
        wyScript::PushMatrix4(L, m);
        // Allocated natively, then handed to the script by PushVector. From there on garbage
        // collection frees it, so it must not be freed here.
        wyVMath::FloatVector* v = wyVMath::NewFloatVector(2);
        v->values[0] = 8.0f;
        v->values[1] = 9.0f;
        wyScript::PushVector(L, v);
        // Lua takes this many values from the top of the stack as results. It has to match the
        // number of pushes above.
        return 5;
    }

    // Doubles every element of its vector3 argument in place, through the
    // pointer CheckVector3 gives.
    int DoubleInPlace(lua_State* L)
    {
        // For an argument of another type CheckVector3 raises a Lua error and does not return, so
        // the pointer needs no null test.
        Vector3* v = wyScript::CheckVector3(L, 1);
        *v = *v * 2.0f;
        // Nothing is returned: the caller sees the doubling in the value it passed, which shows
        // that the pointer leads to the script's own storage and not to a copy.
        return 0;
    }

    // Tries the four types in turn, relying on each To function to give null for a value of
    // another type. A float vector is not among them and yields false, which is why the alignment
    // loop stops at the eighth of its nine table entries.
    int IsAligned(lua_State* L)
    {
        void* p = wyScript::ToVector3(L, 1);
        if (!p)
            p = wyScript::ToVector4(L, 1);
        if (!p)
            p = wyScript::ToQuat(L, 1);
        if (!p)
            p = wyScript::ToMatrix4(L, 1);
        // The low four bits of an address are 0 exactly when it is a multiple of 16: an address
        // ending in hex 8 leaves 8 and fails. The null test comes first because a null pointer
        // would pass the bit test.
        lua_pushboolean(L, p != 0 && ((uintptr_t)p & 15) == 0);
        return 1;
    }

    // The sum of a vector's values, read through CheckVector.
    int VectorSum(lua_State* L)
    {
        // Raises for a value of another type, as the other Check functions do, so size can be read
        // at once.
        const wyVMath::FloatVector* v = wyScript::CheckVector(L, 1);
        float sum = 0.0f;
        for (int i = 0; i < v->size; ++i)
            sum += v->values[i];
        lua_pushnumber(L, sum);
        return 1;
    }
}

class ScriptVmathTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Defines the globals show and pi that the tables use, while the helper f stays local to
        // that chunk. It is an ASSERT because without show most tables would fail with misleading
        // texts. show picks its branch by comparing getmetatable(v) with the globals vector3,
        // vector4, quat and matrix4, so it depends on those visible tables.
        ASSERT_EQ(0, Run(SHOW));
    }

    // Takes a pointer and a count because an array passed this way loses its length; each caller
    // works it out with sizeof while the array itself is in scope. A mismatch does not stop the
    // loop, and the chunk is printed to identify the row.
    void ExpectCases(const Case* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(cases[i].expected, Result(cases[i].chunk)) << cases[i].chunk;
    }
};

TEST_F(ScriptVmathTest, TypesAreRegisteredWithTheirVisibleTables)
{
    // getmetatable gives a script the global table of the type and not the real metatable with the
    // meta functions. The last result shows that such a table is empty, and the compiled loop test
    // goes through debug.getmetatable for the same reason.
    EXPECT_EQ((Lines{"table", "true", "true", "true", "true", "true", "true"}),
              Results("return type(vmath), getmetatable(vmath.vector()) == vector, getmetatable(vmath.vector3()) == vector3,"
                      " getmetatable(vmath.vector4()) == vector4, getmetatable(vmath.quat()) == quat,"
                      " getmetatable(vmath.matrix4()) == matrix4, next(vector3) == nil"));
    // Counts the functions alone; other kinds of entries in the table are ignored. Each of the 32
    // is called somewhere in this file, so a function added to the module needs this number
    // changed and cases of its own.
    EXPECT_EQ("32", Result("local n = 0 for _, f in pairs(vmath) do n = n + (type(f) == 'function' and 1 or 0) end return n"));
}

TEST_F(ScriptVmathTest, ConstructorsAndTextForms)
{
    // A single number fills all elements of a vector3 or vector4, but a quat has no such form, and
    // its empty form is the identity with w = 1. Matrix text runs row by row: m03 is the fourth
    // number and m30 the thirteenth. The float nearest to 0.1 is about 0.100000001490116, which at
    // 14 digits reads 0.10000000149012.
    const Case cases[] = {
        {"return tostring(vmath.vector3())", "vmath.vector3(0, 0, 0)"},
        {"return tostring(vmath.vector3(2))", "vmath.vector3(2, 2, 2)"},
        {"return tostring(vmath.vector3(1, 2, 3))", "vmath.vector3(1, 2, 3)"},
        {"return tostring(vmath.vector3(vmath.vector3(1, 2, 3)))", "vmath.vector3(1, 2, 3)"},
        // Values are single precision; the text shows up to 14 digits.
        {"return tostring(vmath.vector3(0.1, -0, 1e20))", "vmath.vector3(0.10000000149012, -0, 1.0000000200409e+20)"},
        {"return tostring(vmath.vector3(0/0, 1/0, -1/0))", "vmath.vector3(nan, inf, -inf)"},
        {"return tostring(vmath.vector4())", "vmath.vector4(0, 0, 0, 0)"},
        {"return tostring(vmath.vector4(-1.5))", "vmath.vector4(-1.5, -1.5, -1.5, -1.5)"},
        {"return tostring(vmath.vector4(1, 2, 3, 4))", "vmath.vector4(1, 2, 3, 4)"},
        {"return tostring(vmath.vector4(vmath.vector4(1, 2, 3, 4)))", "vmath.vector4(1, 2, 3, 4)"},
        {"return tostring(vmath.quat())", "vmath.quat(0, 0, 0, 1)"},
        {"return tostring(vmath.quat(1, 2, 3, 4))", "vmath.quat(1, 2, 3, 4)"},
        {"return tostring(vmath.quat(vmath.quat(1, 2, 3, 4)))", "vmath.quat(1, 2, 3, 4)"},
        {"return tostring(vmath.matrix4())", "vmath.matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)"},
        {"local m = vmath.matrix4() m.m03 = 5 m.m30 = 6 return tostring(vmath.matrix4(m))",
         "vmath.matrix4(1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 6, 0, 0, 1)"},
        {"return tostring(vmath.vector())", "vmath.vector (size: 0)"},
        {"return tostring(vmath.vector({1, 'a', 3}))", "vmath.vector (size: 3)"},
        // Elements through tonumber: 0 when not a number, numeric texts convert.
        {"local v = vmath.vector({1, 'a', '2.5', {}}) return v[1] .. ' ' .. v[2] .. ' ' .. v[3] .. ' ' .. v[4]", "1 0 2.5 0"},
        {"return #vmath.vector({5, 6, 7}) .. ' ' .. #vmath.vector({})", "3 0"},
        // Copies are values: changing one leaves the other.
        {"local a = vmath.vector3(1) local b = vmath.vector3(a) b.x = 9 return show(a)", "1.0000 1.0000 1.0000"},
        {"local a = vmath.matrix4() local b = vmath.matrix4(a) b.m00 = 9 return a.m00", "1"},
        {"local a = vmath.quat() local b = vmath.quat(a) b.w = 9 return a.w", "1"},
    };
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptVmathTest, ConcatenationTexts)
{
    // These texts differ from tostring: no type name, and six decimals for every element. Matrix
    // elements are separated by ", " and rows by "| ". A number on the left works as well, since
    // Lua lets numbers take part in concatenation.
    const Case cases[] = {
        {"return 'v' .. vmath.vector3(1, 2, 3)", "v[1.000000, 2.000000, 3.000000]"},
        {"return 1 .. vmath.vector3(-0.5)", "1[-0.500000, -0.500000, -0.500000]"},
        {"return 'v' .. vmath.vector4(1, 2, 3, 4)", "v[1.000000, 2.000000, 3.000000, 4.000000]"},
        {"return 'q' .. vmath.quat()", "q[0.000000, 0.000000, 0.000000, 1.000000]"},
        {"local m = vmath.matrix4() m.m03 = 2 return 'm' .. m",
         "m[1.000000, 0.000000, 0.000000, 2.000000| 0.000000, 1.000000, 0.000000, 0.000000|"
         " 0.000000, 0.000000, 1.000000, 0.000000| 0.000000, 0.000000, 0.000000, 1.000000]"},
        // Left text plus 48 bytes for a vector3: the rest is cut.
        {"return 'x' .. vmath.vector3(1e30)", "x[1000000015047466219876688855040.000000, 100000"},
    };
    // In the last row the 48 bytes hold 47 characters and the terminator: the bracket 1, the first
    // element 31 digits, a point and 6 decimals, the separator 2, and then 6 digits of the second
    // element.
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
    // A long left text is kept whole.
    EXPECT_EQ(std::string(1000, 'a') + "[0.000000, 0.000000, 0.000000]",
              Result("return string.rep('a', 1000) .. vmath.vector3()"));
}

TEST_F(ScriptVmathTest, FieldsAreChosenByTheirFirstCharacter)
{
    // The rest of the name is ignored both for reading and for writing, so zebra reads z and zz
    // writes it. Written values may be numeric strings: '8' is stored as 8. The float vector in
    // the last row has no field names and takes indices starting at 1.
    const Case cases[] = {
        {"local v = vmath.vector3(1, 2, 3) return v.x .. v.y .. v.z", "123"},
        {"return vmath.vector3(1, 2, 3).xylophone", "1"},
        {"return vmath.vector3(1, 2, 3).zebra", "3"},
        {"local v = vmath.vector3(1, 2, 3) v.y = 5 v.zz = 6 return tostring(v)", "vmath.vector3(1, 5, 6)"},
        {"local v = vmath.vector4(1, 2, 3, 4) return v.x .. v.y .. v.z .. v.w", "1234"},
        {"local v = vmath.vector4() v.w = 7 v.x = '8' return tostring(v)", "vmath.vector4(8, 0, 0, 7)"},
        {"local q = vmath.quat(1, 2, 3, 4) q.width = 9 return q.x .. q.y .. q.z .. q.w", "1239"},
        {"local v = vmath.vector({1, 2, 3}) v[2] = 7 return v[1] .. v[2] .. v[3]", "173"},
    };
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// In scripts m<r><c> is row r, column c; storage is column-major, so m03 is
// the x of column 3 (the translation).
TEST_F(ScriptVmathTest, MatrixElementsAreNamedRowThenColumn)
{
    // The length of the key selects the meaning, and its first character is free: two characters
    // name a column, so x2 is the same as c2, and three name an element, so k12 and ?12 are the
    // same as m12. Keys of another length, or with a digit above 3, are refused; the error table
    // has k, m001, c4 and m04.
    const Case cases[] = {
        {"local m = vmath.matrix4() return m.m00 .. ' ' .. m.m01 .. ' ' .. m.m33", "1 0 1"},
        {"local m = vmath.matrix4() m.m03 = 5 return show(m.c3)", "5.0000 0.0000 0.0000 1.0000"},
        {"local m = vmath.matrix4() m.m30 = 5 return show(m.c0)", "1.0000 0.0000 0.0000 5.0000"},
        {"local m = vmath.matrix4() m.m12 = 4 return m.k12 .. ' ' .. m['?12'] .. ' ' .. m.m21", "4 4 0"},
        {"local m = vmath.matrix4() m.c1 = vmath.vector4(1, 2, 3, 4) return m.m01 .. m.m11 .. m.m21 .. m.m31", "1234"},
        {"local m = vmath.matrix4() m.x2 = vmath.vector4(9) return show(m.c2)", "9.0000 9.0000 9.0000 9.0000"},
        // A column read is a copy.
        {"local m = vmath.matrix4() local c = m.c0 c.x = 9 return m.m00", "1"},
    };
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));

    // Against native storage: element (column 3, row 0) is m03 in the script.
    lua_register(L(), "values", PushTestValues);
    // The values come from PushTestValues: column 3, row 0 was set to 5 and column 1, row 2 to 7.
    // m30, the mirror of m03, is still 0, and m33 is the 1 of the identity.
    EXPECT_EQ((Lines{"5", "7", "0", "1"}), Results("local _, _, _, m = values() return m.m03, m.m21, m.m30, m.m33"));
    // The constructor takes four columns, so the numbers 1 to 16 lie in storage order. Read by
    // rows the text begins 1, 5, 9, 13, the first element of each column.
    Matrix4 m(Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8), Vector4(9, 10, 11, 12), Vector4(13, 14, 15, 16));
    wyScript::PushMatrix4(L(), m);
    lua_setglobal(L(), "native");
    EXPECT_EQ("vmath.matrix4(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16)", Result("return tostring(native)"));
}

TEST_F(ScriptVmathTest, Operators)
{
    // Products apply the right operand first. With a as a translation by 1 along x and b as a
    // quarter turn about z, a * b turns and then moves, leaving m03 = 1. In b * a the translation
    // is turned as well, from (1, 0) to (0, 1), and ends up in m13. A translation reaches a
    // vector4 through its w: with w = 1 the x becomes 1 + 5 = 6.
    const Case cases[] = {
        {"return show(vmath.vector3(1, 2, 3) + vmath.vector3(10, 20, 30))", "11.0000 22.0000 33.0000"},
        {"return show(vmath.vector3(1, 2, 3) - vmath.vector3(3, 2, 1))", "-2.0000 0.0000 2.0000"},
        {"return show(vmath.vector3(1, 2, 3) * 2)", "2.0000 4.0000 6.0000"},
        {"return show(0.5 * vmath.vector3(1, 2, 3))", "0.5000 1.0000 1.5000"},
        {"return show(-vmath.vector3(1, -2, 3))", "-1.0000 2.0000 -3.0000"},
        {"return show(vmath.vector4(1, 2, 3, 4) + vmath.vector4(1))", "2.0000 3.0000 4.0000 5.0000"},
        {"return show(vmath.vector4(1, 2, 3, 4) - vmath.vector4(1))", "0.0000 1.0000 2.0000 3.0000"},
        {"return show(vmath.vector4(1, 2, 3, 4) * -1)", "-1.0000 -2.0000 -3.0000 -4.0000"},
        {"return show(2 * vmath.vector4(1, 2, 3, 4))", "2.0000 4.0000 6.0000 8.0000"},
        {"return show(-vmath.vector4(1, 2, 3, 4))", "-1.0000 -2.0000 -3.0000 -4.0000"},
        // Two quarter turns about z are a half turn.
        {"return show(vmath.quat_rotation_z(pi / 2) * vmath.quat_rotation_z(pi / 2))", "0.0000 0.0000 1.0000 0.0000"},
        // q1 * q2 rotates by q2 first: x turned about x stays, then about z becomes y.
        {"return show(vmath.rotate(vmath.quat_rotation_z(pi / 2) * vmath.quat_rotation_x(pi / 2), vmath.vector3(1, 0, 0)))",
         "0.0000 1.0000 0.0000"},
        {"local a = vmath.matrix4() a.m03 = 1 local b = vmath.matrix4_rotation_z(pi / 2) return show(a * b)",
         "0.0000 -1.0000 0.0000 1.0000 | 1.0000 0.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"local a = vmath.matrix4() a.m03 = 1 return show(vmath.matrix4_rotation_z(pi / 2) * a)",
         "0.0000 -1.0000 0.0000 0.0000 | 1.0000 0.0000 0.0000 1.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"local m = vmath.matrix4() m.m03 = 5 return show(m * vmath.vector4(1, 2, 3, 1))", "6.0000 2.0000 3.0000 1.0000"},
        {"return show(vmath.matrix4_rotation_z(pi / 2) * vmath.vector4(1, 0, 0, 0))", "0.0000 1.0000 0.0000 0.0000"},
        {"return show(vmath.matrix4() * 2)",
         "2.0000 0.0000 0.0000 0.0000 | 0.0000 2.0000 0.0000 0.0000 | 0.0000 0.0000 2.0000 0.0000 | 0.0000 0.0000 0.0000 2.0000"},
        {"return show(3 * vmath.matrix4())",
         "3.0000 0.0000 0.0000 0.0000 | 0.0000 3.0000 0.0000 0.0000 | 0.0000 0.0000 3.0000 0.0000 | 0.0000 0.0000 0.0000 3.0000"},
        // Operators give new values.
        {"local a = vmath.vector3(1) local b = a + a b.x = 5 return a.x", "1"},
    };
    // The turns use pi in floating point, so exact zeros come out as tiny values, sometimes
    // negative. The four decimals of show, and its replacement of -0.0000, keep these texts
    // stable.
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// The comparison is by elements and not by meaning: (0, 0, 0, 1) and (0, 0, 0, -1) describe the
// same rotation but are unequal. A vector with a nan differs from another one built alike, yet
// equals itself, because Lua finds the same object and does not look at the elements.
TEST_F(ScriptVmathTest, EqualityComparesEveryElement)
{
    EXPECT_EQ((Lines{"true", "false", "true", "false", "true", "false", "true", "false"}),
              Results("return vmath.vector3(1, 2, 3) == vmath.vector3(1, 2, 3), vmath.vector3(1, 2, 3) == vmath.vector3(1, 2, 4),"
                      " vmath.vector4(1, 2, 3, 4) == vmath.vector4(1, 2, 3, 4), vmath.vector4(1, 2, 3, 4) == vmath.vector4(1, 2, 3, 5),"
                      " vmath.quat() == vmath.quat(0, 0, 0, 1), vmath.quat() == vmath.quat(0, 0, 0, -1),"
                      " vmath.matrix4() == vmath.matrix4(), vmath.matrix4() == vmath.matrix4_rotation_x(0.1)"));
    // The same userdata is equal to itself: Lua does not call __eq for it.
    EXPECT_EQ((Lines{"false", "false", "false", "false"}),
              Results("local m = vmath.matrix4() local n = vmath.matrix4() n.m32 = 1"
                      " local nan = vmath.vector3(0/0, 0, 0)"
                      " return m == n, vmath.vector3(0/0, 0, 0) == vmath.vector3(0/0, 0, 0), nan ~= nan, vmath.vector3() == 0"));
    // Different types are never equal (Lua does not call __eq for them).
    EXPECT_EQ("false", Result("return vmath.vector4(1, 2, 3, 4) == vmath.quat(1, 2, 3, 4)"));
}

TEST_F(ScriptVmathTest, QuaternionFunctions)
{
    // A rotation by an angle stores the axis times the sine of half the angle, and the cosine in
    // w. A quarter turn has a half angle of 45 degrees, which gives 0.7071 twice. For the axis (0,
    // 0, 2) and pi the half angle is 90 degrees, so z is 2 * 1 and w is 0. A quarter turn about y
    // takes x to -z, which is why (1, 2, 0) becomes (0, 2, -1).
    const Case cases[] = {
        {"return show(vmath.quat_from_to(vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0)))", "0.0000 0.0000 0.7071 0.7071"},
        {"return show(vmath.quat_from_to(vmath.vector3(0, 0, 1), vmath.vector3(0, 0, 1)))", "0.0000 0.0000 0.0000 1.0000"},
        // The axis is not normalised.
        {"return show(vmath.quat_axis_angle(vmath.vector3(0, 0, 2), pi))", "0.0000 0.0000 2.0000 0.0000"},
        {"return show(vmath.quat_axis_angle(vmath.vector3(1, 0, 0), pi / 2))", "0.7071 0.0000 0.0000 0.7071"},
        // Basis (y, -x, z) is a quarter turn about z.
        {"return show(vmath.quat_basis(vmath.vector3(0, 1, 0), vmath.vector3(-1, 0, 0), vmath.vector3(0, 0, 1)))",
         "0.0000 0.0000 0.7071 0.7071"},
        {"return show(vmath.quat_basis(vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 1)))",
         "0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.quat_rotation_x(pi))", "1.0000 0.0000 0.0000 0.0000"},
        {"return show(vmath.quat_rotation_y(pi / 2))", "0.0000 0.7071 0.0000 0.7071"},
        {"return show(vmath.quat_rotation_z(-pi / 2))", "0.0000 0.0000 -0.7071 0.7071"},
        {"return show(vmath.conj(vmath.quat(1, 2, 3, 4)))", "-1.0000 -2.0000 -3.0000 4.0000"},
        {"return show(vmath.rotate(vmath.quat_rotation_z(pi / 2), vmath.vector3(1, 0, 0)))", "0.0000 1.0000 0.0000"},
        {"return show(vmath.rotate(vmath.quat_rotation_y(pi / 2), vmath.vector3(1, 2, 0)))", "0.0000 2.0000 -1.0000"},
    };
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptVmathTest, MatrixFunctionsAgainstHandComputedMatrices)
{
    // The orthographic rows follow the same pattern of sums and differences. For (-2, 2, -1, 1, 1,
    // 3) the x scale is 2 / 4 = 0.5, the z scale -2 / (3 - 1) = -1 and the z offset -(3 + 1) / (3
    // - 1) = -2. For (0, 4, 0, 2, -1, 1) the volume is off centre in x and y, so both get an
    // offset of -1, while the z offset is 0 because near and far cancel out.
    const Case cases[] = {
        // n = 1, f = 3: z row (f + n) / (n - f) = -2 and 2 f n / (n - f) = -3.
        {"return show(vmath.matrix4_frustum(-1, 1, -1, 1, 1, 3))",
         "1.0000 0.0000 0.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 -2.0000 -3.0000 | 0.0000 0.0000 -1.0000 0.0000"},
        // Off centre: column 2 takes (r + l) / (r - l) and (t + b) / (t - b).
        {"return show(vmath.matrix4_frustum(0, 2, 0, 1, 1, 3))",
         "1.0000 0.0000 1.0000 0.0000 | 0.0000 2.0000 1.0000 0.0000 | 0.0000 0.0000 -2.0000 -3.0000 | 0.0000 0.0000 -1.0000 0.0000"},
        // fov 90 degrees: f = 1; aspect 2 halves x.
        {"return show(vmath.matrix4_perspective(pi / 2, 2, 1, 3))",
         "0.5000 0.0000 0.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 -2.0000 -3.0000 | 0.0000 0.0000 -1.0000 0.0000"},
        {"return show(vmath.matrix4_orthographic(-2, 2, -1, 1, 1, 3))",
         "0.5000 0.0000 0.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 -1.0000 -2.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_orthographic(0, 4, 0, 2, -1, 1))",
         "0.5000 0.0000 0.0000 -1.0000 | 0.0000 1.0000 0.0000 -1.0000 | 0.0000 0.0000 -1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        // Camera at +x looking at the origin: view rows are its axes (0,0,-1), (0,1,0), (1,0,0).
        {"return show(vmath.matrix4_look_at(vmath.vector3(1, 0, 0), vmath.vector3(), vmath.vector3(0, 1, 0)))",
         "0.0000 0.0000 -1.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 1.0000 0.0000 0.0000 -1.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_look_at(vmath.vector3(0, 0, 5), vmath.vector3(), vmath.vector3(0, 2, 0)))",
         "1.0000 0.0000 0.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 -5.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_from_quat(vmath.quat_rotation_z(pi / 2)))",
         "0.0000 -1.0000 0.0000 0.0000 | 1.0000 0.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_axis_angle(vmath.vector3(0, 0, 1), pi / 2))",
         "0.0000 -1.0000 0.0000 0.0000 | 1.0000 0.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_rotation_x(pi / 2))",
         "1.0000 0.0000 0.0000 0.0000 | 0.0000 0.0000 -1.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_rotation_y(pi / 2))",
         "0.0000 0.0000 1.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | -1.0000 0.0000 0.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.matrix4_rotation_z(pi / 2))",
         "0.0000 -1.0000 0.0000 0.0000 | 1.0000 0.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        // Scale 2 and translation 4 along x invert to 0.5 and -2.
        {"local m = vmath.matrix4() m.m00 = 2 m.m03 = 4 return show(vmath.inv(m))",
         "0.5000 0.0000 0.0000 -2.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        {"local m = vmath.matrix4_perspective(1, 1.5, 0.1, 100) return show(vmath.inv(m) * m)",
         "1.0000 0.0000 0.0000 0.0000 | 0.0000 1.0000 0.0000 0.0000 | 0.0000 0.0000 1.0000 0.0000 | 0.0000 0.0000 0.0000 1.0000"},
        // Rotation and translation: transposed rotation, translation -R^T t.
        {"local m = vmath.matrix4_rotation_z(pi / 2) m.c3 = vmath.vector4(1, 2, 3, 1) return show(vmath.ortho_inv(m))",
         "0.0000 1.0000 0.0000 -2.0000 | -1.0000 0.0000 0.0000 1.0000 | 0.0000 0.0000 1.0000 -3.0000 | 0.0000 0.0000 0.0000 1.0000"},
    };
    // inv and ortho_inv are not interchangeable. ortho_inv transposes the 3x3 part, which inverts
    // a pure rotation, but would leave a scale of 2 as 2 instead of 0.5, so the scaled case uses
    // inv. In the last row the transposed turn takes (1, 2, 3) to (2, -1, 3), and negated this is
    // the translation (-2, 1, -3).
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
    // The projections above have a znear other than 0, so none of them may have logged the warning
    // that the znear test expects.
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(ScriptVmathTest, VectorFunctions)
{
    // project returns a number, not a vector: the dot product of both divided by the squared
    // length of the second. For (1, 1, 0) on (0, 2, 0) that is 2 / 4 = 0.5, the fraction of the
    // second vector at which the projection lies. A zero second vector is refused with an error,
    // unlike normalize, which divides by the zero length and gives nan. The test n.w ~= n.w is
    // true for nan and for no other number.
    const Case cases[] = {
        {"return vmath.dot(vmath.vector3(1, 2, 3), vmath.vector3(4, 5, 6))", "32"},
        {"return vmath.dot(vmath.vector4(1, 2, 3, 4), vmath.vector4(1, 1, 1, 1))", "10"},
        {"return vmath.length_sqr(vmath.vector3(3, 4, 0))", "25"},
        {"return vmath.length_sqr(vmath.vector4(1, 1, 1, 1))", "4"},
        {"return vmath.length(vmath.vector3(3, 4, 0))", "5"},
        {"return vmath.length(vmath.vector4(2, 2, 2, 2))", "4"},
        {"return show(vmath.normalize(vmath.vector3(3, 4, 0)))", "0.6000 0.8000 0.0000"},
        {"return show(vmath.normalize(vmath.vector4(0, 0, 0, -2)))", "0.0000 0.0000 0.0000 -1.0000"},
        // No test for zero: non-numbers, no error.
        {"return tostring(vmath.normalize(vmath.vector3()))", "vmath.vector3(nan, nan, nan)"},
        {"local n = vmath.normalize(vmath.vector4()) return n.w ~= n.w", "true"},
        {"return show(vmath.cross(vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0)))", "0.0000 0.0000 1.0000"},
        {"return show(vmath.cross(vmath.vector3(0, 1, 0), vmath.vector3(1, 0, 0)))", "0.0000 0.0000 -1.0000"},
        {"return vmath.project(vmath.vector3(2, 3, 0), vmath.vector3(2, 0, 0))", "1"},
        {"return vmath.project(vmath.vector3(1, 1, 0), vmath.vector3(0, 2, 0))", "0.5"},
    };
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptVmathTest, LerpAndSlerp)
{
    // One row returns two values but expects just "2": Result gives the first, which is why the
    // second call has a row of its own. The two spherical rows agree on purpose: half of a quarter
    // turn and a third of 3 pi / 4 are both pi / 4, whose half angle gives 0.3827 and 0.9239.
    const Case cases[] = {
        // t is not clamped.
        {"return show(vmath.lerp(2, vmath.vector3(0), vmath.vector3(1)))", "2.0000 2.0000 2.0000"},
        {"return show(vmath.lerp(0.25, vmath.vector4(0), vmath.vector4(4, 8, -4, 0)))", "1.0000 2.0000 -1.0000 0.0000"},
        // Quats are not normalised.
        {"return show(vmath.lerp(0.5, vmath.quat(), vmath.quat(1, 0, 0, 0)))", "0.5000 0.0000 0.0000 0.5000"},
        {"return vmath.lerp(0.5, 1, 3), vmath.lerp(-1, 1, 3)", "2"},
        {"return vmath.lerp(-1, 1, 3)", "-1"},
        // Equal unit quats: the dot product is 1, the linear branch.
        {"local q = vmath.quat_rotation_y(0.7) return show(vmath.slerp(0.5, q, q)) == show(q)", "true"},
        // Spherical branch: half way to a quarter turn is an eighth turn.
        {"return show(vmath.slerp(0.5, vmath.quat(), vmath.quat_rotation_z(pi / 2)))", "0.0000 0.0000 0.3827 0.9239"},
        {"return show(vmath.slerp(1 / 3, vmath.quat(), vmath.quat_rotation_z(3 * pi / 4)))", "0.0000 0.0000 0.3827 0.9239"},
        // A negative dot product flips the start: the shorter arc.
        {"return show(vmath.slerp(0.5, vmath.quat(0, 0, 0, -1), vmath.quat_rotation_z(pi / 2)))", "0.0000 0.0000 0.3827 0.9239"},
        {"return show(vmath.slerp(0, vmath.quat(0, 0, 0, -1), vmath.quat_rotation_z(pi / 2)))", "0.0000 0.0000 0.0000 1.0000"},
        {"return show(vmath.slerp(1, vmath.quat(), vmath.quat_rotation_x(1)))", "0.4794 0.0000 0.0000 0.8776"},
        {"return show(vmath.slerp(0.5, vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0)))", "0.7071 0.7071 0.0000"},
        {"return show(vmath.slerp(0.5, vmath.vector4(1, 0, 0, 0), vmath.vector4(0, 0, 0, 1)))", "0.7071 0.0000 0.0000 0.7071"},
        {"return show(vmath.slerp(0.5, vmath.vector3(1, 0, 0), vmath.vector3(1, 0, 0)))", "1.0000 0.0000 0.0000"},
    };
    // The row with t = 0 makes the flip visible. The start (0, 0, 0, -1) has a dot product of
    // -0.7071 with the quarter turn, so it is negated, and the result is (0, 0, 0, 1) rather than
    // the start that was passed in. For the two unit vectors at a right angle each weight is sin
    // 45 / sin 90 = 0.7071.
    ExpectCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Calls are wrapped in parentheses: a tail call drops the caller's position.
TEST_F(ScriptVmathTest, ErrorTexts)
{
    // Functions that take several types choose by the first value and fall back to one of them,
    // which the message then names: length and dot ask for a vector3 when given a quat or a
    // number, slerp asks for a quat when the pair is mixed. lerp has a text of its own for such a
    // pair. Constructors choose by argument count, so vector3(1, 2) is read as the three-number
    // form and fails at argument 3.
    const Case cases[] = {
        // Field access.
        {"local v = vmath.vector3(1, 2, 3).q", "test:1: vmath.vector3 only has fields x, y, z."},
        {"local v = vmath.vector3() v.w = 1", "test:1: vmath.vector3 only has fields x, y, z."},
        {"local v = vmath.vector3()[1]", "test:1: vmath.vector3 only has fields x, y, z."},
        {"local v = vmath.vector3()['']", "test:1: vmath.vector3 only has fields x, y, z."},
        {"local v = vmath.vector4().a", "test:1: vmath.vector4 only has fields x, y, z, w."},
        {"local q = vmath.quat() q.v = 1", "test:1: vmath.quat only has fields x, y, z, w."},
        {"local v = vmath.vector3() v.x = 'a'", "test:1: bad argument #3 to '__newindex' (number expected, got string)"},
        {"local q = vmath.quat() q.x = nil", "test:1: bad argument #3 to '__newindex' (number expected, got nil)"},
        {"local v = vmath.vector()[1]", "test:1: vmath.vector has no addressable indices, size is 0."},
        {"local v = vmath.vector() v[1] = 1", "test:1: vmath.vector has no addressable indices, size is 0."},
        {"local v = vmath.vector({1, 2})[3]", "test:1: vmath.vector only has valid indices between 1 and 2."},
        {"local v = vmath.vector({1, 2})[0]", "test:1: vmath.vector only has valid indices between 1 and 2."},
        {"local v = vmath.vector({1, 2}) v[-1] = 1", "test:1: vmath.vector only has valid indices between 1 and 2."},
        {"local v = vmath.vector({1, 2}).x", "test:1: bad argument #2 to '__index' (number expected, got string)"},
        {"local v = vmath.vector({1, 2}) v[1] = {}", "test:1: bad argument #3 to '__newindex' (number expected, got table)"},
        {"local m = vmath.matrix4().k", "test:1: vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33."},
        {"local m = vmath.matrix4().c4", "test:1: vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33."},
        {"local m = vmath.matrix4().m04", "test:1: vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33."},
        {"local m = vmath.matrix4().m001", "test:1: vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33."},
        {"local m = vmath.matrix4() m.c0 = 1", "test:1: bad argument #3 to '__newindex' (vector4 expected, got number)"},
        {"local m = vmath.matrix4() m.c0 = vmath.quat()", "test:1: bad argument #3 to '__newindex' (vector4 expected, got userdata)"},
        {"local m = vmath.matrix4() m.m00 = vmath.vector4()", "test:1: bad argument #3 to '__newindex' (number expected, got userdata)"},
        // Constructors.
        {"local v = vmath.vector3('a')", "test:1: bad argument #1 to 'vector3' (number expected, got string)"},
        {"local v = vmath.vector3(1, 2)", "test:1: bad argument #3 to 'vector3' (number expected, got no value)"},
        {"local v = vmath.vector4(vmath.vector3())", "test:1: bad argument #1 to 'vector4' (number expected, got userdata)"},
        {"local q = vmath.quat(1)", "test:1: bad argument #1 to 'quat' (quat expected, got number)"},
        {"local q = vmath.quat(1, 2, 3)", "test:1: bad argument #4 to 'quat' (number expected, got no value)"},
        {"local m = vmath.matrix4(1)", "test:1: bad argument #1 to 'matrix4' (matrix4 expected, got number)"},
        {"local m = vmath.matrix4(1, 2)", "test:1: A vmath.matrix4 can only be constructed with empty argument list or from another matrix4."},
        {"local v = vmath.vector(1)", "test:1: bad argument #1 to 'vector' (table expected, got number)"},
        // Operators.
        {"local v = vmath.vector3() + 1", "test:1: bad argument #2 to '__add' (vector3 expected, got number)"},
        {"local v = vmath.vector4() - vmath.vector3()", "test:1: bad argument #2 to '__sub' (vector4 expected, got userdata)"},
        {"local v = vmath.vector3() * vmath.vector3()", "test:1: bad argument #2 to '__mul' (number expected, got userdata)"},
        {"local v = vmath.vector4() * vmath.matrix4()", "test:1: bad argument #2 to '__mul' (number expected, got userdata)"},
        {"local q = vmath.quat() * 2", "test:1: bad argument #2 to '__mul' (quat expected, got number)"},
        {"local m = vmath.matrix4() * vmath.vector3()", "test:1: vmath.matrix4 can only be multiplied with a number, another matrix4 or a vector4."},
        {"local m = vmath.matrix4() * 'x'", "test:1: vmath.matrix4 can only be multiplied with a number, another matrix4 or a vector4."},
        {"local s = vmath.vector3() .. 'v'", "test:1: bad argument #1 to '__concat' (string expected, got userdata)"},
        {"local s = vmath.quat() .. vmath.quat()", "test:1: bad argument #1 to '__concat' (string expected, got userdata)"},
        {"local s = 'm' .. vmath.matrix4() .. 'x'", "test:1: bad argument #1 to '__concat' (string expected, got userdata)"},
        {"local s = vmath.quat() + vmath.quat()", "test:1: attempt to perform arithmetic on a userdata value"},
        // Functions.
        {"local d = vmath.dot(1, 2)", "test:1: bad argument #1 to 'dot' (vector3 expected, got number)"},
        {"local d = vmath.dot(vmath.vector4(), vmath.vector3())", "test:1: bad argument #2 to 'dot' (vector4 expected, got userdata)"},
        {"local d = vmath.length(vmath.quat())", "test:1: bad argument #1 to 'length' (vector3 expected, got userdata)"},
        {"local d = vmath.normalize()", "test:1: bad argument #1 to 'normalize' (vector3 expected, got no value)"},
        {"local v = vmath.cross(vmath.vector3(), vmath.vector4())", "test:1: bad argument #2 to 'cross' (vector3 expected, got userdata)"},
        {"local v = vmath.lerp(1, vmath.vector3(), 2)",
         "test:1: vmath.lerp takes one number and a pair of either vmath.vector3s, vmath.vector4s, vmath.quats or numbers as arguments."},
        {"local v = vmath.lerp(1, vmath.vector4(), vmath.quat())",
         "test:1: vmath.lerp takes one number and a pair of either vmath.vector3s, vmath.vector4s, vmath.quats or numbers as arguments."},
        {"local v = vmath.lerp(vmath.vector3(), 1, 2)", "test:1: bad argument #1 to 'lerp' (number expected, got userdata)"},
        {"local v = vmath.slerp(1, vmath.vector3(), vmath.vector4())", "test:1: bad argument #2 to 'slerp' (quat expected, got userdata)"},
        {"local v = vmath.slerp(1, vmath.quat(), 2)", "test:1: bad argument #3 to 'slerp' (quat expected, got number)"},
        {"local v = vmath.project(vmath.vector3(1), vmath.vector3())",
         "test:1: The second vmath.vector3 to vmath.project must have a length bigger than 0."},
        {"local q = vmath.quat_from_to(vmath.vector3(), 1)", "test:1: bad argument #2 to 'quat_from_to' (vector3 expected, got number)"},
        {"local q = vmath.quat_axis_angle(vmath.vector3())", "test:1: bad argument #2 to 'quat_axis_angle' (number expected, got no value)"},
        {"local q = vmath.quat_basis(vmath.vector3(), vmath.vector3())", "test:1: bad argument #3 to 'quat_basis' (vector3 expected, got no value)"},
        {"local q = vmath.quat_rotation_x('a')", "test:1: bad argument #1 to 'quat_rotation_x' (number expected, got string)"},
        {"local m = vmath.matrix4_frustum(1, 2, 3, 4, 5)", "test:1: bad argument #6 to 'matrix4_frustum' (number expected, got no value)"},
        {"local m = vmath.matrix4_perspective(1, 1, 1)", "test:1: bad argument #4 to 'matrix4_perspective' (number expected, got no value)"},
        {"local m = vmath.matrix4_look_at(vmath.vector3(), vmath.vector4(), vmath.vector3())",
         "test:1: bad argument #2 to 'matrix4_look_at' (vector3 expected, got userdata)"},
        {"local m = vmath.matrix4_from_quat(vmath.vector4())", "test:1: bad argument #1 to 'matrix4_from_quat' (quat expected, got userdata)"},
        {"local m = vmath.matrix4_axis_angle(vmath.vector3(), nil)", "test:1: bad argument #2 to 'matrix4_axis_angle' (number expected, got nil)"},
        {"local q = vmath.conj(vmath.vector4())", "test:1: bad argument #1 to 'conj' (quat expected, got userdata)"},
        {"local v = vmath.rotate(vmath.quat(), vmath.vector4())", "test:1: bad argument #2 to 'rotate' (vector3 expected, got userdata)"},
        {"local m = vmath.inv(vmath.quat())", "test:1: bad argument #1 to 'inv' (matrix4 expected, got userdata)"},
        {"local m = vmath.ortho_inv()", "test:1: bad argument #1 to 'ortho_inv' (matrix4 expected, got no value)"},
    };
    // Error is used in place of Result, hence the separate loop. For operators Lua asks the left
    // operand first, so vector4 * matrix4 ends in the vector4 function, which accepts a number
    // there. Concatenation groups from the right: in 'm' .. matrix .. 'x' the matrix meets 'x'
    // first, stands on the left and is refused. quat has no addition at all, so that text is Lua's
    // own.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Error(c.chunk)) << c.chunk;
}

// Element reads and writes in loops long enough to be compiled give the
// values and errors of the C meta functions, with the compiler on and off;
// and the compiled path reads no payload of a value of another type.
TEST_F(ScriptVmathTest, ElementsInCompiledLoopsActAsWithTheCompilerOff)
{
    // The expected sums can be checked by hand. In the first loop v.x and v.y cancel out, which
    // leaves the sum of i / 4 for 1 to 300: 45150 / 4 = 11287.5. In the second q.z is always v.w +
    // 1, so each pass adds 1. The failing passes come at 280 or 290, long after the loop has
    // become hot, so that the error has to leave code that is already compiled.
    const Case cases[] = {
        {"local v, s = vmath.vector3(), 0\n"
         "for i = 1, 300 do v.x = i v.y = -i v.z = i / 4 s = s + v.x + v.y + v.z end\n"
         "return show(s) .. ' | ' .. show(v)",
         "11287.5000 | 300.0000 -300.0000 75.0000"},
        {"local v, q, s = vmath.vector4(), vmath.quat(), 0\n"
         "for i = 1, 300 do v.w = i q.w = v.w + 1 q.z = q.w s = s + q.z - v.w end\n"
         "return show(s) .. ' | ' .. show(v) .. ' | ' .. show(q)",
         "300.0000 | 0.0000 0.0000 0.0000 300.0000 | 0.0000 0.0000 301.0000 301.0000"},
        // Written as floats; number strings are numbers; longer names by
        // their first character.
        {"local v = vmath.vector3()\n"
         "for i = 1, 300 do v.x = 0.1 v.y = '5' v.zed = i end\n"
         "return string.format('%.9g %s %s', v.x, show(v.y), show(v.z))",
         "0.100000001 5.0000 300.0000"},
        // A bad key or value late in a compiled loop (lines count from the
        // pcall wrapper's first).
        {"local v = vmath.vector3()\n"
         "for i = 1, 300 do if i == 280 then v.q = i else v.x = i end end",
         "error: test:3: vmath.vector3 only has fields x, y, z."},
        {"local v = vmath.vector3()\n"
         "for i = 1, 300 do v.y = i < 290 and i or {} end",
         "error: test:3: bad argument #3 to '__newindex' (number expected, got table)"},
        {"local q = vmath.quat()\n"
         "for i = 1, 300 do local x = i < 290 and q.x or q[1] end",
         "error: test:3: vmath.quat only has fields x, y, z, w."},
        // Another type's value given to the element functions directly.
        {"local index = debug.getmetatable(vmath.vector3()).__index\n"
         "for i = 1, 300 do index(vmath.vector3(), 'x') end\n"
         "return index(vmath.vector4(1, 2, 3, 4), 'x')",
         "error: bad argument #1 to '?' (vector3 expected, got userdata)"},
        {"local newindex = debug.getmetatable(vmath.quat()).__newindex\n"
         "for i = 1, 300 do newindex(vmath.quat(), 'x', 1) end\n"
         "newindex(io.stdout, 'x', 1)",
         "error: test:4: bad argument #1 to 'newindex' (quat expected, got userdata)"},
    };
    // The same texts are expected in both modes. This makes the interpreter with the C meta
    // functions the reference for the compiled code.
    for (const char* mode : {"jit.on()", "jit.off()"})
    {
        ASSERT_EQ(0, Run(mode));
        for (const Case& c : cases)
        {
            std::string chunk = std::string("local ok, r = pcall(function()\n") + c.chunk +
                                "\nend)\nreturn ok and tostring(r) or 'error: ' .. tostring(r)";
            EXPECT_EQ(c.expected, Result(chunk.c_str())) << mode << "\n" << c.chunk;
        }
    }
    // The last pass leaves the compiler off, so it is switched on again.
    ASSERT_EQ(0, Run("jit.on()"));
}

TEST_F(ScriptVmathTest, ErrorsRaiseInTheCallingScriptAndAreLogged)
{
    EXPECT_NE(0, Run("local v = vmath.vector3()\nlocal w = v.q"));
    Lines errors = LogLines("ERROR:SCRIPT: ");
    // Must hold before errors[0] is read.
    ASSERT_EQ(1u, errors.size());
    // find returning 0 means that the entry begins with this text. The traceback lines that follow
    // are left open, since they depend on the call stack.
    EXPECT_EQ(0u, errors[0].find("ERROR:SCRIPT: test:2: vmath.vector3 only has fields x, y, z.\nstack traceback:")) << errors[0];
}

TEST_F(ScriptVmathTest, ProjectionsWithZNearZeroWarnWithTheScriptPosition)
{
    // A tiny znear and a negative one are both accepted silently; the warning is for exactly 0.
    EXPECT_EQ(0, Run("local m = vmath.matrix4_perspective(1, 1, 1e-6, 10) local f = vmath.matrix4_frustum(-1, 1, -1, 1, -0.1, 10)"));
    // Has to be checked before the next chunk, which adds its own lines to the same log.
    EXPECT_TRUE(m_Log.Lines().empty());
    // The warning does not stop the script: both calls still return a matrix. m32 is read because
    // it is -1 in a perspective matrix whatever znear is. The two calls are on separate lines so
    // that each warning shows its own position.
    EXPECT_EQ((Lines{"-1.0000", "-1.0000"}),
              Results("local m = vmath.matrix4_perspective(1, 1, 0, 10)\n"
                      "local f = vmath.matrix4_frustum(-1, 1, -1, 1, 0, 10)\n"
                      "return show(m.m32), show(f.m32)"));
    // Compares the complete log, so a repeated or additional warning would fail too. The order is
    // that of the calls.
    EXPECT_EQ((Lines{"WARNING:SCRIPT: test:1: perspective projection invalid, znear = 0\n",
                     "WARNING:SCRIPT: test:2: perspective projection invalid, znear = 0\n"}),
              m_Log.Lines());
}

TEST_F(ScriptVmathTest, NativeValuesRoundTrip)
{
    lua_register(L(), "values", PushTestValues);
    lua_register(L(), "double_in_place", DoubleInPlace);
    lua_register(L(), "is_aligned", IsAligned);
    lua_register(L(), "vector_sum", VectorSum);
    // Results gives one text per returned value. In the matrix the 7 is the tenth number, row 2
    // and column 1, as PushTestValues stored it by column 1 and row 2.
    EXPECT_EQ((Lines{"vmath.vector3(1, 2, 3)", "vmath.vector4(1, 2, 3, 4)", "vmath.quat(0, 0, 0, 1)",
                     "vmath.matrix4(1, 0, 0, 5, 0, 1, 0, 0, 0, 7, 1, 0, 0, 0, 0, 1)", "vmath.vector (size: 2)"}),
              Results("return values()"));
    // Reads the native vector in three ways: by index from 1, through the native sum 8 + 9 = 17,
    // and by its length.
    EXPECT_EQ((Lines{"8", "9", "17", "2"}), Results("local _, _, _, _, v = values() return v[1], v[2], vector_sum(v), #v"));
    // Writes through the checked pointer change the script's value.
    EXPECT_EQ("vmath.vector3(2, 4, 6)", Result("local v = vmath.vector3(1, 2, 3) double_in_place(v) return tostring(v)"));
    // The payload is at a 16-byte boundary, whatever the allocation gave.
    EXPECT_EQ("true", Result("for i = 1, 64 do"
                             "  local a = { vmath.vector3(i), vmath.vector4(i), vmath.quat(), vmath.matrix4(), values() }"
                             "  for j = 1, 8 do if not is_aligned(a[j]) then return false end end "
                             "end return true"));
    // Native functions registered by the test get the same kind of message as the module's own,
    // with the name of the global they were called through.
    EXPECT_EQ("test:1: bad argument #1 to 'double_in_place' (vector3 expected, got userdata)",
              Error("double_in_place(vmath.vector4()) return 1"));
    EXPECT_EQ("test:1: bad argument #1 to 'vector_sum' (vector expected, got userdata)",
              Error("vector_sum(vmath.vector3()) return 1"));
    // Garbage collection frees vectors made natively and by scripts (the
    // sanitizer build reports a leak otherwise).
    EXPECT_EQ(0, Run("for i = 1, 100 do local _, _, _, _, v = values() local w = vmath.vector({i, i}) end collectgarbage()"));
}

TEST_F(ScriptVmathTest, IsAndToNeverRaise)
{
    lua_State* L = this->L();
    // The positions below are counted from here, so the test does not depend on the stack being
    // empty at the start.
    int top = lua_gettop(L);
    lua_pushnumber(L, 1);
    lua_newtable(L);
    // A value that is neither a plain Lua type nor one of the vmath types, so the Is and To
    // functions have to turn down more than numbers and tables.
    wyScript::PushHash(L, 1);
    wyScript::PushVector3(L, Vector3(1, 2, 3));
    wyScript::PushQuat(L, Quat::identity());
    // A vector of size 0 is a valid value that still has to be recognised by its type. Pushing it
    // also passes it to the script side for freeing.
    wyScript::PushVector(L, wyVMath::NewFloatVector(0));
    for (int i = top + 1; i <= top + 6; ++i)
    {
        // Each line tests both directions at once: the answer must be true at the one matching
        // position and false at the other five. The vector3 is the fourth value pushed, the quat
        // the fifth and the vector the sixth.
        EXPECT_EQ(i == top + 4, wyScript::IsVector3(L, i)) << i;
        EXPECT_EQ(i == top + 4, wyScript::ToVector3(L, i) != 0) << i;
        EXPECT_EQ(i == top + 5, wyScript::IsQuat(L, i)) << i;
        EXPECT_EQ(i == top + 5, wyScript::ToQuat(L, i) != 0) << i;
        // No vector4 or matrix4 was pushed, so these hold at all six positions, including the
        // quat, which has four elements like a vector4.
        EXPECT_FALSE(wyScript::IsVector4(L, i) || wyScript::ToVector4(L, i));
        EXPECT_FALSE(wyScript::IsMatrix4(L, i) || wyScript::ToMatrix4(L, i));
        EXPECT_EQ(i == top + 6, wyScript::IsVector(L, i)) << i;
    }
    EXPECT_EQ(0, wyScript::CheckVector(L, -1)->size);
    // Counted from the top, -1 is the vector, -2 the quat and -3 the vector3, whose y is 2.
    EXPECT_EQ(2.0f, wyScript::ToVector3(L, -3)->getY());
    // The checks must leave the stack as they found it: native callers use them between pushes and
    // count on their indices staying valid.
    EXPECT_EQ(top + 6, lua_gettop(L));
    lua_settop(L, top);
}
