// Decode throughput of a collection-sized content message: the WBX decoder
// beside libprotobuf's parse of the same bytes (libprotobuf is linked into
// this benchmark only).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string>

#include "collection_pb.pb.h"
#include "wbx/wbx_codec.h"
#include "wbx_bench/collection.wbx.h"

namespace
{
    void SetVec(wyBenchPB::Vec4* v, float x, float y, float z, float w)
    {
        v->set_x(x);
        v->set_y(y);
        v->set_z(z);
        v->set_w(w);
    }

    // 64 instances, each with children, a transform and four components
    // carrying properties: about the size of a level's main collection.
    const std::string& CollectionBytes()
    {
        // Built on the first call and kept, so the benchmarks decode identical bytes. Non-empty
        // bytes serve as the sign that the work is done.
        static std::string bytes;
        if (!bytes.empty())
            return bytes;
        wyBenchPB::CollectionDesc c;
        c.set_name("/main/level_01.collectionc");
        c.add_property_resources("/main/level_01.script");
        // One scratch buffer is enough because the setters copy the text. The longest id, such as
        // /instance_63_child_2, has 20 characters.
        char text[128];
        // In total this makes 192 child ids, 256 components and 768 properties.
        for (int i = 0; i < 64; ++i)
        {
            wyBenchPB::InstanceDesc* inst = c.add_instances();
            snprintf(text, sizeof(text), "/instance_%d", i);
            inst->set_id(text);
            inst->set_prototype("/main/objects/enemy_with_a_long_path.goc");
            for (int k = 0; k < 3; ++k)
            {
                snprintf(text, sizeof(text), "/instance_%d_child_%d", i, k);
                inst->add_children(text);
            }
            // Positions vary with the index, so the instances do not all encode alike: instance 2
            // is at (20, -7, 0.25).
            SetVec(inst->mutable_position(), i * 10.0f, i * -3.5f, 0.25f, 0.0f);
            // A quarter turn about z: the sine and cosine of the half angle, 45 degrees, are both
            // about 0.7071.
            SetVec(inst->mutable_rotation(), 0.0f, 0.0f, 0.7071f, 0.7071f);
            SetVec(inst->mutable_scale3(), 1.0f, 1.0f, 1.0f, 0.0f);
            // The unsigned product wraps modulo 2^64. As the multiplier is odd, different
            // instances still get different values.
            inst->set_id_hash(0x9e3779b97f4a7c15ULL * (uint64)(i + 1));
            for (int k = 0; k < 4; ++k)
            {
                wyBenchPB::ComponentDesc* comp = inst->add_components();
                snprintf(text, sizeof(text), "component_%d", k);
                comp->set_id(text);
                comp->set_component("/main/components/sprite_or_script.scriptc");
                SetVec(comp->mutable_position(), 1.0f, 2.0f, 3.0f, 0.0f);
                SetVec(comp->mutable_rotation(), 0.0f, 0.0f, 0.0f, 1.0f);
                for (int p = 0; p < 3; ++p)
                {
                    wyBenchPB::ComponentProperty* prop = comp->add_properties();
                    snprintf(text, sizeof(text), "property_%d", p);
                    prop->set_id(text);
                    prop->set_value("some text value");
                    prop->set_number(p * 1.5f);
                }
            }
        }
        // libprotobuf writes the input for both decoders, so WBX is measured on bytes it did not
        // produce itself.
        c.SerializeToString(&bytes);
        return bytes;
    }

    void WBXLoadMessage(benchmark::State& state)
    {
        // Fetched before the loop so that building the message is not timed.
        const std::string& bytes = CollectionBytes();
        for (auto _ : state)
        {
            void* message = 0;
            wyWBX::Result r = wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(),
                                                 wyBenchWBX::CollectionDesc::m_WBXDescriptor, &message);
            if (r != wyWBX::RESULT_OK)
            {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(message);
            // Each iteration releases its own message, so the figure covers a full load and free
            // cycle.
            wyWBX::FreeMessage(message);
        }
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
        state.SetItemsProcessed((int64_t)state.iterations());
        // The input size is reported with the result, since a throughput figure means little
        // without knowing how large one message is.
        state.counters["message_bytes"] = (double)bytes.size();
    }
    BENCHMARK(WBXLoadMessage);

    void LibprotobufParse(benchmark::State& state)
    {
        const std::string& bytes = CollectionBytes();
        for (auto _ : state)
        {
            // A new message for each iteration puts construction and destruction in the timing, to
            // match the load and free of the WBX benchmark.
            wyBenchPB::CollectionDesc c;
            if (!c.ParseFromArray(bytes.data(), (int)bytes.size()))
            {
                state.SkipWithError("parse failed");
                break;
            }
            benchmark::DoNotOptimize(c);
        }
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
        state.SetItemsProcessed((int64_t)state.iterations());
    }
    BENCHMARK(LibprotobufParse);

    // Encoding back into a reused array, as the property system does.
    void WBXSaveMessageToArray(benchmark::State& state)
    {
        const std::string& bytes = CollectionBytes();
        // The message is decoded once, outside the timing, and then only read by the encoder.
        void* message = 0;
        if (wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), wyBenchWBX::CollectionDesc::m_WBXDescriptor,
                               &message) != wyWBX::RESULT_OK)
        {
            state.SkipWithError("decode failed");
            return;
        }
        wyArray<uint8> out;
        // The capacity is reserved ahead, at twice the input size, so that the loop measures
        // encoding and not allocation.
        out.SetCapacity((uint32)bytes.size() * 2);
        for (auto _ : state)
        {
            wyWBX::SaveMessageToArray(message, wyBenchWBX::CollectionDesc::m_WBXDescriptor, out);
            benchmark::DoNotOptimize(out.Begin());
        }
        // Counts the bytes written per iteration, not those of the input. The array holds the
        // result of the last save at this point.
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.Size());
        state.SetItemsProcessed((int64_t)state.iterations());
        // Released only after the loop, because every iteration encodes the same message.
        wyWBX::FreeMessage(message);
    }
    BENCHMARK(WBXSaveMessageToArray);
}
