/*
 * Tests the reading of economy files: readEconomyFile on the bundled built-in example and on paths
 * that cannot be read, and parseEconomy on TOML text under a given file name. The checks cover the
 * defaults for keys left out, integers taken as numbers, the message for each fault, and which way
 * skills are placed when quantiles is not given. Fault messages are compared by prefix, so each
 * case fixes the file, the line, the key and the start of what is allowed, and each message must
 * fit on one line.
 */
#include "report/economy_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/economy_keys.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

// The examples directory comes from the OPTIMAL_TAX_EXAMPLES_DIR macro, not from the working
// directory.
const fs::path kExamples = OPTIMAL_TAX_EXAMPLES_DIR;

TEST(EconomyFile, TheBuiltInExampleIsTheBuiltInEconomy) {
  const EconomyFileResult read = readEconomyFile(kExamples / "built-in.toml");
  // *read.error is streamed only when the assertion fails, which is exactly when the error holds a
  // value.
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  // The whole record, so that a key added to the record but left out of the
  // example (or given another value there) is caught.
  EXPECT_TRUE(read.economy == Economy::builtIn());
  // operator== alone reports only that the records differ; comparing each key's text also names
  // the path of the key that differs.
  for (const EconomyKey& key : economyKeys()) {
    EXPECT_EQ(key.valueText(read.economy), key.valueText(Economy::builtIn())) << key.path();
  }
}

TEST(EconomyFile, KeysLeftOutKeepTheirDefaultsAndIntegersServeAsNumbers) {
  // Only four keys are given, so the rest must keep their defaults, such as a log_sd of 0.39 and a
  // balanceLimit of 10; log_mean = 1 and aversion = 3, written as integers, must read as 1.0 and
  // 3.0.
  const EconomyFileResult read = parseEconomy(
      "[skills]\nlog_mean = 1\n[welfare]\ncriterion = \"inequality-averse\"\naversion = 3\n"
      "[refinement]\nmax_passes = 50\n",
      "mine.toml");
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  EXPECT_EQ(read.economy.skills.logMean, 1.0);
  EXPECT_EQ(read.economy.skills.logSd, 0.39);
  EXPECT_EQ(read.economy.welfare.criterion, WelfareCriterion::InequalityAverse);
  EXPECT_EQ(read.economy.welfare.aversion, 3.0);
  EXPECT_EQ(read.economy.refinement.maxPasses, 50);
  EXPECT_EQ(read.economy.refinement.balanceLimit, 10);
}

TEST(EconomyFile, EveryFaultNamesTheFileTheLineTheKeyAndWhatIsAllowed) {
  // why names the case in failure output; message is the start that the error must have.
  struct Case {
    const char* why;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a typo in a key", "[skills]\nlog_sd = 0.4\nlog_mena = 0.1\n",
       "e.toml:3: skills.log_mena: unknown key (did you mean skills.log_mean?); [skills] holds "
       "types, quantiles, spacing, log_mean, "
       "log_sd, grid_start, grid_step, pareto_tail_index, pareto_from, join_width, levels, "
       "weights, file"},
      {"an unknown section", "[skill]\ntypes = 5\n",
       "e.toml:1: skill: unknown section; an economy file has [skills], [preferences], "
       "[welfare], [government], [flat_tax], [refinement], [schedule], [participation] and "
       "[reform]"},
      {"a key outside any section", "types = 5\n", "e.toml:1: types: unknown section"},
      {"a string for a number", "[skills]\nlog_sd = \"wide\"\n",
       "e.toml:2: skills.log_sd: must be a number, not a string"},
      {"a fraction for a count", "[skills]\ntypes = 10.5\n",
       "e.toml:2: skills.types: must be a whole number, not 10.5"},
      {"a string for a count", "[skills]\ntypes = \"ten\"\n",
       "e.toml:2: skills.types: must be a whole number, not a string"},
      {"a misspelled key", "[preferences]\nform = \"isoelastic\"\nlabor_elasticity = 0.3\n",
       "e.toml:3: preferences.labor_elasticity: unknown key (did you mean "
       "preferences.labour_elasticity?); [preferences] holds form,"},
      {"a key like none", "[preferences]\nsatisfaction = 3\n",
       "e.toml:2: preferences.satisfaction: unknown key; [preferences] holds form,"},
      {"a value out of range", "[preferences]\n\nmax_hours = 1.5\n",
       "e.toml:3: preferences.max_hours: must lie below 1 with form = \"log-leisure\""},
      {"a key of the other form", "[preferences]\nform = \"isoelastic\"\nleisure_weight = 2\n",
       "e.toml:3: preferences.leisure_weight: applies only with form = \"log-leisure\" "
       "(preferences.form is \"isoelastic\")"},
      {"an isoelastic key beside log-leisure", "[preferences]\nlabour_elasticity = 0.5\n",
       "e.toml:2: preferences.labour_elasticity: applies only with form = \"isoelastic\" or "
       "\"no-income-effect\" (preferences.form is \"log-leisure\")"},
      {"a leisure weight beside no income effect",
       "[preferences]\nform = \"no-income-effect\"\nleisure_weight = 2\n",
       "e.toml:3: preferences.leisure_weight: applies only with form = \"log-leisure\" "
       "(preferences.form is \"no-income-effect\")"},
      {"an unknown criterion", "[welfare]\ncriterion = \"fairest\"\n",
       "e.toml:2: welfare.criterion: must be \"utilitarian\" or \"inequality-averse\" or "
       "\"maximin\" or \"weighted\", not \"fairest\""},
      {"aversion without its criterion", "[welfare]\naversion = 2\n",
       "e.toml:2: welfare.aversion: applies only with criterion = \"inequality-averse\""},
      {"aversion beside maximin", "[welfare]\ncriterion = \"maximin\"\naversion = 2\n",
       "e.toml:3: welfare.aversion: applies only with criterion = \"inequality-averse\""},
      {"social weights without their criterion", "[welfare]\nweights = [1, 2]\n",
       "e.toml:2: welfare.weights: applies only with criterion = \"weighted\""},
      {"social weights of the wrong length",
       "[skills]\nlevels = [1, 2, 3]\n[welfare]\ncriterion = \"weighted\"\nweights = [1, 2]\n",
       "e.toml:5: welfare.weights: must list one weight per type: 3 types, 2 weights"},
      {"social weights all zero",
       "[skills]\nlevels = [1, 2]\n[welfare]\ncriterion = \"weighted\"\nweights = [0, 0]\n",
       "e.toml:5: welfare.weights: must not all be zero"},
      {"a negative social weight",
       "[skills]\nlevels = [1, 2]\n[welfare]\ncriterion = \"weighted\"\nweights = [1, -1]\n",
       "e.toml:5: welfare.weights: every entry must be a number from 0 to 1e+12; entry 2 is -1"},
      {"masses of the wrong length", "[skills]\nlevels = [1, 2, 3]\nweights = [1, 2]\n",
       "e.toml:3: skills.weights: must list one weight per level: 3 levels, 2 weights"},
      {"a zero mass", "[skills]\nlevels = [1, 2]\nweights = [1, 0]\n",
       "e.toml:3: skills.weights: every entry must be above 0 and at most 1e+12; entry 2 is 0"},
      {"a rate range that holds no rate of the grid",
       "[flat_tax]\nrate_from = 0.9999999999999999\nrate_to = 0.9999999999999999\nrate_step = "
       "0.3\n",
       "e.toml:4: flat_tax.rate_step: has no whole multiple from flat_tax.rate_from"},
      {"masses too small to be scaled", "[skills]\nlevels = [1, 2]\nweights = [1e-310, 2e-310]\n",
       "e.toml:3: skills.weights: the weights sum to 3e-310, too small to be scaled"},
      {"masses without levels", "[skills]\nweights = [1, 2]\n",
       "e.toml:2: skills.weights: belongs beside skills.levels"},
      {"a tail on tabulated quantiles",
       "[skills]\nquantiles = \"tabulated\"\npareto_tail_index = 2\npareto_from = 0.9\n",
       "e.toml:3: skills.pareto_tail_index: belongs to quantiles = \"exact\""},
      {"a tail without its start", "[skills]\nquantiles = \"exact\"\npareto_tail_index = 2\n",
       "e.toml:3: skills.pareto_tail_index: comes together with skills.pareto_from"},
      {"a tail of index 1",
       "[skills]\nquantiles = \"exact\"\npareto_tail_index = 1\npareto_from = 0.9\n",
       "e.toml:3: skills.pareto_tail_index: must lie above 1"},
      {"a tail too fat for a million types",
       "[skills]\ntypes = 1000000\nquantiles = \"exact\"\nlog_mean = 1\n"
       "pareto_tail_index = 1.01\npareto_from = 0.5\n",
       "e.toml:5: skills.pareto_tail_index: makes the top skill of 1000000 types about"},
      {"a tail beside levels", "[skills]\nlevels = [1, 2]\npareto_from = 0.9\n",
       "e.toml:3: skills.pareto_from: cannot be given together with skills.levels"},
      {"levels beside distribution keys", "[skills]\nlog_sd = 0.5\nlevels = [1.0, 2.0]\n",
       "e.toml:2: skills.log_sd: cannot be given together with skills.levels: the levels are "
       "every type's skill"},
      {"a grid key beside exact quantiles", "[skills]\nquantiles = \"exact\"\ngrid_step = 0.01\n",
       "e.toml:3: skills.grid_step: belongs to quantiles = \"tabulated\": exact quantiles need no "
       "grid"},
      {"an unknown way to place skills", "[skills]\nquantiles = \"approximate\"\n",
       "e.toml:2: skills.quantiles: must be \"tabulated\" or \"exact\", not \"approximate\""},
      {"levels not increasing", "[skills]\nlevels = [1.0, 3.0, 2.0]\n",
       "e.toml:2: skills.levels: skills must increase strictly from type to type; entry 3 (2) "
       "is not above entry 2 (3)"},
      {"levels that are not numbers", "[skills]\nlevels = [1.0, \"two\"]\n",
       "e.toml:2: skills.levels: must hold numbers only, not a string"},
      {"a grid that leaves too much out", "[skills]\ngrid_step = 0.001\nlog_sd = 1.2\n",
       "e.toml: skills.grid_start: leaves 4.8 % of the probability below the grid (at most "
       "0.1 % is allowed); a grid_start of -3.72 or lower would do"},
      {"a section that is a value", "skills = 3\n",
       "e.toml:1: skills: must be a section ([skills]), not an integer"},
      {"not TOML at all", "this is not an economy\n", "e.toml:1: is not a TOML file:"},
      {"a key given twice", "[skills]\ntypes = 5\ntypes = 6\n",
       "e.toml:3: skills.types: cannot be read as TOML:"},
      {"a number beyond any double", "[preferences]\n\nleisure_weight = 1e400\n",
       "e.toml:3: preferences.leisure_weight: cannot be read as TOML:"},
      {"a value TOML has no type for", "[skills]\nlog_sd = = 0.3\n",
       "e.toml:2: skills.log_sd: cannot be read as TOML:"},
      {"a cost of working beside no margin", "[participation]\ncost_mean = 0.5\n",
       "e.toml:2: participation.cost_mean: belongs to costs = \"logistic\""},
      {"participation beside maximin",
       "[welfare]\ncriterion = \"maximin\"\n[participation]\ncosts = \"logistic\"\n",
       "e.toml:4: participation.costs: needs welfare.criterion = \"utilitarian\" or \"weighted\": "
       "with a cost of working that is unbounded, the worst-off worker (maximin) has no finite "
       "utility"},
      {"participation beside inequality aversion",
       "[welfare]\ncriterion = \"inequality-averse\"\n[participation]\ncosts = \"logistic\"\n",
       "e.toml:4: participation.costs: needs welfare.criterion = \"utilitarian\" or \"weighted\""},
      {"least hours above the most", "[participation]\ncosts = \"logistic\"\nmin_hours = 0.995\n",
       "e.toml:3: participation.min_hours: must lie below preferences.max_hours"},
      {"a cost scale of zero", "[participation]\ncosts = \"logistic\"\ncost_scale = 0\n",
       "e.toml:3: participation.cost_scale: must be"},
      {"a share working with no schedule to work under",
       "[participation]\ncosts = \"logistic\"\ntarget_employment = 0.8\n",
       "e.toml:3: participation.target_employment: needs a schedule in force"},
      {"a share working no cost reaches",
       "[participation]\ncosts = \"logistic\"\ncost_scale = 500\ntarget_employment = 0.99\n"
       "[schedule]\nname = \"s\"\nform = \"brackets\"\nthresholds = [0]\nrates = [0.3]\ngrant = "
       "0.1\n",
       "e.toml:4: participation.target_employment: a share of 0.990000 cannot be met: the share "
       "working under \"s\" runs from"},
  };
  // Each case is parsed as e.toml, the name that every expected message starts with.
  for (const Case& c : cases) {
    const EconomyFileResult read = parseEconomy(c.text, "e.toml");
    ASSERT_TRUE(read.error.has_value()) << c.why;
    // rfind at position 0 can only match at the start, so this tests that the error begins with
    // the expected message.
    EXPECT_EQ(read.error->rfind(c.message, 0), 0u)
        << c.why << "\n  got:      " << *read.error << "\n  expected: " << c.message;
    // An error must also fit on one line, with no newline anywhere in it.
    EXPECT_EQ(read.error->find('\n'), std::string::npos) << c.why << ": one line";
  }
}

// With quantiles not given, empty text stays tabulated; any of types, log_sd, log_mean or a Pareto
// tail in [skills] makes it exact; grid_step or an explicit "tabulated" keeps it tabulated, and a
// key outside [skills], such as leisure_weight, leaves it tabulated.
TEST(EconomyFile, AFileThatShapesTheDistributionWithoutAGridGetsExactQuantiles) {
  struct Case {
    const char* text;
    SkillQuantiles expected;
  };
  const Case cases[] = {
      {"", SkillQuantiles::Tabulated},
      {"[skills]\ntypes = 300\n", SkillQuantiles::Exact},
      {"[skills]\nlog_sd = 0.5\n", SkillQuantiles::Exact},
      {"[skills]\nlog_mean = 0.5\n", SkillQuantiles::Exact},
      {"[skills]\npareto_tail_index = 2\npareto_from = 0.9\n", SkillQuantiles::Exact},
      {"[skills]\ntypes = 300\ngrid_step = 0.002\n", SkillQuantiles::Tabulated},
      {"[skills]\ntypes = 300\nquantiles = \"tabulated\"\n", SkillQuantiles::Tabulated},
      {"[preferences]\nleisure_weight = 2\n", SkillQuantiles::Tabulated},
  };
  for (const Case& c : cases) {
    const EconomyFileResult read = parseEconomy(c.text, "e.toml");
    // c.text is streamed before the error, and *read.error is evaluated only when the assertion
    // fails, that is, when an error is present.
    ASSERT_FALSE(read.error.has_value()) << c.text << *read.error;
    EXPECT_EQ(read.economy.skills.quantiles, c.expected) << c.text;
  }
}

using EconomyFileOnDisk = testing::ScratchDirectory;

// A missing path and a directory must each be refused with the system's reason after "cannot be
// read"; the message for the missing file also names the file.
TEST_F(EconomyFileOnDisk, AFileThatCannotBeReadSaysWhy) {
  const EconomyFileResult missing = readEconomyFile(dir_ / "missing.toml");
  ASSERT_TRUE(missing.error.has_value());
  EXPECT_NE(missing.error->find("missing.toml: cannot be read: No such file or directory"),
            std::string::npos)
      << *missing.error;
  const EconomyFileResult directory = readEconomyFile(dir_);
  ASSERT_TRUE(directory.error.has_value());
  EXPECT_NE(directory.error->find("cannot be read: Is a directory"), std::string::npos)
      << *directory.error;
  // Constructing a temporary ofstream creates an empty file; reading it must give no error and the
  // built-in economy's 100 types.
  std::ofstream(dir_ / "empty.toml");
  const EconomyFileResult empty = readEconomyFile(dir_ / "empty.toml");
  EXPECT_FALSE(empty.error.has_value()) << "an empty file is the built-in economy";
  EXPECT_EQ(empty.economy.typeCount(), 100);
}

}  // namespace
}  // namespace optimal_tax
