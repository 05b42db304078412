#pragma once
// Single-shot timers that end in a callback id. The registering
// timer_single_shot(delay, handler) of the callback registry starts one.

#include "binding/callbacks.h"

#include <Qt>
#include <cstdint>

namespace vexabind {

// Coarse from 2000 ms up, precise below: the 30 ms title sync and the 0 ms
// refocus must not be rounded to the coarse timer's granularity.
Qt::TimerType timer_type_for(std::int32_t msec);

// Calls vexa_cb0(id) once after msec on the GUI thread's event loop, never
// inside this call (0 ms fires on the next pass of the loop). A negative
// delay counts as 0. Nothing here unregisters id.
void timer_single_shot(std::int32_t msec, CallbackId id);

}  // namespace vexabind
