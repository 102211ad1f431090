/*
 * Draws one text for each component, kept as a record in a world's fixed-size pool. Creation
 * copies the changeable values out of the resource's description into the record and stores its
 * pool index in the user data, by which later calls find it again. Messages and properties then
 * alter the record, not the description. Rendering first works out the world matrices, then passes
 * each enabled label that was added to update to the text renderer, together with a hash of its
 * material, font, blend mode and constants, among others. That hash has to be made anew when a
 * constant or the resource changes.
 */
#include "gamesys/components/comp_label.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <render/text_render.h>
#include <vectormath/transform.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include <gameobject/gameobject.wbx.h>

#include "gamesys/components/pivot_alignment.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using wyGameSystemWBX::LabelDesc;

    // Property ids are hashes of names, one for the vector and one for each element. The static
    // local is built on the first call and shared from then on, so look-ups do not hash the
    // strings again.
    static const PropVector3& ScaleIds()
    {
        static const PropVector3 ids(wyHashString64("scale"), wyHashString64("scale.x"), wyHashString64("scale.y"),
                                     wyHashString64("scale.z"), false);
        return ids;
    }

    static const PropVector3& SizeIds()
    {
        static const PropVector3 ids(wyHashString64("size"), wyHashString64("size.x"), wyHashString64("size.y"),
                                     wyHashString64("size.z"), false);
        return ids;
    }

    // Builds five ids from one name: "color" gives the hashes of color, color.x, color.y, color.z
    // and color.w. A suffix takes two bytes of the buffer and the terminating zero one, so a name
    // may have at most 29 characters.
    static PropVector4 Vector4Ids(const char* name)
    {
        char buf[32];
        const char* suffixes[4] = {".x", ".y", ".z", ".w"};
        uint64 element[4];
        for (int i = 0; i < 4; ++i)
        {
            strcpy(buf, name);
            strcat(buf, suffixes[i]);
            element[i] = wyHashString64(buf);
        }
        return PropVector4(wyHashString64(name), element[0], element[1], element[2], element[3], false);
    }

    static const PropVector4& ColorIds()
    {
        static const PropVector4 ids = Vector4Ids("color");
        return ids;
    }

    static const PropVector4& OutlineIds()
    {
        static const PropVector4 ids = Vector4Ids("outline");
        return ids;
    }

    static const PropVector4& ShadowIds()
    {
        static const PropVector4 ids = Vector4Ids("shadow");
        return ids;
    }

    // True for the id of the whole vector and of each element, so that scale and scale.x reach the
    // same branch. GetProperty and SetProperty get the id as well and tell them apart.
    static bool IsVectorId(uint64 id, const PropVector3& ids)
    {
        return id == ids.m_Vector || id == ids.m_X || id == ids.m_Y || id == ids.m_Z;
    }

    static bool IsVectorId(uint64 id, const PropVector4& ids)
    {
        return id == ids.m_Vector || id == ids.m_X || id == ids.m_Y || id == ids.m_Z || id == ids.m_W;
    }

    static Vector4 ToVector4(const wyMath::Vector4& v) { return Vector4(v.m_X, v.m_Y, v.m_Z, v.m_W); }

    // The user data holds the pool index written by CompLabelCreate, not a pointer. It is good
    // until CompLabelDestroy gives the index back.
    static LabelComponent* GetComponent(LabelWorld* world, uintptr_t* user_data)
    {
        return &world->m_Components.Get((uint32)*user_data);
    }

    // The enumeration as the file holds it: any number, unknown ones logged at render.
    static uint32 BlendModeOf(const LabelDesc* desc) { return (uint32)desc->m_BlendMode; }

    // Makes the key that Render passes to DrawText. For the material and the font it hashes the
    // pointer values, not what they point to.
    static void ReHash(LabelComponent* c)
    {
        const LabelResource* resource = c->m_Resource;
        const LabelDesc* desc = resource->m_LabelDesc;
        // Whole pointers: keys of different resources must differ in every bit that tells them apart.
        const wyRender::Material* material = resource->m_Material;
        const wyRender::FontMap* font = resource->m_FontMap;
        const uint32 blend_mode = BlendModeOf(desc);
        HashState32 state;
        wyHashInit32(&state, false);
        wyHashUpdateBuffer32(&state, &material, sizeof(material));
        wyHashUpdateBuffer32(&state, &font, sizeof(font));
        wyHashUpdateBuffer32(&state, &blend_mode, sizeof(blend_mode));
        wyHashUpdateBuffer32(&state, &desc->m_Color, sizeof(desc->m_Color));
        wyHashUpdateBuffer32(&state, &desc->m_Outline, sizeof(desc->m_Outline));
        wyHashUpdateBuffer32(&state, &desc->m_Shadow, sizeof(desc->m_Shadow));
        // The constants come from the record rather than the resource, so labels that share a
        // resource but differ in constants are told apart.
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = wyHashFinal32(&state);
    }

    // Text set by a message wins over the description's, and the result is never null. It still
    // belongs to the record or the resource: callers must not free it, and the next set_text
    // message ends the life of the record's own text.
    const char* GetLabelText(const LabelComponent* c)
    {
        if (c->m_UserAllocatedText)
            return c->m_Text;
        const char* text = c->m_Resource->m_LabelDesc->m_Text;
        return text ? text : "";
    }

    // Gives the shift from the pivot to the box's SW corner, so neither part is positive for a box
    // of positive size. A box of 200 by 50 moves by (-200, -50) with the NE pivot, entry 2, and by
    // (-100, -25) with the center one.
    void GetLabelPivotOffset(uint32 pivot, float w, float h, float* out_x, float* out_y)
    {
        // Fractions of the box, in the pivots' order.
        static const float OFFSETS[PIVOT_ALIGNMENT_COUNT][2] = {
            {-0.5f, -0.5f}, // center
            {-0.5f, -1.0f}, // N
            {-1.0f, -1.0f}, // NE
            {-1.0f, -0.5f}, // E
            {-1.0f, 0.0f},  // SE
            {-0.5f, 0.0f},  // S
            {0.0f, 0.0f},   // SW
            {0.0f, -0.5f},  // W
            {0.0f, -1.0f},  // NW
        };
        // The pivot is a bare number cast from the description, so it is checked before it indexes
        // the table. An unknown one gets no shift, the same as SW.
        if (pivot >= PIVOT_ALIGNMENT_COUNT)
        {
            *out_x = 0.0f;
            *out_y = 0.0f;
            return;
        }
        *out_x = OFFSETS[pivot][0] * w;
        *out_y = OFFSETS[pivot][1] * h;
    }

    // Only text the label allocated itself may be freed, which the flag records. Clearing both
    // fields makes a second call harmless and sends GetLabelText back to the description's text.
    static void FreeText(LabelComponent* c)
    {
        if (c->m_UserAllocatedText)
            free(c->m_Text);
        c->m_Text = 0;
        c->m_UserAllocatedText = 0;
    }

    wyGameObject::CreateResult CompLabelNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        LabelContext* context = (LabelContext*)params.m_Context;
        WY_ASSERT(context && context->m_RenderContext);
        LabelWorld* world = new LabelWorld();
        world->m_Context = context;
        // The pool gets its full size here; CompLabelCreate turns labels away once it is full
        // instead of growing it.
        world->m_Components.SetCapacity(context->m_MaxLabelCount);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompLabelDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        wyArray<LabelComponent>& components = world->m_Components.GetRawObjects();
        // The texts are heap blocks of their own, held by plain pointers, so they are released
        // while the records can still be reached.
        for (uint32 i = 0; i < components.Size(); ++i)
            FreeText(&components[i]);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompLabelCreate(const wyGameObject::ComponentCreateParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        // Checked before Alloc, so a refusal leaves nothing to undo. Only this label fails; the
        // world goes on.
        if (world->m_Components.Full())
        {
            wyLogError("Label could not be created since the label buffer is full (%d).",
                       (int)world->m_Components.Capacity());
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 index = world->m_Components.Alloc();
        LabelComponent* c = &world->m_Components.Get(index);
        // Later code relies on these zeros: with m_UserAllocatedText at 0 the label starts on the
        // description's text and FreeText has nothing to free, and with m_AddedToUpdate at 0 it is
        // not drawn yet. It must stay ahead of the assignments below.
        memset((void*)c, 0, sizeof(*c));
        c->m_Instance = params.m_Instance;
        c->m_Position = params.m_Position;
        c->m_Rotation = params.m_Rotation;
        c->m_Resource = (LabelResource*)params.m_Resource;
        const LabelDesc* desc = c->m_Resource->m_LabelDesc;
        // Copies, so that a property can change this label without touching a description that
        // other labels may share.
        c->m_Size = Vector3(desc->m_Size.m_X, desc->m_Size.m_Y, desc->m_Size.m_Z);
        c->m_Scale = Vector3(desc->m_Scale.m_X, desc->m_Scale.m_Y, desc->m_Scale.m_Z);
        c->m_Color = ToVector4(desc->m_Color);
        c->m_Outline = ToVector4(desc->m_Outline);
        c->m_Shadow = ToVector4(desc->m_Shadow);
        c->m_Pivot = (uint32)desc->m_Pivot;
        c->m_World = Matrix4::identity();
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        // Reads the resource and the constants of the record, so both must be in place by now.
        ReHash(c);
        *params.m_UserData = index;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompLabelDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        // The text goes first, since the record must not be used once its index is back in the
        // pool.
        FreeText(GetComponent(world, params.m_UserData));
        world->m_Components.Free((uint32)*params.m_UserData, true);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompLabelAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        // Until this flag is set, UpdateTransforms and Render both pass the label over, although
        // it is enabled from creation.
        GetComponent((LabelWorld*)params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompLabelUpdate(const wyGameObject::ComponentsUpdateParams&)
    {
        // The matrices are worked out at the start of Render instead, so they take in moves made
        // up to then.
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Writes m_World for exactly the labels Render draws. Both loops skip by the same two flags
    // and must keep doing so, or a label would be drawn with an old matrix.
    static void UpdateTransforms(LabelWorld* world, bool subpixels)
    {
        WY_PROFILE("Label", "UpdateTransforms");
        wyArray<LabelComponent>& components = world->m_Components.GetRawObjects();
        const uint32 count = components.Size();
        for (uint32 i = 0; i < count; ++i)
        {
            LabelComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // The offset is taken from the scaled size because the scale below multiplies just the
            // three axis columns and leaves the translation alone. A width of 100 with a scale of
            // 2 and the center pivot gives w = 200 and a shift of -100.
            const float w = c->m_Size.getX() * c->m_Scale.getX();
            const float h = c->m_Size.getY() * c->m_Scale.getY();
            float ox, oy;
            GetLabelPivotOffset(c->m_Pivot, w, h, &ox, &oy);
            const Vector3 p(c->m_Position.getX() + ox, c->m_Position.getY() + oy, c->m_Position.getZ());
            const Matrix4 local(c->m_Rotation, p);
            const Matrix4& go = wyGameObject::GetWorldMatrix(c->m_Instance);
            // The instance decides which product is used; the second one keeps the game object's
            // scale off z.
            Matrix4 m = wyGameObject::ScaleAlongZ(c->m_Instance) ? go * local : wyTransform::MulNoScaleZ(go, local);
            m.setCol0(m.getCol0() * c->m_Scale.getX());
            m.setCol1(m.getCol1() * c->m_Scale.getY());
            m.setCol2(m.getCol2() * c->m_Scale.getZ());
            // Moves the label to whole units on x and y. truncf cuts towards zero, so 10.7 becomes
            // 10 and -10.7 becomes -10. z is kept, as the texts are flushed in depth order.
            if (!subpixels)
            {
                const Vector4 t = m.getCol3();
                m.setCol3(Vector4(truncf(t.getX()), truncf(t.getY()), t.getZ(), t.getW()));
            }
            c->m_World = m;
        }
    }

    // Turns 2 away before asking SetBlendModeFactors, whose own range of modes may be wider. This
    // runs for each label drawn, so an unknown mode is logged at every render and not just once.
    static void SetBlendFactors(wyRender::DrawTextParams& p, uint32 blend_mode)
    {
        // Labels know no add-alpha. Content from a newer tool: draw it as
        // alpha rather than stop.
        if (blend_mode == 2 || !SetBlendModeFactors(blend_mode, &p.m_SourceBlendFactor, &p.m_DestinationBlendFactor))
        {
            wyLogError("Label: Unknown blend mode: %d", (int)blend_mode);
            SetBlendModeFactors(LabelDesc::BLEND_MODE_ALPHA, &p.m_SourceBlendFactor, &p.m_DestinationBlendFactor);
        }
    }

    wyGameObject::UpdateResult CompLabelRender(const wyGameObject::ComponentsRenderParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        LabelContext* context = world->m_Context;
        // Has to come before the loop, which copies m_World into the draw parameters.
        UpdateTransforms(world, context->m_Subpixels != 0);
        WY_PROFILE("Label", "Render");
        wyRender::RenderContext* rc = context->m_RenderContext;
        wyArray<LabelComponent>& components = world->m_Components.GetRawObjects();
        const uint32 count = components.Size();
        for (uint32 i = 0; i < count; ++i)
        {
            LabelComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Property animation writes constants in place: fold them in anew.
            if (AreRenderConstantsUpdated(&c->m_RenderConstants))
                ReHash(c);
            // Line break, leading, tracking and blend mode are not copied at creation but read
            // from the description at each draw, so a reloaded resource shows them without further
            // steps.
            const LabelDesc* desc = c->m_Resource->m_LabelDesc;
            wyRender::DrawTextParams p;
            p.m_FaceColor = c->m_Color;
            p.m_OutlineColor = c->m_Outline;
            p.m_ShadowColor = c->m_Shadow;
            p.m_Text = GetLabelText(c);
            p.m_WorldTransform = c->m_World;
            p.m_RenderOrder = 0;
            p.m_LineBreak = desc->m_LineBreak;
            p.m_Leading = desc->m_Leading;
            p.m_Tracking = desc->m_Tracking;
            // The size goes in unscaled because m_World already holds the scale; a scaled width
            // would count it twice.
            p.m_Width = c->m_Size.getX();
            p.m_Height = c->m_Size.getY();
            // The same m_Pivot gave the box its offset in UpdateTransforms. Here it aligns the
            // text inside the box, so the two have to agree.
            const PivotAlignment alignment = GetPivotAlignment(c->m_Pivot);
            p.m_Align = alignment.m_Align;
            p.m_VAlign = alignment.m_VAlign;
            SetBlendFactors(p, BlendModeOf(desc));
            const CompRenderConstants& constants = c->m_RenderConstants;
            for (uint32 k = 0; k < constants.m_ConstantCount; ++k)
                p.m_RenderConstants[k] = constants.m_Constants[k];
            p.m_NumRenderConstants = (uint8_t)constants.m_ConstantCount;
            wyRender::DrawText(rc, c->m_Resource->m_FontMap, c->m_Resource->m_Material, c->m_MixedHash, p);
        }
        wyRender::FlushTexts(rc, wyRender::MAJOR_ORDER_DEPTH, 0, false);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // The text of a set_text payload: an offset from the payload's start
    // whose terminating zero lies inside the payload too. Null when it does not.
    static const char* SetTextString(const wyMessage::Message* message)
    {
        // A payload shorter than the struct is refused before anything is read from it.
        if (message->m_DataSize < sizeof(wyGameSystemWBX::SetText))
            return 0;
        wyGameSystemWBX::SetText set_text;
        // Copied out rather than cast, so the payload's bytes need not be aligned for the struct.
        // The m_Text field is a pointer by type but carries an offset here.
        memcpy(&set_text, message->m_Data, sizeof(set_text));
        const uintptr_t offset = (uintptr_t)set_text.m_Text;
        // The offset must lie behind the struct and inside the payload. With a struct of 8 bytes
        // and a payload of 20, offsets 8 to 19 pass, while 4 falls within the struct and 20 is
        // past the end.
        if (offset < sizeof(set_text) || offset >= message->m_DataSize)
            return 0;
        const char* text = (const char*)message->m_Data + offset;
        // Searches only the bytes that are left, 12 for offset 8 in a payload of 20, so that the
        // strdup in CompLabelOnMessage ends inside the payload.
        if (!memchr(text, 0, message->m_DataSize - offset))
            return 0;
        return text;
    }

    // Lets the shared material code reach the constants of one label; user_data is the component
    // that CompLabelGetProperty passes along.
    static bool GetConstantCallback(void* user_data, uint64 name_hash, wyRender::Constant** out_constant)
    {
        return GetRenderConstant(&((LabelComponent*)user_data)->m_RenderConstants, name_hash, out_constant);
    }

    static void SetConstantCallback(void* user_data, uint64 name_hash, uint32* element_index,
                                    const wyGameObject::PropertyVar& value)
    {
        LabelComponent* c = (LabelComponent*)user_data;
        SetRenderConstant(&c->m_RenderConstants, c->m_Resource->m_Material, name_hash, element_index, value);
        // The constants are part of the key, so it is renewed straight after the write.
        ReHash(c);
    }

    wyGameObject::UpdateResult CompLabelOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        // Messages with other ids are ignored. A disabled label keeps its record, text and
        // properties; it is just neither transformed nor drawn until it is enabled again.
        LabelComponent* c = GetComponent((LabelWorld*)params.m_World, params.m_UserData);
        const wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
            c->m_Enabled = 1;
        else if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
            c->m_Enabled = 0;
        else if (message->m_Id == wyGameSystemWBX::SetText::m_WBXDescriptor->m_NameHash)
        {
            // A malformed message is logged and dropped: the label keeps the text it had, and the
            // result is still OK.
            const char* text = SetTextString(message);
            if (!text)
            {
                LogMessageError(message, "A set_text message of %u bytes holds no text inside it.",
                                (unsigned)message->m_DataSize);
                return wyGameObject::UPDATE_RESULT_OK;
            }
            // The payload belongs to the message, so the label takes its own copy, made by strdup
            // to match the free in FreeText. It is stored only after FreeText has run, which would
            // otherwise free and clear the new text.
            char* copy = strdup(text);
            WY_ASSERT(copy);
            FreeText(c);
            c->m_Text = copy;
            c->m_UserAllocatedText = 1;
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // A text set by message outlives the reload, and so do the size, scale and pivot copied at
    // creation.
    void CompLabelOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        // The record stays, its material, font and colours may be new.
        ReHash(GetComponent((LabelWorld*)params.m_World, params.m_UserData));
    }

    // The label's own vectors are tried first, so a material constant that shares one of their
    // names cannot be reached from here. Any other id is looked up among the material's constants.
    wyGameObject::PropertyResult CompLabelGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                      wyGameObject::PropertyDesc& out)
    {
        LabelComponent* c = GetComponent((LabelWorld*)params.m_World, params.m_UserData);
        const uint64 id = params.m_PropertyId;
        if (IsVectorId(id, ScaleIds()))
            return GetProperty(out, id, c->m_Scale, ScaleIds());
        if (IsVectorId(id, SizeIds()))
            return GetProperty(out, id, c->m_Size, SizeIds());
        if (IsVectorId(id, ColorIds()))
            return GetProperty(out, id, c->m_Color, ColorIds());
        if (IsVectorId(id, OutlineIds()))
            return GetProperty(out, id, c->m_Outline, OutlineIds());
        if (IsVectorId(id, ShadowIds()))
            return GetProperty(out, id, c->m_Shadow, ShadowIds());
        return GetMaterialConstant(c->m_Resource->m_Material, id, out, GetConstantCallback, c);
    }

    // Tests the ids in the same order as CompLabelGetProperty, so a value is written where it is
    // read from. A new scale or size shows at the next Render, which works out the matrix from it.
    wyGameObject::PropertyResult CompLabelSetProperty(const wyGameObject::ComponentSetPropertyParams& params)
    {
        LabelComponent* c = GetComponent((LabelWorld*)params.m_World, params.m_UserData);
        const uint64 id = params.m_PropertyId;
        if (IsVectorId(id, ScaleIds()))
            return SetProperty(id, params.m_Value, c->m_Scale, ScaleIds());
        if (IsVectorId(id, SizeIds()))
            return SetProperty(id, params.m_Value, c->m_Size, SizeIds());
        if (IsVectorId(id, ColorIds()))
            return SetProperty(id, params.m_Value, c->m_Color, ColorIds());
        if (IsVectorId(id, OutlineIds()))
            return SetProperty(id, params.m_Value, c->m_Outline, OutlineIds());
        if (IsVectorId(id, ShadowIds()))
            return SetProperty(id, params.m_Value, c->m_Shadow, ShadowIds());
        // Hands over SetConstantCallback, so that a constant written through it also renews the
        // label's key.
        return SetMaterialConstant(c->m_Resource->m_Material, id, params.m_Value, SetConstantCallback, c);
    }
}
