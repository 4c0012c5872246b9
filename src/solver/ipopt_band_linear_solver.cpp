#include "solver/ipopt_band_linear_solver.hpp"

#include <HSLLoader.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "solver/kkt_band_solver.hpp"

namespace optimal_tax {

namespace {

// The calling convention's status words (INFO(1)): success, a singular
// matrix (INFO(2) its rank), and an error that ends the solve.
constexpr ipfint kSuccess = 0;
constexpr ipfint kSingular = 3;
constexpr ipfint kUnsupported = -1;
constexpr int kInfoWords = 20;
constexpr int kNegativeEigenvaluesWord = 14;

// One solver instance's factors, and the pattern they were ordered for.
struct Workspace {
  int size = 0;
  int entries = 0;
  std::uint64_t pattern = 0;
  KktBandSolver solver;
};

// Keyed by the instance's integer workspace, which Ipopt hands to every
// factorisation and solve of that instance.
std::map<const ipfint*, std::unique_ptr<Workspace>>& workspaces() {
  static std::map<const ipfint*, std::unique_ptr<Workspace>> table;
  return table;
}

std::uint64_t patternHash(ipfint entries, const ipfint* rows, const ipfint* columns) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (ipfint k = 0; k < entries; ++k) {
    hash = (hash ^ static_cast<std::uint64_t>(rows[k])) * 1099511628211ULL;
    hash = (hash ^ static_cast<std::uint64_t>(columns[k])) * 1099511628211ULL;
  }
  return hash;
}

void clearInfo(ipfint* info) {
  for (int k = 0; k < kInfoWords; ++k) {
    info[k] = 0;
  }
}

extern "C" void bandInitialise(ipfint* control, double* controlValues) {
  for (int k = 0; k < 30; ++k) {
    control[k] = 0;
  }
  for (int k = 0; k < 5; ++k) {
    controlValues[k] = 0.0;
  }
}

// The analysis: nothing to do before the values are known. The workspace
// sizes asked for are the least the caller accepts; the factors live
// outside them.
extern "C" void bandAnalyse(ipfint*, ipfint* entries, const ipfint*, const ipfint*, ipfint*,
                            ipfint*, ipfint*, ipfint*, ipfint* steps, ipfint*, ipfint*, double*,
                            ipfint* info, double* operations) {
  clearInfo(info);
  const ipfint realWords = *entries / 4 + 1;
  for (int k : {2, 4, 6, 8}) {
    info[k] = realWords;
  }
  for (int k : {3, 5, 7, 9}) {
    info[k] = 1;
  }
  *steps = 1;
  *operations = 0.0;
}

extern "C" void bandFactorise(ipfint* size, ipfint* entries, const ipfint* rows,
                              const ipfint* columns, double* values, ipfint*, ipfint* workspace,
                              ipfint*, ipfint*, ipfint* steps, ipfint* front, ipfint*, ipfint*,
                              double* controlValues, ipfint* info) {
  clearInfo(info);
  *steps = 1;
  *front = 1;
  std::unique_ptr<Workspace>& held = workspaces()[workspace];
  const std::uint64_t pattern = patternHash(*entries, rows, columns);
  if (!held || held->size != *size || held->entries != *entries || held->pattern != pattern) {
    held = std::make_unique<Workspace>();
    held->size = *size;
    held->entries = *entries;
    held->pattern = pattern;
    std::vector<int> zeroBasedRows(static_cast<std::size_t>(*entries));
    std::vector<int> zeroBasedColumns(static_cast<std::size_t>(*entries));
    for (ipfint k = 0; k < *entries; ++k) {
      zeroBasedRows[k] = rows[k] - 1;
      zeroBasedColumns[k] = columns[k] - 1;
    }
    if (!held->solver.analyse(*size, zeroBasedRows, zeroBasedColumns, values)) {
      held.reset();
      info[0] = kUnsupported;
      return;
    }
  }
  if (!held->solver.factorise(values, controlValues[0])) {
    info[0] = kSingular;
    info[1] = *size - 1;
    return;
  }
  info[0] = kSuccess;
  info[kNegativeEigenvaluesWord] = held->solver.negativeEigenvalues();
}

// A solve with no factors (which the caller's order of calls rules out)
// gives numbers that are not finite: the solve then fails, and is solved
// again with MUMPS, rather than going on from a wrong step.
extern "C" void bandSolve(ipfint* size, double*, ipfint*, ipfint* workspace, ipfint*, double*,
                          ipfint*, double* rhs, ipfint*, ipfint*, ipfint*, double*) {
  const auto found = workspaces().find(workspace);
  if (found != workspaces().end() && found->second) {
    found->second->solver.solve(rhs);
    return;
  }
  for (ipfint k = 0; k < *size; ++k) {
    rhs[k] = std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

BandLinearSolverScope::BandLinearSolverScope() {
  LSL_setMA27(bandAnalyse, bandFactorise, bandSolve, bandInitialise);
}

BandLinearSolverScope::~BandLinearSolverScope() {
  workspaces().clear();
}

}  // namespace optimal_tax
