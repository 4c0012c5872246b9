// The sparse derivatives both of the solver's formulations hand to Ipopt.
//
// Ipopt asks for each sparse matrix twice: once for where its entries lie
// (no values, and no point to take them at), then for their values, in the
// same order. JacobianEntries writes one entry at a time into whichever is
// asked for.
//
// The Hessian of the Lagrangian is one symmetric 2x2 block per type, on
// (v_i, z_i), where v is the type's first variable (its consumption, or its
// utility) at index i - 1 and its income z at index N + i - 1. Ipopt takes
// the lower triangle: (v v), (z v), (z z).
#pragma once

#include <IpTNLP.hpp>
#include <vector>

#include "model/tables.hpp"

namespace optimal_tax {

class JacobianEntries {
 public:
  JacobianEntries(Ipopt::Index* rows, Ipopt::Index* columns, Ipopt::Number* values)
      : rows_(rows), columns_(columns), values_(values) {}

  // Whether values are asked for (and the point to take them at given).
  bool withValues() const { return values_ != nullptr; }

  void operator()(Ipopt::Index row, Ipopt::Index column, double value) {
    if (withValues()) {
      values_[k_] = value;
    } else {
      rows_[k_] = row;
      columns_[k_] = column;
    }
    ++k_;
  }

 private:
  Ipopt::Index* rows_;
  Ipopt::Index* columns_;
  Ipopt::Number* values_;
  Ipopt::Index k_ = 0;
};

// The second derivatives of the Lagrangian, type by type: in the type's
// level variable twice (its consumption or its utility), in its income and
// its level, and in its income twice. Indexed by type, 1..N.
struct HessianBlocks {
  std::vector<double> levelLevel;
  std::vector<double> incomeLevel;
  std::vector<double> incomeIncome;

  explicit HessianBlocks(int types)
      : levelLevel(static_cast<std::size_t>(types) + 1, 0.0),
        incomeLevel(levelLevel.size(), 0.0),
        incomeIncome(levelLevel.size(), 0.0) {}

  // Where the 3N entries lie.
  static void structure(int types, Ipopt::Index* rows, Ipopt::Index* columns) {
    Ipopt::Index k = 0;
    for (TypeIndex i = 1; i <= types; ++i) {
      const Ipopt::Index v = i - 1;
      const Ipopt::Index z = types + i - 1;
      rows[k] = v, columns[k++] = v;
      rows[k] = z, columns[k++] = v;
      rows[k] = z, columns[k++] = z;
    }
  }

  // The entries, in the order of structure().
  void write(Ipopt::Number* values) const {
    Ipopt::Index k = 0;
    for (std::size_t i = 1; i < levelLevel.size(); ++i) {
      values[k++] = levelLevel[i];
      values[k++] = incomeLevel[i];
      values[k++] = incomeIncome[i];
    }
  }
};

}  // namespace optimal_tax
