#include "transport/SocketWait.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>

#include "transport/TCPErrors.h"

namespace SocketWait {

namespace {

// Milliseconds left until the deadline as a poll() timeout: -1 without a
// deadline, rounded up so that poll never returns just before it.
int PollTimeout(const TDeadline& Deadline) {
    if (!Deadline)
        return -1;
    const auto iLeft = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now()).count();
    if (iLeft <= 0)
        return 0;
    return iLeft > INT_MAX ? INT_MAX : int(iLeft);
}

} // namespace

std::string ErrnoText(int iError) {
    char sBuf[256];
    // GNU strerror_r returns the text, which may or may not live in sBuf.
    return ::strerror_r(iError, sBuf, sizeof sBuf);
}

TDeadline DeadlineAfter(int iMS) {
    if (iMS <= 0)
        return std::nullopt;
    return TClock::now() + std::chrono::milliseconds(iMS);
}

void ThrowIfCancelled(const TCancelFlag& Cancel) {
    if (Cancel && Cancel->load())
        throw ETCPCancelled("Cancelled");
}

bool WaitForSocket(int iSocket, short iEvents, const TDeadline& Deadline, const TCancelFlag& Cancel) {
    for (;;) {
        ThrowIfCancelled(Cancel);
        pollfd Poll{iSocket, iEvents, 0};
        int iTimeout = PollTimeout(Deadline);
        const bool bSliced = Cancel && (iTimeout < 0 || iTimeout > kCancelSliceMS);
        if (bSliced)
            iTimeout = kCancelSliceMS;
        const int r = ::poll(&Poll, 1, iTimeout);
        if (r > 0)
            return true;
        if (r == 0) {
            if (!bSliced && (iTimeout == 0 || (Deadline && TClock::now() >= *Deadline)))
                return false;
            if (bSliced && Deadline && TClock::now() >= *Deadline)
                return false;
            continue; // woke a little early, or the end of a slice
        }
        if (errno != EINTR)
            throw ETCPError("Waiting on the socket failed: " + ErrnoText(errno));
    }
}

} // namespace SocketWait
