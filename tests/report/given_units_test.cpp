// Money in currency units: an economy in dollars and the same economy with
// every amount divided by its median skill (and, where utility is not
// homogeneous in money, the labour weight scaled so that preferences are
// the same) must give the same rates and the same incomes scaled back,
// although they are solved on scales that differ by a factor that is no
// power of two.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

constexpr double kMedian = 40847.0;  // a median annual wage in dollars

struct Form {
  const char* name;
  const char* preferences;   // the [preferences] keys but the weight
  double labourWeightPower;  // the weight in dollars is w * M^power; NaN: none
};

std::string number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// The economy with money counted in units of `unit` dollars.
std::string economyIn(double unit, const Form& form) {
  const double m = kMedian / unit;
  return "[skills]\ntypes = 40\nquantiles = \"exact\"\nlog_mean = " + number(std::log(m)) +
         "\nlog_sd = 0.6\n[preferences]\n" + form.preferences +
         (std::isnan(form.labourWeightPower)
              ? std::string()
              : "labour_weight = " + number(std::pow(m, form.labourWeightPower)) + "\n") +
         "min_consumption = " + number(0.01 * m) +
         "\n[government]\nrevenue_per_type = " + number(0.05 * m) + "\n";
}

std::string scheduleIn(double unit) {
  const double m = kMedian / unit;
  return "form = \"brackets\"\nname = \"s\"\nthresholds = [0, " + number(0.3 * m) + ", " +
         number(1.2 * m) + "]\nrates = [0.1, 0.25, 0.4]\ngrant = " + number(0.1 * m) + "\n";
}

std::vector<std::map<std::string, double>> readCsv(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  std::stringstream names(line);
  for (std::string name; std::getline(names, name, ',');) {
    header.push_back(name);
  }
  std::vector<std::map<std::string, double>> rows;
  while (std::getline(in, line)) {
    std::map<std::string, double> row;
    std::stringstream fields(line);
    std::string field;
    for (std::size_t k = 0; k < header.size() && std::getline(fields, field, ','); ++k) {
      row[header[k]] = field.empty() ? NAN : std::stod(field);
    }
    rows.push_back(row);
  }
  return rows;
}

class GivenUnits : public testing::ScratchDirectory, public ::testing::WithParamInterface<Form> {
 protected:
  // The report of the economy in units of `unit` dollars: its JSON and
  // its allocation table.
  nlohmann::json run(double unit, const std::string& tag,
                     std::vector<std::map<std::string, double>>& table) {
    const fs::path economy = dir_ / (tag + ".toml");
    const fs::path schedule = dir_ / (tag + "-s.toml");
    std::ofstream(economy) << economyIn(unit, GetParam());
    std::ofstream(schedule) << scheduleIn(unit);
    const fs::path csv = dir_ / (tag + ".csv");
    const auto outcome = testing::runReportWith(
        {"--economy", economy.string(), "--schedule", schedule.string(), "--json",
         "--no-refinement", "--output-dir", dir_.string(), "--allocation", csv.string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    table = readCsv(csv);
    return nlohmann::json::parse(outcome.out);
  }
};

TEST_P(GivenUnits, DollarsAndUnitsOfTheMedianGiveTheSameSchedule) {
  std::vector<std::map<std::string, double>> dollars;
  std::vector<std::map<std::string, double>> medians;
  const nlohmann::json a = run(1.0, "dollars", dollars);
  const nlohmann::json b = run(kMedian, "medians", medians);
  ASSERT_TRUE(a.at("optimum").at("solved").get<bool>());
  ASSERT_TRUE(b.at("optimum").at("solved").get<bool>());

  // The economy is echoed as given.
  EXPECT_DOUBLE_EQ(a.at("economy").at("government").at("revenue_per_type").get<double>(),
                   0.05 * kMedian);

  EXPECT_EQ(a.at("flat_tax").at("rate"), b.at("flat_tax").at("rate"));
  EXPECT_NEAR(a.at("flat_tax").at("grant").get<double>() / kMedian,
              b.at("flat_tax").at("grant").get<double>(),
              1e-9 * b.at("flat_tax").at("grant").get<double>());
  for (const auto& [percentile, rate] : b.at("optimum").at("marginal_rate").items()) {
    EXPECT_NEAR(a.at("optimum").at("marginal_rate").at(percentile).get<double>(),
                rate.get<double>(), 1e-9)
        << percentile;
  }
  EXPECT_NEAR(a.at("optimum").at("consumption_equivalent").get<double>(),
              b.at("optimum").at("consumption_equivalent").get<double>(), 1e-9);
  const auto& sa = a.at("schedules")[0];
  const auto& sb = b.at("schedules")[0];
  EXPECT_NEAR(sa.at("revenue_per_type").get<double>() / kMedian,
              sb.at("revenue_per_type").get<double>(), 1e-9);
  EXPECT_NEAR(sa.at("surplus").at("per_type").get<double>() / kMedian,
              sb.at("surplus").at("per_type").get<double>(),
              1e-6 * std::abs(sb.at("surplus").at("per_type").get<double>()));

  ASSERT_EQ(dollars.size(), medians.size());
  for (std::size_t i = 0; i < dollars.size(); ++i) {
    for (const char* money : {"skill", "optimum_income", "optimum_consumption", "flat_tax_income",
                              "s_income", "s_consumption"}) {
      EXPECT_NEAR(dollars[i][money] / kMedian, medians[i][money],
                  1e-9 * std::abs(medians[i][money]) + 1e-12)
          << money << " of type " << i + 1;
    }
    // The tax is a difference, z - c: its error is relative to the two
    // amounts, not to what is left of them.
    EXPECT_NEAR(dollars[i]["optimum_tax"] / kMedian, medians[i]["optimum_tax"],
                1e-9 * (std::abs(medians[i]["optimum_income"]) +
                        std::abs(medians[i]["optimum_consumption"])))
        << "optimum_tax of type " << i + 1;
    for (const char* rate : {"optimum_marginal_rate", "optimum_average_rate", "optimum_hours"}) {
      if (!std::isnan(medians[i][rate])) {
        EXPECT_NEAR(dollars[i][rate], medians[i][rate], 1e-9) << rate << " of type " << i + 1;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, GivenUnits,
    ::testing::Values(
        // ln c is homogeneous up to a constant: nothing to scale.
        Form{"LogLeisure", "form = \"log-leisure\"\n", NAN},
        // U(M c) = M^(1 - gamma) U(c) + const: the weight scales by M^(1 - gamma).
        Form{"Isoelastic", "form = \"isoelastic\"\nconsumption_curvature = 2\n", -1.0},
        // v counts money: the weight scales by M.
        Form{"NoIncomeEffect", "form = \"no-income-effect\"\nconsumption_curvature = 2\n", 1.0}),
    [](const ::testing::TestParamInfo<Form>& tested) { return tested.param.name; });

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

class EarningsExample : public testing::ScratchDirectory {};

TEST_F(EarningsExample,
       TheReformAgainstTheScheduleInForceIsFoundInBundlesWhereTheRelaxationBreaks) {
  // The shipped sample and schedule, in dollars, calibrated into 100
  // types: the relaxation's reform against that schedule breaks an upward
  // incentive constraint, and the reform is solved in bundles instead -
  // checked as strictly, and said to be local.
  const std::string examples = OPTIMAL_TAX_EXAMPLES_DIR;
  const std::string schedule = examples + "/schedules/us-like-2022.toml";
  std::ofstream(dir_ / "e.toml") << "[skills]\nincome_file = \"" << examples
                                 << "/data/us-like-earnings-2022.csv\"\ncalibrate_under = \""
                                 << schedule
                                 << "\"\ntypes = 100\nsmoothing = \"kernel\"\ntail_from = 0.99\n"
                                    "[preferences]\nmin_consumption = 100\n"
                                    "[flat_tax]\nrate_to = 0.6\n";
  // One solve, read from the summary: the reform found (it raises), not
  // certified (a local answer), and worth more than a dollar a year.
  const auto table =
      testing::runReportWith({"--economy", (dir_ / "e.toml").string(), "--schedule", schedule,
                              "--no-refinement", "--output-dir", dir_.string()});
  ASSERT_EQ(table.status, 0) << table.err;
  const std::regex found(
      R"(reform that harms nobody +raises (\S+) more per type  \(a local answer in bundles)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(table.out, match, found)) << table.out;
  EXPECT_GT(std::stod(match[1].str()), 1.0) << "dollars a year";
}

}  // namespace
}  // namespace optimal_tax
