// The node functions of the "gui" module: properties and attributes,
// animation, picking, parenting and order, cloning, and the functions that
// find and make nodes. Each binding checks all of its arguments first (the
// checks may raise) and only then calls the library, so nothing is half
// done when an argument is refused.
//
// Bone nodes follow their spine node's pose: the setters that would fight
// the pose (position, rotation, scale, colours, size, parent) leave them
// alone without an error.
#include <stdio.h>
#include <string.h>

#include <lua.hpp>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gui/script/script_gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // ---- Argument helpers ------------------------------------------------



    // Text of a property name for error messages: the string given, the
    // hash's name, or its number.
    static const char* PropertyText(lua_State* L, const char* name, uint64 hash)
    {
        // A string argument needs no formatting, so nothing is pushed for it.
        if (name)
            return name;
        // The largest 64-bit value has 20 digits, so with the closing zero it takes 21 of the 24
        // bytes.
        char buffer[24];
        snprintf(buffer, sizeof(buffer), "%llu", (unsigned long long)hash);
        // The buffer dies when this function returns. The text is pushed instead, and Lua keeps it
        // valid while it stays on the stack, long enough for the caller to put it in its error
        // message.
        lua_pushstring(L, buffer);
        return lua_tostring(L, -1);
    }

    // The hash of a property name; out_property (may be null) gets the
    // property it belongs to.
    static uint64 CheckProperty(lua_State* L, int index, Property* out_property)
    {
        // Starts as null, so PropertyText can tell a string argument from a hash and fall back to
        // the number.
        const char* name = 0;
        uint64 hash = LuaCheckHashOrString(L, index, &name);
        // Only a starting value. When the lookup fails luaL_error does not return, so a caller
        // never receives this default as if it had been asked for.
        Property property = PROPERTY_POSITION;
        if (!GetPropertyFromHash(hash, property))
            luaL_error(L, "property '%s' not found", PropertyText(L, name, hash));
        if (out_property)
            *out_property = property;
        // The hash goes back along with the property because AnimateNodeHash and
        // CancelAnimationHash take the hash itself. Gui_Animate needs the property only to read
        // the node's current value.
        return hash;
    }

    // ---- Identity, deletion ----------------------------------------------

    static int Gui_GetId(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        wyScript::PushHash(L, GetNodeId(scene, node));
        return 1;
    }

    // Takes the id as a string or as a hash. The null says that the original text is not wanted,
    // since no error message here would quote it.
    static int Gui_SetId(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        uint64 id = LuaCheckHashOrString(L, 2, 0);
        SetNodeId(scene, node, id);
        return 0;
    }

    // Counts from zero by walking the sibling list, so the cost grows with the node's place in it.
    // In a list A, B, C the walk for C steps over A and B and gives 2; for A it stops at once and
    // gives 0.
    static int Gui_GetIndex(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // The nodes below it in its own list.
        int index = 0;
        // A node without a parent has parent 0, and the first child of 0 is the start of the root
        // list, so root nodes need no case of their own.
        HNode i = GetNodeFirstChild(scene, GetNodeParent(scene, node));
        // There is no test for the end of the list: the loop relies on the node being found in the
        // list of its own parent.
        for (; i != node; i = GetNodeNextSibling(scene, i))
            ++index;
        lua_pushinteger(L, index);
        return 1;
    }

    // Unlike the pose setters, which skip a bone silently, this raises for one, so the script
    // learns that the node is still there.
    static int Gui_DeleteNode(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "Unable to delete bone nodes of a spine node.");
        // Scripts may still use the node until the scene's next update.
        MarkNodeDeleted(scene, node);
        return 0;
    }

    // ---- Animation -------------------------------------------------------

    void LuaCurveRelease(wyEasing::Curve* curve)
    {
        // Undoes what Gui_Animate stored in the curve: userdata1 is the scene that holds the
        // reference and userdata2 is the reference number, carried in a pointer.
        Scene* scene = (Scene*)curve->userdata1;
        int reference = (int)(intptr_t)curve->userdata2;
        // A null scene means there is nothing to release. As the fields are cleared below, a
        // second call on the same curve ends up here and does no harm to a reference number that
        // may since have been reused.
        Context* context = scene ? GetSceneContext(scene) : 0;
        if (context)
            LuaUnrefInScene(GetLuaState(context), scene, reference);
        // The vector belongs to a Lua value that may be collected once its reference is gone, so
        // the pointer must not outlive the release.
        curve->vector = 0;
        curve->userdata1 = 0;
        curve->userdata2 = 0;
    }

    // Arguments in order: node, property, target, easing, duration, then optionally delay,
    // completion function and playback. The work has two halves: reading and checking all of them,
    // then taking Lua references and starting the animation.
    static int Gui_Animate(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        Property property = PROPERTY_POSITION;
        const uint64 property_hash = CheckProperty(L, 2, &property);

        Vector4 to;
        // The type is tested exactly, so a string such as "1" is not taken as a number here and
        // goes on to the vector checks.
        if (lua_type(L, 3) == LUA_TNUMBER)
        {
            // One number fills all four components: 0.5 becomes (0.5, 0.5, 0.5, 0.5). The property
            // hash decides what is animated with it.
            to = Vector4((float)lua_tonumber(L, 3));
        }
        else if (wyScript::IsVector3(L, 3))
        {
            // A vector3 has no w, so the current one is kept as the target. Animating a colour of
            // (0, 0, 0, 0.5) to the vector3 (1, 0, 0) aims at (1, 0, 0, 0.5), which leaves w
            // unchanged.
            const float w = GetNodeProperty(scene, node, property).getW();
            to = Vector4(*wyScript::ToVector3(L, 3), w);
        }
        else
        {
            to = *wyScript::CheckVector4(L, 3);
        }

        wyEasing::Curve curve;
        // Remembered because the vector is read now but referenced only after the remaining
        // arguments have been checked.
        const bool vector_curve = wyScript::IsVector(L, 4);
        if (lua_type(L, 4) == LUA_TNUMBER)
        {
            lua_Number easing = lua_tonumber(L, 4);
            // The first test refuses fractions: 2.5 is cut to 2, which differs from 2.5. The other
            // two keep the value from 0 up to, but not including, TYPE_COUNT, so the cast below
            // gives a listed type.
            if (easing != (lua_Number)(int)easing || easing < 0 || easing >= wyEasing::TYPE_COUNT)
                return luaL_error(L, "invalid easing constant");
            curve.type = (wyEasing::Type)(int)easing;
        }
        else if (vector_curve)
        {
            curve.type = wyEasing::TYPE_FLOAT_VECTOR;
            // This points at data owned by the Lua value in argument 4. The reference taken
            // further down keeps that value alive while the curve uses it.
            curve.vector = wyScript::CheckVector(L, 4);
        }
        else
        {
            return luaL_error(L, "easing must be either a easing constant or a vmath.vector");
        }

        const float duration = (float)luaL_checknumber(L, 5);
        float delay = 0.0f;
        bool has_callback = false;
        // A sixth argument that is there must be the delay, nil included.
        if (lua_gettop(L) >= 6)
        {
            delay = (float)luaL_checknumber(L, 6);
            // Anything but a function in seventh place, nil included, simply means no callback. It
            // is looked at only when there is a delay, since arguments are told apart by position.
            has_callback = lua_type(L, 7) == LUA_TFUNCTION;
        }
        Playback playback = PLAYBACK_ONCE_FORWARD;
        // With nil or nothing in eighth place the animation plays once forward. A script that
        // wants a playback mode but no callback passes nil as the seventh argument.
        if (lua_type(L, 8) == LUA_TNUMBER)
            playback = (Playback)CheckInt(L, 8);

        // Nothing raises from here on.
        if (vector_curve)
        {
            // The release callback and the reference belong together. They are set only now
            // because an error raised after LuaRefInScene would leave a reference that no curve
            // gives back.
            curve.release_callback = LuaCurveRelease;
            curve.userdata1 = scene;
            // The reference is an integer stored in a pointer field by way of intptr_t;
            // LuaCurveRelease casts it back the same way, so both must change together.
            curve.userdata2 = (void*)(intptr_t)LuaRefInScene(L, scene, 4);
        }
        // Without a callback all three stay null, and the animation ends without calling into Lua.
        AnimationComplete complete = 0;
        void* function_reference = 0;
        void* node_reference = 0;
        if (has_callback)
        {
            complete = LuaAnimationComplete;
            // The function and the node value are both referenced, so the collector cannot take
            // them while the animation runs, even if the script keeps neither. They travel to
            // LuaAnimationComplete as integers in pointers, like the curve's reference.
            function_reference = (void*)(intptr_t)LuaRefInScene(L, scene, 7);
            node_reference = (void*)(intptr_t)LuaRefInScene(L, scene, 1);
        }
        AnimateNodeHash(scene, node, property_hash, to, curve, playback, duration, delay, complete, function_reference,
                        node_reference);
        return 0;
    }

    // An unknown property name raises here just as it does in animate, so a misspelt name does not
    // pass for a cancelled animation.
    static int Gui_CancelAnimation(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        const uint64 property_hash = CheckProperty(L, 2, 0);
        CancelAnimationHash(scene, node, property_hash);
        return 0;
    }

    // ---- Vector properties -----------------------------------------------

    template <Property P>
    static int GetVector3Property(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // The w component is dropped, so a script cannot see it through this getter.
        wyScript::PushVector3(L, GetNodeProperty(scene, node, P).getXYZ());
        return 1;
    }

    // For properties whose fourth component matters to scripts: colours and the slice9 values.
    // Property is a template argument, so each instance is a plain binding function that needs no
    // upvalue to know what it reads.
    template <Property P>
    static int GetVector4Property(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        wyScript::PushVector4(L, GetNodeProperty(scene, node, P));
        return 1;
    }

    // Shared by position, rotation, scale and the three colours. Size and slice9 have setters of
    // their own, since size must respect the size mode and slice9 takes only a vector4.
    template <Property P>
    static int SetVectorProperty(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // LuaCheckVector34 is given the node's current value here, where CheckPosition gives it a
        // fixed one because a node about to be made has no value yet.
        Vector4 value = LuaCheckVector34(L, 2, GetNodeProperty(scene, node, P));
        // Tested after the argument, so a wrong value raises even on a bone, and only a valid one
        // is ignored.
        if (GetNodeIsBone(scene, node))
            return 0;
        SetNodeProperty(scene, node, P, value);
        return 0;
    }

    // Has two cases in which nothing is set. A bone is skipped first and silently; an auto-sized
    // node gets a warning in the log but no error, so the script runs on.
    static int Gui_SetSize(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        Vector4 value = LuaCheckVector34(L, 2, GetNodeProperty(scene, node, PROPERTY_SIZE));
        if (GetNodeIsBone(scene, node))
            return 0;
        if (GetNodeSizeMode(scene, node) == SIZE_MODE_AUTO)
        {
            wyLogWarning("Can not set size on auto-sized nodes.");
            return 0;
        }
        SetNodeProperty(scene, node, PROPERTY_SIZE, value);
        return 0;
    }

    // A vector3 is refused rather than completed, so all four values must be given. Checking the
    // type first means the pointer from ToVector4 can be read without a further test.
    static int Gui_SetSlice9(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        if (!wyScript::IsVector4(L, 2))
            return luaL_error(L, "invalid parameter given");
        SetNodeProperty(scene, node, PROPERTY_SLICE9, *wyScript::ToVector4(L, 2));
        return 0;
    }

    // ---- Text ------------------------------------------------------------

    static int Gui_GetText(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        const char* text = GetNodeText(scene, node);
        // A node without text gives nil, which a script can tell from an empty string.
        if (text)
            lua_pushstring(L, text);
        else
            lua_pushnil(L);
        return 1;
    }

    // luaL_checkstring also accepts a number and converts it, so a script can show a score without
    // calling tostring.
    static int Gui_SetText(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        const char* text = luaL_checkstring(L, 2);
        SetNodeText(scene, node, text);
        return 0;
    }

    // Getters and setters of one float over the library's accessors.
    typedef float (*FloatGetter)(Scene*, HNode);
    // The accessors are passed as template arguments, so these signatures must match the library's
    // exactly; an accessor of another type fails to compile.
    typedef void (*FloatSetter)(Scene*, HNode, float);

    template <FloatGetter G>
    static int GetFloat(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        lua_pushnumber(L, G(scene, node));
        return 1;
    }

    // Applies no range, so it serves only leading and tracking. Fill angle and inner radius share
    // the getter but have setters with limits.
    template <FloatSetter S>
    static int SetFloat(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        float value = (float)luaL_checknumber(L, 2);
        S(scene, node, value);
        return 0;
    }

    // Measures the text as the node itself is set up: its font, its width as the x of its size,
    // line breaking, leading and tracking. A script that changes one of these must ask again.
    static int Gui_GetTextMetricsFromNode(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        TextMetrics metrics;
        // The text may be null, as in Gui_GetText; it is then measured as an empty string.
        const char* text = GetNodeText(scene, node);
        // A font id the scene does not know gives zero metrics.
        GetTextMetrics(scene, text ? text : "", GetNodeFontId(scene, node),
                       GetNodeProperty(scene, node, PROPERTY_SIZE).getX(), GetNodeLineBreak(scene, node),
                       GetNodeTextLeading(scene, node), GetNodeTextTracking(scene, node), &metrics);
        PushTextMetrics(L, metrics);
        return 1;
    }

    // ---- Modes and flags -------------------------------------------------

    typedef bool (*BoolGetter)(Scene*, HNode);
    typedef void (*BoolSetter)(Scene*, HNode, bool);

    template <BoolGetter G>
    static int GetBool(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        lua_pushboolean(L, G(scene, node));
        return 1;
    }

    // Any value, taken as a boolean.
    template <BoolSetter S>
    static int SetBool(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // Lua's own rules decide: only false and nil are false, so 0 counts as true. A missing
        // argument reads as false, which means set_enabled(node) disables the node.
        S(scene, node, lua_toboolean(L, 2) != 0);
        return 0;
    }

    // Getters and setters of one mode or enumeration, as an integer. The
    // setter takes any integer: ranges are checked where a setter needs it.
    template <typename E, E (*G)(Scene*, HNode)>
    static int GetEnum(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // The value converts to an integer by itself, which works only while E is an unscoped
        // enum; an enum class would not compile here.
        lua_pushinteger(L, G(scene, node));
        return 1;
    }

    // E comes first because the type of S is written with it. The cast applies no limit, so an
    // enumeration that must refuse stray values needs a setter of its own, as the anchors, the
    // pivot and the pie bounds have.
    template <typename E, void (*S)(Scene*, HNode, E)>
    static int SetEnum(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        S(scene, node, (E)CheckInt(L, 2));
        return 0;
    }

    // Anchors and pivots are refused outside their range rather than
    // masked: a masked 3 would be an anchor that does not exist.
    static int Gui_SetXAnchor(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        int anchor = CheckInt(L, 2);
        // XANCHOR_RIGHT serves as the upper limit, so it has to remain the highest value of the
        // enumeration; one added after it would be refused here.
        if (anchor < 0 || anchor > XANCHOR_RIGHT)
            return luaL_error(L, "Invalid x-anchor: %d", anchor);
        SetNodeXAnchor(scene, node, (XAnchor)anchor);
        return 0;
    }

    // Works like the x-anchor setter, with YANCHOR_BOTTOM as the highest value allowed.
    static int Gui_SetYAnchor(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        int anchor = CheckInt(L, 2);
        if (anchor < 0 || anchor > YANCHOR_BOTTOM)
            return luaL_error(L, "Invalid y-anchor: %d", anchor);
        SetNodeYAnchor(scene, node, (YAnchor)anchor);
        return 0;
    }

    static int Gui_SetPivot(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        int pivot = CheckInt(L, 2);
        // PIVOT_NW is the upper limit, and the values between 0 and it must stay without gaps for
        // this one comparison to be enough.
        if (pivot < 0 || pivot > PIVOT_NW)
            return luaL_error(L, "Invalid pivot: %d", pivot);
        SetNodePivot(scene, node, (Pivot)pivot);
        return 0;
    }

    // ---- Pie nodes -------------------------------------------------------

    static int Gui_SetFillAngle(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        lua_Number angle = luaL_checknumber(L, 2);
        // Both limits are allowed, and negative angles are valid. The test is made on the double,
        // before rounding: 360.00000001 is refused, although as a float it would be exactly 360.
        if (angle < -360.0 || angle > 360.0)
            return luaL_error(L, "Fill angle out of bounds %f", angle);
        SetNodePieFillAngle(scene, node, (float)angle);
        return 0;
    }

    static int Gui_SetInnerRadius(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        lua_Number radius = luaL_checknumber(L, 2);
        // Zero is allowed, and no upper limit is set here.
        if (radius < 0.0)
            return luaL_error(L, "Inner radius out of bounds %f", radius);
        SetNodeInnerRadius(scene, node, (float)radius);
        return 0;
    }

    static int Gui_GetPerimeterVertices(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        lua_pushinteger(L, (lua_Integer)GetNodePerimeterVertices(scene, node));
        return 1;
    }

    static int Gui_SetPerimeterVertices(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        int vertices = CheckInt(L, 2);
        // Both 2 and 100000 are accepted. The test comes before the cast to unsigned, since -1
        // would otherwise turn into 4294967295 vertices.
        if (vertices < 2 || vertices > 100000)
            return luaL_error(L, "Unreasonable number of vertices: %d", vertices);
        SetNodePerimeterVertices(scene, node, (uint32)vertices);
        return 0;
    }

    static int Gui_SetOuterBounds(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        int bounds = CheckInt(L, 2);
        // Compares with the two values by name, so unlike the anchor checks it does not depend on
        // their order. A third kind of bounds must be added here before scripts can use it.
        if (bounds != PIEBOUNDS_RECTANGLE && bounds != PIEBOUNDS_ELLIPSE)
            return luaL_error(L, "Invalid value for outer bounds! %d", bounds);
        SetNodeOuterBounds(scene, node, (PieBounds)bounds);
        return 0;
    }

    // ---- Picking and screen positions ------------------------------------

    static int Gui_PickNode(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // Both coordinates are required; a missing one raises instead of counting as 0.
        float x = (float)luaL_checknumber(L, 2);
        float y = (float)luaL_checknumber(L, 3);
        lua_pushboolean(L, PickNode(scene, node, x, y));
        return 1;
    }

    // Gives the middle of the node's box, wherever its pivot is, and not the position the script
    // set.
    static int Gui_GetScreenPosition(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        Matrix4 transform;
        CalculateNodeTransform(scene, node,
                               CALCULATE_NODE_BOUNDARY | CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_APPLY_PIVOT,
                               transform);
        // With the size in the transform, the box is the unit square and (0.5, 0.5) is its middle;
        // w is 1 so that the translation counts. A transform that scales by 200 and 100 and moves
        // by (300, 400) gives (400, 450).
        Vector4 centre = transform * Vector4(0.5f, 0.5f, 0.0f, 1.0f);
        wyScript::PushVector3(L, centre.getXYZ());
        return 1;
    }

    // ---- Parenting and order ---------------------------------------------

    static int Gui_GetParent(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        HNode parent = GetNodeParent(scene, node);
        // A parent of 0 means the node is in the root list, and the script sees nil. The same nil
        // given to set_parent puts a node there.
        if (parent)
            LuaPushNode(L, scene, parent);
        else
            lua_pushnil(L);
        return 1;
    }

    // The node at index, or 0 for nil (the root list).
    static HNode CheckNodeOrNil(lua_State* L, int index)
    {
        // Only an explicit nil counts. Lua reports a missing argument as none, not nil, so it goes
        // to LuaCheckNode like any other value.
        if (lua_isnil(L, index))
            return 0;
        return LuaCheckNode(L, index);
    }

    static int Gui_SetParent(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        HNode parent = CheckNodeOrNil(L, 2);
        // Comes after both nodes have been checked, so a bad parent argument raises even when the
        // node is a bone.
        if (GetNodeIsBone(scene, node))
            return 0;
        Result r = SetNodeParent(scene, node, parent);
        // A node cannot go under itself or under one of its own descendants, because walking up
        // the parents would then never reach the root. The library finds this out, and it gets a
        // message of its own as a mistake scripts can make.
        if (r == RESULT_PARENT_LOOP)
            return luaL_error(L, "Unable to set parent since it would cause an infinite loop");
        if (r != RESULT_OK)
            return luaL_error(L, "An unexpected error occurred");
        return 0;
    }

    static int Gui_MoveAbove(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        HNode reference = CheckNodeOrNil(L, 2);
        // A nil argument arrives as reference 0. Gui_CloneTree makes the same call with 0 to put a
        // clone on top.
        MoveNodeAbove(scene, node, reference);
        return 0;
    }

    static int Gui_MoveBelow(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        HNode reference = CheckNodeOrNil(L, 2);
        MoveNodeBelow(scene, node, reference);
        return 0;
    }

    // ---- Cloning ---------------------------------------------------------

    static int Gui_Clone(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        HNode clone = 0;
        // Copies this one node; the copying of children is done by CloneTree, which calls the same
        // function for each node of a subtree.
        Result r = CloneNode(scene, node, &clone);
        if (r == RESULT_OUT_OF_RESOURCES)
            return luaL_error(L, "Not enough resources to clone the node");
        if (r != RESULT_OK)
            return luaL_error(L, "An unexpected error occurred");
        // Directly above the source, in the source's own list.
        MoveNodeAbove(scene, clone, node);
        LuaPushNode(L, scene, clone);
        return 1;
    }

    // __index of clone_tree's table: string keys are hashed first.
    int HashTableIndex(lua_State* L)
    {
        // The type is tested exactly because lua_tolstring would also turn a number into a string,
        // and a number key would then be hashed.
        if (lua_type(L, 2) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* key = lua_tolstring(L, 2, &length);
            // CloneTree stores the clones under hashes, so a string key misses the plain lookup
            // and arrives here. With an id of "box", both t["box"] and t[hash("box")] find the
            // clone. The length is passed on, so a zero byte within the key does not cut it short.
            wyScript::PushHash(L, wyHashBuffer64(key, (uint32)length));
        }
        else
        {
            lua_pushvalue(L, 2);
        }
        // A raw lookup, because an ordinary one on a missing key would call this function again
        // without end. An unknown id gives nil.
        lua_rawget(L, 1);
        return 1;
    }

    // Clones node and its subtree into the table on top of the stack; the
    // clones of the children become children of the node's clone in list
    // order. A failure leaves the clones made so far in the scene.
    static Result CloneTree(lua_State* L, Scene* scene, HNode node, HNode* out_clone)
    {
        Result r = CloneNode(scene, node, out_clone);
        if (r != RESULT_OK)
            return r;
        HNode clone = *out_clone;
        // The key is the id of the source node, so scripts find a clone by the name they know.
        // When two nodes in the tree share an id, the one cloned later replaces the earlier one in
        // the table.
        wyScript::PushHash(L, GetNodeId(scene, node));
        LuaPushNode(L, scene, clone);
        // Takes the key and value off again, so the table is back on top. Each level of the
        // recursion relies on this, and the Lua stack does not grow with the depth of the tree.
        lua_rawset(L, -3);
        HNode child = GetNodeFirstChild(scene, node);
        while (child)
        {
            HNode child_clone = 0;
            r = CloneTree(L, scene, child, &child_clone);
            if (r != RESULT_OK)
                return r;
            // The child's clone already has its own children by now, so attaching it brings its
            // whole subtree along.
            r = SetNodeParent(scene, child_clone, clone);
            if (r != RESULT_OK)
                return r;
            // Reading the next sibling this late works because clones start in the root list and
            // then move under the new parent, so the source's child list stays as it was. The root
            // loop in Gui_CloneTree cannot rely on that.
            child = GetNodeNextSibling(scene, child);
        }
        return RESULT_OK;
    }

    // With a node, clones that node and what is below it; with nil, clones all trees in the root
    // list. Either way the script gets one flat table from ids to clones, whatever the shape of
    // the trees.
    static int Gui_CloneTree(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        HNode root = CheckNodeOrNil(L, 1);

        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, wyScript::CheckedBinding<HashTableIndex>);
        lua_setfield(L, -2, "__index");
        // Takes the metatable off the stack and leaves the result table on top, where CloneTree
        // expects it.
        lua_setmetatable(L, -2);

        Result r = RESULT_OK;
        if (root)
        {
            HNode clone = 0;
            r = CloneTree(L, scene, root, &clone);
            if (r == RESULT_OK)
            {
                HNode parent = GetNodeParent(scene, root);
                // The clone sits in the root list already; a source with a
                // parent has its clone moved to the top of that parent's list.
                if (parent)
                    r = SetNodeParent(scene, clone, parent);
            }
        }
        else
        {
            // The root clones join the root list's top: stop at the last
            // node that was there before.
            HNode last = 0;
            // With roots A and B, last is B. Cloning A makes the list A, B, A', and cloning B adds
            // B'. Without the stop at B the loop would go on to clone A' and its successors until
            // the scene was full. An empty list leaves last null and returns an empty table.
            for (HNode i = GetNodeFirstChild(scene, 0); i; i = GetNodeNextSibling(scene, i))
                last = i;
            HNode i = GetNodeFirstChild(scene, 0);
            while (i && r == RESULT_OK)
            {
                // Read before cloning, since the clones are added to the very list being walked.
                const HNode next = GetNodeNextSibling(scene, i);
                HNode clone = 0;
                r = CloneTree(L, scene, i, &clone);
                // Puts each clone on top in turn, so the copies keep the order of their sources.
                if (r == RESULT_OK)
                    MoveNodeAbove(scene, clone, 0);
                if (i == last)
                    break;
                i = next;
            }
        }
        // The table is dropped and an error raised, so a script never receives a table that covers
        // only part of the tree.
        if (r == RESULT_OUT_OF_RESOURCES)
        {
            lua_pop(L, 1);
            return luaL_error(L, "Not enough resources to clone the node tree");
        }
        if (r != RESULT_OK)
        {
            lua_pop(L, 1);
            return luaL_error(L, "An unexpected error occurred");
        }
        return 1;
    }

    // ---- Finding and making nodes ----------------------------------------

    static int Gui_GetNode(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        const char* name = 0;
        uint64 id = LuaCheckHashOrString(L, 1, &name);
        // A result of 0 means no node has this id. That is an error here, not nil, so scripts need
        // no test of their own after get_node.
        HNode node = GetNodeById(scene, id);
        if (!node)
        {
            if (name)
                return luaL_error(L, "No such node: %s", name);
            char buffer[24];
            snprintf(buffer, sizeof(buffer), "%llu", (unsigned long long)id);
            // The local buffer is enough here, unlike in PropertyText, because luaL_error builds
            // its message before this function is left.
            return luaL_error(L, "No such node: %s", buffer);
        }
        LuaPushNode(L, scene, node);
        return 1;
    }

    // Raises when the scene is full, before the library would log it.
    static void CheckNodeRoom(lua_State* L, Scene* scene)
    {
        // The count may reach the maximum but not pass it: with room for 512 nodes, a scene
        // holding 511 takes one more and a scene holding 512 raises.
        if (GetNodeCount(scene) >= GetMaxNodeCount(scene))
            luaL_error(L, "Out of nodes (max %d)", (int)GetMaxNodeCount(scene));
    }

    // A new node on top of the root list; raises when the scene is full.
    static HNode NewNodeOrRaise(lua_State* L, Scene* scene, const Vector4& position, const Vector3& size,
                                NodeType type)
    {
        CheckNodeRoom(L, scene);
        HNode node = NewNode(scene, Point3(position.getXYZ()), size, type);
        // The library can still return 0 after the room check, so the handle is tested before use
        // and the script gets the same message in both cases.
        if (!node)
            luaL_error(L, "Out of nodes (max %d)", (int)GetMaxNodeCount(scene));
        return node;
    }

    // Accepts a vector3 or a vector4. The functions that make nodes use only x, y and z of the
    // result, so the w given by a script has no effect on them.
    static Vector4 CheckPosition(lua_State* L, int index)
    {
        return LuaCheckVector34(L, index, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    }

    // The position may be either kind of vector but the size must be a vector3. Both are read
    // before the node is made, so a refused argument leaves no stray node in the scene.
    static int Gui_NewBoxNode(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        Vector4 position = CheckPosition(L, 1);
        Vector3 size = *wyScript::CheckVector3(L, 2);
        LuaPushNode(L, scene, NewNodeOrRaise(L, scene, position, size, NODE_TYPE_BOX));
        return 1;
    }

    // Differs from a box only in its type; radius, angle and vertex count keep the library's
    // starting values until the script sets them.
    static int Gui_NewPieNode(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        Vector4 position = CheckPosition(L, 1);
        Vector3 size = *wyScript::CheckVector3(L, 2);
        LuaPushNode(L, scene, NewNodeOrRaise(L, scene, position, size, NODE_TYPE_PIE));
        return 1;
    }

    // Takes text in place of a size. It goes through NewTextNode and not NewNodeOrRaise, so it
    // repeats the room check and the test of the handle itself.
    static int Gui_NewTextNode(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        Vector4 position = CheckPosition(L, 1);
        const char* text = luaL_checkstring(L, 2);
        CheckNodeRoom(L, scene);
        // The font comes without an id: gui.get_font reads hash 0.
        HNode node = NewTextNode(scene, Point3(position.getXYZ()), text);
        if (!node)
            return luaL_error(L, "Out of nodes (max %d)", (int)GetMaxNodeCount(scene));
        LuaPushNode(L, scene, node);
        return 1;
    }

    // Takes the spine scene in place of a size, and the node starts with a size of 1 by 1. The
    // node has to exist before its spine scene can be set, so this is the one creating function
    // that may have to take back a node it has made.
    static int Gui_NewSpineNode(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        Vector4 position = CheckPosition(L, 1);
        uint64 spine_scene = LuaCheckHashOrString(L, 2, 0);
        HNode node = NewNodeOrRaise(L, scene, position, Vector3(1.0f, 1.0f, 0.0f), NODE_TYPE_SPINE);
        if (SetNodeSpineScene(scene, node, spine_scene, 0, 0, true) != RESULT_OK)
        {
            // Goes with the next update, like a script's own delete_node.
            MarkNodeDeleted(scene, node);
            return luaL_error(L, "failed to set spine scene for new node");
        }
        LuaPushNode(L, scene, node);
        return 1;
    }

    // ---- Registration ----------------------------------------------------

    static const wyScript::Binding NODE_FUNCTIONS[] = {
        wyScript::Bind<Gui_GetNode>("get_node"),
        wyScript::Bind<Gui_NewBoxNode>("new_box_node"),
        wyScript::Bind<Gui_NewTextNode>("new_text_node"),
        wyScript::Bind<Gui_NewPieNode>("new_pie_node"),
        wyScript::Bind<Gui_NewSpineNode>("new_spine_node"),
        wyScript::Bind<Gui_GetId>("get_id"),
        wyScript::Bind<Gui_SetId>("set_id"),
        wyScript::Bind<Gui_GetIndex>("get_index"),
        wyScript::Bind<Gui_DeleteNode>("delete_node"),
        wyScript::Bind<Gui_Animate>("animate"),
        wyScript::Bind<Gui_CancelAnimation>("cancel_animation"),
        wyScript::Bind<GetVector3Property<PROPERTY_POSITION>>("get_position"),
        wyScript::Bind<SetVectorProperty<PROPERTY_POSITION>>("set_position"),
        wyScript::Bind<GetVector3Property<PROPERTY_ROTATION>>("get_rotation"),
        wyScript::Bind<SetVectorProperty<PROPERTY_ROTATION>>("set_rotation"),
        wyScript::Bind<GetVector3Property<PROPERTY_SCALE>>("get_scale"),
        wyScript::Bind<SetVectorProperty<PROPERTY_SCALE>>("set_scale"),
        wyScript::Bind<GetVector4Property<PROPERTY_COLOR>>("get_color"),
        wyScript::Bind<SetVectorProperty<PROPERTY_COLOR>>("set_color"),
        wyScript::Bind<GetVector4Property<PROPERTY_OUTLINE>>("get_outline"),
        wyScript::Bind<SetVectorProperty<PROPERTY_OUTLINE>>("set_outline"),
        wyScript::Bind<GetVector4Property<PROPERTY_SHADOW>>("get_shadow"),
        wyScript::Bind<SetVectorProperty<PROPERTY_SHADOW>>("set_shadow"),
        wyScript::Bind<GetVector3Property<PROPERTY_SIZE>>("get_size"),
        wyScript::Bind<Gui_SetSize>("set_size"),
        wyScript::Bind<GetVector4Property<PROPERTY_SLICE9>>("get_slice9"),
        wyScript::Bind<Gui_SetSlice9>("set_slice9"),
        wyScript::Bind<Gui_GetText>("get_text"),
        wyScript::Bind<Gui_SetText>("set_text"),
        wyScript::Bind<GetBool<GetNodeLineBreak>>("get_line_break"),
        wyScript::Bind<SetBool<SetNodeLineBreak>>("set_line_break"),
        wyScript::Bind<GetFloat<GetNodeTextLeading>>("get_leading"),
        wyScript::Bind<SetFloat<SetNodeTextLeading>>("set_leading"),
        wyScript::Bind<GetFloat<GetNodeTextTracking>>("get_tracking"),
        wyScript::Bind<SetFloat<SetNodeTextTracking>>("set_tracking"),
        wyScript::Bind<GetEnum<BlendMode, GetNodeBlendMode>>("get_blend_mode"),
        wyScript::Bind<SetEnum<BlendMode, SetNodeBlendMode>>("set_blend_mode"),
        wyScript::Bind<GetEnum<ClippingMode, GetNodeClippingMode>>("get_clipping_mode"),
        wyScript::Bind<SetEnum<ClippingMode, SetNodeClippingMode>>("set_clipping_mode"),
        wyScript::Bind<GetBool<GetNodeClippingVisible>>("get_clipping_visible"),
        wyScript::Bind<SetBool<SetNodeClippingVisible>>("set_clipping_visible"),
        wyScript::Bind<GetBool<GetNodeClippingInverted>>("get_clipping_inverted"),
        wyScript::Bind<SetBool<SetNodeClippingInverted>>("set_clipping_inverted"),
        wyScript::Bind<GetEnum<XAnchor, GetNodeXAnchor>>("get_xanchor"),
        wyScript::Bind<Gui_SetXAnchor>("set_xanchor"),
        wyScript::Bind<GetEnum<YAnchor, GetNodeYAnchor>>("get_yanchor"),
        wyScript::Bind<Gui_SetYAnchor>("set_yanchor"),
        wyScript::Bind<GetEnum<Pivot, GetNodePivot>>("get_pivot"),
        wyScript::Bind<Gui_SetPivot>("set_pivot"),
        wyScript::Bind<GetEnum<AdjustMode, GetNodeAdjustMode>>("get_adjust_mode"),
        wyScript::Bind<SetEnum<AdjustMode, SetNodeAdjustMode>>("set_adjust_mode"),
        wyScript::Bind<GetEnum<SizeMode, GetNodeSizeMode>>("get_size_mode"),
        wyScript::Bind<SetEnum<SizeMode, SetNodeSizeMode>>("set_size_mode"),
        wyScript::Bind<GetBool<IsNodeEnabled>>("is_enabled"),
        wyScript::Bind<SetBool<SetNodeEnabled>>("set_enabled"),
        wyScript::Bind<Gui_GetTextMetricsFromNode>("get_text_metrics_from_node"),
        wyScript::Bind<GetFloat<GetNodePieFillAngle>>("get_fill_angle"),
        wyScript::Bind<Gui_SetFillAngle>("set_fill_angle"),
        wyScript::Bind<GetFloat<GetNodeInnerRadius>>("get_inner_radius"),
        wyScript::Bind<Gui_SetInnerRadius>("set_inner_radius"),
        wyScript::Bind<Gui_GetPerimeterVertices>("get_perimeter_vertices"),
        wyScript::Bind<Gui_SetPerimeterVertices>("set_perimeter_vertices"),
        wyScript::Bind<GetEnum<PieBounds, GetNodeOuterBounds>>("get_outer_bounds"),
        wyScript::Bind<Gui_SetOuterBounds>("set_outer_bounds"),
        wyScript::Bind<Gui_PickNode>("pick_node"),
        wyScript::Bind<Gui_GetScreenPosition>("get_screen_position"),
        wyScript::Bind<Gui_GetParent>("get_parent"),
        wyScript::Bind<Gui_SetParent>("set_parent"),
        wyScript::Bind<Gui_MoveAbove>("move_above"),
        wyScript::Bind<Gui_MoveBelow>("move_below"),
        wyScript::Bind<Gui_Clone>("clone"),
        wyScript::Bind<Gui_CloneTree>("clone_tree"),
    };

    // The table that receives the functions must be on top of the stack when this is called.
    void RegisterNodeFunctions(lua_State* L)
    {
        wyScript::SetBindings(L, -1, NODE_FUNCTIONS);
    }
}
