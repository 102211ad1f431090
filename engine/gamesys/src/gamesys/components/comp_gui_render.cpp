// Drawing GUI scenes: runs of nodes that share blend mode, type, texture,
// font and clipping scope become one render object each (text goes through
// the text renderer), written into the world's client vertex array.
#include "gamesys/components/comp_gui_private.h"
#include "gamesys/components/comp_private.h"

#include <math.h>

#include <render/text_render.h>
#include <rig/rig.h>
#include <wylib/log.h>
#include <wylib/trig_lookup.h>

#include "gamesys/components/pivot_alignment.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    // Turns the enabled GUI scenes of a world into vertices, render objects and render-list
    // entries once per frame. CompGuiRender sizes the object array and starts each scene's
    // rendering; the GUI library calls back RenderGuiNodes, which cuts the nodes into runs and
    // picks a renderer by node type. Box, pie and spine runs open an object with BeginRun, append
    // vertices and close it with EndRun, with no other run writing in between. RenderGuiContext
    // carries the world and the running sort number across the scenes. Entries keep raw pointers
    // to the objects until GuiRenderListDispatch hands them on, so the object array must not move
    // in that time.
    static_assert(wyGui::PIVOT_NW + 1 == PIVOT_ALIGNMENT_COUNT, "the GUI's pivots are the shared table's");

    // The render state of one world's frame, handed to the render callbacks.
    struct RenderGuiContext
    {
        wyRender::RenderContext* m_RenderContext;
        GuiWorld* m_GuiWorld;
        // Shared by objects and text flushes, and not reset between scenes, so scenes of equal
        // render order keep the order of their components.
        uint32 m_NextSortOrder;
    };

    // Premultiplies the colour by opacity; the alpha byte is opacity alone and color's own w is
    // not read. Fractions are cut off: red 1.0 at opacity 0.5 gives 127.5, stored as 127.
    static uint32 PackColor(const Vector4& color, float opacity)
    {
        // The cast goes through int32 because converting a negative float straight to an unsigned
        // type is undefined; the mask keeps the result out of the neighbouring bytes.
        const uint32 r = (uint32)(int32)(color.getX() * opacity * 255.0f) & 0xFF;
        const uint32 g = (uint32)(int32)(color.getY() * opacity * 255.0f) & 0xFF;
        const uint32 b = (uint32)(int32)(color.getZ() * opacity * 255.0f) & 0xFF;
        const uint32 a = (uint32)(int32)(opacity * 255.0f) & 0xFF;
        return r | (g << 8) | (b << 16) | (a << 24);
    }

    // Fills the same eight fields in both branches, so nothing of a previous scope stays behind in
    // p. Render objects and text parameters both get their stencil settings here.
    static void SetStencil(wyRender::StencilTestParams& p, const wyGui::StencilScope* scope)
    {
        if (scope)
        {
            // Draws only where the stencil, under the test mask, equals the scope's reference
            // value; where that test passes, the reference is written back through the write mask,
            // whatever the depth test says.
            p.m_Func = wyGraphics::COMPARE_FUNC_EQUAL;
            p.m_OpSFail = wyGraphics::STENCIL_OP_KEEP;
            p.m_OpDPFail = wyGraphics::STENCIL_OP_REPLACE;
            p.m_OpDPPass = wyGraphics::STENCIL_OP_REPLACE;
            p.m_Ref = scope->m_RefVal;
            p.m_RefMask = scope->m_TestMask;
            p.m_BufferMask = scope->m_WriteMask;
            p.m_ColorBufferMask = scope->m_ColorMask;
        }
        else
        {
            // Without a scope the test passes everywhere, the stencil keeps its contents and the
            // four colour channels are written.
            p.m_Func = wyGraphics::COMPARE_FUNC_ALWAYS;
            p.m_OpSFail = wyGraphics::STENCIL_OP_KEEP;
            p.m_OpDPFail = wyGraphics::STENCIL_OP_KEEP;
            p.m_OpDPPass = wyGraphics::STENCIL_OP_KEEP;
            p.m_Ref = 0;
            p.m_RefMask = 0xFF;
            p.m_BufferMask = 0xFF;
            p.m_ColorBufferMask = 0xF;
        }
    }

    // Sets both factors from the mode and switches them on; the fallback makes sure they are
    // filled even when the first lookup fails.
    static void SetBlend(wyRender::RenderObject* ro, uint32 blend_mode)
    {
        if (!SetBlendModeFactors(blend_mode, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor))
        {
            // An unknown mode draws as alpha so the frame goes on.
            wyLogError("Unknown blend mode: %d\n", (int)blend_mode);
            SetBlendModeFactors(wyGui::BLEND_MODE_ALPHA, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor);
        }
        ro->m_SetBlendFactors = 1;
    }

    // Makes room for needed more vertices without changing the size. Growth may move the array, so
    // callers reserve first and take pointers afterwards; objects are unaffected because they
    // store vertex indices.
    static void Reserve(wyArray<BoxVertex>& vertices, uint32 needed)
    {
        // The step is added to the whole capacity, so it is enough whatever room was left. With
        // capacity 256, 10 free and 54 needed, capacity becomes 384 and 138 are free; the minimum
        // of 128 keeps small requests from growing the array each time.
        if (vertices.Remaining() < needed)
            vertices.SetCapacity(vertices.Capacity() + (needed > 128 ? needed : 128));
    }

    // Gives untextured nodes the world's stand-by texture, so the run has a texture to bind and
    // RenderBoxes has one to ask for its size.
    static wyGraphics::Texture* NodeTexture(wyGui::Scene* scene, wyGui::HNode node, GuiWorld* world)
    {
        wyGraphics::Texture* t = (wyGraphics::Texture*)wyGui::GetNodeTexture(scene, node);
        return t ? t : world->m_WhiteTexture;
    }

    // A render object for the run starting at entry first; null when the
    // frame's objects are used up.
    static wyRender::RenderObject* BeginRun(RenderGuiContext* rc, wyGui::Scene* scene, wyGui::HNode first,
                                            const wyGui::StencilScope* scope, wyGraphics::PrimitiveType primitive)
    {
        // A full array is refused, not grown: growing could move objects that entries submitted
        // for earlier components already point to. Callers drop the run on null, and no sort
        // number is used up.
        GuiWorld* world = rc->m_GuiWorld;
        if (world->m_GuiRenderObjects.Full())
            return 0;
        world->m_GuiRenderObjects.SetSize(world->m_GuiRenderObjects.Size() + 1);
        GuiRenderObject& gro = world->m_GuiRenderObjects[world->m_GuiRenderObjects.Size() - 1];
        gro.m_SortOrder = rc->m_NextSortOrder++;
        wyRender::RenderObject* ro = &gro.m_RenderObject;
        // The slot may still hold an object of an earlier frame, since the array is emptied
        // without being freed; Init therefore comes before the settings below.
        ro->Init();
        ro->m_SetStencilTest = 1;
        SetStencil(ro->m_StencilTestParams, scope);
        // Blend mode and texture are read from the first node only, which holds for the whole run
        // because RenderGuiNodes ends a run where either changes.
        SetBlend(ro, (uint32)wyGui::GetNodeBlendMode(scene, first));
        ro->m_VertexDeclaration = world->m_VertexDeclaration;
        ro->m_VertexBuffer = world->m_VertexBuffer;
        ro->m_Material = (wyRender::Material*)wyGui::GetMaterial(scene);
        ro->m_Textures[0] = NodeTexture(scene, first, world);
        ro->m_PrimitiveType = primitive;
        // The run starts at the current end of the shared vertex array; EndRun derives the count
        // from this value.
        ro->m_VertexStart = world->m_ClientVertexBuffer.Size();
        return ro;
    }

    // Call once the run's last vertex is in and the array's size is set: the count is whatever was
    // appended since BeginRun, and may be zero.
    static void EndRun(GuiWorld* world, wyRender::RenderObject* ro)
    {
        ro->m_VertexCount = world->m_ClientVertexBuffer.Size() - ro->m_VertexStart;
    }

    // A frame is rotated when its corners turn the u axis into v.
    static bool IsRotated(const float* uv) { return uv[0] != uv[2] && uv[3] != uv[5]; }

    // Keeps x, y and z of a transformed point and drops w. The caller must have made room at v.
    static inline void PutVertex(BoxVertex* v, const Vector4& p, float u, float vv, uint32 color)
    {
        v->m_Position[0] = p.getX();
        v->m_Position[1] = p.getY();
        v->m_Position[2] = p.getZ();
        v->m_UV[0] = u;
        v->m_UV[1] = vv;
        v->m_Color = color;
    }

    // Draws each box as a nine-slice grid of 3 x 3 quads. At six vertices a quad that is 54 per
    // box, also when the slice margins are zero and the outer quads have no area.
    static void RenderBoxes(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                            const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                            uint32 count)
    {
        GuiWorld* world = rc->m_GuiWorld;
        wyRender::RenderObject* ro = BeginRun(rc, scene, entries[0].m_Node, scope, wyGraphics::PRIMITIVE_TRIANGLES);
        if (!ro)
            return;
        wyArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        // Room for the whole run is made here, so the SetSize calls in the loop stay within
        // capacity and the pointers taken there remain good.
        Reserve(vertices, 54 * count);
        wyGraphics::Texture* texture = ro->m_Textures[0];
        const float w = (float)wyGraphics::GetOriginalTextureWidth(texture);
        const float h = (float)wyGraphics::GetOriginalTextureHeight(texture);
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            const Vector3 s = wyGui::GetNodeSize(scene, node);
            const Vector4 slice = wyGui::GetNodeSlice9(scene, node);
            const float left = slice.getX(), top = slice.getY(), right = slice.getZ(), bottom = slice.getW();
            // Turns margins into fractions of the node's size: a left margin of 20 on a width of
            // 200 puts the second column at 0.1. A size of nearly zero gives 0 instead of a
            // division by zero, which leaves the columns at 0, 0, 1, 1.
            const float ix = s.getX() > 0.001f ? 1.0f / s.getX() : 0.0f;
            const float iy = s.getY() > 0.001f ? 1.0f / s.getY() : 0.0f;
            const float xs[4] = {0.0f, left * ix, 1.0f - right * ix, 1.0f};
            const float ys[4] = {0.0f, bottom * iy, 1.0f - top * iy, 1.0f};
            // Texture margins are divided by the texture's original size, not the node's, so the
            // border keeps its texels while the middle stretches. These values stand when the node
            // has no flipbook frame.
            float us[4] = {0.0f, left / w, 1.0f - right / w, 1.0f};
            float vs[4] = {0.0f, bottom / h, 1.0f - top / h, 1.0f};
            bool rotated = false;
            const float* uv = wyGui::GetNodeFlipbookAnimUV(scene, node);
            if (uv)
            {
                bool flip_h = false, flip_v = false;
                wyGui::GetNodeFlipbookAnimUVFlip(scene, node, flip_h, flip_v);
                static const uint32 FORWARD[4] = {0, 1, 2, 3};
                static const uint32 REVERSED[4] = {3, 2, 1, 0};
                // uv holds corner pairs. In an upright frame the first two corners differ in v
                // only and the next two in u only; in a rotated one it is the other way round.
                rotated = IsRotated(uv);
                if (!rotated)
                {
                    // The index tables decide which end of the grid gets which coordinate. A
                    // horizontal flip writes uv[0] to column 3 and uv[4] to column 0, while the
                    // positions stay as they are.
                    const uint32* o = flip_h ? REVERSED : FORWARD;
                    const uint32* p = flip_v ? REVERSED : FORWARD;
                    us[o[0]] = uv[0];
                    us[o[1]] = uv[0] + left / w;
                    us[o[2]] = uv[4] - right / w;
                    us[o[3]] = uv[4];
                    vs[p[0]] = uv[1];
                    vs[p[1]] = uv[1] + bottom / h;
                    vs[p[2]] = uv[3] - top / h;
                    vs[p[3]] = uv[3];
                }
                else
                {
                    // In a rotated frame u follows the node's rows and v its columns. The flips
                    // therefore swap roles, and the bottom and top margins are divided by the
                    // texture's width, left and right by its height.
                    const uint32* o = flip_v ? REVERSED : FORWARD;
                    const uint32* p = flip_h ? REVERSED : FORWARD;
                    us[o[0]] = uv[0];
                    us[o[1]] = uv[0] + bottom / w;
                    us[o[2]] = uv[2] - top / w;
                    us[o[3]] = uv[2];
                    vs[p[0]] = uv[1];
                    // v falls from uv[1] to uv[5] across the columns here, so the left margin is
                    // subtracted and the right one added.
                    vs[p[1]] = uv[1] - left / h;
                    vs[p[2]] = uv[5] + right / h;
                    vs[p[3]] = uv[5];
                }
            }
            const Matrix4& t = transforms[n];
            // The sixteen grid points are transformed once and shared by the nine quads. They lie
            // in the unit square, so the node's transform has to bring in its size as well as its
            // place.
            Vector4 pts[4][4];
            for (uint32 r = 0; r < 4; ++r)
                for (uint32 c = 0; c < 4; ++c)
                    pts[r][c] = t * Vector4(xs[c], ys[r], 0.0f, 1.0f);
            const uint32 color = PackColor(wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR), opacities[n]);
            const uint32 base = vertices.Size();
            // The size is raised before the element's address is taken, so base is a valid index.
            vertices.SetSize(base + 54);
            BoxVertex* v = &vertices[base];
            for (uint32 r = 0; r < 3; ++r)
                for (uint32 c = 0; c < 3; ++c)
                {
                    // Corners (row, column) of the two triangles.
                    static const uint32 CORNERS[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}};
                    for (uint32 k = 0; k < 6; ++k)
                    {
                        // Both triangles of a quad share the diagonal from (r, c) to (r + 1, c +
                        // 1), so neighbouring quads meet without gaps.
                        const uint32 pr = r + CORNERS[k][0], pc = c + CORNERS[k][1];
                        if (!rotated)
                            PutVertex(v++, pts[pr][pc], us[pc], vs[pr], color);
                        else
                            PutVertex(v++, pts[pr][pc], us[pr], vs[pc], color);
                    }
                }
        }
        EndRun(world, ro);
    }

    // Texture-coordinate mapping of a pie node's unit-square points.
    struct PieUV
    {
        float m_SU, m_DU, m_SV, m_DV;
        bool m_Rotated;
    };

    // Maps a point of the unit square to a texture coordinate as start plus fraction times span.
    // An upright frame takes u from x and v from 1 - y; a rotated one takes u from y and v from x,
    // which matches what RenderBoxes does.
    static void PieVertex(BoxVertex* v, const Matrix4& t, float x, float y, const PieUV& m, uint32 color)
    {
        float pu = x, pv = 1.0f - y;
        if (m.m_Rotated)
        {
            pu = y;
            pv = x;
        }
        PutVertex(v, t * Vector4(x, y, 0.0f, 1.0f), m.m_SU + pu * m.m_DU, m.m_SV + pv * m.m_DV, color);
    }

    // Most corners a rectangle-bounded pie inserts over a full turn.
    static const uint32 PIE_MAX_CORNERS = 4;

    // Draws the run's pies as one triangle strip of inner and outer point pairs. Each pie repeats
    // its first and last point, so the triangles linking it to its neighbours have no area. A pie
    // adds an even number of vertices, which keeps the winding the same from one to the next.
    static void RenderPies(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                           const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                           uint32 count)
    {
        GuiWorld* world = rc->m_GuiWorld;
        wyRender::RenderObject* ro = BeginRun(rc, scene, entries[0].m_Node, scope, wyGraphics::PRIMITIVE_TRIANGLE_STRIP);
        if (!ro)
            return;
        wyArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        const float PI = 3.14159265f;
        const float TWO_PI = 6.2831855f;
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            const Vector3 size = wyGui::GetNodeSize(scene, node);
            // The inner radius is divided by the width below, so a node of nearly no width is left
            // out before it writes anything to the strip.
            if (fabsf(size.getX()) < 0.001f)
                continue;
            uint32 perimeter = wyGui::GetNodePerimeterVertices(scene, node);
            // With at least four segments a step is no more than 90 degrees, the spacing of the
            // rectangle's corners.
            if (perimeter < 4)
                perimeter = 4;
            // The setter takes any count; the vertex room must stay in 32 bits.
            if (perimeter > (uint32)MAX_PERIMETER_VERTICES)
                perimeter = (uint32)MAX_PERIMETER_VERTICES;
            const float step = TWO_PI / (float)perimeter;
            // The sign of the fill angle gives the direction, negative being clockwise; its size
            // is capped at one full turn.
            const float fill = wyGui::GetNodePieFillAngle(scene, node);
            float degrees = fabsf(fill);
            if (degrees > 360.0f)
                degrees = 360.0f;
            const float a = degrees * PI / 180.0f;
            // Rounds the segments up and adds one for the starting edge. With 32 perimeter
            // vertices a step is 11.25 degrees: 90 degrees gives 8 segments and 9 samples, 100
            // degrees gives 9 and 10. A fill of zero gives a single sample, which covers no area.
            const int64 samples = (int64)floorf(a / step + 0.999f) + 1;
            // Room for what this node writes: every sample, every corner it
            // may insert and the two strip joints, whatever the rounding gave.
            Reserve(vertices, (uint32)(2 * (samples + PIE_MAX_CORNERS) + 2));
            // The radius becomes a fraction of the width, so 20 on a width of 200 is 0.1 in the
            // unit square, where the outer edge is at 0.5.
            const float r = wyGui::GetNodeInnerRadius(scene, node) / size.getX();
            const bool rect = wyGui::GetNodeOuterBounds(scene, node) == wyGui::PIEBOUNDS_RECTANGLE;
            const bool clockwise = fill < 0.0f;

            PieUV m;
            // Together with the 1 - y in PieVertex these defaults make v equal to y, the same
            // direction as an unflipped box without a frame.
            m.m_SU = 0.0f;
            m.m_DU = 1.0f;
            m.m_SV = 1.0f;
            m.m_DV = -1.0f;
            m.m_Rotated = false;
            const float* uv = wyGui::GetNodeFlipbookAnimUV(scene, node);
            if (uv)
            {
                bool flip_h = false, flip_v = false;
                wyGui::GetNodeFlipbookAnimUVFlip(scene, node, flip_h, flip_v);
                m.m_Rotated = IsRotated(uv);
                m.m_SU = uv[0];
                m.m_DU = uv[4] - uv[0];
                if (!m.m_Rotated)
                {
                    m.m_SV = uv[3];
                    m.m_DV = uv[1] - uv[3];
                }
                else
                {
                    m.m_SV = uv[1];
                    m.m_DV = uv[5] - uv[1];
                }
                // A rotated frame takes u from y, so the vertical flip is the one that reverses u.
                const bool flip_u = m.m_Rotated ? flip_v : flip_h;
                const bool flip_vv = m.m_Rotated ? flip_h : flip_v;
                if (flip_u)
                {
                    // Start moves to the far end and the span changes sign: start 0.25 with span
                    // 0.5 becomes 0.75 with -0.5, which covers the same range backwards.
                    m.m_SU += m.m_DU;
                    m.m_DU = -m.m_DU;
                }
                if (flip_vv)
                {
                    m.m_SV += m.m_DV;
                    m.m_DV = -m.m_DV;
                }
            }
            const Matrix4& t = transforms[n];
            const uint32 color = PackColor(wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR), opacities[n]);

            // The joint to the previous node: the first inner point again.
            PieVertex(&vertices.Begin()[vertices.Size()], t, 0.5f + r, 0.5f, m, color);
            vertices.SetSize(vertices.Size() + 1);
            // The first corner of the square lies at 45 degrees and the others follow at 90-degree
            // steps. previous starts below zero so that no corner counts as passed yet.
            float corner = PI / 4.0f;
            float previous = -1.0f;
            float last_x = 0.5f, last_y = 0.5f;
            uint32 corners = 0;
            for (int64 i = 0; i < samples;)
            {
                // The last sample takes the exact fill angle instead of a multiple of step, so the
                // pie ends where asked; the segment before it may be shorter.
                float angle = i == samples - 1 ? a : (float)i * step;
                bool at_corner = false;
                // Puts in a corner that lies between two samples, as the outline would otherwise
                // cut across it. With steps of 60 degrees, sample 1 first yields 45; i does not
                // advance, so the next pass yields 60 itself.
                if (rect && corners < PIE_MAX_CORNERS && angle >= corner && previous < corner)
                {
                    angle = corner;
                    corner += PI / 2.0f;
                    ++corners;
                    at_corner = true;
                }
                const float signed_angle = clockwise ? -angle : angle;
                const float c = wyTrigLookup::Cos(signed_angle);
                // The sine, taken from the same lookup as a cosine shifted by a quarter turn.
                const float s = wyTrigLookup::Cos(signed_angle - PI / 2.0f);
                float k = 0.5f;
                if (rect)
                {
                    const float ac = fabsf(c), as = fabsf(s);
                    // Stretches the outer point until its larger component reaches 0.5, which puts
                    // it on the square's edge. At 45 degrees both components are about 0.707, so k
                    // is about 0.707 and the point lands on the corner (1, 1).
                    k = 0.5f / (ac > as ? ac : as);
                }
                const uint32 at = vertices.Size();
                vertices.SetSize(at + 2);
                PieVertex(&vertices[at], t, 0.5f + r * c, 0.5f + r * s, m, color);
                // Kept outside the loop because the closing joint repeats this point.
                last_x = 0.5f + k * c;
                last_y = 0.5f + k * s;
                PieVertex(&vertices[at + 1], t, last_x, last_y, m, color);
                previous = angle;
                if (!at_corner)
                    ++i;
            }
            // The joint to the next node: the last outer point again.
            PieVertex(&vertices.Begin()[vertices.Size()], t, last_x, last_y, m, color);
            vertices.SetSize(vertices.Size() + 1);
        }
        EndRun(world, ro);
    }

    // Hands each text to the text renderer instead of making a render object, then flushes the run
    // as a unit so that it keeps its place among the other runs.
    static void RenderTexts(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                            const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                            uint32 count)
    {
        const uint16 render_order = wyGui::GetRenderOrder(scene);
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            wyRender::FontMap* font = (wyRender::FontMap*)wyGui::GetNodeFont(scene, node);
            const char* text = wyGui::GetNodeText(scene, node);
            // A node without a font or text is skipped alone; the rest of the run is still drawn.
            if (!font || !text)
                continue;
            const float opacity = opacities[n];
            const Vector4 color = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR);
            const Vector4 outline = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_OUTLINE);
            const Vector4 shadow = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_SHADOW);
            const Vector3 size = wyGui::GetNodeSize(scene, node);
            wyRender::DrawTextParams p;
            // The face's alpha is the node's opacity itself, while outline and shadow scale their
            // own alpha by it. Unlike box colours, the red, green and blue are not multiplied by
            // opacity here.
            p.m_FaceColor = Vector4(color.getXYZ(), opacity);
            p.m_OutlineColor = Vector4(outline.getXYZ(), outline.getW() * opacity);
            p.m_ShadowColor = Vector4(shadow.getXYZ(), shadow.getW() * opacity);
            p.m_Text = text;
            p.m_WorldTransform = transforms[n];
            p.m_RenderOrder = render_order;
            p.m_LineBreak = wyGui::GetNodeLineBreak(scene, node);
            p.m_Leading = wyGui::GetNodeTextLeading(scene, node);
            p.m_Tracking = wyGui::GetNodeTextTracking(scene, node);
            p.m_Width = size.getX();
            p.m_Height = size.getY();
            SetStencil(p.m_StencilTestParams, scope);
            p.m_StencilTestParamsSet = 1;
            const PivotAlignment alignment = GetPivotAlignment((uint32)wyGui::GetNodePivot(scene, node));
            p.m_Align = alignment.m_Align;
            p.m_VAlign = alignment.m_VAlign;
            wyRender::DrawText(rc->m_RenderContext, font, 0, 0, p);
        }
        // Uses the order formula of the render-list entries and takes a number of its own, so the
        // text sorts after the runs before it and ahead of those that follow.
        wyRender::FlushTexts(rc->m_RenderContext, wyRender::MAJOR_ORDER_POST,
                             ((uint32)render_order << 16) + rc->m_NextSortOrder++, false);
    }

    // Lets the rig library write the vertices straight into the client array. Instances are
    // counted in a first pass, because the array must not move while raw pointers into it are in
    // use.
    static void RenderSpines(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                             const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                             uint32 count)
    {
        GuiWorld* world = rc->m_GuiWorld;
        wyRender::RenderObject* ro = BeginRun(rc, scene, entries[0].m_Node, scope, wyGraphics::PRIMITIVE_TRIANGLES);
        if (!ro)
            return;
        wyArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        uint32 needed = 0;
        for (uint32 n = 0; n < count; ++n)
        {
            wyRig::RigInstance* instance = wyGui::GetNodeRigInstance(scene, entries[n].m_Node);
            // Nodes without a rig instance are left out of the count and of the drawing pass
            // alike.
            if (instance)
                needed += wyRig::GetVertexCount(instance);
        }
        Reserve(vertices, needed);
        const Matrix4 identity = Matrix4::identity();
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            wyRig::RigInstance* instance = wyGui::GetNodeRigInstance(scene, node);
            if (!instance)
                continue;
            const float opacity = opacities[n];
            const Vector4 color = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR);
            BoxVertex* begin = vertices.Begin() + vertices.Size();
            // Writes past the current size into the reserved room and returns the end of what was
            // written. The vertex format must match BoxVertex in layout, since the result is cast
            // to it.
            BoxVertex* end = (BoxVertex*)wyRig::GenerateVertexData(world->m_RigContext, instance, transforms[n], identity,
                                                                   Vector4(color.getXYZ() * opacity, opacity), true,
                                                                   wyRig::RIG_VERTEX_FORMAT_SPINE, begin);
            // The size follows the vertices actually written, so the next instance starts right
            // behind them.
            vertices.SetSize(vertices.Size() + (uint32)(end - begin));
        }
        EndRun(world, ro);
    }

    // Joins only neighbouring entries, so the drawing order is kept: nodes with textures A, A, B,
    // A make three runs, not two. Scopes are compared by address.
    void RenderGuiNodes(wyGui::Scene* scene, const wyGui::RenderEntry* entries, const Matrix4* node_transforms,
                        const float* node_opacities, const wyGui::StencilScope** stencil_scopes, uint32 count,
                        void* context)
    {
        RenderGuiContext* rc = (RenderGuiContext*)context;
        uint32 start = 0;
        while (start < count)
        {
            const wyGui::HNode first = entries[start].m_Node;
            const wyGui::BlendMode blend = wyGui::GetNodeBlendMode(scene, first);
            const wyGui::NodeType type = wyGui::GetNodeType(scene, first);
            void* texture = wyGui::GetNodeTexture(scene, first);
            void* font = wyGui::GetNodeFont(scene, first);
            const wyGui::StencilScope* scope = stencil_scopes[start];
            uint32 end = start + 1;
            while (end < count)
            {
                const wyGui::HNode node = entries[end].m_Node;
                if (wyGui::GetNodeBlendMode(scene, node) != blend || wyGui::GetNodeType(scene, node) != type ||
                    wyGui::GetNodeTexture(scene, node) != texture || wyGui::GetNodeFont(scene, node) != font ||
                    stencil_scopes[end] != scope)
                    break;
                ++end;
            }
            const uint32 n = end - start;
            switch (type)
            {
            case wyGui::NODE_TYPE_BOX:
                // The entry, transform and opacity arrays run in parallel and must be advanced by
                // the same start.
                RenderBoxes(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            case wyGui::NODE_TYPE_TEXT:
                RenderTexts(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            case wyGui::NODE_TYPE_PIE:
                RenderPies(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            case wyGui::NODE_TYPE_SPINE:
                RenderSpines(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            default:
                break;
            }
            start = end;
        }
        GuiWorld* world = rc->m_GuiWorld;
        // Uploads the whole client array, not just this scene's part. The array grows over the
        // frame's scenes, so each later upload still holds the earlier vertices and their start
        // indices stay valid.
        wyGraphics::SetVertexBufferData(world->m_VertexBuffer, world->m_ClientVertexBuffer.Size() * sizeof(BoxVertex),
                                        world->m_ClientVertexBuffer.Begin(), wyGraphics::BUFFER_USAGE_STREAM_DRAW);
    }

    // Types other than RGB and luminance are treated as RGBA.
    static wyGraphics::TextureFormat TextureFormatOf(wyImage::Type type)
    {
        switch (type)
        {
        case wyImage::TYPE_RGB: return wyGraphics::TEXTURE_FORMAT_RGB;
        case wyImage::TYPE_LUMINANCE: return wyGraphics::TEXTURE_FORMAT_LUMINANCE;
        default: return wyGraphics::TEXTURE_FORMAT_RGBA;
        }
    }

    // Replaces the contents and sampling settings of a texture made by NewGuiTexture, which also
    // calls this for its first fill.
    static void SetGuiTextureData(wyGui::Scene*, void* texture, uint32 width, uint32 height, wyImage::Type type,
                                  const void* buffer, void*)
    {
        wyGraphics::TextureParams p;
        p.m_Format = TextureFormatOf(type);
        p.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        p.m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        p.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        p.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        p.m_Data = buffer;
        // The buffer must hold this many bytes, with no padding between rows: 64 x 64 at four
        // bytes a pixel is 16384. The format above comes from the same type, so the two agree.
        p.m_DataSize = width * height * wyImage::BytesPerPixel(type);
        // Sizes are narrowed to 16 bits, so width and height have to stay within 65535.
        p.m_Width = (uint16)width;
        p.m_Height = (uint16)height;
        wyGraphics::SetTexture((wyGraphics::Texture*)texture, p);
    }

    // Called back by the GUI library with the frame's RenderGuiContext, which leads to the
    // graphics context. The original size equals the size, as the image is not rescaled; the
    // returned handle is given up through DeleteGuiTexture.
    static void* NewGuiTexture(wyGui::Scene* scene, uint32 width, uint32 height, wyImage::Type type,
                               const void* buffer, void* context)
    {
        RenderGuiContext* rc = (RenderGuiContext*)context;
        wyGraphics::TextureCreationParams creation;
        creation.m_Width = (uint16)width;
        creation.m_Height = (uint16)height;
        creation.m_OriginalWidth = (uint16)width;
        creation.m_OriginalHeight = (uint16)height;
        wyGraphics::Texture* texture =
            wyGraphics::NewTexture(wyRender::GetGraphicsContext(rc->m_RenderContext), creation);
        SetGuiTextureData(scene, texture, width, height, type, buffer, context);
        return texture;
    }

    static void DeleteGuiTexture(wyGui::Scene*, void* texture, void*)
    {
        wyGraphics::DeleteTexture((wyGraphics::Texture*)texture);
    }

    // Adds the objects of a batch to the render; other operations need no work. The range holds
    // indices into m_Buf, and each entry's user data is the object pointer stored by
    // CompGuiRender, so those objects must still be in place.
    void GuiRenderListDispatch(const wyRender::RenderListDispatchParams& params)
    {
        if (params.m_Operation != wyRender::RENDER_LIST_OPERATION_BATCH)
            return;
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
            wyRender::AddToRender(params.m_Context, (wyRender::RenderObject*)params.m_Buf[*i].m_UserData);
    }

    // Works in two passes over the components, first counting nodes to size the object array, then
    // rendering each scene and submitting entries for the objects it added.
    wyGameObject::UpdateResult CompGuiRender(const wyGameObject::ComponentsRenderParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        wyRender::RenderContext* render_context = world->m_Context->m_RenderContext;
        uint32 total = 0;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            // The same condition as in the second loop, so the count covers the scenes that get
            // rendered.
            if (c->m_Enabled && c->m_AddedToUpdate)
                total += wyGui::GetNodeCount(c->m_Scene);
        }
        // Entries point into the objects: size them once, before any is made.
        const uint32 needed = 2 * total + total / 8;
        if (world->m_GuiRenderObjects.Capacity() < needed)
            world->m_GuiRenderObjects.SetCapacity(needed);
        // Emptied, not freed, so later frames reuse the room; vertex indices start at zero again.
        world->m_GuiRenderObjects.SetSize(0);
        world->m_ClientVertexBuffer.SetSize(0);

        RenderGuiContext rc;
        rc.m_RenderContext = render_context;
        rc.m_GuiWorld = world;
        rc.m_NextSortOrder = 0;
        wyGui::RenderSceneParams scene_params;
        scene_params.m_RenderNodes = RenderGuiNodes;
        scene_params.m_NewTexture = NewGuiTexture;
        scene_params.m_DeleteTexture = DeleteGuiTexture;
        scene_params.m_SetTextureData = SetGuiTextureData;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Remembered as an index, so that the objects this scene adds can be told from those
            // of earlier scenes.
            const uint32 first = world->m_GuiRenderObjects.Size();
            wyGui::RenderScene(c->m_Scene, scene_params, &rc);
            const uint32 added = world->m_GuiRenderObjects.Size() - first;
            // A scene that made no objects, for instance one with text only, needs no entries: its
            // texts were flushed on their own.
            if (added == 0)
                continue;
            const uint8 dispatch = wyRender::RenderListMakeDispatch(render_context, GuiRenderListDispatch, world);
            // Without a dispatch slot this component's objects get no entries; the loop goes on
            // with the other components.
            if (dispatch == wyRender::INVALID_DISPATCH)
                continue;
            const uint32 render_order = wyGui::GetRenderOrder(c->m_Scene);
            wyRender::RenderListEntry* entries = wyRender::RenderListAlloc(render_context, added);
            for (uint32 k = 0; k < added; ++k)
            {
                GuiRenderObject& gro = world->m_GuiRenderObjects[first + k];
                wyRender::RenderListEntry& e = entries[k];
                e.m_WorldPosition = Point3(0.0f);
                // The scene's render order fills the bits above the low 16 and the running number
                // the rest: order 2 with number 5 gives 131077. The number must stay below 65536
                // to keep out of the next render order.
                e.m_Order = (render_order << 16) + gro.m_SortOrder;
                e.m_UserData = (uintptr_t)&gro.m_RenderObject;
                // The object's index in the world's array, so no two objects of this world share a
                // key within the frame.
                e.m_BatchKey = first + k;
                e.m_TagMask = wyRender::GetMaterialTagMask(gro.m_RenderObject.m_Material);
                e.m_MajorOrder = wyRender::MAJOR_ORDER_POST;
                e.m_Dispatch = dispatch;
            }
            wyRender::RenderListSubmit(render_context, entries, entries + added);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }
}
