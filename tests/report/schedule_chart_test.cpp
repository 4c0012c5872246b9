#include "report/schedule_chart.hpp"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charts/svg_drawing.hpp"
#include "files/fixed_format.hpp"
#include "files/result_file.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;
using Attributes = std::map<std::string, std::string>;

// Every element of a well-formed XML document, by name, with its attributes.
struct ParsedSvg {
  bool wellFormed = false;
  std::string error;
  std::vector<std::pair<std::string, Attributes>> elements;
  std::string text;

  std::vector<Attributes> withClass(const std::string& name) const {
    std::vector<Attributes> found;
    for (const auto& [element, attributes] : elements) {
      const auto at = attributes.find("class");
      if (at != attributes.end() && at->second == name) {
        found.push_back(attributes);
      }
    }
    return found;
  }
};

ParsedSvg parseSvg(const std::string& document) {
  ParsedSvg parsed;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &parsed);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** atts) {
    Attributes attributes;
    for (int k = 0; atts[k] != nullptr; k += 2) {
      attributes[atts[k]] = atts[k + 1];
    }
    static_cast<ParsedSvg*>(data)->elements.emplace_back(name, attributes);
  });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
    static_cast<ParsedSvg*>(data)->text.append(s, static_cast<std::size_t>(length));
  });
  parsed.wellFormed =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  if (!parsed.wellFormed) {
    parsed.error = XML_ErrorString(XML_GetErrorCode(parser));
  }
  XML_ParserFree(parser);
  return parsed;
}

class ScheduleChart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { svg_ = new ParsedSvg(parseSvg(scheduleChartSvg(builtInRun()))); }
  static void TearDownTestSuite() { delete svg_; }
  static const ParsedSvg& svg() { return *svg_; }

 private:
  static ParsedSvg* svg_;
};

ParsedSvg* ScheduleChart::svg_ = nullptr;

TEST_F(ScheduleChart, IsAWellFormedSvgDocument) {
  ASSERT_TRUE(svg().wellFormed) << svg().error;
  ASSERT_FALSE(svg().elements.empty());
  EXPECT_EQ(svg().elements.front().first, "svg");
  EXPECT_EQ(svg().elements.front().second.at("xmlns"), "http://www.w3.org/2000/svg");
}

TEST_F(ScheduleChart, PlotsTheRowsOfTheResultFile) {
  // The result file's rows, as text, in order.
  const std::string file = resultFileText(builtInRun().allocation, 93);
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t at = file.find("\r\n", file.find("\r\n") + 2) + 2;
  while (at < file.size()) {
    const std::size_t comma = file.find(',', at);
    const std::size_t end = file.find("\r\n", at);
    rows.emplace_back(file.substr(at, comma - at), file.substr(comma + 1, end - comma - 1));
    at = end + 2;
  }
  // The chart draws every pair; those of the file are marked.
  const std::vector<Attributes> all = svg().withClass("rate-point");
  EXPECT_EQ(all.size(), 99u) << "every pair of neighbouring types, not only the file's 93";
  EXPECT_EQ(all.back().at("data-type"), "99") << "up to the top pair (99, 100)";
  std::vector<Attributes> points;
  for (const Attributes& point : all) {
    if (point.count("data-in-result-file") != 0) {
      points.push_back(point);
    }
  }
  ASSERT_EQ(points.size(), rows.size());
  ASSERT_EQ(rows.size(), 93u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(points[k].at("data-income"), rows[k].first) << "row " << k;
    EXPECT_EQ(points[k].at("data-rate"), rows[k].second) << "row " << k;
  }
  // Positions are one affine map of the values: income to the right, rate up.
  auto x = [&](std::size_t k) { return std::stod(points[k].at("cx")); };
  auto y = [&](std::size_t k) { return std::stod(points[k].at("cy")); };
  auto income = [&](std::size_t k) { return std::stod(rows[k].first); };
  auto rate = [&](std::size_t k) { return std::stod(rows[k].second); };
  const std::size_t last = rows.size() - 1;
  const double xScale = (x(last) - x(0)) / (income(last) - income(0));
  std::size_t highest = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    highest = rate(k) > rate(highest) ? k : highest;
  }
  const double yScale = (y(highest) - y(last)) / (rate(highest) - rate(last));
  EXPECT_GT(xScale, 0.0);
  EXPECT_LT(yScale, 0.0) << "SVG y grows downwards";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(x(k), x(0) + xScale * (income(k) - income(0)), 0.02) << "row " << k;
    EXPECT_NEAR(y(k), y(last) + yScale * (rate(k) - rate(last)), 0.02) << "row " << k;
  }
}

TEST_F(ScheduleChart, DrawsTheFlatRateAndEveryBundleOfBothSchedules) {
  const ModelRun& run = builtInRun();
  const std::vector<Attributes> flatRate = svg().withClass("flat-rate");
  ASSERT_EQ(flatRate.size(), 1u);
  EXPECT_EQ(flatRate[0].at("data-rate"), "0.200000");
  EXPECT_EQ(flatRate[0].at("y1"), flatRate[0].at("y2")) << "a horizontal line";
  struct Series {
    const char* name;
    const Allocation& allocation;
  };
  for (const Series& series :
       {Series{"refined-bundle", run.allocation}, Series{"flat-bundle", run.start}}) {
    const std::vector<Attributes> points = svg().withClass(series.name);
    ASSERT_EQ(points.size(), 100u) << series.name;
    for (int i = 1; i <= 100; ++i) {
      EXPECT_EQ(points[i - 1].at("data-type"), std::to_string(i));
      EXPECT_EQ(points[i - 1].at("data-income"), formatFixed(series.allocation.z[i]));
      EXPECT_EQ(points[i - 1].at("data-consumption"), formatFixed(series.allocation.c[i]));
    }
  }
}

// An optimum for the chart: the refined allocation, declared solved, with
// two bunched groups. The chart draws what it is given.
OptimumReport declaredOptimum(const ModelRun& run) {
  OptimumReport optimum;
  optimum.secondBest.status = OptimumStatus::Solved;
  optimum.secondBest.allocation = run.allocation;
  optimum.secondBest.bunchedGroups = {{10, 12}, {40, 41}};
  return optimum;
}

TEST(ScheduleChartOptimum, DrawsEveryTypesWedgeAndBundleUpToTheTopAndMarksBunching) {
  const ModelRun& run = builtInRun();
  const OptimumReport optimum = declaredOptimum(run);
  const ParsedSvg svg = parseSvg(scheduleChartSvg(run, &optimum));
  ASSERT_TRUE(svg.wellFormed) << svg.error;
  const std::vector<Attributes> wedges = svg.withClass("optimum-rate-point");
  ASSERT_EQ(wedges.size(), 100u) << "a wedge for every type, no neighbour needed";
  const Allocation& x = run.allocation;
  for (int i : {1, 50, 100}) {
    const Attributes& point = wedges[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(point.at("data-type"), std::to_string(i));
    EXPECT_EQ(point.at("data-income"), formatFixed(x.z[i]));
    EXPECT_EQ(point.at("data-rate"), formatFixed(1.0 - x.c[i] / (run.n[i] - x.z[i])));
  }
  EXPECT_EQ(svg.withClass("optimum-bundle").size(), 100u);
  const std::vector<Attributes> bunched = svg.withClass("bunched-group");
  ASSERT_EQ(bunched.size(), 2u);
  EXPECT_EQ(bunched[0].at("data-first"), "10");
  EXPECT_EQ(bunched[0].at("data-last"), "12");
  EXPECT_NE(svg.text.find("optimum: each type's wedge"), std::string::npos);
  EXPECT_NE(svg.text.find("optimum: types bunched at one income"), std::string::npos);
  // The top type's zero wedge stands alone: the optimum's line ends at the
  // type below it.
  const std::vector<Attributes> top = svg.withClass("top-type");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].at("data-type"), "100");
  const std::string line = svg.withClass("optimum-rate-point-line")[0].at("points");
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 99) << "99 points on the line";
}

TEST(ScheduleChartOptimum, AcrossPercentilesEveryTypeStandsAtItsShareOfThePopulation) {
  // Masses 1, 2 and 1 of 4: the middle of each type's mass sits at the 12.5th,
  // 50th and 87.5th percentiles. Type 1 does not work in the optimum: a band
  // along the bottom, with its legend entry.
  Economy economy;
  economy.skills.levels = {0.5, 1.0, 2.0};
  economy.skills.weights = {1, 2, 1};
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  OptimumReport optimum = declaredOptimum(*run);
  optimum.secondBest.bunchedGroups.clear();
  optimum.secondBest.allocation.z[1] = 0.0;
  const ParsedSvg svg = parseSvg(scheduleChartSvg(*run, &optimum, ChartX::Percentile));
  ASSERT_TRUE(svg.wellFormed) << svg.error;
  EXPECT_NE(svg.text.find("Skill percentile"), std::string::npos);
  const std::vector<Attributes> wedges = svg.withClass("optimum-rate-point");
  ASSERT_EQ(wedges.size(), 2u) << "type 1 does not work";
  auto cx = [](const Attributes& point) { return std::stod(point.at("cx")); };
  // Panel from x = 90 to 920 for 0 to 100 %.
  EXPECT_NEAR(cx(wedges[0]), 90.0 + 830.0 * 0.5, 0.01);
  EXPECT_NEAR(cx(wedges[1]), 90.0 + 830.0 * 0.875, 0.01);
  const std::vector<Attributes> band = svg.withClass("out-of-work");
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(band[0].at("data-types"), "1");
  EXPECT_NE(svg.text.find("optimum: 1 type does not work"), std::string::npos);
}

TEST(ScheduleChartOptimum, TypesOfUnequalMassAreCirclesOfAreaInProportionToIt) {
  // Masses 0.5, 2 and 0.5 of 3: the middle type's circles have twice the
  // radius (four times the area) of the others'; equal types carry no mass.
  Economy economy;
  economy.skills.levels = {0.5, 1.0, 2.0};
  economy.skills.weights = {1, 4, 1};
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  OptimumReport optimum = declaredOptimum(*run);
  optimum.secondBest.bunchedGroups.clear();  // three types: no groups of the built-in's
  const ParsedSvg svg = parseSvg(scheduleChartSvg(*run, &optimum));
  ASSERT_TRUE(svg.wellFormed) << svg.error;
  for (const char* series : {"flat-bundle", "optimum-bundle", "optimum-rate-point"}) {
    const std::vector<Attributes> points = svg.withClass(series);
    ASSERT_EQ(points.size(), 3u) << series;
    EXPECT_EQ(points[1].at("data-weight"), formatFixed(2.0)) << series;
    EXPECT_EQ(points[0].at("data-weight"), formatFixed(0.5)) << series;
    EXPECT_DOUBLE_EQ(std::stod(points[1].at("r")), 2.0 * std::stod(points[0].at("r"))) << series;
  }
  EXPECT_NE(svg.text.find("circle area: the type's population mass"), std::string::npos);
  const ParsedSvg equal = parseSvg(scheduleChartSvg(builtInRun()));
  for (const Attributes& point : equal.withClass("flat-bundle")) {
    EXPECT_EQ(point.count("data-weight"), 0u);
  }
}

TEST(ScheduleChartOptimum, ATenThousandTypeChartDrawsLinesToTheTopType) {
  Economy economy;
  economy.skills.types = 10000;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.refinement.maxPasses = 1;
  ASSERT_FALSE(economy.validate().has_value());
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumReport optimum = declaredOptimum(*run);
  const std::string text = scheduleChartSvg(*run, &optimum);
  const ParsedSvg svg = parseSvg(text);
  ASSERT_TRUE(svg.wellFormed) << svg.error;
  EXPECT_TRUE(svg.withClass("optimum-rate-point").empty()) << "lines only at this size";
  EXPECT_LT(text.size(), 2000000u) << "a chart a viewer opens";
  for (const char* series :
       {"optimum-rate-point-line", "optimum-bundle-line", "refined-bundle-line"}) {
    const std::vector<Attributes> lines = svg.withClass(series);
    ASSERT_EQ(lines.size(), 1u) << series;
    EXPECT_EQ(lines[0].at("data-last-type"), "10000") << series;
    EXPECT_EQ(lines[0].at("data-last-income"), formatFixed(run->allocation.z[10000])) << series;
  }
  EXPECT_EQ(svg.withClass("rate-point-line")[0].at("data-last-type"), "9999");
}

// Where on a logarithmic axis a coordinate c lies between those of a and b:
// log(v / va) / log(vb / va) for the values they stand for.
double logPosition(double v, double va, double vb) {
  return std::log(v / va) / std::log(vb / va);
}

TEST(ScheduleChartOptimum, AParetoTailsIncomesGoOnLogarithmicAxesFromAThousandthOfTheMedian) {
  // A Pareto tail of index 1.1 above the median: the top skill is some sixty
  // times the median's, and so is the top income. The declared optimum puts
  // type 1 a rounding error above zero income, as a solver leaves the types
  // it bunches at zero: a logarithmic axis cannot show it, and the axis
  // must not stretch over thirteen decades to try.
  Economy economy;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.skills.paretoTailIndex = 1.1;
  economy.skills.paretoFrom = 0.5;
  economy.refinement.maxPasses = 1;
  ASSERT_FALSE(economy.validate().has_value());
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  OptimumReport optimum = declaredOptimum(*run);
  optimum.secondBest.allocation.z[1] = 1e-13;
  // Type 2 works a hundred-thousandth of its time: it works, but its income
  // lies far below a thousandth of the median (some 0.4), where no axis
  // should go: the axis starts at the decade below that thousandth.
  optimum.secondBest.allocation.z[2] = 1e-5 * run->n[2];
  const std::string document = scheduleChartSvg(*run, &optimum);
  const ParsedSvg svg = parseSvg(document);
  ASSERT_TRUE(svg.wellFormed) << svg.error;
  // The axis starts at a thousandth of the median income (some 0.0004).
  std::smatch start;
  const std::regex title(
      R"(Pre-tax income z \(logarithmic; incomes below ([0-9.e-]+) not drawn\))");
  ASSERT_TRUE(std::regex_search(svg.text, start, title)) << svg.text.substr(0, 2000);
  EXPECT_GT(std::stod(start[1].str()), 1e-4);
  EXPECT_LT(std::stod(start[1].str()), 1e-3);
  for (const char* broken : {"nan", "inf"}) {
    EXPECT_EQ(document.find(broken), std::string::npos) << broken;
  }
  // The axis ticks the decades within the working types' incomes only: up
  // to the power of ten below the top income, not the one above it.
  const Allocation& x = optimum.secondBest.allocation;
  auto tick = [](double v) { return ">" + number(v, 0) + "</text>"; };
  EXPECT_NE(document.find(tick(std::pow(10.0, std::floor(std::log10(x.z[100]))))),
            std::string::npos);
  EXPECT_EQ(document.find(tick(std::pow(10.0, std::ceil(std::log10(x.z[100]))))),
            std::string::npos);
  EXPECT_EQ(svg.text.find("0.00001"), std::string::npos) << "no decade near 1e-13 or type 2";

  // The bundles and wedges drawn are those of the types that work, from the
  // axis's start: not type 1, type 2 or those the flat tax's grant keeps out
  // of work (z = 0).
  std::vector<std::string> working;
  for (TypeIndex i = 3; i <= 100; ++i) {
    if (x.z[i] >= 1e-4) {
      working.push_back(std::to_string(i));
    }
  }
  ASSERT_GT(working.size(), 50u);
  EXPECT_EQ(working.front(), std::to_string(100 - static_cast<int>(working.size()) + 1));
  const std::vector<Attributes> bundles = svg.withClass("optimum-bundle");
  const std::vector<Attributes> wedges = svg.withClass("optimum-rate-point");
  for (const std::vector<Attributes>* drawn : {&bundles, &wedges}) {
    std::vector<std::string> types;
    for (const Attributes& point : *drawn) {
      types.push_back(point.at("data-type"));
    }
    EXPECT_EQ(types, working) << "no bundle off the axis, no wedge at a corner";
  }
  // Positions are logarithmic in income and linear in the tax paid: the
  // lowest working type, type 50 and the top (the drawn coordinates carry
  // two decimals over some 800 pixels).
  const TypeIndex lowest = std::stoi(working.front());
  const Attributes& low = bundles.front();
  const Attributes& middle = bundles[static_cast<std::size_t>(50 - lowest)];
  const Attributes& high = bundles.back();
  ASSERT_EQ(middle.at("data-type"), "50");
  auto at = [](const Attributes& point, const char* name) { return std::stod(point.at(name)); };
  EXPECT_NEAR((at(middle, "cx") - at(low, "cx")) / (at(high, "cx") - at(low, "cx")),
              logPosition(x.z[50], x.z[lowest], x.z[100]), 1e-4);
  auto tax = [&](TypeIndex i) { return x.z[i] - x.c[i]; };
  EXPECT_NEAR((at(middle, "cy") - at(low, "cy")) / (at(high, "cy") - at(low, "cy")),
              (tax(50) - tax(lowest)) / (tax(100) - tax(lowest)), 1e-4);
  EXPECT_FALSE(svg.withClass("no-tax").empty()) << "the line of no tax";

  // Incomes within two decades keep linear axes.
  const ParsedSvg builtIn = parseSvg(scheduleChartSvg(builtInRun()));
  EXPECT_EQ(builtIn.text.find("logarithmic"), std::string::npos);
}

TEST_F(ScheduleChart, HasATitleAxisTitlesAndLegends) {
  for (const char* expected : {"Optimal non-linear income tax", "Marginal tax rate (%)",
                               "Pre-tax income z", "Tax T = z - c", "refined, between neighbours",
                               "best flat rate (20 %)", "best flat tax", "211 passes"}) {
    EXPECT_NE(svg().text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(svg().withClass("legend").size(), 2u);
  EXPECT_EQ(svg().withClass("axes").size(), 2u);
}

TEST(NiceTicks, SpanTheDataInRoundSteps) {
  struct Case {
    const char* why;
    double lo;
    double hi;
    AxisTicks expected;
  };
  const Case cases[] = {
      {"marginal rates of the built-in run", 0.157, 0.251, {0.14, 0.26, 0.02}},
      {"incomes from zero", 0.0, 1.38, {0.0, 1.4, 0.2}},
      {"a wide range takes steps of 5", 0.0, 23.0, {0.0, 25.0, 5.0}},
      {"a single value still gets an axis", 0.2, 0.2, {0.18, 0.22, 0.01}},
      {"a top rate of zero to the solver's tolerance takes no tick below zero",
       -1e-9,
       0.7,
       {0.0, 0.7, 0.1}},
  };
  for (const Case& c : cases) {
    const AxisTicks ticks = niceTicks(c.lo, c.hi);
    EXPECT_NEAR(ticks.lo, c.expected.lo, 1e-12) << c.why;
    EXPECT_NEAR(ticks.hi, c.expected.hi, 1e-12) << c.why;
    EXPECT_NEAR(ticks.step, c.expected.step, 1e-12) << c.why;
    EXPECT_LE(ticks.lo, c.lo + 1e-6 * ticks.step) << c.why;
    EXPECT_GE(ticks.hi, c.hi - 1e-6 * ticks.step) << c.why;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(SvgDrawing, RefusesACoordinateThatIsNotFiniteWhereItWouldBeWritten) {
  EXPECT_EQ(number(1.5), "1.50");
  EXPECT_THROW(number(std::nan("")), NonFiniteCoordinate);
  EXPECT_THROW(number(INFINITY), NonFiniteCoordinate);
  EXPECT_THROW(number(-INFINITY, 0), NonFiniteCoordinate);
  // One value so near zero that a tenth of it underflows still spans an axis.
  for (const double value : {5e-324, -5e-324, 1e-300, 0.0, 3.0}) {
    const AxisTicks ticks = niceTicks(value, value);
    EXPECT_TRUE(std::isfinite(ticks.lo) && std::isfinite(ticks.hi)) << value;
    EXPECT_LT(ticks.lo, ticks.hi) << value;
    EXPECT_GT(ticks.step, 0.0) << value;
  }
}

// 200,000 points along a wave across 800 pixels: the thinned line keeps
// at most four a quarter-pixel column, every one of them a point given, in
// order, with the first and the last and each column's lowest and highest.
TEST(SvgDrawing, AThinnedLineKeepsEachColumnsEndsAndExtremes) {
  PolylinePoints thinned(true);
  PolylinePoints whole(false);
  using Written = std::pair<std::string, std::string>;
  std::vector<Written> given;
  // Each column's lowest and highest point, as written.
  std::map<long, std::pair<std::pair<double, Written>, std::pair<double, Written>>> extremes;
  constexpr int kPoints = 200000;
  for (int k = 0; k < kPoints; ++k) {
    const double x = 800.0 * k / (kPoints - 1);
    const double y = 200.0 + 100.0 * std::sin(x / 7.0) + 3.0 * std::sin(k * 0.37);
    thinned.add(x, y);
    if (k < 5) {
      whole.add(x, y);
    }
    const Written written{number(x), number(y)};
    given.push_back(written);
    const long column = std::lround(std::floor(x / 0.25));
    auto [it, fresh] =
        extremes.try_emplace(column, std::make_pair(y, written), std::make_pair(y, written));
    if (y < it->second.first.first) {
      it->second.first = {y, written};
    }
    if (y > it->second.second.first) {
      it->second.second = {y, written};
    }
  }
  const std::string wholeText = whole.text();
  EXPECT_EQ(std::count(wholeText.begin(), wholeText.end(), ','), 5);
  std::vector<Written> kept;
  std::istringstream words(thinned.text());
  for (std::string word; words >> word;) {
    const std::size_t comma = word.find(',');
    kept.emplace_back(word.substr(0, comma), word.substr(comma + 1));
  }
  EXPECT_LE(kept.size(), 4u * 3201u);
  EXPECT_GE(kept.size(), 2u * 3200u);
  EXPECT_EQ(kept.front(), given.front());
  EXPECT_EQ(kept.back(), given.back());
  // In order: each kept point comes later among the given ones.
  std::size_t at = 0;
  for (const Written& point : kept) {
    while (at < given.size() && given[at] != point) {
      ++at;
    }
    ASSERT_LT(at, given.size()) << point.first << "," << point.second << " out of order";
  }
  const std::set<Written> keptSet(kept.begin(), kept.end());
  for (const auto& [column, lowHigh] : extremes) {
    EXPECT_EQ(keptSet.count(lowHigh.first.second), 1u) << "lowest of column " << column;
    EXPECT_EQ(keptSet.count(lowHigh.second.second), 1u) << "highest of column " << column;
  }
  PolylinePoints refusing(true);
  EXPECT_THROW(refusing.add(std::nan(""), 1.0), NonFiniteCoordinate);
}

}  // namespace
}  // namespace optimal_tax
