// Skill files: a population read from data. What a well-formed file gives,
// every fault refused with its line, and a file that gives exactly the
// economy of the same levels and weights written out.
#include "report/skill_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "distributions/normal_quantile.hpp"
#include "model/economy_keys.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"
#include "model/type_masses.hpp"
#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"
#include "schedule/tax_schedule.hpp"
#include "support/child_process.hpp"
#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

// Drives parseSkillFile on text held in memory, so no file is touched; the second argument is the
// name every message starts with. The expected sample lists skills in ascending order, with the
// weights of equal skills summed into one entry.
TEST(SkillFile, ReadsTheSkillAndWeightColumnsWhereverTheyStandAndMergesEqualSkills) {
  // Columns in any order and case, a column it ignores, quoted fields, a
  // byte-order mark, Windows line ends, a blank line; rows in any order; the
  // two rows of skill 1.5 are one skill of weight 5.
  const SkillFileResult read = parseSkillFile(
      "\xEF\xBB\xBF"
      "id,Weight,\"SKILL\"\r\n"
      "a,2,1.5\r\n"
      "b,1,0.5\r\n"
      "\r\n"
      "\"c, the third\",3,1.5\r\n"
      "d,0.25,4e0\r\n",
      "s.csv");
  // The assertion ends the test here, before the lines below read a sample that came with an
  // error; the streamed message is the parser's own.
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  // Skills come back sorted, whatever the row order, and 4e0 reads as 4.0. The two rows of 1.5,
  // from a and from the quoted "c, the third", collapse into one skill, and the blank line between
  // them adds nothing.
  EXPECT_EQ(read.sample.skills, (std::vector<double>{0.5, 1.5, 4.0}));
  // Weights stay aligned with the sorted skills: 0.5 keeps row b's 1, 1.5 carries 2 + 3 = 5, and
  // 4.0 keeps 0.25.
  EXPECT_EQ(read.sample.weights, (std::vector<double>{1.0, 5.0, 0.25}));

  // A byte-order mark right before the skill column itself: the column is
  // still "skill", not the mark and "skill".
  const SkillFileResult marked = parseSkillFile("\xEF\xBB\xBFskill,weight\n2,1\n1,3\n", "s.csv");
  // Here the mark sits right against the unquoted name with no quote between. If it were kept as
  // part of the name, no column would be "skill" and the read would fail at this assertion.
  ASSERT_FALSE(marked.error.has_value()) << *marked.error;
  // Rows 2,1 and 1,3 come back as skill 1 of weight 3 and skill 2 of weight 1: the weight travels
  // with its skill through the sort.
  EXPECT_EQ(marked.sample.skills, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(marked.sample.weights, (std::vector<double>{3.0, 1.0}));

  // With no weight column each row weighs 1, so the two rows of skill 2 merge into weight 2.
  const SkillFileResult unweighted = parseSkillFile("skill\n2\n1\n2\n", "s.csv");
  ASSERT_FALSE(unweighted.error.has_value());
  EXPECT_EQ(unweighted.sample.skills, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(unweighted.sample.weights, (std::vector<double>{1.0, 2.0})) << "each row weighs 1";
}

// Each message is checked as a prefix of the error, so the error must start with the file name,
// then the line where one applies, then what is wrong; anything after that is free.
TEST(SkillFile, EveryFaultIsRefusedWithItsLineAndWhatIsWrong) {
  // why labels the failure output; message is the exact start of the expected error text.
  struct Case {
    const char* why;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"an empty file", "", "s.csv: is empty; a skill file's first line names its columns"},
      {"blank lines only", "\n  \n", "s.csv: is empty"},
      {"a header only", "skill,weight\n", "s.csv: has a header but no rows of skills"},
      {"no skill column", "wage,weight\n1,1\n",
       "s.csv:1: the header of 2 columns names no skill column"},
      {"columns separated by semicolons", "skill;weight\n1;1\n",
       "s.csv:1: the header is separated by semicolons; a skill file separates its columns by "
       "commas"},
      {"a file that is no skill file",
       "root:$y$j9T$Vv8QW3Ed9a0bRCPiIl4i2/$Pj0c4TGz1N3oK7eK:19000:0:99999:7:::\nx\n",
       "s.csv:1: the header of 1 columns names no skill column"},
      {"a column named twice", "skill,Skill\n1,2\n",
       "s.csv:1: the header names the column skill twice"},
      {"a negative skill", "skill,weight\n1,1\n-2,1\n",
       "s.csv:3: skill (column 1): -2 is not positive; every skill must be above 0"},
      {"a zero weight", "skill,weight\n1,0\n", "s.csv:2: weight (column 2): 0 is not positive"},
      {"a word for a skill", "skill\n1\nhigh\n",
       "s.csv:3: skill (column 1): \"high\" is not a number"},
      {"a number with a tail", "skill\n1.5x\n",
       "s.csv:2: skill (column 1): \"1.5x\" is not a number"},
      {"an empty field", "skill,weight\n1,\n", "s.csv:2: weight (column 2): \"\" is not a number"},
      {"not finite", "skill\ninf\n", "s.csv:2: skill (column 1): \"inf\" is not a number"},
      {"beyond a double", "skill\n1e400\n",
       "s.csv:2: skill (column 1): \"1e400\" is out of range: beyond what a double can hold"},
      {"a long field is not quoted back", "id,skill\n1," + std::string(200, 'q') + "\n",
       "s.csv:2: skill (column 2): a field of 200 bytes is not a number"},
      {"an unprintable field is not quoted back", "skill\n\x1b[2J\n",
       "s.csv:2: skill (column 1): a field of 4 bytes is not a number"},
      {"a short row", "id,skill,weight\n1,2\n",
       "s.csv:2: has 2 fields; the header's skill and weight columns need 3"},
      {"an open quote", "skill\n\"1.5\n", "s.csv:2: a quote is left open"},
      {"a skill beyond the largest amount of money", "skill\n1\n1e11\n",
       "s.csv:3: skill: 1e+11 lies beyond the 1e-06 to 1e+10 an economy takes"},
      {"weights beyond a factor of 1e12", "skill,weight\n1,1e-3\n2,1e10\n",
       "s.csv: the weights span more than a factor of 1e+12"},
  };
  // Each case is parsed on its own, and the run stops at the first case that parses cleanly,
  // because the next line reads the error.
  for (const Case& c : cases) {
    const SkillFileResult read = parseSkillFile(c.text, "s.csv");
    ASSERT_TRUE(read.error.has_value()) << c.why;
    // rfind(message, 0) can only return 0 or npos, and it returns 0 exactly when the error begins
    // with the message.
    EXPECT_EQ(read.error->rfind(c.message, 0), 0u) << c.why << "\n  got: " << *read.error;
  }
}

// Builds exactly kMaxSkillFileRows data rows that alternate between skills 1 and 2. The message
// checked below puts that limit at 1000000.
TEST(SkillFile, AMillionRowsAreReadAndOneMoreIsRefused) {
  std::string text = "skill\n";
  for (long row = 0; row < kMaxSkillFileRows; ++row) {
    text += row % 2 == 0 ? "1\n" : "2\n";
  }
  // A full file at the limit must still parse.
  const SkillFileResult full = parseSkillFile(text, "s.csv");
  ASSERT_FALSE(full.error.has_value()) << *full.error;
  // Unweighted rows weigh 1 each, so the million rows merge into two skills of 500000 apiece.
  EXPECT_EQ(full.sample.weights, (std::vector<double>{500000.0, 500000.0}));
  const SkillFileResult over = parseSkillFile(text + "3\n", "s.csv");
  ASSERT_TRUE(over.error.has_value());
  EXPECT_EQ(over.error->rfind("s.csv:1000002: more than 1000000 rows", 0), 0u) << *over.error;
}

// Fixture that writes input files under the scratch directory dir_, which the ScratchDirectory
// base provides.
class SkillFileEconomy : public testing::ScratchDirectory {
 protected:
  // Creates any missing parent directories first, so nested names such as data/s.csv can be
  // written in one call.
  void write(const fs::path& name, const std::string& text) const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
  }
};

// skills.file is resolved against the directory of the economy file: e.toml names data/s.csv, and
// the file is found under dir_ whatever the working directory is.
TEST_F(SkillFileEconomy, IsReadRelativeToTheEconomyFileAndRefusedBesideOtherSkillKeys) {
  write("data/s.csv", "skill,weight\n0.5,3\n1,2\n2,1\n");
  write("data/tiny.csv", "skill,weight\n0.5,5e-324\n1,1e-320\n");
  write("e.toml", "[skills]\nfile = \"data/s.csv\"\n");
  const EconomyFileResult read = readEconomyFile(dir_ / "e.toml");
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  // With no skills.types given, each distinct skill is one type: three rows give three types, and
  // the weights follow the ascending skills 0.5, 1 and 2.
  EXPECT_EQ(read.economy.typeCount(), 3) << "no types given: one per distinct skill";
  EXPECT_EQ(read.economy.skills.sample.weights, (std::vector<double>{3.0, 2.0, 1.0}));

  // An empty message marks a case that must load without error.
  struct Case {
    const char* why;
    const char* text;
    const char* message;
  };
  // tiny.csv's weights 5e-324 and 1e-320 are subnormal doubles whose sum is too small to scale
  // into masses.
  const Case cases[] = {
      {"levels beside a file", "[skills]\nfile = \"data/s.csv\"\nlevels = [1.0, 2.0]\n",
       "skills.levels: cannot be given together with skills.file"},
      {"weights beside a file", "[skills]\nfile = \"data/s.csv\"\nweights = [1.0, 2.0, 3.0]\n",
       "skills.weights: cannot be given together with skills.file: the file's weight column"},
      {"a distribution key beside a file", "[skills]\nfile = \"data/s.csv\"\nlog_sd = 0.5\n",
       "skills.log_sd: cannot be given together with skills.file"},
      {"a file that is not there", "[skills]\nfile = \"data/none.csv\"\n",
       "data/none.csv: cannot be read: No such file or directory"},
      {"a directory", "[skills]\nfile = \"data\"\n", "data: cannot be read: Is a directory"},
      {"a number for a path", "[skills]\nfile = 3\n", "skills.file: must be a string"},
      {"no types written as 0", "[skills]\nfile = \"data/s.csv\"\ntypes = 0\n",
       "c.toml:3: skills.types: of 0 is what leaving it out beside skills.file gives"},
      {"types that summarise the file", "[skills]\nfile = \"data/s.csv\"\ntypes = 2\n", ""},
      {"weights too small to be scaled to masses", "[skills]\nfile = \"data/tiny.csv\"\n",
       "c.toml:2: skills.file: holds weights that sum to 1e-320, too small to be scaled"},
  };
  // Every case rewrites the same c.toml, which is why the messages name c.toml along with the line
  // of the offending key.
  for (const Case& c : cases) {
    write("c.toml", c.text);
    const EconomyFileResult result = readEconomyFile(dir_ / "c.toml");
    // A case with an empty message must read cleanly, and continue skips the error checks below.
    if (std::string(c.message).empty()) {
      EXPECT_FALSE(result.error.has_value()) << c.why << ": " << *result.error;
      continue;
    }
    ASSERT_TRUE(result.error.has_value()) << c.why;
    // The message is matched anywhere in the error, unlike the prefix match used for
    // parseSkillFile, since the economy reader can put the economy file's name and line in front.
    EXPECT_NE(result.error->find(c.message), std::string::npos) << c.why << ": " << *result.error;
  }

  // Five equal-mass types of a file of three skills: some share a skill,
  // and the run says so.
  write("c.toml", "[skills]\nfile = \"data/s.csv\"\ntypes = 5\n");
  // Five equal-mass types drawn from three distinct skills: the file still reads cleanly, and it
  // is the model run that refuses it.
  const EconomyFileResult five = readEconomyFile(dir_ / "c.toml");
  ASSERT_FALSE(five.error.has_value()) << *five.error;
  // computeModel works on the run in place and returns its status; runFailureMessage turns that
  // status into the text checked below.
  const auto run = std::make_unique<ModelRun>(five.economy);
  const RunStatus status = computeModel(*run);
  ASSERT_EQ(status, RunStatus::SkillsDoNotRise);
  EXPECT_NE(runFailureMessage(*run, status).find("land on the same skill of the file"),
            std::string::npos)
      << runFailureMessage(*run, status);
}

// Runs the real report program as a child process in dir_. Relative names in the economy files
// therefore resolve there, and the whole stderr, with its program prefix and newline, can be
// compared exactly.
TEST_F(SkillFileEconomy, ABadFileEndsTheReportWithStatusTwoBeforeAnythingIsWritten) {
  // A bad row, and a FIFO that no writer will ever open (reading it would
  // block for ever): both refused at once, nothing written.
  write("bad.csv", "skill,weight\n0.8,1\n1.2,-3\n");
  write("bad.toml", "[skills]\nfile = \"bad.csv\"\n");
  // The FIFO must exist for the second case to test anything. Since nothing ever writes to it, the
  // test can only finish if the file's type is refused before any read is attempted.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.csv").c_str(), 0600), 0);
  write("fifo.toml", "[skills]\nfile = \"fifo.csv\"\n");
  struct Case {
    const char* economy;
    const char* message;
  };
  const Case cases[] = {
      {"bad.toml",
       "optimal-tax-report: bad.csv:3: weight (column 2): -3 is not positive; every weight must be "
       "above 0\n"},
      {"fifo.toml",
       "optimal-tax-report: fifo.csv: is not a regular file (a pipe, a device or a socket); a "
       "skill file is a regular file\n"},
  };
  // Each economy must end with status 2, give exactly the expected stderr, and leave no output
  // directory behind.
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = {"--economy", c.economy, "--output-dir", "out"};
    const testing::Finished run = testing::runProcess(OPTIMAL_TAX_REPORT_PROGRAM, dir_, options);
    EXPECT_EQ(run.status, 2) << c.economy;
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.economy;
  }
}

// The same population reached two ways must give identical results, compared exactly rather than
// within a tolerance.
TEST_F(SkillFileEconomy, GivesExactlyTheEconomyOfTheSameLevelsAndWeights) {
  // Rows in another order, one skill split over two rows: the same types
  // and masses as the levels and weights written out, so the same flat tax,
  // bundles and welfare to the last bit, and the same optimum.
  write("s.csv", "skill,weight\n1.8,1\n0.6,5\n1.1,2.5\n0.6,1\n2.9,0.5\n");
  // s.csv lists 0.6 twice (5 + 1 = 6) and puts its rows out of order; levels.toml gives the
  // merged, sorted result directly.
  write("file.toml", "[skills]\nfile = \"s.csv\"\n");
  write("levels.toml", "[skills]\nlevels = [0.6, 1.1, 1.8, 2.9]\nweights = [6, 2.5, 1, 0.5]\n");
  const EconomyFileResult fromFile = readEconomyFile(dir_ / "file.toml");
  const EconomyFileResult fromLevels = readEconomyFile(dir_ / "levels.toml");
  ASSERT_FALSE(fromFile.error.has_value()) << *fromFile.error;
  ASSERT_FALSE(fromLevels.error.has_value()) << *fromLevels.error;
  // typeMasses of both economies must match element by element, exactly.
  EXPECT_EQ(typeMasses(fromFile.economy), typeMasses(fromLevels.economy));
  const auto a = std::make_unique<ModelRun>(fromFile.economy);
  const auto b = std::make_unique<ModelRun>(fromLevels.economy);
  ASSERT_EQ(computeModel(*a), RunStatus::Completed);
  ASSERT_EQ(computeModel(*b), RunStatus::Completed);
  // EXPECT_EQ on doubles demands identical values, so any difference in how the two routes ordered
  // or summed their inputs would fail here.
  EXPECT_EQ(a->n, b->n);
  EXPECT_EQ(a->flatTax.rate, b->flatTax.rate);
  EXPECT_EQ(a->flatTax.grant, b->flatTax.grant);
  EXPECT_EQ(a->start, b->start);
  EXPECT_EQ(totalWelfare(a->start, a->n, a->model), totalWelfare(b->start, b->n, b->model));

  // Each report goes to its own output directory (outfile.toml, outlevels.toml), so neither run
  // can see the other's files.
  nlohmann::json reports[2];
  const char* files[] = {"file.toml", "levels.toml"};
  for (int k = 0; k < 2; ++k) {
    testing::ChildOptions options;
    options.args = {"--economy", files[k], "--output-dir", std::string("out") + files[k], "--json"};
    const testing::Finished run = testing::runProcess(OPTIMAL_TAX_REPORT_PROGRAM, dir_, options);
    ASSERT_EQ(run.status, 0) << run.err;
    reports[k] = nlohmann::json::parse(run.out);
  }
  // Only these parts are compared: the economy section differs by design, since one report names
  // its file.
  for (const char* part : {"flat_tax", "optimum", "first_best", "consumption_equivalent"}) {
    EXPECT_EQ(reports[0][part], reports[1][part]) << part;
  }
  EXPECT_EQ(reports[0]["economy"]["skills"]["file"], "s.csv");
  // The masses 6, 2.5, 1 and 0.5 differ, so the refinement does not run, and the report must state
  // that reason word for word.
  EXPECT_EQ(reports[0]["refinement"]["not_run_because"],
            "the types' population masses differ, and the refinement's revenue-neutral moves "
            "count every type once");
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

// Incomes are inverted to skills under the schedule in calibrate_under. Rows fall into interior,
// at-kink and not-working counts, and any fault in the keys is refused with the key's name.
TEST_F(SkillFileEconomy, IncomesAreCalibratedUnderTheirScheduleOrRefusedByKeyAndLine) {
  // Brackets with a phase-in: 0.3 lies on the piece of rate 0.1, 0.5 is a
  // kink, 0 takes the grant of 0.3 (work starts at 0.3 / 0.8 for skills of
  // log-leisure with beta = 1).
  write("in-force.toml",
        "form = \"brackets\"\nthresholds = [0, 0.5]\nrates = [0.2, 0.35]\n"
        "grant = 0.3\n");
  // A bracket taxed at 150 % from 0.5 to 0.6, so incomes strictly inside it are chosen by no
  // skill.
  write("cliff.toml",
        "form = \"brackets\"\nthresholds = [0, 0.5, 0.6]\nrates = [0.2, 1.5, 0.3]\n"
        "grant = 0.3\n");
  // Row incomes: 0.3 is interior, 0.5 sits on the kink, 0 does not work, 0.9 lies above the kink,
  // and 0.55 is 0.05 above the kink, outside its window.
  write("data/incomes.csv", "id,weight,income\n1,2,0.3\n2,1,0.5\n3,1,0\n4,1,0.9\n5,3,0.55\n");
  write("data/negative.csv", "income\n0.4\n-0.1\n");
  write("data/in-cliff.csv", "income\n0.4\n0.55\n");
  write("e.toml",
        "[skills]\nincome_file = \"data/incomes.csv\"\ncalibrate_under = \"in-force.toml\"\n");
  const EconomyFileResult read = readEconomyFile(dir_ / "e.toml");
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  // calibration holds the counts from the calibration, and they must cover all five rows: 3 + 1 +
  // 1.
  const CalibrationCounts& counts = read.economy.skills.calibration;
  EXPECT_EQ(counts.rows, 5);
  EXPECT_EQ(counts.interior, 3);  // 0.3, 0.9 and 0.55 (beyond 0.5's window)
  EXPECT_EQ(counts.atKinks, 1);
  EXPECT_EQ(counts.notWorking, 1);
  // Work starts at skill 0.3 / 0.8 = 0.375, as the comment above derives from the grant and the
  // keep rate.
  EXPECT_NEAR(counts.workStartsAt, 0.3 / 0.8, 1e-12);
  // Five rows with distinct calibrated skills give five types.
  EXPECT_EQ(read.economy.typeCount(), 5) << "one type per distinct calibrated skill";
  // 0.3 on the line of keep 0.8 through consumption 0.3 + 0.8 * 0.3.
  EXPECT_NEAR(read.economy.skills.sample.skills[1], 0.3 + (0.3 + 0.8 * 0.3) / 0.8, 1e-12);
  // The 0.3 row sits at index 1 rather than 0, because the non-working row calibrates below where
  // work starts (0.375) and sorts first. Its skill is 0.3 + 0.54 / 0.8 = 0.975, and it keeps its
  // weight of 2.
  EXPECT_EQ(read.economy.skills.sample.weights[1], 2.0);

  struct Case {
    const char* why;
    const char* text;
    const char* message;
  };
  // Each case must fail, and its message is found anywhere in the error.
  const Case cases[] = {
      {"no schedule", "[skills]\nincome_file = \"data/incomes.csv\"\n",
       "skills.income_file: needs skills.calibrate_under"},
      {"a schedule that is not there",
       "[skills]\nincome_file = \"data/incomes.csv\"\ncalibrate_under = \"none.toml\"\n",
       "skills.calibrate_under: cannot be read:"},
      {"a negative income",
       "[skills]\nincome_file = \"data/negative.csv\"\ncalibrate_under = \"in-force.toml\"\n",
       "negative.csv:3: income (column 1): -0.1 is negative"},
      {"incomes inside a bracket taxed at 150 %",
       "[skills]\nincome_file = \"data/in-cliff.csv\"\ncalibrate_under = \"cliff.toml\"\n",
       "skills.income_file: data/in-cliff.csv: no skill chooses the income of line 3 (0.55)"},
      {"a window of one half",
       "[skills]\nincome_file = \"data/incomes.csv\"\ncalibrate_under = \"in-force.toml\"\n"
       "kink_window = 0.5\n",
       "skills.kink_window: must lie strictly between 0 and 0.5"},
      {"a window without incomes", "[skills]\nkink_window = 0.01\n",
       "skills.kink_window: belongs beside skills.income_file"},
      {"both sample files",
       "[skills]\nfile = \"data/s.csv\"\nincome_file = \"data/incomes.csv\"\n"
       "calibrate_under = \"in-force.toml\"\n",
       "skills.income_file: cannot be given together with skills.file"},
      {"smoothing without types",
       "[skills]\nincome_file = \"data/incomes.csv\"\ncalibrate_under = \"in-force.toml\"\n"
       "smoothing = \"kernel\"\n",
       "skills.smoothing: needs skills.types"},
      {"a bandwidth without the kernel",
       "[skills]\nincome_file = \"data/incomes.csv\"\ncalibrate_under = \"in-force.toml\"\n"
       "types = 3\nbandwidth = 0.1\n",
       "skills.bandwidth: belongs to smoothing = \"kernel\""},
      {"a tail beside the distribution", "[skills]\ntail_from = 0.9\n",
       "skills.tail_from: belongs to a sample of skills"},
  };
  // data/s.csv is written before the loop, so the case of both sample files fails on the clash of
  // keys, not on a missing file.
  write("data/s.csv", "skill\n1\n2\n");
  for (const Case& c : cases) {
    write("c.toml", c.text);
    const EconomyFileResult result = readEconomyFile(dir_ / "c.toml");
    ASSERT_TRUE(result.error.has_value()) << c.why;
    EXPECT_NE(result.error->find(c.message), std::string::npos) << c.why << ": " << *result.error;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

// Incomes inside a bracket taxed at 150 %, which no skill chooses: refused
// by default (nothing written), left out or moved to the nearest income
// chosen (the bracket's lower end, 0.5, where the skills below the cliff
// bunch) with skills.unchosen, each such row listed beside the outputs and
// counted in the summary and its JSON.
TEST_F(SkillFileEconomy, IncomesNoSkillChoosesAreRefusedLeftOutOrMovedAndListed) {
  // The same 150 % bracket between 0.5 and 0.6.
  write("cliff.toml",
        "form = \"brackets\"\nthresholds = [0, 0.5, 0.6]\nrates = [0.2, 1.5, 0.3]\n"
        "grant = 0.3\n");
  write("incomes.csv", "income,weight\n0.4,1\n0.52,2\n0.3,1\n0.58,1\n1.2,1\n");
  const std::string keys =
      "[skills]\nincome_file = \"incomes.csv\"\ncalibrate_under = "
      "\"cliff.toml\"\n";
  // Rewrites e.toml, adding skills.unchosen only when a rule is given, and sends each run to its
  // own output directory so its files can be checked apart.
  auto runWith = [&](const std::string& unchosen, const std::string& out) {
    write("e.toml", keys + (unchosen.empty() ? "" : "unchosen = \"" + unchosen + "\"\n"));
    return testing::runReportWith({"--economy", (dir_ / "e.toml").string(), "--output-dir",
                                   (dir_ / out).string(), "--json", "--no-optimum"});
  };
  // With no rule, the run is refused: both lines are listed with their incomes, the key that
  // changes the rule is named, and no directory is created.
  const auto refused = runWith("", "refused");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("line 3 (0.52), line 5 (0.58)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("skills.unchosen"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "refused"));

  // drop leaves out both rows: 2 left out, none moved, and a weight share of 3 / 6.
  const auto dropped = runWith("drop", "dropped");
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  const auto json = nlohmann::json::parse(dropped.out);
  const auto& unchosen = json.at("skills_source").at("unchosen");
  EXPECT_EQ(unchosen.at("rule"), "drop");
  EXPECT_EQ(unchosen.at("left_out"), 2);
  EXPECT_EQ(unchosen.at("moved"), 0);
  EXPECT_DOUBLE_EQ(unchosen.at("weight_share").get<double>(), 3.0 / 6.0);
  EXPECT_EQ(unchosen.at("file"), "unchosen-incomes.csv");
  EXPECT_EQ(json.at("skills_source").at("rows"), 5);
  EXPECT_EQ(json.at("economy").at("skills").at("unchosen"), "drop");
  // The list prints incomes with 17 significant digits, so 0.52 shows as its nearest double,
  // 0.52000000000000002. moved_to is empty for rows that are left out.
  EXPECT_EQ(testing::readFile(dir_ / "dropped/unchosen-incomes.csv"),
            "line,income,weight,action,moved_to\n3,0.52000000000000002,2,left out,\n"
            "5,0.57999999999999996,1,left out,\n");

  // nearest moves both rows instead; the counts swap to 2 moved and 0 left out.
  const auto moved = runWith("nearest", "moved");
  ASSERT_EQ(moved.status, 0) << moved.err;
  const auto movedJson = nlohmann::json::parse(moved.out);
  EXPECT_EQ(movedJson.at("skills_source").at("unchosen").at("moved"), 2);
  EXPECT_EQ(movedJson.at("skills_source").at("unchosen").at("left_out"), 0);
  // Both lie nearer the bracket's lower end than the choice above the
  // cliff, where the skills that jump over it land.
  const std::string list = testing::readFile(dir_ / "moved/unchosen-incomes.csv");
  EXPECT_NE(list.find("3,0.52000000000000002,2,moved,0.5\n"), std::string::npos) << list;
  EXPECT_NE(list.find("5,0.57999999999999996,1,moved,"), std::string::npos) << list;

  // The same run without --json prints the summary, where the weight share of 3 / 6 appears as
  // 50.00 %.
  const auto words =
      testing::runReportWith({"--economy", (dir_ / "e.toml").string(), "--output-dir",
                              (dir_ / "moved").string(), "--no-optimum"});
  ASSERT_EQ(words.status, 0) << words.err;
  EXPECT_NE(words.out.find("0 left out, 2 moved to the nearest income chosen (50.00 % of the "
                           "weight); each in unchosen-incomes.csv"),
            std::string::npos)
      << words.out;
}

// Incomes are generated from known skills under a known schedule, so the report's account of the
// calibration can be checked against the truth.
TEST_F(SkillFileEconomy, TheReportSaysHowItsSkillsWereObtained) {
  // 2,000 earners of log-normal skills choose under brackets with a
  // phase-in and a grant; the economy calibrates them back, smooths them
  // into 60 types and fits a tail above the 95th percentile.
  ScheduleOptions options;
  // These options mirror in-force.toml exactly, so the incomes drawn here are the choices that the
  // calibration then inverts.
  options.form = ScheduleForm::Brackets;
  options.thresholds = {0.0, 0.2, 0.5};
  options.rates = {-0.1, 0.2, 0.35};
  options.grant = 0.2;
  write("in-force.toml",
        "form = \"brackets\"\nthresholds = [0, 0.2, 0.5]\n"
        "rates = [-0.1, 0.2, 0.35]\ngrant = 0.2\n");
  const auto schedule = makeTaxSchedule(options);
  const auto preferences = makePreferences(PreferenceOptions{});
  std::string csv = "income,weight\n";
  for (int i = 1; i <= 2000; ++i) {
    // Row i's skill is the exponential of 0.7 times bandMidpointQuantile(i, 2000), which rises
    // with i.
    const double n = std::exp(0.7 * bandMidpointQuantile(i, 2000));
    char income[32];
    // %.17g writes enough digits to read back the same double, so the file holds each chosen
    // income without loss.
    std::snprintf(income, sizeof income, "%.17g", schedule->choose(n, *preferences, 0.0).income);
    // Odd rows weigh 1 and even rows weigh 2.
    csv += std::string(income) + "," + (i % 2 ? "1" : "2") + "\n";
  }
  write("incomes.csv", csv);
  write("e.toml",
        "[skills]\nincome_file = \"incomes.csv\"\ncalibrate_under = \"in-force.toml\"\n"
        "types = 60\nsmoothing = \"kernel\"\ntail_from = 0.95\n");
  const auto outcome = testing::runReportWith(
      {"--economy", (dir_ / "e.toml").string(), "--output-dir", dir_.string(), "--json",
       "--no-optimum", "--no-refinement", "--allocation", (dir_ / "a.csv").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto json = nlohmann::json::parse(outcome.out);
  const auto& source = json.at("skills_source");
  EXPECT_EQ(source.at("rows"), 2000);
  // Every row falls into exactly one class, so the three counts sum to the 2000 rows.
  EXPECT_EQ(source.at("interior").get<long>() + source.at("at_kinks").get<long>() +
                source.at("not_working").get<long>(),
            2000);
  EXPECT_GT(source.at("at_kinks").get<long>(), 0);
  EXPECT_GT(source.at("not_working").get<long>(), 0);
  // The upper end of the non-working skills lies below the skill where work starts.
  EXPECT_LT(source.at("not_working_skills")[1].get<double>(),
            source.at("work_starts_at").get<double>());
  EXPECT_GT(source.at("bandwidth").get<double>(), 0.0);
  EXPECT_GT(source.at("tail_index").get<double>(), 0.0);
  EXPECT_GT(source.at("tail_index_se").get<double>(), 0.0);
  EXPECT_EQ(json.at("economy").at("skills").at("smoothing"), "kernel");
  EXPECT_EQ(json.at("economy").at("skills").at("income_file"), "incomes.csv");

  // Without smoothing or types, every distinct calibrated skill is a type:
  // the allocation table's skills are the drawn ones, read back through the
  // file, to rounding on the interior of every piece. (The rows keep their
  // rank: the choice rises with skill.)
  write("raw.toml",
        "[skills]\nincome_file = \"incomes.csv\"\ncalibrate_under = \"in-force.toml\"\n");
  // Without types or smoothing, the allocation table lists one type per distinct calibrated skill,
  // in rising order.
  const auto raw = testing::runReportWith(
      {"--economy", (dir_ / "raw.toml").string(), "--output-dir", dir_.string(), "--no-optimum",
       "--no-refinement", "--allocation", (dir_ / "raw.csv").string()});
  ASSERT_EQ(raw.status, 0) << raw.err;
  std::ifstream allocation(dir_ / "raw.csv");
  std::string line;
  // The header is skipped; in each line after it, the field after the first comma is the type's
  // skill.
  std::getline(allocation, line);  // the header: type,skill,...
  int interior = 0;
  for (int i = 1; i <= 2000; ++i) {
    ASSERT_TRUE(std::getline(allocation, line)) << "type " << i;
    // stod parses from just after the first comma and stops at the next one.
    const double calibrated = std::stod(line.substr(line.find(',') + 1));
    // Regenerates row i's skill and choice, pairing them with the i-th type because the choice
    // rises with skill.
    const double n = std::exp(0.7 * bandMidpointQuantile(i, 2000));
    const ScheduleChoice choice = schedule->choose(n, *preferences, 0.0);
    // Interior incomes within the window of a kink (0.5 % of its income)
    // count as the kink's: only those beyond it come back as they were.
    bool nearKink = false;
    // A kink's window is 0.5 % of its income; for the kink at 0.5 that is 0.0025 either side.
    for (double kink : schedule->kinks()) {
      nearKink = nearKink || std::abs(choice.income - kink) <= 0.005 * kink;
    }
    // Only positive interior incomes away from every kink are expected back as drawn; rows at a
    // kink or not working calibrate to other skills.
    if (choice.income > 0.0 && choice.kink < 0 && !nearKink) {
      ++interior;
      // The recovered skill must match the drawn one to a relative 1e-9.
      EXPECT_NEAR(calibrated / n, 1.0, 1e-9) << "type " << i;
    }
  }
  // More than 1500 of the 2000 rows must be compared, so the check cannot pass by skipping most of
  // them.
  EXPECT_GT(interior, 1500);

  // The same in words.
  const auto table =
      testing::runReportWith({"--economy", (dir_ / "e.toml").string(), "--output-dir",
                              dir_.string(), "--no-optimum", "--no-refinement"});
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char* words :
       {"Skills, from incomes.csv, calibrated under in-force.toml", "rows read",
        "Gaussian kernel in log skill", "Pareto tail above p95", "where work starts"}) {
    // Each phrase must appear in the printed summary of the smoothed run with its tail.
    EXPECT_NE(table.out.find(words), std::string::npos) << words << "\n" << table.out;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

// Compares the share of weight bunched at each kink in the data with the share in the model, first
// with raw sample types, then with kernel smoothing.
TEST(CalibrationKinks, TheModelBunchesWhatTheSampleHasUnlessSmoothingSpreadsIt) {
  // The sample's own skills as types: at every kink the model bunches
  // exactly the weight the calibration placed there, to rounding. Smoothed
  // by a kernel, the example bunches several times as much at some kinks,
  // and each of those is warned of.
  const std::filesystem::path examples = OPTIMAL_TAX_EXAMPLES_DIR;
  // The directory name carries the process id, so runs at the same time do not share files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kinks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // raw.toml sits in the temporary directory, so it names the example data and schedule by full
  // path.
  std::ofstream(dir / "raw.toml")
      << "[skills]\nincome_file = \"" << (examples / "data" / "us-like-earnings-2022.csv").string()
      << "\"\ncalibrate_under = \"" << (examples / "schedules" / "us-like-2022.toml").string()
      << "\"\n[preferences]\nmin_consumption = 100\n[flat_tax]\nrate_to = 0.6\n";
  const auto raw =
      testing::runReportWith({"--economy", (dir / "raw.toml").string(), "--output-dir",
                              dir.string(), "--no-optimum", "--no-refinement", "--json"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  const nlohmann::json kinks = nlohmann::json::parse(raw.out)["skills_source"]["kinks"];
  // The run must report five kinks.
  ASSERT_EQ(kinks.size(), 5u);
  for (const auto& kink : kinks) {
    EXPECT_GT(kink["data_share"].get<double>(), 0.0);
    // Each kink's model share must equal its data share within 1e-12, so the raw types bunch
    // exactly what the data placed there.
    EXPECT_NEAR(kink["model_share"].get<double>(), kink["data_share"].get<double>(), 1e-12)
        << kink["income"];
  }
  // The warning text must not appear anywhere in the raw run's output.
  EXPECT_EQ(raw.out.find("more than three times"), std::string::npos);

  const auto smoothed =
      testing::runReportWith({"--economy", (examples / "us-earnings.toml").string(), "--output-dir",
                              dir.string(), "--no-optimum", "--json"});
  ASSERT_EQ(smoothed.status, 0) << smoothed.err;
  const nlohmann::json json = nlohmann::json::parse(smoothed.out);
  int excessive = 0;
  for (const auto& kink : json["skills_source"]["kinks"]) {
    // The comparison adds 1 for each kink whose model share exceeds three times its data share.
    excessive += kink["model_share"].get<double>() > 3.0 * kink["data_share"].get<double>();
  }
  int warned = 0;
  for (const auto& warning : json["warnings"]) {
    warned += warning.get<std::string>().find("more than three times") != std::string::npos;
  }
  EXPECT_GT(excessive, 0);
  // There must be one warning for each excessive kink, no more and no fewer.
  EXPECT_EQ(warned, excessive);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace optimal_tax
