#pragma once

#include "tools/hostcall.h"

#include <functional>
#include <memory>
#include <vector>

// How many calls may run at once: at most `parallel`, and no more than the
// descriptor limit leaves sockets for, so that a host waits for its turn
// rather than fails for the tool's own lack of descriptors. The soft limit is
// first raised to the hard one.
int parallelWithinDescriptorLimit(int parallel);

// Calls the hosts side by side, at most `parallel` at a time, in the running
// event loop's place: returns once every call has ended. reportInOrder gets
// each call as soon as the ones before it have been reported, so that what it
// prints keeps the hosts' order.
void runCalls(const std::vector<std::unique_ptr<HostCall>>& calls, int parallel,
              const std::function<void(const HostCall&)>& reportInOrder);
