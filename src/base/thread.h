// Starting a thread that nobody joins, without letting the system's
// refusal end the process.
//
// Every such thread of the program starts here, never as a detached
// std::thread: on Windows, MinGW's thread library (winpthreads) recycles
// the record of a thread that ended before std::thread::detach() reached it
// while that thread is still on its way out, and the ending thread then
// marks the record's next owner as ended too. That new thread's record goes
// back to the free list before it has even run, the next thread started
// takes it over, and the new thread runs the next one's function in its
// place: its own never runs. (A local page that never served, a second quit
// waiter, and locks on a mutex the old owner had just destroyed, which
// crashed some copies on their way out.) Windows: a thread of the C
// runtime's own (_beginthreadex), which the thread library never tracks.
// POSIX: a detached std::thread (glibc keeps no such record).
#pragma once

#include <functional>

namespace navo {

// Starts `fn` on a thread of its own that nobody joins; false when the
// system would not start one.
bool startDetachedThread(std::function<void()> fn);

}  // namespace navo
