// Spawning at run time: objects per second made by factory.create from a
// game object script beside wyGameObject::Spawn called directly, and
// collectionfactory.create of a ten-object collection beside
// wyGameObject::SpawnFromCollection. Every batch also deletes what it made
// (go.delete from the script, wyGameObject::Delete directly) and runs the
// collection's PostUpdate, so the collection starts each batch empty but
// for the caller. The spawned prototype has no components: what is measured
// is the spawn path itself.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gamesys/gamesys.h>
#include <gamesys/gamesys_script.h>
#include <resource/resource.h>
#include <script/script.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/hashtable.h>
#include <wylib/log.h>
#include <wytest/temp.h>

#include "bench_fixture.h"
#include "gameobject/gameobject.wbx.h"
#include "gameobject/lua_module.wbx.h"
#include "gamesys/gamesys.wbx.h"

namespace
{
    // Objects one factory batch makes.
    const uint32 FACTORY_BATCH = 100;
    // Collections one collection factory batch makes (ten objects each).
    const uint32 COLLECTION_BATCH = 10;
    // Also the number of members written into the squad collection. Ten collections of ten make
    // 100 objects a batch, as many as a factory batch.
    const uint32 COLLECTION_SIZE = 10;

    // The loop counts 100 and 10 repeat FACTORY_BATCH and COLLECTION_BATCH as literals; change
    // them together, or the items per second will be wrong. The factory branch deletes only after
    // all 100 objects exist, while the collection branch deletes each collection's objects
    // straight after making it, walking the table of ids that create returned.
    const char* const CALLER_SCRIPT =
        "function on_message(self, id)\n"
        "  if id == hash('factory') then\n"
        "    local ids = {}\n"
        "    for i = 1, 100 do ids[i] = factory.create('#factory') end\n"
        "    for i = 1, 100 do go.delete(ids[i]) end\n"
        "  elseif id == hash('collection') then\n"
        "    for i = 1, 10 do\n"
        "      for k, v in pairs(collectionfactory.create('#squad')) do go.delete(v) end\n"
        "    end\n"
        "  end\n"
        "end\n";

    // A complete small engine set-up with one caller object. It has no destructor, so every path
    // out of a benchmark has to call Delete, including the one after a failed New.
    struct Scene
    {
        std::string m_Dir;
        wyResource::HFactory m_Factory = 0;
        wyScript::Context* m_Script = 0;
        wyGameObject::Register* m_Register = 0;
        // Passed by address when the resource types are registered, so it is kept here for the
        // life of the scene.
        wyGameObject::ModuleContext m_Modules;
        wyGameSystem::FactoryContext m_FactoryContext = {};
        wyGameSystem::CollectionFactoryContext m_CollectionFactoryContext = {};
        wyGameSystem::ScriptLibContext m_Libs;
        void* m_Collection = 0;

        // Names start with a slash and are simply appended to the directory. The factory is opened
        // on the same directory, so the name a file is saved under is also the one it is loaded
        // by.
        bool Save(const void* message, const wyWBX::Descriptor* d, const char* name)
        {
            return wyWBX::SaveMessageToFile(message, d, (m_Dir + name).c_str()) == wyWBX::RESULT_OK;
        }

        // Writes a small graph of resources: the main collection holds the caller; the caller has
        // the script, a factory for the empty prototype and a collection factory for the squad;
        // the squad's ten members use that same empty prototype.
        bool WriteContent()
        {
            wyGameObjectWBX::PrototypeDesc empty;
            memset(&empty, 0, sizeof(empty));

            wyLuaWBX::LuaModule module;
            memset(&module, 0, sizeof(module));
            // The length leaves out the terminating zero. The cast only satisfies the field's
            // type; the text is read for saving and not written to.
            module.m_Source.m_Script = {(uint8*)CALLER_SCRIPT, (uint32)strlen(CALLER_SCRIPT)};
            module.m_Source.m_Filename = "/caller.script";

            wyGameObjectWBX::ComponentDesc components[3];
            memset(components, 0, sizeof(components));
            // The script's '#factory' and '#squad' name the last two of these ids, and ScriptBatch
            // addresses the first. A renamed id has to change in all these places.
            const char* ids[3] = {"script", "factory", "squad"};
            const char* files[3] = {"/caller.scriptc", "/e.factoryc", "/squad.collectionfactoryc"};
            for (int i = 0; i < 3; ++i)
            {
                components[i].m_Id = ids[i];
                components[i].m_Component = files[i];
                components[i].m_Rotation.m_W = 1.0f;
            }
            wyGameObjectWBX::PrototypeDesc caller;
            memset(&caller, 0, sizeof(caller));
            caller.m_Components = {components, 3};

            wyGameSystemWBX::FactoryDesc factory;
            factory.m_Prototype = "/e.goc";
            wyGameSystemWBX::CollectionFactoryDesc squad_factory;
            squad_factory.m_Prototype = "/squad.collectionc";

            // Given its full size at once because the members store c_str pointers. A short string
            // may keep its text inside the object, so a vector that grew would move it and leave
            // those pointers dangling.
            std::vector<std::string> names(COLLECTION_SIZE);
            wyGameObjectWBX::InstanceDesc members[COLLECTION_SIZE];
            memset(members, 0, sizeof(members));
            for (uint32 i = 0; i < COLLECTION_SIZE; ++i)
            {
                names[i] = "/m" + std::to_string(i);
                members[i].m_Id = names[i].c_str();
                members[i].m_Prototype = "/e.goc";
                members[i].m_Rotation.m_W = 1.0f;
                // After the memset the scale would be 0; 1 keeps the object's size, as w = 1 above
                // makes the rotation the identity.
                members[i].m_Scale = 1.0f;
            }
            wyGameObjectWBX::CollectionDesc squad;
            memset(&squad, 0, sizeof(squad));
            squad.m_Name = "squad";
            squad.m_Instances = {members, COLLECTION_SIZE};

            wyGameObjectWBX::InstanceDesc caller_instance;
            memset(&caller_instance, 0, sizeof(caller_instance));
            caller_instance.m_Id = "/caller";
            caller_instance.m_Prototype = "/caller.goc";
            caller_instance.m_Rotation.m_W = 1.0f;
            caller_instance.m_Scale = 1.0f;
            wyGameObjectWBX::CollectionDesc main;
            memset(&main, 0, sizeof(main));
            main.m_Name = "bench_spawn";
            main.m_Instances = {&caller_instance, 1};

            return Save(&empty, wyGameObjectWBX::PrototypeDesc::m_WBXDescriptor, "/e.goc") &&
                   Save(&module, wyLuaWBX::LuaModule::m_WBXDescriptor, "/caller.scriptc") &&
                   Save(&caller, wyGameObjectWBX::PrototypeDesc::m_WBXDescriptor, "/caller.goc") &&
                   Save(&factory, wyGameSystemWBX::FactoryDesc::m_WBXDescriptor, "/e.factoryc") &&
                   Save(&squad_factory, wyGameSystemWBX::CollectionFactoryDesc::m_WBXDescriptor,
                        "/squad.collectionfactoryc") &&
                   Save(&squad, wyGameObjectWBX::CollectionDesc::m_WBXDescriptor, "/squad.collectionc") &&
                   Save(&main, wyGameObjectWBX::CollectionDesc::m_WBXDescriptor, "/main.collectionc");
        }

        // Builds the layers from the bottom up: files, resource factory, script context, game
        // object types, gamesys types, script libraries, and last the collection that needs them
        // all. It returns false at the first failure and cleans up nothing itself.
        bool New()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            m_Dir = wytest::MakeTempDir("bench_spawn");
            if (m_Dir.empty() || !WriteContent())
                return false;
            wyResource::NewFactoryParams fp;
            m_Factory = wyResource::NewFactory(&fp, ("file:" + m_Dir).c_str());
            if (!m_Factory)
                return false;
            m_Script = wyScript::NewContext(0, m_Factory);
            wyScript::Initialize(m_Script);
            if (wyGameObject::Initialize(m_Script) != wyGameObject::RESULT_OK)
                return false;
            m_Register = wyGameObject::NewRegister();
            m_Modules.m_ScriptContexts.SetCapacity(1);
            m_Modules.m_ScriptContexts.Push(m_Script);
            // The resource types come before the component types, and both before anything is
            // loaded, as loading the collection needs loaders for each file it refers to.
            if (wyGameObject::RegisterResourceTypes(m_Factory, m_Register, m_Script, &m_Modules) != wyResource::RESULT_OK)
                return false;
            if (wyGameObject::RegisterComponentTypes(m_Factory, m_Register, m_Script) != wyGameObject::RESULT_OK)
                return false;
            wyGameSystem::RegistrationContexts contexts;
            // The caller has one component of each kind, so a limit of 4 is more than enough.
            // Spawned objects have no components and take up none of it.
            m_FactoryContext.m_MaxFactoryCount = 4;
            m_CollectionFactoryContext.m_MaxCollectionFactoryCount = 4;
            contexts.m_Factory = &m_FactoryContext;
            contexts.m_CollectionFactory = &m_CollectionFactoryContext;
            // Registered one at a time, since each extension serves both as the list of resource
            // types and as the component type.
            for (const char* kind : {"factoryc", "collectionfactoryc"})
                if (!wyBenchGameSystem::RegisterKinds(m_Factory, m_Register, {kind}, kind, contexts))
                    return false;
            // Sorting comes once all the component types are in, and before the collection is made
            // from them.
            wyGameObject::SortComponentTypes(m_Register);
            m_Libs.m_LuaState = wyScript::GetLuaState(m_Script);
            m_Libs.m_Factory = m_Factory;
            m_Libs.m_Register = m_Register;
            // Runs before the collection is loaded, so that the libraries are in place by the time
            // the caller script can run. Delete passes the same m_Libs back to finalize them.
            wyGameSystem::InitializeScriptLibs(m_Libs);
            if (wyResource::Get(m_Factory, "/main.collectionc", &m_Collection) != wyResource::RESULT_OK)
                return false;
            // From here on the collection holds one object, the caller, which is the count each
            // benchmark checks for at the end.
            return wyGameObject::Init(Collection());
        }

        // The resource system hands the collection over as an untyped pointer. It is null until
        // New has loaded it.
        wyGameObject::Collection* Collection() { return (wyGameObject::Collection*)m_Collection; }

        // Runs the caller script's batch named message and deletes what it made.
        void ScriptBatch(uint64 message)
        {
            // Addresses the script component directly: the collection's socket, the object
            // "/caller" and the component id "script" as the fragment.
            wyMessage::URL receiver = {};
            receiver.m_Socket = wyGameObject::GetMessageSocket(Collection());
            receiver.m_Path = wyHashString64("/caller");
            receiver.m_Fragment = wyHashString64("script");
            // The message carries no data. Its id is all the script looks at, compared there with
            // hash('factory') or hash('collection').
            wyMessage::Post(0, &receiver, message, 0, 0, 0, 0, 0);
            wyMessage::HSocket socket = receiver.m_Socket;
            // Posting only queues the message; this call runs on_message, so the whole batch of
            // creates and deletes has happened when it returns.
            wyGameObject::DispatchMessages(Collection(), &socket, 1);
            // Completes the deletes the script asked for. Without it the objects would pile up
            // from batch to batch.
            wyGameObject::PostUpdate(Collection());
        }

        // Undoes New in roughly the reverse order. Each step tests its own handle, so it also
        // works on a scene that New left half built.
        void Delete()
        {
            if (m_Collection)
                wyResource::Release(m_Factory, m_Collection);
            if (m_Register)
            {
                // Run once the collection has been released and before the register goes, so that
                // work still pending on the register's collections is finished first.
                wyGameObject::PostUpdate(m_Register);
                wyGameObject::DeleteRegister(m_Register);
            }
            if (m_Script)
            {
                wyGameSystem::FinalizeScriptLibs(m_Libs);
                wyScript::Finalize(m_Script);
                wyScript::DeleteContext(m_Script);
            }
            // The script context was made with this factory, so the factory outlives it. The
            // directory it reads from is removed last.
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
            if (!m_Dir.empty())
                wytest::RemoveTree(m_Dir);
        }
    };
}

static void BM_FactoryCreateFromScript(benchmark::State& state)
{
    Scene scene;
    if (!scene.New())
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    // Hashed once outside the loop, so the timing doesn't include it.
    const uint64 message = wyHashString64("factory");
    for (auto _ : state)
        scene.ScriptBatch(message);
    // Only the caller should remain. A higher count would mean that batches ran in an ever fuller
    // collection and that their times can't be compared.
    if (wyGameObject::GetInstanceCount(scene.Collection()) != 1)
        state.SkipWithError("the batches left objects behind");
    state.SetItemsProcessed(state.iterations() * FACTORY_BATCH);
    scene.Delete();
}
BENCHMARK(BM_FactoryCreateFromScript)->Unit(benchmark::kMicrosecond);

static void BM_SpawnDirect(benchmark::State& state)
{
    Scene scene;
    if (!scene.New())
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    wyGameObject::Collection* c = scene.Collection();
    wyGameObject::Instance* made[FACTORY_BATCH];
    const Vectormath::Aos::Point3 position(0.0f);
    const Vectormath::Aos::Quat rotation = Vectormath::Aos::Quat::identity();
    const Vectormath::Aos::Vector3 scale(1.0f);
    for (auto _ : state)
    {
        for (uint32 i = 0; i < FACTORY_BATCH; ++i)
        {
            // The index makes the id unique among the live objects. It is acquired before the
            // spawn, as the id is built from it, and tied to the instance afterwards, when there
            // is one.
            uint32 index = wyGameObject::AcquireInstanceIndex(c);
            made[i] = wyGameObject::Spawn(c, "/e.goc", wyGameObject::ConstructInstanceId(index), 0, 0, position,
                                          rotation, scale);
            wyGameObject::AssignInstanceIndex(index, made[i]);
        }
        // A separate loop, as in the script: all 100 objects are alive together before the first
        // is deleted, so both benchmarks put the same load on the collection.
        for (uint32 i = 0; i < FACTORY_BATCH; ++i)
            wyGameObject::Delete(c, made[i]);
        wyGameObject::PostUpdate(c);
    }
    if (wyGameObject::GetInstanceCount(c) != 1)
        state.SkipWithError("the batches left objects behind");
    state.SetItemsProcessed(state.iterations() * FACTORY_BATCH);
    scene.Delete();
}
BENCHMARK(BM_SpawnDirect)->Unit(benchmark::kMicrosecond);

static void BM_CollectionFactoryCreateFromScript(benchmark::State& state)
{
    Scene scene;
    if (!scene.New())
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    const uint64 message = wyHashString64("collection");
    for (auto _ : state)
        scene.ScriptBatch(message);
    if (wyGameObject::GetInstanceCount(scene.Collection()) != 1)
        state.SkipWithError("the batches left objects behind");
    // 10 collections of 10 objects count as 100 items, so the rate is in objects per second like
    // that of the factory benchmarks.
    state.SetItemsProcessed(state.iterations() * COLLECTION_BATCH * COLLECTION_SIZE);
    scene.Delete();
}
// A fixed 300 batches, 30,000 objects in all, in place of a count picked by the library. The
// direct version uses the same number, so the two do equal work.
BENCHMARK(BM_CollectionFactoryCreateFromScript)->Iterations(300)->Unit(benchmark::kMicrosecond);

namespace
{
    // Carries the collection into DeleteMade, as the table's Iterate passes its callback just one
    // context pointer besides the key and the value.
    struct DeleteArgs
    {
        wyGameObject::Collection* m_Collection;
    };

    // Called for each entry of the table SpawnFromCollection filled. The value is the id the new
    // object got in this collection, so it is looked up to find the instance; the key is not
    // needed. The table itself is left unchanged while it is being walked.
    void DeleteMade(DeleteArgs* args, const uint64*, uint64* id)
    {
        wyGameObject::Delete(args->m_Collection, wyGameObject::GetInstanceFromIdentifier(args->m_Collection, *id));
    }
}

static void BM_SpawnFromCollectionDirect(benchmark::State& state)
{
    Scene scene;
    if (!scene.New())
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    wyGameObject::Collection* c = scene.Collection();
    // One table serves every spawn, so its ids must be used before the next collection is made.
    wyHashTable64<uint64> ids;
    DeleteArgs args = {c};
    const Vectormath::Aos::Point3 position(0.0f);
    const Vectormath::Aos::Quat rotation = Vectormath::Aos::Quat::identity();
    const Vectormath::Aos::Vector3 scale(1.0f);
    for (auto _ : state)
    {
        for (uint32 i = 0; i < COLLECTION_BATCH; ++i)
        {
            wyGameObject::SpawnFromCollection(c, "/squad.collectionc", 0, position, rotation, scale, &ids);
            ids.Iterate(DeleteMade, &args);
        }
        // Once per batch, after ten collections, just as ScriptBatch does it; the cost of
        // completing 100 deletes is therefore part of both timings.
        wyGameObject::PostUpdate(c);
    }
    if (wyGameObject::GetInstanceCount(c) != 1)
        state.SkipWithError("the batches left objects behind");
    state.SetItemsProcessed(state.iterations() * COLLECTION_BATCH * COLLECTION_SIZE);
    scene.Delete();
}
BENCHMARK(BM_SpawnFromCollectionDirect)->Iterations(300)->Unit(benchmark::kMicrosecond);
