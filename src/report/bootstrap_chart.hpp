// bootstrap.svg: the optimum's marginal rate against skill percentile, the
// sample's own beside the 90 % band its replicates span (their 5th to 95th
// percentiles at each whole percentile) and their median.
#pragma once

#include <string>

#include "report/bootstrap_bands.hpp"

namespace optimal_tax {

std::string bootstrapChartSvg(const BootstrapBands& bands, int types);

}  // namespace optimal_tax
