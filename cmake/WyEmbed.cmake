# Writes a C++ source that holds a file's bytes as a NUL-terminated array.
#   cmake -DIN=<file> -DOUT=<source.cpp> -DNAME=<symbol> -P WyEmbed.cmake
# Defines: const unsigned char NAME[] and const unsigned int NAME_SIZE (the
# file's size, without the NUL).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated at build time from ${IN}; do not edit.\n"
  "extern const unsigned char ${NAME}[] = {${bytes}0x00};\n"
  "extern const unsigned int ${NAME}_SIZE = ${size};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
