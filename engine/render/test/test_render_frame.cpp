// A whole frame of the render list (entries, dispatch, draw with predicate
// and constant buffer, clear) allocates nothing once warmed up. Counted by
// interposing the C allocator, which the sanitizer builds own: there the
// count is not taken.
#include <wytest/alloc_count.h>

#include "render_fixture.h"

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    struct World
    {
        // The size matches the i % 8 the test writes into m_UserData, which DrawWorld uses as an
        // index without checking its range.
        RenderObject m_Objects[8];
    };

    void DrawWorld(const RenderListDispatchParams& params)
    {
        // BEGIN and END come without a range of entries, so only BATCH has anything to walk.
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        World* world = (World*)params.m_UserData;
        for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            AddToRender(params.m_Context, &world->m_Objects[params.m_Buf[*i].m_UserData]);
    }
}

typedef RenderTest RenderFrame;

TEST_F(RenderFrame, AllocatesNothingAfterWarmUp)
{
    Material* material = NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 1}, {"view_proj", wyGraphics::TYPE_FLOAT_MAT4, 2}});
    AddMaterialTag(material, wyHashString64("tile"));
    SetMaterialProgramConstantType(material, wyHashString64("view_proj"), wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);
    World world;
    for (RenderObject& ro : world.m_Objects)
    {
        Prepare(ro, material, 6);
        EnableRenderObjectConstant(&ro, wyHashString64("tint"), Vector4(1.0f));
    }
    NamedConstantBuffer* buffer = NewNamedConstantBuffer();
    SetNamedConstant(buffer, "tint", Vector4(0.5f));
    Predicate predicate;
    predicate.m_Tags[predicate.m_TagCount++] = wyHashString64("tile");

    unsigned during_frames = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        // Frames 0 and 1 are the warm-up, in which arrays may still grow to the size the frame
        // needs; frames 2, 3 and 4 are counted.
        bool measured = frame >= 2;
#if WYTEST_COUNT_ALLOCATIONS
        wytest::g_Allocations = 0;
        wytest::g_Counting = measured;
#endif
        wyGraphics::ClearRecordedCalls();
        RenderListBegin(m_Context);
        uint8_t dispatch = RenderListMakeDispatch(m_Context, DrawWorld, &world);
        for (uint32_t batch = 0; batch < 4; ++batch)
        {
            RenderListEntry* entries = RenderListAlloc(m_Context, 100);
            for (uint32_t i = 0; i < 100; ++i)
            {
                RenderListEntry& e = entries[i];
                // 7 and 13 share no factor, so z runs through all of 0..12 out of order: 0, 7, 1,
                // 8, 2 and so on. This gives the sort real work.
                e.m_WorldPosition = Point3(0.0f, 0.0f, (float)((i * 7) % 13));
                e.m_Order = i;
                e.m_BatchKey = i % 3;
                e.m_TagMask = GetMaterialTagMask(material);
                e.m_UserData = i % 8;
                // Odd entries are keyed by depth and even ones by m_Order, so both ways of making
                // a key are measured.
                e.m_MajorOrder = i % 2 ? MAJOR_ORDER_DEPTH : MAJOR_ORDER_POST;
                e.m_Dispatch = dispatch;
            }
            RenderListSubmit(m_Context, entries, entries + 100);
        }
        RenderListEnd(m_Context);
        // Every entry has the mask of the one material tagged "tile", so this draw selects all
        // 400, as does the one below without a predicate.
        DrawRenderList(m_Context, &predicate, buffer);
        DrawRenderList(m_Context, 0, 0);
        ClearRenderObjects(m_Context);
#if WYTEST_COUNT_ALLOCATIONS
        // Counting stops before the total is read and the expectations run, so what the test
        // itself allocates is not charged to the frame.
        wytest::g_Counting = false;
        if (measured)
            during_frames += wytest::g_Allocations;
#endif
        (void)measured;
    }
    EXPECT_EQ(0u, during_frames);
    EXPECT_EQ(0u, wyGraphics::GetDroppedCallCount());
    DeleteNamedConstantBuffer(buffer);
}
