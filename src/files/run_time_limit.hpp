// A bound on the wall time of a whole run (--time-limit): past it the
// process writes its message to standard error, removes its temporary files
// and the directories it created for its output (files/atomic_file.hpp),
// and ends with the status given. Its solver programs end with it (they are
// stopped when their parent ends). Nothing half-written is left behind, and
// outputs of earlier runs stay as they were.
#pragma once

#include <string>

namespace optimal_tax {

// Arms the bound once for the process; seconds > 0.
void limitRunTime(double seconds, const std::string& message, int exitStatus);

}  // namespace optimal_tax
