// The one list of economy keys against the record it describes: every field
// has its entry, every entry reaches its field, every bound is enforced
// exactly where the list says, and the built-in example file shows every key
// with its default.
#include "model/economy_keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "support/field_count.hpp"

namespace optimal_tax {
namespace {

using testing::fieldCount;

int keysIn(const std::string& section) {
  int count = 0;
  for (const EconomyKey& key : economyKeys()) {
    count += section == key.section ? 1 : 0;
  }
  return count;
}

TEST(EconomyKeys, EveryFieldOfTheRecordHasItsEntry) {
  // The skills a data file held, the incomes of an income file, the
  // schedule they were earned under and how they were calibrated are data,
  // not keys.
  EXPECT_EQ(fieldCount<SkillOptions>() - 4, keysIn("skills"));
  // What meeting a target set (an elasticity, a share working) is data too.
  EXPECT_EQ(fieldCount<PreferenceOptions>() - 1, keysIn("preferences"));
  EXPECT_EQ(fieldCount<ParticipationOptions>() - 1, keysIn("participation"));
  EXPECT_EQ(fieldCount<WelfareOptions>(), keysIn("welfare"));
  EXPECT_EQ(fieldCount<GovernmentOptions>(), keysIn("government"));
  EXPECT_EQ(fieldCount<FlatTaxOptions>(), keysIn("flat_tax"));
  EXPECT_EQ(fieldCount<RefinementOptions>(), keysIn("refinement"));
  // The rows a schedule file held are data, not a key.
  EXPECT_EQ(fieldCount<ScheduleOptions>() - 1, keysIn("schedule"));
  EXPECT_EQ(fieldCount<Economy>(), static_cast<int>(economySections().size()));
}

TEST(EconomyKeys, EachEntryReachesItsOwnFieldAndNoOther) {
  // Set one key at a time to a value other than its default: the economy
  // differs from the built-in one, reads back the value, and setting the
  // default again restores it exactly.
  std::set<std::string> paths;
  for (const EconomyKey& key : economyKeys()) {
    EXPECT_TRUE(paths.insert(key.path()).second) << key.path() << " listed twice";
    EXPECT_EQ(findEconomyKey(key.path()), &key);
    EXPECT_STRNE(key.meaning, "") << key.path();
    Economy economy;
    switch (key.kind) {
      case EconomyKey::Kind::WholeNumber:
      case EconomyKey::Kind::Number: {
        const double other = key.number(economy) + 3.0;
        key.setNumber(economy, other);
        EXPECT_EQ(key.number(economy), other) << key.path();
        EXPECT_NE(economy, Economy::builtIn()) << key.path();
        key.setNumber(economy, key.number(Economy::builtIn()));
        break;
      }
      case EconomyKey::Kind::Choice:
        ASSERT_GE(key.choices.size(), 2u) << key.path();
        key.setChoice(economy, 1);
        EXPECT_EQ(key.choice(economy), 1) << key.path();
        EXPECT_NE(economy, Economy::builtIn()) << key.path();
        key.setChoice(economy, key.choice(Economy::builtIn()));
        break;
      case EconomyKey::Kind::NumberList:
        key.setList(economy, {1.0, 2.0});
        EXPECT_EQ(key.list(economy), (std::vector<double>{1.0, 2.0})) << key.path();
        EXPECT_NE(economy, Economy::builtIn()) << key.path();
        key.setList(economy, key.list(Economy::builtIn()));
        break;
      case EconomyKey::Kind::Text:
      case EconomyKey::Kind::Name:
        key.setText(economy, "skills.csv");
        EXPECT_EQ(key.text(economy), "skills.csv") << key.path();
        EXPECT_NE(economy, Economy::builtIn()) << key.path();
        key.setText(economy, key.text(Economy::builtIn()));
        break;
    }
    EXPECT_EQ(economy, Economy::builtIn()) << key.path() << " touched another field";
  }
}

// An economy in which the key is read (the aversion needs its criterion).
Economy readingEconomy(const EconomyKey& key) {
  Economy economy;
  if (key.path() == "welfare.aversion") {
    economy.welfare.criterion = WelfareCriterion::InequalityAverse;
  }
  if (key.path() == "welfare.weights_power") {
    economy.welfare.criterion = WelfareCriterion::Weighted;
    economy.welfare.weightsRule = WeightsRule::SkillPower;
  }
  // A tail's two keys come together: the other one is given.
  if (key.path() == "skills.pareto_tail_index") {
    economy.skills.quantiles = SkillQuantiles::Exact;
    economy.skills.paretoFrom = 0.9;
  }
  if (key.path() == "skills.pareto_from" || key.path() == "skills.join_width") {
    economy.skills.quantiles = SkillQuantiles::Exact;
    economy.skills.paretoTailIndex = 2.0;
    economy.skills.paretoFrom = 0.9;
  }
  // A sample's keys: calibrated from incomes, smoothed, in 10 types.
  if (key.path() == "skills.kink_window" || key.path() == "skills.bandwidth" ||
      key.path() == "skills.tail_from") {
    economy.skills.incomeFile = "incomes.csv";
    economy.skills.calibrateUnder = "in-force.toml";
    economy.skills.smoothing = SkillSmoothing::Kernel;
    economy.skills.types = 10;
  }
  if (std::string(key.section) == "participation") {
    economy.participation.costs = ParticipationCosts::Logistic;
  }
  if (!key.notRead(economy).empty() && std::string(key.section) == "preferences") {
    economy.preferences.form = PreferenceForm::Isoelastic;
  }
  // A schedule's number keys: a brackets schedule reads its grant, a power
  // schedule the rest.
  if (std::string(key.section) == "schedule") {
    economy.schedule.name = "s";
    economy.schedule.form =
        key.path() == "schedule.grant" ? ScheduleForm::Brackets : ScheduleForm::Power;
    economy.schedule.thresholds = {0.0};
    economy.schedule.rates = {0.25};
  }
  return economy;
}

TEST(EconomyKeys, EveryBoundHoldsJustInsideAndFailsJustOutside) {
  // At an included bound (or the nearest double inside an excluded one) the
  // bound does not refuse the value (a condition of the key or of another
  // key may, such as min_step at most initial_step); one double beyond, the
  // key is refused by name.
  int boundsTried = 0;
  for (const EconomyKey& key : economyKeys()) {
    if (!key.numeric()) {
      continue;
    }
    struct End {
      double bound;
      bool included;
      double outward;
    };
    const End ends[] = {{key.low, key.lowIncluded, -INFINITY},
                        {key.high, key.highIncluded, INFINITY}};
    for (const End& end : ends) {
      if (std::isinf(end.bound)) {
        continue;
      }
      ++boundsTried;
      const double inward = -end.outward;
      const double inside = end.included ? end.bound : std::nextafter(end.bound, inward);
      const double outside = end.included ? (key.kind == EconomyKey::Kind::WholeNumber
                                                 ? end.bound + std::copysign(1.0, end.outward)
                                                 : std::nextafter(end.bound, end.outward))
                                          : end.bound;
      Economy economy = readingEconomy(key);
      key.setNumber(economy, inside);
      const auto atBound = economy.validate();
      EXPECT_TRUE(key.withinBounds(inside)) << key.path() << " = " << inside;
      EXPECT_TRUE(!atBound || atBound->key != key.path() || atBound->message != key.boundsMessage())
          << key.path() << " = " << inside << ": " << atBound->message;
      key.setNumber(economy, outside);
      const auto beyond = economy.validate();
      ASSERT_TRUE(beyond.has_value()) << key.path() << " = " << outside;
      EXPECT_EQ(beyond->key, key.path())
          << key.path() << " = " << outside << ": " << beyond->message;
    }
  }
  EXPECT_GE(boundsTried, 25);
}

TEST(EconomyKeys, ConditionsOnOtherKeysHoldAtTheirLimits) {
  struct Case {
    const char* why;
    void (*change)(Economy&);
    const char* refusedKey;  // "" when the economy is valid
  };
  const Case cases[] = {
      {"a million grid steps below the mean", [](Economy& e) { e.skills.gridStep = 2.0 / 1e6; },
       ""},
      {"a few more", [](Economy& e) { e.skills.gridStep = 1.9999e-6; }, "skills.grid_step"},
      {"the mean a step above the grid",
       [](Economy& e) { e.skills.logMean = e.skills.gridStart + 4.0; }, ""},
      {"the grid starting at the mean", [](Economy& e) { e.skills.logMean = -2.0; },
       "skills.grid_start"},
      {"the last rate just below 1", [](Economy& e) { e.flatTax.rateTo = 0.994; }, ""},
      {"the last rate rounding to 1", [](Economy& e) { e.flatTax.rateTo = 0.996; },
       "flat_tax.rate_step"},
      {"10,000 rates",
       [](Economy& e) {
         e.flatTax = FlatTaxOptions{0.0, 0.9999, 1e-4};
       },
       ""},
      {"10,001 rates",
       [](Economy& e) {
         e.flatTax = FlatTaxOptions{0.0, 0.99995, 0.99995 / 10000};
       },
       "flat_tax.rate_step"},
      {"rate indices beyond a long",
       [](Economy& e) {
         e.flatTax = FlatTaxOptions{0.95, 0.95, 1e-19};
       },
       "flat_tax.rate_step"},
      {"the smallest step equal to the first", [](Economy& e) { e.refinement.minStep = 0.001; },
       ""},
      {"the smallest step above the first", [](Economy& e) { e.refinement.minStep = 0.0010001; },
       "refinement.min_step"},
  };
  for (const Case& c : cases) {
    Economy economy;
    c.change(economy);
    const auto error = economy.validate();
    if (*c.refusedKey == '\0') {
      EXPECT_FALSE(error.has_value()) << c.why << ": " << error->key << ": " << error->message;
    } else {
      ASSERT_TRUE(error.has_value()) << c.why;
      EXPECT_EQ(error->key, c.refusedKey) << c.why << ": " << error->message;
    }
  }
}

TEST(EconomyKeys, TheListingShowsEveryKeyWithItsDefaultRangeAndMeaning) {
  const std::string listing = keysListing();
  std::size_t lines = 0;
  for (const char c : listing) {
    lines += c == '\n' ? 1 : 0;
  }
  EXPECT_EQ(lines, economyKeys().size());
  for (const std::string expected :
       {"skills.types = 100  (a whole number from 2 to 1000000)  Number of worker types N",
        "skills.log_sd = 0.39  (a number above 0, at most 5; the skills it spreads within 1e-06 to "
        "1e+06)",
        "welfare.criterion = \"utilitarian\"  (\"utilitarian\" or \"inequality-averse\" or "
        "\"maximin\" or \"weighted\")",
        "skills.file = (none)  (a path", "skills.levels = (none)",
        "flat_tax.rate_to = 0.4  (a number from 0, below 1; not below "
        "flat_tax.rate_from)"}) {
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
  }
}

TEST(EconomyKeys, TheBuiltInExampleShowsEveryKeyWithItsDefault) {
  // Each key in its section, given or shown in a comment ("# aversion =
  // 1.0" for a key the built-in economy does not read), with the built-in
  // value wherever it has one.
  std::ifstream in(std::string(OPTIMAL_TAX_EXAMPLES_DIR) + "/built-in.toml");
  ASSERT_TRUE(in) << "examples/built-in.toml";
  const std::regex sectionLine(R"(^\[(\w+)\]\s*$)");
  const std::regex keyLine(R"(^#?\s*(\w+)\s*=\s*(\S.*?)\s*(#.*)?$)");
  std::map<std::string, std::string> shown;  // path -> value text
  std::string section;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, sectionLine)) {
      section = match[1];
    } else if (!section.empty() && std::regex_match(line, match, keyLine) &&
               findEconomyKey(section + "." + match[1].str()) != nullptr) {
      shown.emplace(section + "." + match[1].str(), match[2]);
    }
  }
  const Economy defaults = Economy::builtIn();
  for (const EconomyKey& key : economyKeys()) {
    const auto found = shown.find(key.path());
    ASSERT_NE(found, shown.end()) << key.path() << " is missing from built-in.toml";
    if (key.numeric()) {
      EXPECT_EQ(std::strtod(found->second.c_str(), nullptr), key.number(defaults)) << key.path();
    } else if (key.kind == EconomyKey::Kind::Choice) {
      EXPECT_EQ(found->second, key.valueText(defaults)) << key.path();
    }
  }
}

}  // namespace
}  // namespace optimal_tax
