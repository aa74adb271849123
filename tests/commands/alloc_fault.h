// Makes one allocation fail on purpose, to see how code copes with an exception from deep
// inside a call it makes (the allocation's std::bad_alloc stands for any exception there).
#pragma once

namespace norvika::testing {

// The next allocation on this thread through operator new throws std::bad_alloc; the
// ones after it succeed again.
void fail_next_allocation();

}  // namespace norvika::testing
