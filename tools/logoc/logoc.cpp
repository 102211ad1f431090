// logoc: the logo tool. Draws the engine's logo in code (an orange disc
// holding a white ring around a dark core, with a dark bar joining the ring
// on both sides: two ends meeting, for the project that connects) into an
// RGBA texture, compiled as a texture image with one level. Edges are
// antialiased from each pixel's distance to the shape.
//
//   logoc <description> <output texturec>
//
// The description is text, one "key: value" a line ('#' starts a comment):
// "width" and "height" in pixels (1..2048, default 256), and "shape": "logo"
// (the default) or "blob", the built-in particle image: a white disc whose
// alpha falls smoothly from 1 at the centre to 0 at the edge, its colour
// premultiplied by that alpha as the particle material expects.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <wbx/wbx_codec.h>

#include <graphics/graphics.wbx.h>

#include "../texture_file.h"

namespace
{
    struct Color
    {
        float r, g, b, a;
    };

    const Color ORANGE = {0.95f, 0.45f, 0.12f, 1.0f};
    const Color WHITE = {1.0f, 1.0f, 1.0f, 1.0f};
    const Color DARK = {0.12f, 0.14f, 0.22f, 1.0f};

    // Coverage of a shape at signed distance d (negative inside), over one pixel.
    float Coverage(float d)
    {
        float c = 0.5f - d;
        return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    }

    // Paints colour over the pixel with the given coverage (straight alpha).
    void Over(float* px, const Color& c, float coverage)
    {
        float a = c.a * coverage;
        float out_a = a + px[3] * (1.0f - a);
        for (int i = 0; i < 3; ++i)
        {
            float src = (&c.r)[i];
            px[i] = out_a > 0.0f ? (src * a + px[i] * px[3] * (1.0f - a)) / out_a : 0.0f;
        }
        px[3] = out_a;
    }

    bool ParseSize(const char* text, uint32_t* out)
    {
        char* end = nullptr;
        long v = strtol(text, &end, 10);
        while (end && (*end == ' ' || *end == '\t' || *end == '\r'))
            ++end;
        if (end == text || (end && *end != 0) || v < 1 || v > 2048)
            return false;
        *out = (uint32_t)v;
        return true;
    }

    enum Shape
    {
        SHAPE_LOGO,
        SHAPE_BLOB,
    };

    bool ReadDescription(const char* path, uint32_t* width, uint32_t* height, Shape* shape)
    {
        FILE* f = fopen(path, "rb");
        if (!f)
        {
            fprintf(stderr, "logoc: cannot read %s\n", path);
            return false;
        }
        char line[256];
        int number = 0;
        bool ok = true;
        while (ok && fgets(line, sizeof(line), f))
        {
            ++number;
            char* hash = strchr(line, '#');
            if (hash)
                *hash = 0;
            line[strcspn(line, "\n")] = 0;
            char* key = line;
            while (*key == ' ' || *key == '\t')
                ++key;
            if (*key == 0 || *key == '\r')
                continue;
            char* colon = strchr(key, ':');
            if (!colon)
            {
                fprintf(stderr, "logoc: %s:%d: expected 'key: value'\n", path, number);
                ok = false;
                break;
            }
            *colon = 0;
            char* value = colon + 1;
            while (*value == ' ' || *value == '\t')
                ++value;
            size_t key_len = strcspn(key, " \t");
            key[key_len] = 0;
            if (strcmp(key, "shape") == 0)
            {
                value[strcspn(value, " \t\r")] = 0;
                if (strcmp(value, "logo") == 0)
                    *shape = SHAPE_LOGO;
                else if (strcmp(value, "blob") == 0)
                    *shape = SHAPE_BLOB;
                else
                {
                    fprintf(stderr, "logoc: %s:%d: shape must be logo or blob\n", path, number);
                    ok = false;
                }
                continue;
            }
            uint32_t* target = strcmp(key, "width") == 0 ? width : (strcmp(key, "height") == 0 ? height : nullptr);
            if (!target)
            {
                fprintf(stderr, "logoc: %s:%d: unknown key '%s'\n", path, number, key);
                ok = false;
            }
            else if (!ParseSize(value, target))
            {
                fprintf(stderr, "logoc: %s:%d: %s must be 1..2048\n", path, number, key);
                ok = false;
            }
        }
        fclose(f);
        return ok;
    }

    // Signed distance to an axis-aligned box centred on the origin.
    float BoxDistance(float x, float y, float half_w, float half_h)
    {
        float dx = fabsf(x) - half_w, dy = fabsf(y) - half_h;
        float ox = dx > 0.0f ? dx : 0.0f, oy = dy > 0.0f ? dy : 0.0f;
        float inside = dx > dy ? dx : dy;
        return sqrtf(ox * ox + oy * oy) + (inside < 0.0f ? inside : 0.0f);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: logoc <description> <output texturec>\n");
        return 1;
    }
    uint32_t width = 256, height = 256;
    Shape shape = SHAPE_LOGO;
    if (!ReadDescription(argv[1], &width, &height, &shape))
        return 1;

    // Shapes are laid out on the shorter side, centred.
    const float unit = (float)(width < height ? width : height) / 2.0f;
    const float cx = (float)width / 2.0f, cy = (float)height / 2.0f;
    const float disc = unit * 0.96f, ring_outer = unit * 0.62f, ring_inner = unit * 0.46f, core = unit * 0.26f;
    std::vector<uint8_t> data((size_t)width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            float px = (float)x + 0.5f - cx, py = (float)y + 0.5f - cy;
            float r = sqrtf(px * px + py * py);
            float pixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (shape == SHAPE_BLOB)
            {
                float t = r / unit;
                float a = t < 1.0f ? (1.0f - t * t) * (1.0f - t * t) : 0.0f;
                uint8_t* out = &data[((size_t)y * width + x) * 4];
                for (int i = 0; i < 4; ++i)
                    out[i] = (uint8_t)lrintf(a * 255.0f);
                continue;
            }
            Over(pixel, ORANGE, Coverage(r - disc));
            // The ring: inside the outer circle and outside the inner one.
            float ring = fabsf(r - (ring_outer + ring_inner) / 2.0f) - (ring_outer - ring_inner) / 2.0f;
            Over(pixel, WHITE, Coverage(ring));
            // The bar through the ring, stopping short of the disc's edge.
            Over(pixel, DARK, Coverage(BoxDistance(px, py, unit * 0.80f, unit * 0.07f)));
            Over(pixel, DARK, Coverage(r - core));
            uint8_t* out = &data[((size_t)y * width + x) * 4];
            for (int i = 0; i < 4; ++i)
                out[i] = (uint8_t)lrintf(pixel[i] * 255.0f);
        }

    if (!SaveRgbaTexture(data.data(), width, height, argv[2]))
    {
        fprintf(stderr, "logoc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
