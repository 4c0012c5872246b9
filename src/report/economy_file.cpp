#include "report/economy_file.hpp"

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace optimal_tax {

namespace {

using Kind = EconomyKey::Kind;

int& noInteger(Economy& e) {
  return e.skills.types;  // never called for keys of other kinds
}
double& noReal(Economy& e) {
  return e.skills.logMean;  // never called for keys of other kinds
}

EconomyKey integerKey(const char* section, const char* name, int& (*field)(Economy&)) {
  return EconomyKey{section, name, Kind::Integer, field, noReal};
}
EconomyKey realKey(const char* section, const char* name, double& (*field)(Economy&)) {
  return EconomyKey{section, name, Kind::Real, noInteger, field};
}

const char* const kDistributionKeys[] = {"types", "log_mean", "log_sd", "grid_start", "grid_step"};

// Builds "name:line: key: message".
std::string located(const std::string& name, std::optional<std::size_t> line,
                    const std::string& key, const std::string& message) {
  std::string text = name;
  if (line) {
    text.push_back(':');
    text.append(std::to_string(*line));
  }
  if (!key.empty()) {
    text.append(": ").append(key);
  }
  return text.append(": ").append(message);
}

const char* typeName(const toml::node& node);

// The value as the file wrote it, for messages.
std::string shown(const toml::node& node) {
  if (const auto text = node.as_string()) {
    std::string quoted(1, '"');
    quoted.append(text->get());
    quoted.push_back('"');
    return quoted;
  }
  if (const auto integer = node.as_integer()) {
    return std::to_string(integer->get());
  }
  if (const auto real = node.as_floating_point()) {
    std::ostringstream out;
    out << real->get();
    return out.str();
  }
  if (const auto boolean = node.as_boolean()) {
    return boolean->get() ? "true" : "false";
  }
  return typeName(node);
}

const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    default:
      return "a date or time";
  }
}

struct Reader {
  const std::string& name;
  Economy economy;
  std::map<std::string, std::size_t> lines;  // key path -> line
  std::optional<std::string> error;

  void refuse(const std::string& key, const toml::node& node, const std::string& message) {
    if (!error) {
      error = located(name, node.source().begin.line, key, message);
    }
  }

  void readNumber(const EconomyKey& key, const toml::node& node) {
    const std::string path = key.path();
    if (key.kind == Kind::Integer) {
      const auto value = node.as_integer();
      if (value == nullptr) {
        refuse(path, node, std::string("must be a whole number, not ") + typeName(node));
        return;
      }
      const std::int64_t v = value->get();
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        refuse(path, node, "is far out of range (" + shown(node) + ")");
        return;
      }
      key.integer(economy) = static_cast<int>(v);
      return;
    }
    const std::optional<double> value = node.value<double>();
    if (!node.is_number() || !value) {
      refuse(path, node, std::string("must be a number, not ") + typeName(node));
      return;
    }
    key.real(economy) = *value;
  }

  void readCriterion(const EconomyKey& key, const toml::node& node) {
    const auto value = node.as_string();
    const std::string text = value != nullptr ? value->get() : "";
    if (text == "utilitarian") {
      economy.welfare.criterion = WelfareCriterion::Utilitarian;
    } else if (text == "inequality-averse") {
      economy.welfare.criterion = WelfareCriterion::InequalityAverse;
    } else {
      refuse(key.path(), node,
             "must be \"utilitarian\" or \"inequality-averse\", not " + shown(node));
    }
  }

  void readLevels(const EconomyKey& key, const toml::node& node) {
    const auto array = node.as_array();
    if (array == nullptr) {
      refuse(key.path(), node, std::string("must be an array of skills, not ") + typeName(node));
      return;
    }
    economy.skills.levels.clear();
    for (const toml::node& entry : *array) {
      const std::optional<double> value = entry.value<double>();
      if (!entry.is_number() || !value) {
        refuse(key.path(), entry, std::string("must hold numbers only, not ") + typeName(entry));
        return;
      }
      economy.skills.levels.push_back(*value);
    }
  }

  void readKey(const EconomyKey& key, const toml::node& node) {
    lines[key.path()] = node.source().begin.line;
    switch (key.kind) {
      case Kind::Integer:
      case Kind::Real:
        readNumber(key, node);
        break;
      case Kind::Criterion:
        readCriterion(key, node);
        break;
      case Kind::Levels:
        readLevels(key, node);
        break;
    }
  }

  void readSection(const std::string& section, const toml::node& node) {
    const auto table = node.as_table();
    if (table == nullptr) {
      refuse(section, node,
             std::string("must be a section ([") + section + "]), not " + typeName(node));
      return;
    }
    for (const auto& [keyName, value] : *table) {
      const std::string path = section + "." + std::string(keyName.str());
      const EconomyKey* key = findEconomyKey(path);
      if (key == nullptr) {
        std::string known;
        for (const EconomyKey& k : economyKeys()) {
          if (section == k.section) {
            known += (known.empty() ? "" : ", ") + std::string(k.name);
          }
        }
        refuse(path, value, "unknown key; [" + section + "] holds " + known);
        continue;
      }
      readKey(*key, value);
    }
  }

  void checkCombinations() {
    if (error) {
      return;
    }
    if (lines.count("skills.levels") != 0) {
      for (const char* key : kDistributionKeys) {
        const std::string path = std::string("skills.") + key;
        if (lines.count(path) != 0) {
          error = located(name, lines[path], path,
                          "cannot be given together with skills.levels (line " +
                              std::to_string(lines["skills.levels"]) +
                              "): the levels are every type's skill, so the distribution keys "
                              "have no use");
          return;
        }
      }
    }
    if (lines.count("welfare.aversion") != 0 &&
        economy.welfare.criterion != WelfareCriterion::InequalityAverse) {
      error = located(name, lines["welfare.aversion"], "welfare.aversion",
                      "applies only with criterion = \"inequality-averse\"");
      return;
    }
    if (const auto invalid = economy.validate()) {
      const auto line = lines.find(invalid->key);
      error = located(name,
                      line == lines.end() ? std::nullopt : std::optional<std::size_t>(line->second),
                      invalid->key, invalid->message);
    }
  }
};

}  // namespace

const std::vector<EconomyKey>& economyKeys() {
  static const std::vector<EconomyKey> keys = {
      integerKey("skills", "types", [](Economy& e) -> int& { return e.skills.types; }),
      realKey("skills", "log_mean", [](Economy& e) -> double& { return e.skills.logMean; }),
      realKey("skills", "log_sd", [](Economy& e) -> double& { return e.skills.logSd; }),
      realKey("skills", "grid_start", [](Economy& e) -> double& { return e.skills.gridStart; }),
      realKey("skills", "grid_step", [](Economy& e) -> double& { return e.skills.gridStep; }),
      EconomyKey{"skills", "levels", Kind::Levels, noInteger, noReal},
      realKey("preferences", "leisure_weight",
              [](Economy& e) -> double& { return e.preferences.leisureWeight; }),
      realKey("preferences", "max_hours",
              [](Economy& e) -> double& { return e.preferences.maxHours; }),
      realKey("preferences", "min_consumption",
              [](Economy& e) -> double& { return e.preferences.minConsumption; }),
      EconomyKey{"welfare", "criterion", Kind::Criterion, noInteger, noReal},
      realKey("welfare", "aversion", [](Economy& e) -> double& { return e.welfare.aversion; }),
      realKey("government", "revenue_per_type",
              [](Economy& e) -> double& { return e.government.revenuePerType; }),
      realKey("flat_tax", "rate_from", [](Economy& e) -> double& { return e.flatTax.rateFrom; }),
      realKey("flat_tax", "rate_to", [](Economy& e) -> double& { return e.flatTax.rateTo; }),
      realKey("flat_tax", "rate_step", [](Economy& e) -> double& { return e.flatTax.rateStep; }),
      realKey("refinement", "initial_step",
              [](Economy& e) -> double& { return e.refinement.initialStep; }),
      realKey("refinement", "min_step", [](Economy& e) -> double& { return e.refinement.minStep; }),
      integerKey("refinement", "balance_limit",
                 [](Economy& e) -> int& { return e.refinement.balanceLimit; }),
      integerKey("refinement", "max_passes",
                 [](Economy& e) -> int& { return e.refinement.maxPasses; }),
  };
  return keys;
}

const EconomyKey* findEconomyKey(const std::string& path) {
  for (const EconomyKey& key : economyKeys()) {
    if (key.path() == path) {
      return &key;
    }
  }
  return nullptr;
}

const char* criterionName(WelfareCriterion criterion) {
  return criterion == WelfareCriterion::Utilitarian ? "utilitarian" : "inequality-averse";
}

EconomyFileResult parseEconomy(const std::string& text, const std::string& name) {
  EconomyFileResult result;
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    result.error = located(name, e.source().begin.line, "",
                           "is not a TOML file: " + std::string(e.description()));
    return result;
  }
  Reader reader{name, Economy::builtIn(), {}, std::nullopt};
  for (const auto& [section, node] : root) {
    const std::string sectionName(section.str());
    bool known = false;
    for (const EconomyKey& key : economyKeys()) {
      known = known || sectionName == key.section;
    }
    if (!known) {
      reader.refuse(sectionName, node,
                    "unknown section; an economy file has [skills], [preferences], [welfare], "
                    "[government], [flat_tax] and [refinement]");
      continue;
    }
    reader.readSection(sectionName, node);
  }
  reader.checkCombinations();
  result.economy = reader.economy;
  result.error = reader.error;
  return result;
}

EconomyFileResult readEconomyFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) {
    text << in.rdbuf();
  }
  if (!in || in.bad() || std::filesystem::is_directory(path)) {
    EconomyFileResult result;
    const int error = errno != 0 ? errno : EIO;
    result.error = located(
        path.string(), std::nullopt, "",
        std::string("cannot be read: ") +
            (std::filesystem::is_directory(path) ? "Is a directory" : std::strerror(error)));
    return result;
  }
  return parseEconomy(text.str(), path.string());
}

}  // namespace optimal_tax
