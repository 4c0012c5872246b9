// How a numerical search ended.
#pragma once

namespace optimal_tax {

enum class SolveStatus {
  Converged,  // the secant search met its tolerance
  FellBack,   // the secant search failed; bisection over a bracket found the answer
  Failed,     // no bracket exists: there is no answer to find
};

}  // namespace optimal_tax
