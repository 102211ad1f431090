// Input focus: the per-collection stack of instances that asked for input,
// and the offering of each frame's input actions from its top down.
#include <string.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // Clears the whole object as raw bytes, so a new action has id 0 and neither position nor
    // acceleration set, which is the state DispatchInput passes over.
    InputAction::InputAction()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // Removes the first occurrence; the entries above it move down one place.
    static bool RemoveFromStack(wyArray<Instance*>& stack, Instance* instance)
    {
        for (uint32 i = 0; i < stack.Size(); ++i)
        {
            if (stack[i] != instance)
                continue;
            for (uint32 j = i + 1; j < stack.Size(); ++j)
                stack[j - 1] = stack[j];
            // The shift leaves the last entry twice and the pop drops the copy: A, B, C, D without
            // B becomes A, C, D, D and then A, C, D.
            stack.Pop();
            return true;
        }
        return false;
    }

    // Puts the instance on top, where DispatchInput asks first. One that already has focus is
    // moved, not listed twice, or it would be offered the same action twice.
    void AcquireInputFocus(Collection* collection, Instance* instance)
    {
        wyArray<Instance*>& stack = collection->m_InputFocusStack;
        // Taking the old entry out before the size test frees a place, so an instance on a full
        // stack can still move to the top. A new one meeting a full stack is left out, and the
        // warning is the sole sign of it.
        RemoveFromStack(stack, instance);
        if (stack.Size() >= MAX_INPUT_FOCUS)
        {
            wyLogWarning("Input focus could not be acquired since the buffer is full (%d).", (int)MAX_INPUT_FOCUS);
            return;
        }
        stack.Push(instance);
    }

    // Does nothing for an instance that is not on the stack, so DoDelete can call it without
    // asking first.
    void ReleaseInputFocus(Collection* collection, Instance* instance)
    {
        RemoveFromStack(collection->m_InputFocusStack, instance);
    }

    uint32 GetInputFocusCount(Collection* collection)
    {
        return collection->m_InputFocusStack.Size();
    }

    // Index 0 is the bottom of the stack and the count minus one is the top, the latest to acquire
    // focus.
    Instance* GetInputFocus(Collection* collection, uint32 i)
    {
        WY_ASSERT(i < collection->m_InputFocusStack.Size());
        return collection->m_InputFocusStack[i];
    }

    // Works on the caller's array: a consumed action comes back zeroed. An error from a component
    // ends the dispatch at once, and the actions after it are offered to nobody.
    UpdateResult DispatchInput(Collection* collection, InputAction* actions, uint32 count)
    {
        WY_PROFILE("GameObject", "DispatchInput");
        wyArray<Instance*>& stack = collection->m_InputFocusStack;
        for (uint32 a = 0; a < count; ++a)
        {
            InputAction& action = actions[a];
            if (action.m_ActionId == 0 && !action.m_PositionSet && !action.m_AccelerationSet)
                continue;
            // Focus only changes through messages and deletion, never during
            // this loop, so the stack stays as it is while it is walked.
            for (uint32 k = stack.Size(); k-- > 0;)
            {
                Instance* instance = stack[k];
                wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
                bool consumed = false;
                uint32 next_slot = 0;
                for (uint32 i = 0; i < components.Size(); ++i)
                {
                    const Prototype::Component& component = components[i];
                    // Fetched before the test for an input function, because a component that is
                    // skipped may still own a slot; without this call the later components would
                    // get the wrong one.
                    uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
                    const ComponentType* type = component.m_Type;
                    if (!type->m_OnInputFunction)
                        continue;
                    ComponentOnInputParams params;
                    params.m_Instance = instance;
                    params.m_InputAction = &action;
                    params.m_Context = type->m_Context;
                    params.m_UserData = slot;
                    InputResult r = type->m_OnInputFunction(params);
                    if (r == INPUT_RESULT_UNKNOWN_ERROR)
                        return UPDATE_RESULT_UNKNOWN_ERROR;
                    // The other components of the instance still see a consumed action.
                    if (r == INPUT_RESULT_CONSUMED)
                        consumed = true;
                }
                // Decided after the component loop, so consumption hides the action from the
                // instances lower in the stack but not from this one.
                if (consumed)
                {
                    memset((void*)&action, 0, sizeof(action));
                    break;
                }
            }
        }
        return UPDATE_RESULT_OK;
    }
}
