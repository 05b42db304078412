#include "binding/timer_ops.h"

#include "binding/relay.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace vexabind {

namespace {

constexpr std::int64_t coarse_above_ns = 1'999'999'999;

}  // namespace

Qt::TimerType timer_type_for(std::int32_t msec) {
    const std::int64_t ns = std::int64_t{msec} * 1'000'000;
    return ns > coarse_above_ns ? Qt::CoarseTimer : Qt::PreciseTimer;
}

void timer_single_shot(std::int32_t msec, CallbackId id) {
    // Qt refuses negative timeouts, and the handler would then never run
    // nor be freed.
    const std::int32_t delay = std::max<std::int32_t>(msec, 0);
    QTimer::singleShot(std::chrono::milliseconds(delay), timer_type_for(delay),
                       QCoreApplication::instance(), single_shot_functor{id});
}

}  // namespace vexabind
