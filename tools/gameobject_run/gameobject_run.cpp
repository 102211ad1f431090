// gameobject_run: loads a main collection from a content folder through the
// resource factory and runs it headless for a number of frames at 60 Hz, so
// that content can be run end to end without a window. The scripts' print
// lines and every log line go to standard error as usual.
//
//   gameobject_run <content folder> <collection path> [frames]
//
// A test tool, not a user feature: no input, no rendering, no hot reload.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <resource/resource.h>
#include <script/script.h>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: %s <content folder> <collection path> [frames]\n", argv[0]);
        return 2;
    }
    const int frames = argc > 3 ? atoi(argv[3]) : 60;
    std::string root = std::string("file:") + argv[1];

    wyResource::NewFactoryParams params;
    wyResource::HFactory factory = wyResource::NewFactory(&params, root.c_str());
    if (!factory)
        return 1;
    wyScript::Context* context = wyScript::NewContext(0, factory);
    wyScript::Initialize(context);
    wyGameObject::Initialize(context);
    wyGameObject::Register* reg = wyGameObject::NewRegister();
    wyGameObject::ModuleContext modules;
    modules.m_ScriptContexts.SetCapacity(1);
    modules.m_ScriptContexts.Push(context);

    int status = 1;
    void* resource = 0;
    if (wyGameObject::RegisterResourceTypes(factory, reg, context, &modules) == wyResource::RESULT_OK &&
        wyGameObject::RegisterComponentTypes(factory, reg, context) == wyGameObject::RESULT_OK &&
        wyResource::Get(factory, argv[2], &resource) == wyResource::RESULT_OK)
    {
        wyGameObject::SortComponentTypes(reg);
        wyGameObject::Collection* collection = (wyGameObject::Collection*)resource;
        bool ok = wyGameObject::Init(collection);
        wyGameObject::UpdateContext frame;
        frame.m_DT = 1.0f / 60.0f;
        for (int i = 0; i < frames; ++i)
        {
            ok = wyGameObject::Update(collection, &frame) && ok;
            ok = wyGameObject::PostUpdate(collection) && ok;
            wyGameObject::PostUpdate(reg);
        }
        printf("ran %d frames of %s: %u instances, %s\n", frames, argv[2], wyGameObject::GetInstanceCount(collection),
               ok ? "ok" : "with errors");
        status = ok ? 0 : 1;
        wyResource::Release(factory, resource);
        wyGameObject::PostUpdate(reg);
    }
    else
        fprintf(stderr, "%s could not be loaded from %s\n", argv[2], argv[1]);

    wyGameObject::DeleteRegister(reg);
    wyScript::Finalize(context);
    wyScript::DeleteContext(context);
    wyResource::DeleteFactory(factory);
    return status;
}
