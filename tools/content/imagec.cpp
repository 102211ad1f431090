// imagec: the image importer of the content build. Turns PNG and JPEG
// images into compiled textures, and a texture set source (a list of images
// and the animations over them) into a texture set and its atlas texture.
//
//   imagec texture <image> <output texturec>
//   imagec texture_set <source> <output texturesetc> <output atlas texturec> <atlas content path>
//   imagec depends <source>          prints the images a texture set source reads, one a line
//   imagec square <size> <rrggbb> <output png>   draws a filled square with a dark border
//                                    (the game template's player picture)
//
// A texture set source is text, one "key: value" a line ('#' starts a
// comment), paths relative to the source's folder:
//   image: hero_1.png            one frame (frames are numbered from 1 in order)
//   images: walk                 every .png/.jpg/.jpeg in that folder, by name
//   animation: walk 1 4 fps=8 playback=loop_forward flip_horizontal
// Without an animation line every frame is an animation named by its file
// (no extension), shown once. Playback: none, once_forward, once_backward,
// loop_forward, loop_backward, loop_pingpong, once_pingpong.
//
// Textures hold their rows from the bottom up, as the renderer samples
// them, so the image rows are flipped. Frames are packed left to right on
// shelves at most 2048 texels wide, one texel apart.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gamesys/texture_set.wbx.h>
#include <graphics/graphics.wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/image.h>

#include "../texture_file.h"

namespace
{
    // One frame as LoadImage leaves it: four bytes a pixel whatever the source format, so later
    // steps can copy rows without asking about it. The place in the atlas stays 0, 0 until
    // TextureSetCommand packs the frames.
    struct Pixels
    {
        std::string m_Path;
        uint32_t m_Width = 0, m_Height = 0;
        std::vector<uint8_t> m_Rgba; // rows from the top
        uint32_t m_X = 0, m_Y = 0;    // place in the atlas, rows from the top
    };

    // Frame numbers count from 1 and both ends belong to the animation. The playback is an index
    // into PLAYBACKS, so a line without options runs at 30 frames a second as once_forward.
    struct AnimationLine
    {
        std::string m_Id;
        uint32_t m_First = 1, m_Last = 1, m_Fps = 30, m_Playback = 1, m_FlipH = 0, m_FlipV = 0;
    };

    // Appends to what the vector already holds, so callers pass an empty one. An empty file gives
    // true and no bytes; LoadImage catches that case itself.
    bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out)
    {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return false;
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            out->insert(out->end(), buf, buf + n);
        fclose(f);
        return true;
    }

    // Prints its own message on failure, so callers only have to return an error code.
    bool LoadImage(const std::string& path, Pixels* out)
    {
        std::vector<uint8_t> bytes;
        if (!ReadFileBytes(path, &bytes))
        {
            fprintf(stderr, "imagec: cannot read %s\n", path.c_str());
            return false;
        }
        wyImage::Image image;
        // The empty check comes first, so the decoder is never called without data.
        if (bytes.empty() || wyImage::Load(bytes.data(), (uint32_t)bytes.size(), false, &image) != wyImage::RESULT_OK)
        {
            fprintf(stderr, "imagec: %s is no PNG or JPEG image\n", path.c_str());
            return false;
        }
        const uint32_t bpp = wyImage::BytesPerPixel(image.m_Type);
        out->m_Path = path;
        out->m_Width = image.m_Width;
        out->m_Height = image.m_Height;
        // The casts to size_t here and in the loop keep the product of the sides from wrapping in
        // 32 bits.
        out->m_Rgba.resize((size_t)image.m_Width * image.m_Height * 4);
        const uint8_t* src = (const uint8_t*)image.m_Buffer;
        for (size_t i = 0; i < (size_t)image.m_Width * image.m_Height; ++i)
        {
            uint8_t* d = &out->m_Rgba[i * 4];
            const uint8_t* s = src + i * bpp;
            // Widens the pixel to RGBA. A one-byte grey pixel of 200 becomes 200, 200, 200, 255;
            // an RGB pixel keeps its colours and becomes opaque; only a four-byte pixel brings its
            // own alpha.
            d[0] = s[0];
            d[1] = bpp >= 3 ? s[1] : s[0];
            d[2] = bpp >= 3 ? s[2] : s[0];
            d[3] = bpp == 4 ? s[3] : 255;
        }
        // The source pointer looks into this image, so it may be released only after the last
        // pixel is copied.
        wyImage::Free(&image);
        return true;
    }

    // Writes width x height RGBA pixels (rows from the top) as a texture of one level.
    bool WriteTexture(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, const char* path)
    {
        // The flip needs a second buffer because the input is const and stays as it is. With a
        // height of 3, row 0 lands in row 2, row 1 stays and row 2 lands in row 0.
        std::vector<uint8_t> data(rgba.size());
        const size_t row = (size_t)width * 4;
        for (uint32_t y = 0; y < height; ++y)
            memcpy(&data[(size_t)(height - 1 - y) * row], &rgba[(size_t)y * row], row);
        if (!SaveRgbaTexture(data.data(), width, height, path))
        {
            fprintf(stderr, "imagec: cannot write %s\n", path);
            return false;
        }
        return true;
    }

    // Dropping the carriage return lets sources with Windows line ends read like others. A string
    // of blanks only gives an empty one, which ReadSource takes as a line to skip.
    std::string Trim(const std::string& s)
    {
        size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    // The extension is compared in lower case, so "A.PNG" counts. A leading dot rules out hidden
    // files as well as the "." and ".." entries that readdir returns.
    bool IsImageName(const std::string& name)
    {
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || name[0] == '.')
            return false;
        std::string ext = name.substr(dot + 1);
        for (char& c : ext)
            c = (char)tolower((unsigned char)c);
        return ext == "png" || ext == "jpg" || ext == "jpeg";
    }

    // The folder is cut off before the dot is looked for, so a dot in a folder's name does no
    // harm: "art.v2/hero_1.png" gives "hero_1". Only the last extension goes: "a.b.png" gives
    // "a.b".
    std::string Stem(const std::string& path)
    {
        size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        size_t dot = name.rfind('.');
        return dot == std::string::npos ? name : name.substr(0, dot);
    }

    // A name's position is the number written into the texture set, so the order must stay in step
    // with the playback values of that format. The search in ReadSource counts to 7 and has to
    // change with the table's length.
    const char* const PLAYBACKS[] = {"none",          "once_forward",  "once_backward", "loop_forward",
                                     "loop_backward", "loop_pingpong", "once_pingpong"};

    // Reads a texture set source: the image paths in frame order and the animations.
    bool ReadSource(const char* path, std::vector<std::string>* images, std::vector<AnimationLine>* animations)
    {
        // Both lists are filled as lines are read and may be half full when the result is false;
        // callers then drop them. Errors inside the loop leave it by clearing ok, not by
        // returning, so that the file is still closed below.
        FILE* f = fopen(path, "rb");
        if (!f)
        {
            fprintf(stderr, "imagec: cannot read %s\n", path);
            return false;
        }
        std::string dir = path;
        size_t slash = dir.rfind('/');
        // "levels/hero.txt" gives "levels". A bare file name gives ".", so joining with a slash
        // still yields a relative path.
        dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
        char buf[1024];
        int number = 0;
        bool ok = true;
        while (ok && fgets(buf, sizeof(buf), f))
        {
            ++number;
            std::string line = buf;
            // When the last line has neither '#' nor a newline, the search finds nothing and the
            // whole line is kept. A '#' cuts the line wherever it stands, so a path cannot contain
            // one.
            line = Trim(line.substr(0, line.find_first_of("#\n")));
            if (line.empty())
                continue;
            // Only the first colon separates, so a value may hold more of them.
            size_t colon = line.find(':');
            if (colon == std::string::npos)
            {
                fprintf(stderr, "imagec: %s:%d: expected 'key: value'\n", path, number);
                ok = false;
                break;
            }
            const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
            if (key == "image")
                images->push_back(dir + "/" + value);
            else if (key == "images")
            {
                const std::string folder = dir + "/" + value;
                DIR* d = opendir(folder.c_str());
                if (!d)
                {
                    fprintf(stderr, "imagec: %s:%d: no folder %s\n", path, number, folder.c_str());
                    ok = false;
                    break;
                }
                std::vector<std::string> names;
                while (struct dirent* e = readdir(d))
                    if (IsImageName(e->d_name))
                        names.push_back(e->d_name);
                closedir(d);
                // readdir promises no order, and the order decides the frame numbers. Names sort
                // by character, not by number: "walk_10.png" comes before "walk_2.png", so
                // numbered files need leading zeros.
                std::sort(names.begin(), names.end());
                for (const std::string& n : names)
                    images->push_back(folder + "/" + n);
            }
            else if (key == "animation")
            {
                AnimationLine a;
                char id[256] = {0};
                int consumed = 0;
                // %n is not counted in sscanf's result, so a full match is 3. It stores how far
                // the reading got, which is where the options start. The id ends at the first
                // blank and cannot contain one.
                if (sscanf(value.c_str(), "%255s %u %u%n", id, &a.m_First, &a.m_Last, &consumed) != 3)
                {
                    fprintf(stderr, "imagec: %s:%d: expected 'animation: <id> <first frame> <last frame> [fps=N] [playback=MODE]'\n",
                            path, number);
                    ok = false;
                    break;
                }
                a.m_Id = id;
                char word[256];
                const char* rest = value.c_str() + consumed;
                int n = 0;
                while (ok && sscanf(rest, "%255s%n", word, &n) == 1)
                {
                    // Steps past the word just read; without this the loop would read the same
                    // option for ever.
                    rest += n;
                    std::string w = word;
                    if (w.compare(0, 4, "fps=") == 0)
                        a.m_Fps = (uint32_t)strtoul(w.c_str() + 4, nullptr, 10);
                    else if (w.compare(0, 9, "playback=") == 0)
                    {
                        uint32_t i = 0;
                        while (i < 7 && w.substr(9) != PLAYBACKS[i])
                            ++i;
                        if (i == 7)
                        {
                            fprintf(stderr, "imagec: %s:%d: unknown playback '%s'\n", path, number, w.c_str() + 9);
                            ok = false;
                        }
                        // For an unknown name this stores 7, outside the table, but ok is already
                        // false and the callers discard the line.
                        a.m_Playback = i;
                    }
                    else if (w == "flip_horizontal")
                        a.m_FlipH = 1;
                    else if (w == "flip_vertical")
                        a.m_FlipV = 1;
                    else
                    {
                        fprintf(stderr, "imagec: %s:%d: unknown animation option '%s'\n", path, number, word);
                        ok = false;
                    }
                }
                animations->push_back(a);
            }
            else
            {
                fprintf(stderr, "imagec: %s:%d: unknown key '%s' (image, images, animation)\n", path, number,
                        key.c_str());
                ok = false;
            }
        }
        fclose(f);
        if (ok && images->empty())
        {
            fprintf(stderr, "imagec: %s names no image\n", path);
            ok = false;
        }
        // Checked only after the whole file is read, since an animation line may stand before the
        // images it uses. With three images, frames 2 to 4 are refused. Testing ok in the loop
        // limits the output to the first bad animation.
        for (const AnimationLine& a : *animations)
            if (ok && (a.m_First < 1 || a.m_Last < a.m_First || a.m_Last > images->size()))
            {
                fprintf(stderr, "imagec: %s: the animation '%s' uses frames %u to %u of %zu\n", path, a.m_Id.c_str(),
                        a.m_First, a.m_Last, images->size());
                ok = false;
            }
        return ok;
    }

    // Returns the process exit code. The atlas path says where the texture is written, while the
    // atlas name is only stored in the set as its reference to that texture.
    int TextureSetCommand(const char* source, const char* set_path, const char* atlas_path, const char* atlas_name)
    {
        std::vector<std::string> paths;
        std::vector<AnimationLine> lines;
        if (!ReadSource(source, &paths, &lines))
            return 1;
        // Every frame is loaded before packing starts, because the atlas can be allocated only
        // once all sizes are known.
        std::vector<Pixels> frames(paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            if (!LoadImage(paths[i], &frames[i]))
                return 1;
        if (lines.empty())
            for (size_t i = 0; i < frames.size(); ++i)
            {
                // The frame number is the index plus one, matching the numbers a source would use.
                // Playback 0 is "none".
                AnimationLine a;
                a.m_Id = Stem(paths[i]);
                a.m_First = a.m_Last = (uint32_t)i + 1;
                a.m_Playback = 0;
                lines.push_back(a);
            }

        // Shelves: frames left to right, a new shelf when the row is full.
        const uint32_t max_width = 2048, gap = 1;
        // Example: frames of 1000x50, 1000x80 and 100x20. The second starts at x 1001 and ends at
        // 2001. The third would start at 2002 and end at 2102, over 2048, so it opens a shelf at y
        // 81, the tallest height plus the gap. The atlas becomes 2001x101.
        uint32_t x = 0, y = 0, shelf = 0, width = 1, height = 1;
        for (Pixels& p : frames)
        {
            // The test on x keeps a frame wider than the limit on the shelf it would start anyway;
            // it then widens the atlas past 2048 instead of leaving an empty shelf above it.
            if (x > 0 && x + p.m_Width > max_width)
            {
                x = 0;
                y += shelf + gap;
                shelf = 0;
            }
            p.m_X = x;
            p.m_Y = y;
            x += p.m_Width + gap;
            shelf = std::max(shelf, p.m_Height);
            width = std::max(width, p.m_X + p.m_Width);
            height = std::max(height, p.m_Y + p.m_Height);
        }
        // The texture's data is counted in 32 bits; no GPU here takes more anyway.
        if (width > 8192 || height > 8192)
        {
            fprintf(stderr, "imagec: %s: the frames need an atlas of %ux%u texels, over 8192 a side\n", source, width,
                    height);
            return 1;
        }
        // Zero filling makes the gaps and the unused ends of shelves fully transparent.
        std::vector<uint8_t> atlas((size_t)width * height * 4, 0);
        for (const Pixels& p : frames)
            for (uint32_t r = 0; r < p.m_Height; ++r)
                memcpy(&atlas[((size_t)(p.m_Y + r) * width + p.m_X) * 4], &p.m_Rgba[(size_t)r * p.m_Width * 4],
                       (size_t)p.m_Width * 4);
        if (!WriteTexture(atlas, width, height, atlas_path))
            return 1;

        // Corners bottom left, top left, top right, bottom right; v runs up
        // from the atlas' last row, which the texture holds first.
        std::vector<float> uv, dims;
        for (const Pixels& p : frames)
        {
            const float u0 = (float)p.m_X / width, u1 = (float)(p.m_X + p.m_Width) / width;
            // In an atlas 101 high, a frame 20 high at y 81 touches the bottom and gets v from 0
            // to 20/101. One 50 high at y 0 gets 51/101 to 1.
            const float v0 = (float)(height - p.m_Y - p.m_Height) / height, v1 = (float)(height - p.m_Y) / height;
            const float corners[8] = {u0, v0, u0, v1, u1, v1, u1, v0};
            // Eight floats a frame here and two in the sizes, in frame order, so a frame's index
            // finds its entries in both.
            uv.insert(uv.end(), corners, corners + 8);
            dims.push_back((float)p.m_Width);
            dims.push_back((float)p.m_Height);
        }
        std::vector<wyGameSystemWBX::TextureSetAnimation> animations(lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            wyGameSystemWBX::TextureSetAnimation& a = animations[i];
            memset(&a, 0, sizeof(a));
            // The size of the first frame stands for the whole animation, even when later frames
            // differ.
            const Pixels& first = frames[lines[i].m_First - 1];
            a.m_Id = lines[i].m_Id.c_str();
            a.m_Width = first.m_Width;
            a.m_Height = first.m_Height;
            // The start counts from 0 and the end is one past the last frame: frames 1 to 4 are
            // stored as 0 and 4, and frame 3 alone as 2 and 3.
            a.m_Start = lines[i].m_First - 1;
            a.m_End = lines[i].m_Last;
            a.m_Fps = lines[i].m_Fps;
            // Copies the number's four bytes as they are, so the field receives the PLAYBACKS
            // index unchanged.
            memcpy(&a.m_Playback, &lines[i].m_Playback, sizeof(uint32_t));
            a.m_FlipHorizontal = lines[i].m_FlipH;
            a.m_FlipVertical = lines[i].m_FlipV;
            a.m_IsAnimation = lines[i].m_Last > lines[i].m_First;
        }
        wyGameSystemWBX::TextureSet set;
        memset(&set, 0, sizeof(set));
        // The message only borrows memory: the name, the animation ids and the arrays belong to
        // the parameters and local vectors. None of these may grow or go away before the save
        // below.
        set.m_Texture = atlas_name;
        set.m_Animations.m_Data = animations.data();
        set.m_Animations.m_ArrayCount = (uint32_t)animations.size();
        set.m_TileCount = (uint32_t)frames.size();
        set.m_TexCoords.m_Data = (uint8*)uv.data();
        // These two counts are in bytes, not floats: one frame adds 32 bytes of corners and 8 of
        // sizes.
        set.m_TexCoords.m_ArrayCount = (uint32_t)(uv.size() * sizeof(float));
        set.m_TexDims.m_Data = (uint8*)dims.data();
        set.m_TexDims.m_ArrayCount = (uint32_t)(dims.size() * sizeof(float));
        if (wyWBX::SaveMessageToFile(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, set_path) != wyWBX::RESULT_OK)
        {
            fprintf(stderr, "imagec: cannot write %s\n", set_path);
            return 1;
        }
        return 0;
    }
}

// A known command with the wrong number of arguments matches no branch and ends at the usage text
// with exit code 1.
int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "texture" && argc == 4)
    {
        Pixels p;
        if (!LoadImage(argv[2], &p))
            return 1;
        // At the limit the data is 16384 x 16384 x 4 bytes, which is 2^30 and still fits a 32-bit
        // count.
        if (p.m_Width > 16384 || p.m_Height > 16384)
        {
            fprintf(stderr, "imagec: %s is %ux%u, over 16384 a side\n", argv[2], p.m_Width, p.m_Height);
            return 1;
        }
        return WriteTexture(p.m_Rgba, p.m_Width, p.m_Height, argv[3]) ? 0 : 1;
    }
    if (command == "texture_set" && argc == 6)
        return TextureSetCommand(argv[2], argv[3], argv[4], argv[5]);
    if (command == "depends" && argc == 3)
    {
        // Uses the same reader as texture_set, so folders expand to the same files in the same
        // order. The images are not opened, and a faulty source prints no paths at all.
        std::vector<std::string> paths;
        std::vector<AnimationLine> lines;
        if (!ReadSource(argv[2], &paths, &lines))
            return 1;
        for (const std::string& p : paths)
            printf("%s\n", p.c_str());
        return 0;
    }
    if (command == "square" && argc == 5)
    {
        // Text that is no number reads as 0 and is refused by the range check.
        const int size = atoi(argv[2]);
        const unsigned long rgb = strtoul(argv[3], nullptr, 16);
        if (size < 4 || size > 1024)
        {
            fprintf(stderr, "imagec: the square's size must be 4..1024\n");
            return 1;
        }
        std::vector<uint8_t> px((size_t)size * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // The border is two pixels wide on each side, so at the smallest size, 4, the
                // whole square is border.
                const bool border = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
                uint8_t* p = &px[((size_t)y * size + x) * 4];
                // The casts keep the low byte of each shift: ff8000 gives red 255, green 128 and
                // blue 0.
                p[0] = border ? 32 : (uint8_t)(rgb >> 16);
                p[1] = border ? 32 : (uint8_t)(rgb >> 8);
                p[2] = border ? 32 : (uint8_t)rgb;
                p[3] = 255;
            }
        // The rows go out as drawn, from the top, since a PNG is not flipped like a texture. The
        // writer returns 0 on failure, which becomes exit code 1.
        return stbi_write_png(argv[4], size, size, 4, px.data(), size * 4) ? 0 : 1;
    }
    fprintf(stderr, "usage: imagec texture <image> <output texturec>\n"
                    "       imagec texture_set <source> <output texturesetc> <output atlas texturec> <atlas path>\n"
                    "       imagec depends <texture set source>\n"
                    "       imagec square <size> <rrggbb> <output png>\n");
    return 1;
}
