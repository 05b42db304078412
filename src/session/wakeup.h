#pragma once
// The wake-up socket protocol between a reader thread and the GUI thread:
// one byte per message. Any number of 'x' mean the same as one.

namespace brisko {

inline constexpr char kWakeOutput = 'x';  // output was parsed
inline constexpr char kWakeEnded = 'q';   // the shell ended and was reaped; the last byte

// Sends one wake-up byte from the thread's end, without SIGPIPE and retrying
// interrupted sends. 'x' never blocks: a full socket counts as delivered,
// since the GUI thread has bytes to read already and a reader blocked here
// while the GUI thread writes a paste into the same shell would deadlock
// both. 'q' blocks until there is room. False on a broken or closed socket.
bool send_wakeup(int fd, char byte);

}  // namespace brisko
