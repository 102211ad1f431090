// particle_dump: plays a particle effect file headless and prints, per
// frame, the vertex count and the first particle's quad.
//   particle_dump <effect.wbx> [frames (default 60)]
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include <particle/particle.h>

namespace
{
    // Appends the file's bytes to out in 4096-byte chunks. An empty file still returns true, so
    // the caller has to test for empty output itself.
    bool ReadFile(const char* path, std::vector<unsigned char>* out)
    {
        FILE* f = fopen(path, "rb");
        if (!f)
            return false;
        unsigned char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            out->insert(out->end(), chunk, chunk + n);
        // fread returns 0 both at end of file and on an error; ferror tells them apart and has to
        // be asked while the stream is still open.
        bool ok = !ferror(f);
        fclose(f);
        return ok;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        fprintf(stderr, "usage: particle_dump <effect.wbx> [frames]\n");
        return 2;
    }
    // atoi turns text that is not a number into 0, which the range check below then refuses.
    int frames = argc == 3 ? atoi(argv[2]) : 60;
    if (frames < 1 || frames > 100000)
    {
        fprintf(stderr, "particle_dump: frames must be 1 to 100000\n");
        return 2;
    }
    std::vector<unsigned char> bytes;
    if (!ReadFile(argv[1], &bytes) || bytes.empty())
    {
        fprintf(stderr, "particle_dump: cannot read %s\n", argv[1]);
        return 1;
    }
    wyParticle::Prototype* prototype = wyParticle::NewPrototype(bytes.data(), (uint32)bytes.size());
    if (!prototype)
        return 1;

    const uint32 max_particles = 4096;
    wyParticle::Context* context = wyParticle::CreateContext(1, max_particles);
    wyParticle::HInstance instance = wyParticle::CreateInstance(context, prototype, 0);
    wyParticle::StartInstance(context, instance);
    // Six vertices, two triangles, for each particle: 4096 * 6 = 24576 vertices, enough for a full
    // context.
    std::vector<wyParticle::Vertex> vertices(max_particles * 6);
    printf("effect %s: %u emitters\n", argv[1], wyParticle::GetEmitterCount(prototype));
    for (int frame = 0; frame < frames; ++frame)
    {
        uint32 size = 0;
        // The step is fixed and nothing waits between frames, so the default 60 frames play one
        // second of effect time however fast the loop runs. The size comes back in bytes, hence
        // the division below.
        wyParticle::Update(context, 1.0f / 60.0f, vertices.data(),
                           (uint32)(vertices.size() * sizeof(wyParticle::Vertex)), &size, 0);
        uint32 count = size / (uint32)sizeof(wyParticle::Vertex);
        printf("frame %d: %u vertices", frame, count);
        // With no complete quad in the buffer, the line ends after the vertex count.
        if (count >= 6)
        {
            // Lower-left, upper-left, upper-right, lower-right corners.
            const int corners[4] = {0, 1, 2, 4};
            printf(" quad");
            for (int c : corners)
            {
                const wyParticle::Vertex& v = vertices[c];
                printf(" (%.3f %.3f %.3f #%02x%02x%02x%02x %u,%u)", v.m_X, v.m_Y, v.m_Z, v.m_Red, v.m_Green,
                       v.m_Blue, v.m_Alpha, v.m_U, v.m_V);
            }
        }
        printf("\n");
    }
    printf("sleeping %s\n", wyParticle::IsSleeping(context, instance) ? "yes" : "no");
    // Teardown reverses creation: the prototype goes last because the instance was made from it.
    wyParticle::DestroyInstance(context, instance);
    wyParticle::DestroyContext(context);
    wyParticle::DeletePrototype(prototype);
    return 0;
}
