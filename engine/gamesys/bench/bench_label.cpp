// One frame of 1,000 labels of 32 characters each in the 16 px DejaVu Sans
// font on the null graphics device: the label kind's Render (transforms, one
// text queued per label, the flush into render-list entries), then the list
// drawn (each text laid out and turned into glyph quads, the vertices
// uploaded). Reported as characters per second; the peer
// bench/peers/love-labels.sh prints the same strings with LÖVE 11.4.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/font_map.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "bench_fixture.h"
#include "gamesys/components/comp_label.h"
#include <render/font.wbx.h>

namespace
{
    const uint32 LABELS = 1000, CHARACTERS = 32;

    // Owns the whole set-up, with the label resource built from its own members instead of loaded
    // through the factory. m_Resource points at m_Desc and the labels point into m_Texts, so a
    // Scene must not be copied or moved after New.
    struct Scene
    {
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyResource::HFactory m_Factory = 0;
        wyGameObject::Register* m_Register = 0;
        wyGameObject::Collection* m_Collection = 0;
        wyGameSystem::LabelContext m_Label = {};
        wyGameObject::Prototype m_Prototype;
        wyGraphics::HVertexProgram m_VP = 0;
        wyGraphics::HFragmentProgram m_FP = 0;
        wyRender::Material* m_Material = 0;
        wyRender::FontMap* m_Font = 0;
        wyGameSystemWBX::LabelDesc m_Desc;
        wyGameSystem::LabelResource m_Resource = {};
        // One row per label, with a byte for the terminator. The components point straight at
        // these rows until Delete unhooks them.
        char m_Texts[LABELS][CHARACTERS + 1];

        bool New()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            wyGlfwFake::Reset();
            // Backend and device are set before NewContext, which then creates the context on the
            // null device.
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            m_Graphics = wyGraphics::NewContext(wyGraphics::ContextParams());
            if (!m_Graphics)
                return false;
            m_Graphics->m_MaxTextureSize = 2048;
            wyRender::RenderContextParams rp;
            rp.m_MaxInstances = 64;
            rp.m_MaxRenderTargets = 1;
            rp.m_MaxCharacters = 64 * 1024; // 33,000 bytes of strings and 1,000 texts a frame
            m_Render = wyRender::NewRenderContext(m_Graphics, rp);

            void* message = 0;
            // A font that does not load ends the set-up with the later handles still null, as
            // Delete expects.
            if (wyWBX::LoadMessageFromFile(WY_BENCH_FONT, wyRenderWBX::FontMap::m_WBXDescriptor, &message) !=
                wyWBX::RESULT_OK)
                return false;
            wyRender::FontMapParams params;
            wyRender::GetFontMapParams((wyRenderWBX::FontMap*)message, &params);
            // Only params is used to build the font map from here on.
            wyWBX::FreeMessage(message);
            m_Font = wyRender::NewFontMap(m_Graphics, params);
            m_VP = wyGraphics::NewVertexProgram(m_Graphics, "v", 1);
            m_FP = wyGraphics::NewFragmentProgram(m_Graphics, "f", 1);
            m_Material = wyRender::NewMaterial(m_Render, m_VP, m_FP);
            // SetFontMapMaterial below needs both.
            if (!m_Font || !m_Material)
                return false;
            wyRender::SetFontMapMaterial(m_Font, m_Material);

            // The resource the files would give, built in place.
            memset((void*)&m_Desc, 0, sizeof(m_Desc));
            m_Desc.m_Size = {260.0f, 20.0f, 0.0f, 0.0f};
            m_Desc.m_Scale = {1.0f, 1.0f, 1.0f, 0.0f};
            m_Desc.m_Color = {1.0f, 1.0f, 1.0f, 1.0f};
            m_Desc.m_Leading = 1.0f;
            m_Desc.m_Pivot = wyGameSystemWBX::LabelDesc::PIVOT_SW;
            // Left empty here, as the description is shared; the labels get their own strings
            // after Init.
            m_Desc.m_Text = "";
            m_Resource.m_LabelDesc = &m_Desc;
            m_Resource.m_Material = m_Material;
            m_Resource.m_FontMap = m_Font;

            wyResource::NewFactoryParams fp;
            // Nothing is loaded through this factory. It is needed to register the label kind and
            // to look up its type by extension.
            m_Factory = wyResource::NewFactory(&fp, "file:.");
            if (!m_Factory)
                return false;
            m_Label.m_RenderContext = m_Render;
            // The same count also sizes the collection, so the world and the collection each have
            // room for exactly the labels made below.
            m_Label.m_MaxLabelCount = LABELS;
            m_Label.m_Subpixels = 1;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render;
            contexts.m_Label = &m_Label;
            m_Register = wyGameObject::NewRegister();
            uint32 index = 0;
            // One kind is enough, since the material and the font were made directly and no
            // resource of another kind is fetched.
            if (!wyBenchGameSystem::RegisterKinds(m_Factory, m_Register, {"labelc"}, "labelc", contexts))
                return false;
            // Gives the prototype its single component. The instances all draw on the one
            // m_Resource, so they share its description, material and font.
            wyBenchGameSystem::AddPrototypeComponent(m_Factory, m_Register, &m_Prototype, "labelc", "label", &m_Resource,
                                                     &index);
            // Without a factory the collection releases no prototype.
            m_Collection = wyGameObject::NewCollection("bench", 0, m_Register, LABELS);
            if (!m_Collection)
                return false;
            // Label i goes to column i % 4 and row i / 4: label 999 is in column 3 of row 249, at
            // (960, 697.2). The rows overlap, being 2.8 apart with labels 20 high.
            for (uint32 i = 0; i < LABELS; ++i)
            {
                wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, &m_Prototype, 0);
                if (!instance || !wyGameObject::CreateComponents(m_Collection, instance))
                    return false;
                // Four columns of 250 rows over a 1280 x 720 window, as the peer places them.
                wyGameObject::SetPosition(instance, Vectormath::Aos::Point3((float)(i % 4) * 320.0f,
                                                                              (float)(i / 4) * 2.8f, 0.0f));
            }
            if (!wyGameObject::Init(m_Collection))
                return false;
            // Each label's own 32 characters, as the peer prints them.
            wyGameSystem::LabelWorld* world = World();
            // The loop below indexes the raw component array up to LABELS, so the world must hold
            // exactly that many.
            if (!world || world->m_Components.Size() != LABELS)
                return false;
            for (uint32 i = 0; i < LABELS; ++i)
            {
                // The text is 32 characters long as long as the number has four digits: label 7
                // reads "Label 0007 quick brown fox jumps". From 10,000 labels on, snprintf would
                // cut the last letter to fit the row.
                snprintf(m_Texts[i], sizeof(m_Texts[i]), "Label %04u quick brown fox jumps", i);
                // Slot i of the raw array gets text i. Nothing here ties that slot to instance i,
                // and the measure does not depend on it.
                wyGameSystem::LabelComponent* c = &world->m_Components.GetRawObjects()[i];
                c->m_Text = m_Texts[i];
                // Marks the text as the label's own rather than the description's. It is not heap
                // memory, so Delete has to undo this before the labels are destroyed.
                c->m_UserAllocatedText = 1;
            }
            return true;
        }

        // Finds the label world by way of the extension's resource type and that type's component
        // index. Returns null when either lookup fails; the collection must exist, which both
        // callers see to.
        wyGameSystem::LabelWorld* World()
        {
            wyResource::ResourceType type = 0;
            uint32 index = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "labelc", &type) != wyResource::RESULT_OK ||
                !wyGameObject::FindComponentType(m_Register, type, &index))
                return 0;
            return (wyGameSystem::LabelWorld*)wyGameObject::GetWorld(m_Collection, index);
        }

        // Undoes New from any point it reached. The collection goes before the register it was
        // made with, and the font and material go after it because the labels use them. m_Resource
        // never came from the factory, so it is not released.
        void Delete()
        {
            // The texts are the scene's, not the labels' heap copies.
            if (wyGameSystem::LabelWorld* world = m_Collection ? World() : 0)
                for (uint32 i = 0; i < world->m_Components.Size(); ++i)
                {
                    // Pointer and flag are cleared together, before DeleteCollection, so that no
                    // label treats a row of m_Texts as its own allocation. The loop runs to the
                    // world's size, not LABELS, as New may have stopped with fewer labels made.
                    world->m_Components.GetRawObjects()[i].m_Text = 0;
                    world->m_Components.GetRawObjects()[i].m_UserAllocatedText = 0;
                }
            if (m_Collection)
                wyGameObject::DeleteCollection(m_Collection);
            if (m_Register)
            {
                wyGameObject::PostUpdate(m_Register);
                wyGameObject::DeleteRegister(m_Register);
            }
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
            if (m_Font)
                wyRender::DeleteFontMap(m_Font);
            if (m_Material)
                wyRender::DeleteMaterial(m_Render, m_Material);
            if (m_VP)
                wyGraphics::DeleteVertexProgram(m_VP);
            if (m_FP)
                wyGraphics::DeleteFragmentProgram(m_FP);
            if (m_Render)
                wyRender::DeleteRenderContext(m_Render, 0);
            if (m_Graphics)
                wyGraphics::DeleteContext(m_Graphics);
            glfwTerminate();
        }
    };
}

static void BM_LabelRender(benchmark::State& state)
{
    Scene* scene = new Scene(); // its text table is 33 KB
    if (!scene->New())
    {
        state.SkipWithError("label set-up failed");
        // Scene has no destructor that frees the handles, so Delete is called on this path too
        // before the object itself goes.
        scene->Delete();
        delete scene;
        return;
    }
    for (auto _ : state)
    {
        wyRender::RenderListBegin(scene->m_Render);
        // Update is not called, here or in New, so the time covers rendering and drawing alone.
        wyGameObject::Render(scene->m_Collection);
        wyRender::RenderListEnd(scene->m_Render);
        wyRender::DrawRenderList(scene->m_Render, 0, 0);
        // Comes after the draw, which needs the entries, and leaves the list empty for the next
        // iteration.
        wyRender::ClearRenderObjects(scene->m_Render);
    }
    // 1,000 labels of 32 characters make 32,000 items a frame, spaces included.
    state.SetItemsProcessed(state.iterations() * LABELS * CHARACTERS);
    scene->Delete();
    delete scene;
}
BENCHMARK(BM_LabelRender)->Unit(benchmark::kMillisecond);
