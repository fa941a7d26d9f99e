#pragma once
#include <cstddef>
#include <functional>

namespace vantrel {

// Calls `task(index, worker)` for every index below `count`, from up to
// `threads` threads at once (the caller's among them): each index once, in
// no set order; `worker` tells which thread runs it (below `threads`), for
// room of its own. Where no thread can be started, fewer do the work. What
// a task throws is thrown here once every thread has stopped, the indexes
// not yet taken left undone.
void parallelFor(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& task);

}  // namespace vantrel
