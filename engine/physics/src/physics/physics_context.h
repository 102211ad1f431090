// What the 2D and 3D contexts share when they are made.
#ifndef WY_PHYSICS_CONTEXT_H
#define WY_PHYSICS_CONTEXT_H

#include <physics/physics.h>
#include <wylib/message.h>

namespace wyPhysics
{
    // The scale is within 0.01 to 1; false after the FATAL line otherwise.
    bool CheckContextScale(const NewContextParams& params);
    // Makes the "@physics" socket; false (socket 0) after the FATAL line otherwise.
    bool NewContextSocket(wyMessage::HSocket* socket);
}

#endif
