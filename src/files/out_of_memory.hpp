// Running out of memory, reported instead of aborting.
//
// When an allocation fails, the C++ runtime may not even have the memory to
// throw std::bad_alloc (it then aborts with "terminate called without an
// active exception"). So the process does not throw: a new-handler writes
// one line to standard error, removes the run's temporary files and
// directories, and ends the process with status 1. Files written before stay
// as they were.
#pragma once

namespace optimal_tax {

// message: the whole line, ending in a newline; it must outlive the process.
void exitOnOutOfMemory(const char* message);

}  // namespace optimal_tax
