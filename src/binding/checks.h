#pragma once
// The binding's null check for operations that must create an object. The
// failure is an exception: at start-up it ends the process, inside a
// callback the dispatcher catches and reports it.

#include <stdexcept>

namespace vexabind {

inline constexpr const char* null_pointer_message = "assertion failed: !ptr.is_null()";

[[noreturn]] inline void fail_null_pointer() {
    throw std::runtime_error(null_pointer_message);
}

template <class T>
T* check_non_null(T* ptr) {
    if (ptr == nullptr)
        fail_null_pointer();
    return ptr;
}

}  // namespace vexabind
