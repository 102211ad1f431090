// Render commands: execution against the render context and the graphics
// device, and the command buffer of a render script instance.
#include <string.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "render/core/render_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // Keeps the bit pattern of the float in an integer operand. A numeric cast would drop the
    // fraction: 0.5f would become 0, while here it becomes 0x3f000000. OperandFloat is the
    // inverse, and memcpy does the conversion without breaking the aliasing rules.
    uintptr_t FloatOperand(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    // Only the low 32 bits are read, so the operand has to come from FloatOperand. A plain integer
    // 1 would be read as a tiny denormal, not as 1.0f.
    float OperandFloat(uintptr_t operand)
    {
        uint32_t bits = (uint32_t)operand;
        float value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // The constructors store just the operands they are given, and ParseCommands reads as many as
    // the type calls for without a count to check. The caller must therefore match the two: a
    // clear reads four operands, a draw two.
    Command::Command(CommandType type) : m_Type(type) {}

    Command::Command(CommandType type, uintptr_t op0) : m_Type(type) { m_Operands[0] = op0; }

    Command::Command(CommandType type, uintptr_t op0, uintptr_t op1) : m_Type(type)
    {
        m_Operands[0] = op0;
        m_Operands[1] = op1;
    }

    Command::Command(CommandType type, uintptr_t op0, uintptr_t op1, uintptr_t op2) : m_Type(type)
    {
        m_Operands[0] = op0;
        m_Operands[1] = op1;
        m_Operands[2] = op2;
    }

    Command::Command(CommandType type, uintptr_t op0, uintptr_t op1, uintptr_t op2, uintptr_t op3) : m_Type(type)
    {
        m_Operands[0] = op0;
        m_Operands[1] = op1;
        m_Operands[2] = op2;
        m_Operands[3] = op3;
    }

    // A unit the overrides do not have is refused, not written past them.
    static bool CheckTextureUnit(uintptr_t unit)
    {
        // The operand is compared at its full width, before any narrowing, so a huge value cannot
        // wrap round to a valid unit.
        if (unit < MAX_TEXTURE_COUNT)
            return true;
        wyLogError("Texture unit %llu is out of range (units 0 to %u).", (unsigned long long)unit, MAX_TEXTURE_COUNT - 1);
        return false;
    }

    // Runs the commands strictly in array order, since each one changes state that later draws
    // depend on. Operands are cast back by command type alone, so a pointer operand must still be
    // valid when the command runs, not merely when it was built.
    void ParseCommands(RenderContext* context, Command* commands, uint32_t count)
    {
        wyGraphics::Context* gc = context->m_GraphicsContext;
        for (uint32_t i = 0; i < count; ++i)
        {
            const Command& c = commands[i];
            const uintptr_t* op = c.m_Operands;
            switch (c.m_Type)
            {
            case COMMAND_TYPE_ENABLE_STATE:
                wyGraphics::EnableState(gc, (wyGraphics::State)op[0]);
                break;
            case COMMAND_TYPE_DISABLE_STATE:
                wyGraphics::DisableState(gc, (wyGraphics::State)op[0]);
                break;
            case COMMAND_TYPE_ENABLE_RENDER_TARGET:
                wyGraphics::EnableRenderTarget(gc, (wyGraphics::RenderTarget*)op[0]);
                break;
            case COMMAND_TYPE_DISABLE_RENDER_TARGET:
                wyGraphics::DisableRenderTarget(gc, (wyGraphics::RenderTarget*)op[0]);
                break;
            case COMMAND_TYPE_ENABLE_TEXTURE:
                // Nothing is bound on the device here. The override is stored in the context, and
                // Draw prefers it to the object's own texture for that unit. A null texture has
                // the same effect as the disable command.
                if (CheckTextureUnit(op[0]))
                    context->m_TextureUnits[op[0]] = (wyGraphics::Texture*)op[1];
                break;
            case COMMAND_TYPE_DISABLE_TEXTURE:
                if (CheckTextureUnit(op[0]))
                    context->m_TextureUnits[op[0]] = 0;
                break;
            case COMMAND_TYPE_CLEAR:
            {
                // The colour is packed with the first channel in the lowest byte: 0xff336699 is
                // passed on as 0x99, 0x66, 0x33, 0xff.
                uint32_t color = (uint32_t)op[1];
                wyGraphics::Clear(gc, (uint32_t)op[0], (uint8_t)(color & 0xff), (uint8_t)((color >> 8) & 0xff), (uint8_t)((color >> 16) & 0xff),
                                  (uint8_t)((color >> 24) & 0xff), OperandFloat(op[2]), (uint32_t)op[3]);
                break;
            }
            case COMMAND_TYPE_SET_VIEWPORT:
                // Going through int32_t restores the sign, so a negative position stored in an
                // unsigned operand comes out negative again.
                wyGraphics::SetViewport(gc, (int32_t)op[0], (int32_t)op[1], (int32_t)op[2], (int32_t)op[3]);
                break;
            case COMMAND_TYPE_SET_VIEW:
                // The operand is the address of a matrix, read only now. SetViewMatrix copies it
                // and refreshes the combined view-projection, so the change reaches the draws that
                // follow and not those before.
                SetViewMatrix(context, *(const Matrix4*)op[0]);
                break;
            case COMMAND_TYPE_SET_PROJECTION:
                SetProjectionMatrix(context, *(const Matrix4*)op[0]);
                break;
            case COMMAND_TYPE_SET_BLEND_FUNC:
                wyGraphics::SetBlendFunc(gc, (wyGraphics::BlendFactor)op[0], (wyGraphics::BlendFactor)op[1]);
                break;
            case COMMAND_TYPE_SET_COLOR_MASK:
                wyGraphics::SetColorMask(gc, op[0] != 0, op[1] != 0, op[2] != 0, op[3] != 0);
                break;
            case COMMAND_TYPE_SET_DEPTH_MASK:
                wyGraphics::SetDepthMask(gc, op[0] != 0);
                break;
            case COMMAND_TYPE_SET_DEPTH_FUNC:
                wyGraphics::SetDepthFunc(gc, (wyGraphics::CompareFunc)op[0]);
                break;
            case COMMAND_TYPE_SET_STENCIL_MASK:
                wyGraphics::SetStencilMask(gc, (uint32_t)op[0]);
                break;
            case COMMAND_TYPE_SET_STENCIL_FUNC:
                wyGraphics::SetStencilFunc(gc, (wyGraphics::CompareFunc)op[0], (uint32_t)op[1], (uint32_t)op[2]);
                break;
            case COMMAND_TYPE_SET_STENCIL_OP:
                wyGraphics::SetStencilOp(gc, (wyGraphics::StencilOp)op[0], (wyGraphics::StencilOp)op[1], (wyGraphics::StencilOp)op[2]);
                break;
            case COMMAND_TYPE_SET_CULL_FACE:
                wyGraphics::SetCullFace(gc, (wyGraphics::FaceType)op[0]);
                break;
            case COMMAND_TYPE_SET_POLYGON_OFFSET:
                wyGraphics::SetPolygonOffset(gc, OperandFloat(op[0]), OperandFloat(op[1]));
                break;
            case COMMAND_TYPE_DRAW:
                DrawRenderList(context, (Predicate*)op[0], (NamedConstantBuffer*)op[1]);
                break;
            case COMMAND_TYPE_DRAW_DEBUG3D:
                DrawDebug3d(context);
                break;
            case COMMAND_TYPE_DRAW_DEBUG2D:
                DrawDebug2d(context);
                break;
            case COMMAND_TYPE_ENABLE_MATERIAL:
                // Stays in force for later draws until another enable replaces it or the disable
                // command sets it back to null.
                context->m_Material = (Material*)op[0];
                break;
            case COMMAND_TYPE_DISABLE_MATERIAL:
                context->m_Material = 0;
                break;
            default:
                // An unknown type is logged and skipped, and the remaining commands still run.
                wyLogError("No such render command (%d).", (int)c.m_Type);
                break;
            }
        }
    }

    // Holds commands together with the matrices they point to. Both arrays get their full capacity
    // at creation and must not grow afterwards, because a reallocation would leave the stored
    // matrix addresses dangling.
    struct CommandBuffer
    {
        wyArray<Command> m_Commands;
        // One slot per command, so that every matrix command has one; a
        // command's matrix lives here until the buffer is emptied.
        wyArray<Matrix4> m_Matrices;
    };

    CommandBuffer* NewCommandBuffer(uint32_t capacity)
    {
        CommandBuffer* buffer = new CommandBuffer;
        buffer->m_Commands.SetCapacity(capacity);
        buffer->m_Matrices.SetCapacity(capacity);
        return buffer;
    }

    // Frees the matrices too, so matrix commands copied out of the buffer must not be run after
    // this.
    void DeleteCommandBuffer(CommandBuffer* buffer) { delete buffer; }

    // Returns false and leaves the buffer unchanged when it is full; the caller has to handle the
    // lost command.
    bool InsertCommand(CommandBuffer* buffer, const Command& command)
    {
        if (buffer->m_Commands.Full())
            return false;
        buffer->m_Commands.Push(command);
        return true;
    }

    bool InsertMatrixCommand(CommandBuffer* buffer, CommandType type, const Matrix4& matrix)
    {
        WY_ASSERT(type == COMMAND_TYPE_SET_VIEW || type == COMMAND_TYPE_SET_PROJECTION);
        // This one check covers both arrays. Matrices are pushed only along with a command, so
        // there are never more of them than commands: with capacity 3, two plain commands and one
        // matrix command fill m_Commands but use one matrix slot.
        if (buffer->m_Commands.Full())
            return false;
        buffer->m_Matrices.Push(matrix);
        // The matrix is pushed first so that the command can carry the address of the stored copy.
        // The caller's matrix may then go out of scope.
        buffer->m_Commands.Push(Command(type, (uintptr_t)&buffer->m_Matrices.Back()));
        return true;
    }

    // Both arrays are emptied together, since matrix slots are reused from the start and an old
    // command would then see a new matrix. The capacity stays as it was.
    void ClearCommandBuffer(CommandBuffer* buffer)
    {
        buffer->m_Commands.SetSize(0);
        buffer->m_Matrices.SetSize(0);
    }

    uint32_t GetCommandCount(CommandBuffer* buffer) { return buffer->m_Commands.Size(); }
    const Command* GetCommands(CommandBuffer* buffer) { return buffer->m_Commands.Begin(); }
    uint32_t GetCommandCapacity(CommandBuffer* buffer) { return buffer->m_Commands.Capacity(); }

    // Does not empty the buffer: running it again replays the same commands until
    // ClearCommandBuffer is called.
    void ExecuteCommandBuffer(RenderContext* context, CommandBuffer* buffer)
    {
        ParseCommands(context, buffer->m_Commands.Begin(), buffer->m_Commands.Size());
    }
}
