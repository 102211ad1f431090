// This engine's Box2D settings (built with B2_USER_SETTINGS): polygons of up to
// 16 vertices (tile hulls), user data as plain pointers, and b2Assert live in
// every build type, like the engine's own contract assertions.
#ifndef B2_USER_SETTINGS_H
#define B2_USER_SETTINGS_H

#include <stdarg.h>
#include <stdint.h>

#define b2_lengthUnitsPerMeter 1.0f

#define b2_maxPolygonVertices 16

struct B2_API b2BodyUserData
{
	b2BodyUserData() : pointer(nullptr) {}
	void* pointer;
};

// A fixture's shape is the object's own copy of a caller's shape, placed by
// offset, rotation (cos, sin) and scale; the source and placement let the
// engine rebuild the copy when the caller replaces that shape.
struct B2_API b2FixtureUserData
{
	b2FixtureUserData()
		: pointer(nullptr), source(nullptr), offsetX(0.0f), offsetY(0.0f), cos(1.0f), sin(0.0f), scale(1.0f)
	{
	}
	void* pointer;
	const void* source;
	float offsetX, offsetY, cos, sin, scale;
};

struct B2_API b2JointUserData
{
	b2JointUserData() : pointer(nullptr) {}
	void* pointer;
};

B2_API void* b2Alloc_Default(int32 size);
B2_API void b2Free_Default(void* mem);
B2_API void b2Log_Default(const char* string, va_list args);

inline void* b2Alloc(int32 size)
{
	return b2Alloc_Default(size);
}

inline void b2Free(void* mem)
{
	b2Free_Default(mem);
}

inline void b2Log(const char* string, ...)
{
	va_list args;
	va_start(args, string);
	b2Log_Default(string, args);
	va_end(args);
}

// Writes "file:line: Assertion `condition' failed." to standard error and aborts.
[[noreturn]] B2_API void b2AssertFail(const char* condition, const char* file, int line);

#define b2Assert(A) ((A) ? (void)0 : b2AssertFail(#A, __FILE__, __LINE__))

#endif
