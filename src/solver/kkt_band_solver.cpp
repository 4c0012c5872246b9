#include "solver/kkt_band_solver.hpp"

#include <algorithm>
#include <deque>
#include <utility>

namespace optimal_tax {

namespace {

using Graph = std::vector<std::vector<int>>;

enum class Kind { Border, Primal, Multiplier };

// The unknowns' neighbours: each entry off the diagonal, once.
Graph neighboursOf(int size, const std::vector<int>& rows, const std::vector<int>& columns) {
  Graph graph(static_cast<std::size_t>(size));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int i = rows[k];
    const int j = columns[k];
    if (i < 0 || j < 0 || i >= size || j >= size || i == j) {
      continue;
    }
    graph[i].push_back(j);
    graph[j].push_back(i);
  }
  for (std::vector<int>& list : graph) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return graph;
}

class BandOrdering {
 public:
  BandOrdering(const Graph& graph, std::vector<Kind> kinds)
      : graph_(graph), kinds_(std::move(kinds)), primalGraph_(graph.size()) {
    for (std::size_t u = 0; u < graph_.size(); ++u) {
      if (kinds_[u] == Kind::Primal) {
        primalGraph_[u] = primalNeighbours(static_cast<int>(u));
      }
    }
  }

  // The unknowns in band order, then the border's; empty where the band's
  // unknowns could not all be placed.
  std::vector<int> order() {
    const int size = static_cast<int>(graph_.size());
    visited_.assign(static_cast<std::size_t>(size), false);
    std::vector<int> primal;
    for (int u = 0; u < size; ++u) {
      if (kinds_[u] == Kind::Primal && !visited_[u]) {
        breadthFirst(peripheralFrom(u), primal);
      }
    }
    return withMultipliers(primal);
  }

 private:
  // The primal unknowns next to u: its own primal neighbours, and those of
  // the multipliers beside it (a row joins the unknowns it touches).
  std::vector<int> primalNeighbours(int u) const {
    std::vector<int> found;
    for (int v : graph_[u]) {
      if (kinds_[v] == Kind::Primal) {
        found.push_back(v);
      } else if (kinds_[v] == Kind::Multiplier) {
        for (int w : graph_[v]) {
          if (w != u && kinds_[w] == Kind::Primal) {
            found.push_back(w);
          }
        }
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }

  // Levels of the search from start, each level's unknowns by rising
  // number of neighbours (then index), appended to order and marked.
  void breadthFirst(int start, std::vector<int>& order) {
    std::deque<int> queue{start};
    visited_[start] = true;
    while (!queue.empty()) {
      const int u = queue.front();
      queue.pop_front();
      order.push_back(u);
      std::vector<std::pair<int, int>> next;  // (neighbours, unknown)
      for (int v : primalGraph_[u]) {
        if (!visited_[v]) {
          visited_[v] = true;
          next.emplace_back(static_cast<int>(primalGraph_[v].size()), v);
        }
      }
      std::sort(next.begin(), next.end());
      for (const auto& entry : next) {
        queue.push_back(entry.second);
      }
    }
  }

  // The last unknown a search from u reaches: an end of u's component (for
  // the chain of types, the top or the bottom type).
  int peripheralFrom(int u) {
    std::vector<int> reached;
    const std::vector<bool> before = visited_;
    breadthFirst(u, reached);
    visited_ = before;
    return reached.back();
  }

  // Each multiplier just after the last primal unknown its row touches;
  // then the border.
  std::vector<int> withMultipliers(const std::vector<int>& primal) const {
    const int size = static_cast<int>(graph_.size());
    std::vector<int> waiting(static_cast<std::size_t>(size), 0);
    for (int u = 0; u < size; ++u) {
      if (kinds_[u] == Kind::Multiplier) {
        for (int v : graph_[u]) {
          waiting[u] += kinds_[v] == Kind::Primal ? 1 : 0;
        }
      }
    }
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(size));
    for (int u : primal) {
      order.push_back(u);
      for (int v : graph_[u]) {
        if (kinds_[v] == Kind::Multiplier && --waiting[v] == 0) {
          order.push_back(v);
        }
      }
    }
    for (int u = 0; u < size; ++u) {
      if (kinds_[u] == Kind::Border) {
        order.push_back(u);
      }
    }
    if (static_cast<int>(order.size()) != size) {
      return {};
    }
    return order;
  }

  const Graph& graph_;
  std::vector<Kind> kinds_;
  Graph primalGraph_;  // each primal unknown's primal neighbours, found once
  std::vector<bool> visited_;
};

// Border, primal (positive diagonal) or multiplier; a multiplier that
// touches no primal unknown is taken as primal, to be placed at all.
std::vector<Kind> kindsOf(const Graph& graph, const std::vector<double>& diagonal) {
  const int size = static_cast<int>(graph.size());
  std::vector<Kind> kinds(static_cast<std::size_t>(size), Kind::Multiplier);
  for (int u = 0; u < size; ++u) {
    if (static_cast<int>(graph[u].size()) > KktBandSolver::kBorderDegree) {
      kinds[u] = Kind::Border;
    } else if (diagonal[u] > 0.0) {
      kinds[u] = Kind::Primal;
    }
  }
  for (int u = 0; u < size; ++u) {
    if (kinds[u] != Kind::Multiplier) {
      continue;
    }
    const bool touchesPrimal = std::any_of(graph[u].begin(), graph[u].end(),
                                           [&](int v) { return kinds[v] == Kind::Primal; });
    if (!touchesPrimal) {
      kinds[u] = Kind::Primal;
    }
  }
  return kinds;
}

}  // namespace

bool KktBandSolver::analyse(int size, const std::vector<int>& rows, const std::vector<int>& columns,
                            const double* values) {
  size_ = size;
  const Graph graph = neighboursOf(size, rows, columns);
  std::vector<double> diagonal(static_cast<std::size_t>(size), 0.0);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] == columns[k] && rows[k] >= 0 && rows[k] < size) {
      diagonal[rows[k]] += values[k];
    }
  }
  const std::vector<Kind> kinds = kindsOf(graph, diagonal);
  borderSize_ = static_cast<int>(std::count(kinds.begin(), kinds.end(), Kind::Border));
  if (borderSize_ > kMaxBorder) {
    return false;
  }
  const std::vector<int> order = BandOrdering(graph, kinds).order();
  if (order.empty()) {
    return false;
  }
  bandSize_ = size - borderSize_;
  slot_.assign(static_cast<std::size_t>(size), 0);
  for (int position = 0; position < size; ++position) {
    slot_[order[position]] = position;
  }
  halfBandwidth_ = 0;
  entries_.assign(rows.size(), Entry{});
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int i = rows[k];
    const int j = columns[k];
    if (i < 0 || j < 0 || i >= size || j >= size) {
      continue;
    }
    int a = slot_[i];
    int b = slot_[j];
    if (a < b) {
      std::swap(a, b);  // a >= b: a border slot, if any, first
    }
    if (b >= bandSize_) {
      entries_[k] = Entry{Place::Corner, a - bandSize_, b - bandSize_};
    } else if (a >= bandSize_) {
      entries_[k] = Entry{Place::Border, b, a - bandSize_};
    } else {
      entries_[k] = Entry{Place::Band, a, b};
      halfBandwidth_ = std::max(halfBandwidth_, a - b);
    }
  }
  if (halfBandwidth_ > kMaxHalfBandwidth) {
    return false;
  }
  system_ = std::make_unique<BorderedBandSystem>(bandSize_, halfBandwidth_, borderSize_);
  return true;
}

bool KktBandSolver::factorise(const double* values, double pivotThreshold) {
  BorderedBandSystem& system = *system_;
  system.setZero();
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const Entry& e = entries_[k];
    switch (e.place) {
      case Place::Band:
        system.band().add(e.first, e.second, values[k]);
        break;
      case Place::Border:
        system.border(e.second)[e.first] += values[k];
        break;
      case Place::Corner:
        system.corner(e.first, e.second) += values[k];
        if (e.first != e.second) {
          system.corner(e.second, e.first) += values[k];
        }
        break;
      case Place::Skip:
        break;
    }
  }
  return system.factorise(pivotThreshold);
}

void KktBandSolver::solve(double* rhs) const {
  band_.assign(static_cast<std::size_t>(bandSize_), 0.0);
  border_.assign(static_cast<std::size_t>(borderSize_), 0.0);
  for (int u = 0; u < size_; ++u) {
    const int s = slot_[u];
    (s < bandSize_ ? band_[s] : border_[s - bandSize_]) = rhs[u];
  }
  system_->solve(band_, border_);
  for (int u = 0; u < size_; ++u) {
    const int s = slot_[u];
    rhs[u] = s < bandSize_ ? band_[s] : border_[s - bandSize_];
  }
}

}  // namespace optimal_tax
