#!/usr/bin/env python3
"""Prints the reference table of test_hash.cpp from an implementation of its
own, written straight from the algorithm, so the C++ code is checked against
something it does not share. Run: python3 hash_values.py"""

M32, M64 = 0x5bd1e995, 0xc6a4a7935bd1e995
MASK32, MASK64 = (1 << 32) - 1, (1 << 64) - 1


def mix32(h, k):
    k = (k * M32) & MASK32
    k ^= k >> 24
    k = (k * M32) & MASK32
    return ((h * M32) & MASK32) ^ k


def mix64(h, k):
    k = (k * M64) & MASK64
    k ^= k >> 47
    k = (k * M64) & MASK64
    return ((h * M64) & MASK64) ^ k


def hash32(data):
    h, whole = 0, len(data) // 4 * 4
    for i in range(0, whole, 4):
        h = mix32(h, int.from_bytes(data[i:i + 4], "little"))
    h = mix32(h, int.from_bytes(data[whole:], "little"))
    h = mix32(h, len(data))
    h ^= h >> 13
    h = (h * M32) & MASK32
    return h ^ (h >> 15)


def hash64(data):
    h, whole = 0, len(data) // 8 * 8
    for i in range(0, whole, 8):
        h = mix64(h, int.from_bytes(data[i:i + 8], "little"))
    h = mix64(h, int.from_bytes(data[whole:], "little"))
    h = mix64(h, len(data))
    h ^= h >> 47
    h = (h * M64) & MASK64
    return h ^ (h >> 47)


TEXTS = [
    b"", b"a", b"ab", b"abc", b"abcd", b"abcde", b"abcdefg", b"abcdefgh", b"abcdefghi",
    b"/main/go", b"/main/go#script", b"position.x", b"collection_proxy",
    b"\x00", b"\x00\x00\x00\x00", b"\xff", b"\x80\xff\xfe\x7f\x01", b"\xe2\x82\xac\xc3\xa9 utf-8",
    b"The quick brown fox jumps over the lazy dog",
    bytes(range(256)),
]


def c_literal(data):
    out = ""
    for b in data:
        out += chr(b) if 0x20 <= b < 0x7f and chr(b) not in "\\\"?" else "\\%03o" % b
    return '"' + out + '"'


for t in TEXTS:
    print("    {%s, %d, 0x%08xu, 0x%016xull}," % (c_literal(t), len(t), hash32(t), hash64(t)))
