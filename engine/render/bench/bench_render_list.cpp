// DrawRenderList of 10,000 entries over 20 dispatches on the null device:
// building the list, sorting, dispatching into render objects and drawing.
#include <benchmark/benchmark.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/render.h>

using namespace wyRender;
using namespace Vectormath::Aos;

namespace
{
    // Must be a multiple of DISPATCH_COUNT: 10,000 / 20 gives 500 entries per world, and a
    // remainder would leave objects that no entry refers to.
    const uint32_t ENTRY_COUNT = 10000;
    const uint32_t DISPATCH_COUNT = 20;

    struct World
    {
        // Points into the shared object array at the world's own part, so an entry's m_UserData
        // counts from the start of its world.
        RenderObject* m_Objects; // one per entry of the world
    };

    // The list hands over a range of indices into m_Buf, not entries, so each step looks up the
    // entry first and then its object. In world 3 an entry with m_UserData 7 leads to
    // objects[1507]. Operations other than BATCH add nothing.
    void DrawWorld(const RenderListDispatchParams& params)
    {
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        World* world = (World*)params.m_UserData;
        for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            AddToRender(params.m_Context, &world->m_Objects[params.m_Buf[*i].m_UserData]);
    }
}

static void BM_DrawRenderList(benchmark::State& state)
{
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    wyGraphics::ContextParams graphics_params;
    wyGraphics::Context* gc = wyGraphics::NewContext(graphics_params);
    RenderContextParams params;
    params.m_MaxInstances = ENTRY_COUNT; // the default 1,024 would drop objects
    params.m_MaxRenderTargets = 4;
    RenderContext* context = NewRenderContext(gc, params);
    wyGraphics::HVertexProgram vs = wyGraphics::NewVertexProgram(gc, "v", 1);
    wyGraphics::HFragmentProgram fs = wyGraphics::NewFragmentProgram(gc, "f", 1);
    Material* material = NewMaterial(context, vs, fs);
    wyGraphics::VertexElement elements[] = {{"position", 0, 3, wyGraphics::TYPE_FLOAT, false}};
    wyGraphics::VertexDeclaration* vd = wyGraphics::NewVertexDeclaration(gc, elements, 1);
    wyGraphics::HVertexBuffer vb = wyGraphics::NewVertexBuffer(gc, 64, 0, wyGraphics::BUFFER_USAGE_STATIC_DRAW);

    const uint32_t per_world = ENTRY_COUNT / DISPATCH_COUNT;
    RenderObject* objects = new RenderObject[ENTRY_COUNT];
    // The dispatches keep pointers to these worlds and use them in DrawRenderList, so the array
    // must outlive each frame.
    World worlds[DISPATCH_COUNT];
    for (uint32_t i = 0; i < ENTRY_COUNT; ++i)
    {
        objects[i].m_Material = material;
        objects[i].m_VertexBuffer = vb;
        objects[i].m_VertexDeclaration = vd;
        objects[i].m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
        objects[i].m_VertexCount = 6;
    }
    for (uint32_t w = 0; w < DISPATCH_COUNT; ++w)
        worlds[w].m_Objects = objects + w * per_world;
    SetProjectionMatrix(context, Matrix4::perspective(1.0f, 1.5f, 0.1f, 1000.0f));

    for (auto _ : state)
    {
        RenderListBegin(context);
        for (uint32_t w = 0; w < DISPATCH_COUNT; ++w)
        {
            // Dispatches are made again after each RenderListBegin, and the id returned is what
            // ties the entries below to DrawWorld and this world.
            uint8_t dispatch = RenderListMakeDispatch(context, DrawWorld, &worlds[w]);
            RenderListEntry* entries = RenderListAlloc(context, per_world);
            for (uint32_t i = 0; i < per_world; ++i)
            {
                RenderListEntry& e = entries[i];
                // 31 and 500 share no factor, so the 500 entries of a world get 500 different
                // depths from -1 to -500 in scrambled order: i = 1 gives -32 and i = 17 gives -28.
                // The sort thus has real work to do.
                e.m_WorldPosition = Point3((float)(i % 17), 0.0f, -1.0f - (float)((i * 31) % 500));
                e.m_Order = 0;
                e.m_BatchKey = i % 8;
                e.m_TagMask = 0;
                e.m_UserData = i;
                e.m_MajorOrder = MAJOR_ORDER_DEPTH;
                e.m_Dispatch = dispatch;
            }
            RenderListSubmit(context, entries, entries + per_world);
        }
        RenderListEnd(context);
        DrawRenderList(context, 0, 0);
        // Drops this frame's 10,000 objects; the context has room for exactly one frame of them.
        ClearRenderObjects(context);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * ENTRY_COUNT);

    // The context was handed pointers into this array, so it is freed after the last frame has
    // been drawn and cleared.
    delete[] objects;
    wyGraphics::DeleteVertexBuffer(vb);
    wyGraphics::DeleteVertexDeclaration(vd);
    DeleteMaterial(context, material);
    wyGraphics::DeleteVertexProgram(vs);
    wyGraphics::DeleteFragmentProgram(fs);
    DeleteRenderContext(context, 0);
    wyGraphics::DeleteContext(gc);
    glfwTerminate();
    wyGraphics::SetDevice(nullptr);
}
BENCHMARK(BM_DrawRenderList)->Unit(benchmark::kMicrosecond);
