// Numeric columns of a CSV file, found by the names in its header.
//
// The first line names the columns (in any case; columns not asked for are
// ignored), and each line after it is one row; blank lines are skipped and a
// field may be quoted ("..." with "" for a quote). Every field of a wanted
// column must be a finite number within the column's bounds. A file with no
// header, without a wanted column, with no rows or more than the rows
// allowed, or with a field that is short, not a number or out of bounds is
// refused with one line naming the file, the line, the column and what is
// wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace optimal_tax {

// A column a file must have: the names it may go by, in order of preference
// (the first the header holds is read), and the least value a field may
// hold (included or not).
struct CsvColumn {
  std::vector<std::string> names;
  double least = -1e300;
  bool leastIncluded = true;
  double most = 1e300;
};

struct CsvColumnsResult {
  std::vector<std::vector<double>> columns;  // one per wanted column, row by row
  std::vector<std::size_t> lines;            // each row's line in the file
  std::optional<std::string> error;
};

// what names the kind of file in messages ("a schedule file").
CsvColumnsResult parseCsvColumns(const std::string& text, const std::string& name,
                                 const std::vector<CsvColumn>& wanted, const std::string& what,
                                 long maxRows);

// The fields of one line, split at commas outside quotes, each trimmed of
// surrounding blanks and unquoted. False when a quote is left open.
bool splitCsvFields(const std::string& line, std::vector<std::string>& fields);

// What a field holds: a finite number, a number beyond double precision
// (1e400), or no number at all.
enum class FieldNumber { Finite, OutOfRange, NotANumber };
FieldNumber numberInField(const std::string& field, double& value);

// A field quoted back in a message only where it is short and printable: a
// file that is no CSV of numbers (a password file, say) must not reach the
// terminal beyond its line and column numbers.
std::string fieldText(const std::string& field);

}  // namespace optimal_tax
