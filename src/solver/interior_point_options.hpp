// The settings of the project's own interior-point method for the convex
// relaxation (solver/relaxation_interior_point.hpp), each with the reason
// it has its value. check() rejects a value the method could not use,
// naming the setting.
#pragma once

#include <optional>
#include <string>

namespace optimal_tax {

struct InteriorPointOptions {
  // Converged when the scaled optimality error (stationarity, each row's
  // residual, every product of a slack and its multiplier) falls below
  // this: as tight as the general solver's tolerance, so the two give the
  // same answer to its digits. The barrier parameter falls at most a
  // hundredfold a step and is not aimed below a hundredth of this.
  double tolerance = 1e-10;
  // A convex problem from a start near its optimum needs a few dozen
  // iterations; a method still going after this many has failed and says so
  // (the caller then hands the problem to the general solver).
  int maxIterations = 150;
  // Stopped as making no progress when the optimality error has not fallen
  // below half its best value in this many iterations.
  int stallIterations = 20;
  // Converged to the acceptable level when the error has been below this
  // and not halved in acceptableIterations iterations (to be checked like
  // any other answer): the general solver's acceptable tolerance.
  double acceptableTolerance = 1e-7;
  int acceptableIterations = 5;
  // The start's incomes are moved inside their bounds by this fraction of
  // the bound's width: the refined allocation keeps some on a bound.
  double boundPush = 1e-8;
  // The slack of a row the start meets or breaks starts at this over the
  // number of types (on a fine grid every incentive row binds, and slacks
  // that add up along the chain must stay small), and every multiplier at
  // the first barrier parameter over its slack (a bound's at most one).
  double startSlack = 1e-3;
  double startBarrier = 1e-4;
  // A solve that stops short is tried once more from the same point with
  // the slack of every row the start meets at this (itself, not over the
  // number of types). Too small a slack gives the binding rows multipliers
  // that swamp the objective, too large one leaves the start far from the
  // rows it should meet, and the steps go nowhere either way: for an
  // economy with a Pareto tail of earners (the us-earnings example) slacks
  // from 1e-8 to 1e-6 solve at 100,000 and at 1,000,000 types, 1e-9 and
  // less stall, and so do 1e-5 and more at 100,000. The first start's
  // 1e-3 / N is 1e-9 at a million types; this one lies inside the range.
  // Economies that solve from the first start are not touched.
  double secondStartSlack = 1e-7;
  // A step keeps at least this fraction of the distance of each slack and
  // multiplier to zero (more as the barrier parameter falls).
  double fractionToBoundary = 0.99;
  // A step is halved while it raises the squared residual of the
  // optimality conditions beyond this factor. Mehrotra's steps need not
  // lower it at every iteration, but a step that multiplies it has
  // overshot on the nonlinear rows.
  double residualGrowth = 10.0;
  // Within this optimality error of the optimum the full Newton step is
  // taken as it is (still inside the domain): there it converges fast, and
  // the residual, dominated by the rounding of the active rows' weights,
  // says little about progress.
  double localError = 1e-5;
  // The shortest fraction of a step the line search tries before it stops
  // as making no progress.
  double smallestStep = 1e-4;
  // Added to the Newton matrix's diagonal (the problem is scaled to entries
  // of order one): a proximal term. The relaxation of an economy with no
  // income effect and a sum of utilities is flat along every change of the
  // levels that keeps the budget, where the Newton step is otherwise
  // undetermined and its rounding huge; the term keeps such a step small
  // without moving the optimum, since stationarity is measured without it.
  double regularisation = 1e-8;
  // Subtracted from the diagonal -s / y of the incentive and rising rows,
  // which tends to zero where they bind: it keeps the system quasi-definite
  // (and so factorisable without pivoting) and perturbs a step by no more
  // than this times the row's multiplier.
  double dualRegularisation = 1e-12;

  // The first setting out of range, in words, or none.
  std::optional<std::string> check() const;
};

}  // namespace optimal_tax
