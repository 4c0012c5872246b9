// The number of negative eigenvalues of a small symmetric matrix, by
// Jacobi's rotations: each rotation zeroes one off-diagonal pair and keeps
// the eigenvalues, and the sweeps end when the off-diagonal part is below
// rounding of the diagonal. For the few border rows of a bordered band
// system, whose Schur complement's signs complete the band's inertia.
#pragma once

#include <vector>

namespace optimal_tax {

// matrix: size x size, row-major, symmetric (its two triangles are
// averaged). -1 where an entry is not finite.
int negativeEigenvalueCount(std::vector<double> matrix, int size);

}  // namespace optimal_tax
