// Ipopt's Newton systems solved by the band solver (solver/kkt_band_solver.hpp)
// instead of MUMPS, whose general sparse factorisation costs some thirty
// times as much per step on these systems.
//
// Ipopt takes an external linear solver in the place of one it knows by
// name, through the calling convention of that solver: here the three
// routines of a multifrontal symmetric solver ("ma27": analyse the pattern,
// factorise and count the negative eigenvalues, solve), which its loader
// lets a program supply (LSL_setMA27). The band solver answers those calls:
// the analysis leaves everything to the first factorisation, which orders
// the unknowns from the pattern and the values. The convention's pivot
// tolerance u (1e-8 to start with) is the band's pivot threshold: where
// the band's own order has a zero pivot or a multiplier beyond 1 / u it is
// factorised again with threshold pivoting (solver/frontal_ldlt.hpp). Where
// a solve's residual is too large Ipopt raises the tolerance (up to 1e-4)
// and factorises again, and the pivots are then chosen more strictly. A
// matrix left with no acceptable pivot is reported singular, so that Ipopt
// regularises it as it would any singular one; a pattern that does not fit
// a band is reported as an error, which ends the solve (the caller then
// solves again with MUMPS).
//
// Each solver instance Ipopt makes (the main algorithm's, the restoration
// phase's) keeps its integer workspace for its whole life, so the factors
// are kept per workspace, for the length of a scope: one solve.
#pragma once

namespace optimal_tax {

// While one lives, Ipopt asked for the linear solver "ma27" uses the band
// solver; when it ends, the factors its solves made are freed. One at a
// time (Ipopt solves one problem at a time here).
class BandLinearSolverScope {
 public:
  BandLinearSolverScope();
  ~BandLinearSolverScope();
  BandLinearSolverScope(const BandLinearSolverScope&) = delete;
  BandLinearSolverScope& operator=(const BandLinearSolverScope&) = delete;
};

// The name Ipopt knows the band solver by inside a scope.
inline constexpr const char* kBandLinearSolverName = "ma27";

}  // namespace optimal_tax
