#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

// Waiting on POSIX sockets with poll(), shared by the connections and the
// listening socket.
namespace SocketWait {

using TClock = std::chrono::steady_clock;
using TDeadline = std::optional<TClock::time_point>;
using TCancelFlag = std::shared_ptr<const std::atomic<bool>>;

// How often a cancellable wait looks at its flag.
constexpr int kCancelSliceMS = 20;

// The system's words for an errno value.
std::string ErrnoText(int iError);
// No deadline for 0 ms or less.
TDeadline DeadlineAfter(int iMS);
// Raises ETCPCancelled when the flag is set.
void ThrowIfCancelled(const TCancelFlag& Cancel);
// Waits until the socket reports one of the events (or an error or hang-up,
// which the following call then reads). False when the deadline passed.
// With a cancel flag the wait is cut into slices, and a set flag raises
// ETCPCancelled.
bool WaitForSocket(int iSocket, short iEvents, const TDeadline& Deadline, const TCancelFlag& Cancel = {});

} // namespace SocketWait
