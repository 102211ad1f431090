// Messages delivered per second to component callbacks within one
// collection: posted to the collection socket, dispatched by
// DispatchMessages to the OnMessage of the addressed component, or of
// every component when the fragment is empty.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <gameobject/gameobject.h>
#include <wylib/hash.h>
#include <wylib/message.h>

using namespace wyGameObject;

namespace
{
    uint64 g_Received;

    UpdateResult OnMessage(const ComponentOnMessageParams& params)
    {
        g_Received += params.m_Message->m_Id;
        return UPDATE_RESULT_OK;
    }
}

static void BM_DispatchToComponents(benchmark::State& state)
{
    const uint32 instances = 100, batch = (uint32)state.range(0);
    const bool broadcast = state.range(1) != 0;
    Register* reg = NewRegister();
    ComponentType type;
    type.m_ResourceType = 1;
    type.m_Name = "benchc";
    type.m_OnMessageFunction = OnMessage;
    type.m_InstanceHasUserData = 1;
    RegisterComponentType(reg, type);
    Prototype prototype;
    prototype.m_Components.SetCapacity(2);
    for (uint32 i = 0; i < 2; ++i)
    {
        Prototype::Component c;
        c.m_Id = i + 1;
        c.m_Type = FindComponentType(reg, 1, &c.m_TypeIndex);
        prototype.m_Components.Push(c);
    }
    Collection* collection = NewCollection("bench_dispatch", nullptr, reg, instances);
    for (uint32 i = 0; i < instances; ++i)
    {
        Instance* instance = NewInstance(collection, &prototype, nullptr);
        CreateComponents(collection, instance);
        SetIdentifier(collection, instance, ("/i" + std::to_string(i)).c_str());
    }
    std::vector<uint64> paths(instances);
    for (uint32 i = 0; i < instances; ++i)
        paths[i] = wyHashString64(("/i" + std::to_string(i)).c_str());
    wyMessage::HSocket socket = GetMessageSocket(collection);
    wyMessage::URL sender = {socket, 0, wyHashString64("/sender"), 0};
    const float payload[4] = {1, 2, 3, 4};
    for (auto _ : state)
    {
        // Posting is part of what a message costs, so it stays timed.
        for (uint32 m = 0; m < batch; ++m)
        {
            wyMessage::URL receiver = {socket, 0, paths[m % instances], broadcast ? 0u : 2u};
            wyMessage::Post(&sender, &receiver, m, 0, 0, payload, sizeof(payload), 0);
        }
        DispatchMessages(collection, &socket, 1);
    }
    benchmark::DoNotOptimize(g_Received);
    state.SetItemsProcessed(state.iterations() * batch);
    DeleteRegister(reg);
}
// 256 messages a frame, to one component each, or to both components.
BENCHMARK(BM_DispatchToComponents)->Args({256, 0})->Args({256, 1});
