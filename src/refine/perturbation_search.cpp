#include "refine/perturbation_search.hpp"

#include "refine/literal_search.hpp"

namespace optimal_tax {

void searchPerturbations(const UtilityTables& utilities, SearchTables& search) {
  literalSearchPerturbations(utilities, search);
}

}  // namespace optimal_tax
