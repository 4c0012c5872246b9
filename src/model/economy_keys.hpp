// The one list of economy keys.
//
// Every parameter of Economy that a user can set is one entry here: where it
// sits in an economy file (section and name), what kind of value it takes,
// the values it allows, one line of meaning, and where its value lives in
// the record. Its default is the built-in economy's value (Economy{}). The
// economy file reader, the validation, sweeps, the JSON economy object, the
// message exchanged with the solver program and `--keys` all read this list,
// so adding a key means: the record's field, its entry, its use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"

namespace optimal_tax {

struct EconomyKey {
  enum class Kind {
    WholeNumber,  // an integer
    Number,       // a double
    Choice,       // one of a few names
    NumberList,   // a list of doubles
    Text,         // a string, such as a path
    Name,         // a short name, as a schedule's
  };

  const char* section = "";
  const char* name = "";
  Kind kind = Kind::Number;
  const char* meaning = "";

  // Numbers, whole numbers and every entry of a list lie within low..high,
  // each end included or not.
  double low = 0.0;
  double high = 0.0;
  bool lowIncluded = true;
  bool highIncluded = true;
  // A further condition on the value, often on other keys, in words for
  // --keys ("", or such as "below skills.log_mean"), and the check of it.
  std::string condition = "";
  std::optional<std::string> (*checkCondition)(const Economy&) = nullptr;

  // The names a choice takes, in the order of its enumeration.
  std::vector<const char*> choices = {};

  // Where the value lives: a number or whole number as a double, a choice as
  // its index, a list as itself. Only those of the key's kind are set.
  double (*number)(const Economy&) = nullptr;
  void (*setNumber)(Economy&, double) = nullptr;
  int (*choice)(const Economy&) = nullptr;
  void (*setChoice)(Economy&, int) = nullptr;
  const std::vector<double>& (*list)(const Economy&) = nullptr;
  void (*setList)(Economy&, const std::vector<double>&) = nullptr;
  const std::string& (*text)(const Economy&) = nullptr;
  void (*setText)(Economy&, const std::string&) = nullptr;

  // Why an economy does not read this key (such as the aversion of a
  // utilitarian economy), or "" when it does.
  std::string (*unreadBecause)(const Economy&) = nullptr;

  std::string path() const { return std::string(section) + "." + name; }
  bool numeric() const { return kind == Kind::WholeNumber || kind == Kind::Number; }

  // Whether a number lies within the key's bounds (and is finite).
  bool withinBounds(double value) const;
  // The bounds and the condition in words: "a number above 0, at most 5".
  std::string rangeText() const;
  // Why a value out of bounds is refused: "must be above 0 and at most 5".
  std::string boundsMessage() const;
  // The economy's value in words, as an economy file writes it.
  std::string valueText(const Economy& economy) const;
  // Why the economy does not read the key, or "".
  std::string notRead(const Economy& economy) const;
};

// Every key, section by section, in the order files and the JSON list them.
const std::vector<EconomyKey>& economyKeys();

// The key named section.name, or none.
const EconomyKey* findEconomyKey(const std::string& path);

// The sections, in order: skills, preferences, ...
std::vector<std::string> economySections();

// Every key on a line of its own: name, default, range and meaning.
std::string keysListing();

// "log-leisure", "isoelastic", ...: the form as files name it.
const char* formName(PreferenceForm form);

// "utilitarian", "inequality-averse", ...: the criterion as files name it.
const char* criterionName(WelfareCriterion criterion);

// "brackets", "points", ...: the schedule's form as files name it.
const char* scheduleFormName(ScheduleForm form);

// What skills.unchosen calls an income no skill chooses is done with.
const char* unchosenName(UnchosenIncomes unchosen);

// A number as messages and listings show it: "0.39", "1e+06".
std::string numberText(double value);

}  // namespace optimal_tax
