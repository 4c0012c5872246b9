// Schedule files: the keys of the [schedule] section of the one list at the
// top level of a TOML file, each fault one line naming the file, the line,
// the key and what is allowed; CSV columns for points and menus, including
// a report's own allocation table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "report/allocation_table.hpp"
#include "report/economy_file.hpp"
#include "support/built_in_run.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

// Each case is parsed as the text of a file named "s.toml" against the built-in economy, and must
// fail. Where a fault sits on a line, the number counts the text's lines from 1. A missing key has
// no line, so its message reads "s.toml: form:". A "[schedule]" header is reported as the unknown
// key schedule.schedule.
TEST(ScheduleFile, EveryFaultNamesTheFileTheLineTheKeyAndWhatIsAllowed) {
  struct Case {
    const char* why;
    const char* text;
    // Only a prefix: the real message may go on past it, as the falling-incomes case stops after
    // "entry 3 (0.5)".
    const char* message;  // what the error starts with
  };
  const Case cases[] = {
      {"no form", "grant = 0.1\n", "s.toml: form: missing; a schedule file names its form"},
      {"the form none", "form = \"none\"\n",
       "s.toml:1: form: must name a schedule in a schedule file"},
      {"an unknown form", "form = \"ladder\"\n",
       "s.toml:1: schedule.form: must be \"none\" or \"brackets\" or \"points\" or \"power\" or "
       "\"menu\", not \"ladder\""},
      {"an unknown key", "form = \"power\"\nprogresivity = 0.1\n",
       "s.toml:2: schedule.progresivity: unknown key (did you mean schedule.progressivity?); a "
       "schedule file holds form, name"},
      {"falling thresholds",
       "form = \"brackets\"\nthresholds = [0, 2, 1]\nrates = [0.1, 0.2, 0.3]\n",
       "s.toml:2: schedule.thresholds: thresholds must rise strictly; entry 3 (1) is not above "
       "entry 2 (2)"},
      {"thresholds not from zero", "form = \"brackets\"\nthresholds = [1, 2]\nrates = [0.1, 0.2]\n",
       "s.toml:2: schedule.thresholds: must start at 0"},
      {"rates of another count", "form = \"brackets\"\nthresholds = [0, 1]\nrates = [0.1]\n",
       "s.toml:3: schedule.rates: must list one rate per threshold: 2 thresholds, 1 rates"},
      {"a power schedule of progressivity 1",
       "form = \"power\"\nlevel = 0.9\nprogressivity = 1.0\n",
       "s.toml:3: schedule.progressivity: must be a number from -1 up to (not including) 1"},
      {"points with falling incomes",
       "form = \"points\"\nincomes = [0, 1, 0.5]\ntaxes = [0, 0.1, 0.2]\n",
       "s.toml:2: schedule.incomes: incomes must rise strictly; entry 3 (0.5)"},
      {"taxes of another count", "form = \"points\"\nincomes = [0, 1]\ntaxes = [0]\n",
       "s.toml:3: schedule.taxes: must list one tax per income"},
      {"a key of another form", "form = \"power\"\nthresholds = [0]\n",
       "s.toml:2: schedule.thresholds: applies only with form = \"brackets\" (the schedule's form "
       "is \"power\")"},
      {"a menu's grant balanced",
       "form = \"menu\"\nincomes = [0]\nconsumptions = [0.1]\n"
       "balance = \"grant\"\n",
       "s.toml:4: schedule.balance: does not apply to a menu"},
      {"a menu with no bundle", "form = \"menu\"\nincomes = []\nconsumptions = []\n",
       "s.toml:2: schedule.incomes: must list 1 to 1000000 bundles; it lists 0"},
      {"a name that cannot head a column", "form = \"power\"\nname = \"my tax\"\n",
       "s.toml:2: schedule.name: may hold only letters, digits, - and _"},
      {"a section", "[schedule]\nform = \"power\"\n", "s.toml:1: schedule.schedule: unknown key"},
  };
  for (const Case& c : cases) {
    const ScheduleFileResult read = parseSchedule(c.text, "s.toml", Economy::builtIn());
    ASSERT_TRUE(read.error.has_value()) << c.why;
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means the
    // error starts with the expected message, and npos means it does not.
    EXPECT_EQ(read.error->rfind(c.message, 0), 0u)
        << c.why << "\n  got:      " << *read.error << "\n  expected: " << c.message;
    // Each fault has to fit on one line, so a message that spans lines fails here even when its
    // prefix matches.
    EXPECT_EQ(read.error->find('\n'), std::string::npos) << c.why << ": one line";
  }
}

// The schedule takes its name from the file's stem, so "dir/us-2026.toml" gives "us-2026" without
// the directory or the extension. A bracket rate may be negative, as -0.1 is here.
TEST(ScheduleFile, AGoodFileGivesItsScheduleNamedAfterTheFile) {
  const ScheduleFileResult read = parseSchedule(
      "form = \"brackets\"\nthresholds = [0, 0.3]\nrates = [-0.1, 0.4]\ngrant = 0.05\n",
      "dir/us-2026.toml", Economy::builtIn());
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  EXPECT_EQ(read.schedule.name, "us-2026");
  EXPECT_EQ(read.schedule.form, ScheduleForm::Brackets);
  EXPECT_EQ(read.schedule.rates, (std::vector<double>{-0.1, 0.4}));
  // Exact equality holds because the text "0.05" and the literal 0.05 both become the same nearest
  // double.
  EXPECT_EQ(read.schedule.grant, 0.05);
}

using ScheduleFileOnDisk = testing::ScratchDirectory;

// The fixture gives a scratch directory dir_. The CSV named by file = is found in the TOML file's
// own directory. Columns are picked by their header, so the extra "note" column is skipped and
// income and tax are read wherever they stand.
TEST_F(ScheduleFileOnDisk, PointsComeFromACsvBesideTheFileAndFaultsNameItsLine) {
  std::ofstream(dir_ / "points.csv") << "note,income,tax\nx,0,-0.1\ny,0.5,0.05\nz,2,0.6\n";
  std::ofstream(dir_ / "p.toml") << "form = \"points\"\nfile = \"points.csv\"\n";
  const ScheduleFileResult read = readScheduleFile(dir_ / "p.toml", Economy::builtIn());
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  EXPECT_EQ(read.schedule.pointIncomes(), (std::vector<double>{0.0, 0.5, 2.0}));
  EXPECT_EQ(read.schedule.pointTaxes(), (std::vector<double>{-0.1, 0.05, 0.6}));

  std::ofstream(dir_ / "bad.csv") << "income,tax\n0,-0.1\nhalf,0.05\n";
  std::ofstream(dir_ / "b.toml") << "form = \"points\"\nfile = \"bad.csv\"\n";
  const ScheduleFileResult bad = readScheduleFile(dir_ / "b.toml", Economy::builtIn());
  ASSERT_TRUE(bad.error.has_value());
  EXPECT_NE(bad.error->find("bad.csv:3: income (column 1): \"half\" is not a number"),
            std::string::npos)
      << *bad.error;

  std::ofstream(dir_ / "falling.csv") << "income,tax\n0,-0.1\n1,0.05\n0.5,0.1\n";
  std::ofstream(dir_ / "f.toml") << "form = \"points\"\nfile = \"falling.csv\"\n";
  const ScheduleFileResult falling = readScheduleFile(dir_ / "f.toml", Economy::builtIn());
  ASSERT_TRUE(falling.error.has_value());
  // Named by the CSV's own line, and the line of the income it does not rise above.
  EXPECT_NE(falling.error->find("falling.csv:4: income 0.5 is not above 1, the income of line 3"),
            std::string::npos)
      << *falling.error;

  // A points file and inline incomes/taxes lists in the same schedule are rejected together,
  // rather than one being preferred.
  std::ofstream(dir_ / "both.toml")
      << "form = \"points\"\nfile = \"points.csv\"\nincomes = [0, 1]\ntaxes = [0, 0.1]\n";
  const ScheduleFileResult both = readScheduleFile(dir_ / "both.toml", Economy::builtIn());
  ASSERT_TRUE(both.error.has_value());
  EXPECT_NE(both.error->find("cannot be given together with schedule.file"), std::string::npos)
      << *both.error;
}

// An allocation table written without an optimum has empty optimum columns. As a menu it then
// fails with "is not a number".
TEST_F(ScheduleFileOnDisk, AReportsAllocationTableIsAMenu) {
  const ModelRun& run = testing::builtInRun();
  std::ofstream(dir_ / "allocation.csv") << allocationCsv(run);
  std::ofstream(dir_ / "m.toml") << "form = \"menu\"\nfile = \"allocation.csv\"\n";
  // Without the optimum its columns are empty: the menu cannot be read.
  const ScheduleFileResult empty = readScheduleFile(dir_ / "m.toml", Economy::builtIn());
  ASSERT_TRUE(empty.error.has_value());
  EXPECT_NE(empty.error->find("is not a number"), std::string::npos) << *empty.error;

  OptimumReport optimum;
  optimum.secondBest.status = OptimumStatus::Solved;
  optimum.secondBest.allocation = run.allocation;
  // Writing through a fresh ofstream truncates allocation.csv, so the second table replaces the
  // first rather than being appended to it.
  std::ofstream(dir_ / "allocation.csv") << allocationCsv(run, &optimum);
  const ScheduleFileResult menu = readScheduleFile(dir_ / "m.toml", Economy::builtIn());
  ASSERT_FALSE(menu.error.has_value()) << *menu.error;
  EXPECT_EQ(menu.schedule.pointIncomes().size(), 100u);
  // Types are numbered from 1 while the menu's vectors start at 0, hence i - 1. The exact equality
  // checks that the values written to the CSV read back as the same doubles.
  for (TypeIndex i = 1; i <= 100; ++i) {
    EXPECT_EQ(menu.schedule.pointIncomes()[static_cast<std::size_t>(i - 1)], run.allocation.z[i]);
    EXPECT_EQ(menu.schedule.menuConsumptions()[static_cast<std::size_t>(i - 1)],
              run.allocation.c[i]);
  }
}

}  // namespace
}  // namespace optimal_tax
