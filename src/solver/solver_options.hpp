// The interior-point solver's settings for the schedule problems, each with
// the reason it has its value. check() rejects a value the solver could not
// use, naming the setting.
#pragma once

#include <optional>
#include <string>

namespace optimal_tax {

struct SolverOptions {
  // Converged when the scaled optimality error falls below this. The check
  // that follows holds incentive violations to 1e-7 and the budget to 1e-9
  // per type, so the solver must go well beyond either.
  double tolerance = 1e-10;
  // A point that meets this looser tolerance for several iterations counts
  // as converged (to be checked like any other answer): some economies with
  // strong aversion stall just short of 1e-10 in the last digits.
  double acceptableTolerance = 1e-7;
  // Far more than any economy tried needs (the built-in one takes a few
  // dozen); a solve that reaches it has failed and says so.
  int maxIterations = 3000;
  // The budget and incentive constraints held to rounding, so that the
  // independent check passes on the solver's own point.
  double constraintTolerance = 1e-10;
  // Bounds exactly as stated: a relaxed income bound would let the answer
  // break max_hours, which the check refuses.
  double boundRelaxFactor = 0.0;
  // Both starts lie close to the optimum (the refined allocation within a
  // few hundredths of welfare), so a small first barrier parameter keeps the
  // solver near them instead of pushing it to the middle of the bounds.
  double initialBarrier = 1e-6;
  // MUMPS's own scaling of each linear system costs more than it helps at
  // these sizes; with the small barrier it halves the time of a solve.
  bool linearSystemScaling = false;
  // Newton systems solved by the band solver (solver/ipopt_band_linear_solver.hpp)
  // rather than by MUMPS: the same steps at a thirtieth of the cost or less
  // on these banded systems. A solve that fails with it is solved again
  // with MUMPS, whose settings follow.
  bool bandLinearSolver = true;
  // Iterations the solve with the band solver may take before it counts as
  // failed and MUMPS solves from the same start; none but maxIterations
  // where 0. Set where a solve that needs many more than usual has stalled.
  int bandIterationLimit = 0;
  // How MUMPS orders the Newton system before factorising it: quasi-dense
  // minimum degree (6). The system is banded, one block of a few rows per
  // type, but for the budget's dense row, and this ordering finds the band
  // at any size. Nested dissection (SCOTCH, 3) takes a third to a half of
  // the time on the participation problem from 1,000 to 30,000 types, but
  // its ordering, and so the answer's last bits, changes from run to run
  // (with where the program's memory lies): a report must be the same
  // every time it is run.
  int linearSystemOrdering = 6;
  // Whether MUMPS first permutes the system by a weighted matching (7, its
  // automatic choice) or not (0). On these systems the matching is most of
  // a factorisation's cost: without it the full problem solves four to six
  // times faster at 10,000 types, in the same iterations to the same
  // answer, and with SCOTCH's ordering at 100,000 types it ran for more
  // than seven minutes before the first iteration. MUMPS still pivots for
  // stability as it factorises.
  bool linearSystemMatching = false;
  // For the same reason the start is moved off its bounds, and the slacks of
  // the constraints it meets (the refined allocation keeps many incentive
  // constraints binding) off theirs, by a hair only: two iterations fewer.
  double boundPush = 1e-9;
  // Each call into MUMPS costs about the same whatever this small system
  // holds, so a step is not refined once more when its residual is already
  // small: a fifth fewer calls, the same answers.
  int minRefinementSteps = 0;
  // The room MUMPS reserves beyond its own estimate of a factorisation's
  // workspace, in per cent. The solver's default, 1000, reserves eleven
  // times the estimate: at 100,000 types 2.3 GB of address space for a
  // solve that touches 0.3 GB, which an address-space limit refuses. With
  // 100 the peak is 0.54 GB, in the same time and to the same bits; where
  // a factorisation needs more, MUMPS says so and the solver doubles it.
  int workspaceMarginPercent = 100;
  // Whether the solver scales the objective down so that its largest
  // gradient entry at the start is at most 100. Where one unknown's gradient
  // sums over every type (the transfer to those who do not work), that
  // shrinks every type's terms by about N / 100, and with them the Hessian,
  // beside which the solver's own shifts of the Hessian (from 1e-4 up, to
  // make its steps descend) are no longer small: at 100,000 types the
  // participation problem crept to its answer in 314 iterations scaled and
  // takes 84 unscaled, and its starts, which stopped up to 1e-10 apart in
  // welfare, now meet.
  bool gradientBasedScaling = true;
  // Whether the solve starts from given multipliers as well as a given
  // point (set by the solve that has them), kept off their bounds by the
  // same hair as the point.
  bool warmStart = false;
  // Compare the exact first and second derivatives with finite differences
  // at the start (and stop there): for tests, never in the report.
  bool checkDerivatives = false;

  // The first setting out of range, in words, or none.
  std::optional<std::string> check() const;
};

}  // namespace optimal_tax
