// A schedule linear between given incomes: tax brackets, or taxes at given
// points. Piece k runs from start_k to start_{k+1} (the last without end)
// with marginal rate t_k and tax T_k at its start:
//
//     T(z) = T_k + t_k (z - start_k)   on piece k.
//
// On piece k consumption is a line, c = g_k + (1 - t_k) z with
// g_k = start_k - T_k - (1 - t_k) start_k, on which the form of preferences
// knows its best choice.
//
// Every type's choice at once: the income chosen rises with skill (the
// preferences cross once), and so does the piece it lies on, taking the
// highest income among equally good ones. The piece of the middle type
// therefore bounds the pieces of the types below and above it, and divide
// and conquer finds every type's choice in O((N + pieces) log N) piece
// evaluations where type by type takes N times pieces: the same choices,
// compared in the same order within the pieces each type is given.
#pragma once

#include <vector>

#include "schedule/tax_schedule.hpp"

namespace optimal_tax {

class PiecewiseLinearSchedule : public TaxSchedule {
 public:
  // starts rising from 0, one rate and one tax (at the start) per piece.
  PiecewiseLinearSchedule(std::vector<double> starts, std::vector<double> rates,
                          std::vector<double> taxesAtStart);

  ScheduleChoice choose(double skill, const Preferences& preferences,
                        double leastIncome) const override;
  std::vector<ScheduleChoice> chooseEach(const SkillTable& n, const Preferences& preferences,
                                         const PerType& leastIncome) const override;
  std::optional<double> taxAt(double income) const override;
  std::optional<double> marginalRateAt(double income) const override;
  const std::vector<double>& kinks() const override { return kinks_; }
  double grant() const override { return -taxes_[0]; }

 private:
  std::size_t pieceAt(double income) const;
  // The best choice among pieces first..last (its kink not yet set), with
  // the first piece it was found on in piece; infeasible where no piece
  // of them has an income the worker can take.
  ScheduleChoice chooseAmong(double skill, const Preferences& preferences, double leastIncome,
                             std::size_t first, std::size_t last, std::size_t& piece) const;
  // Sets the choice's kink: where its income is one.
  void markKink(ScheduleChoice& choice) const;
  // The choices of types lo..hi, whose pieces lie within first..last.
  void chooseRange(const SkillTable& n, const Preferences& preferences, const PerType& leastIncome,
                   TypeIndex lo, TypeIndex hi, std::size_t first, std::size_t last,
                   std::vector<ScheduleChoice>& choices) const;
  // The best income on piece k within [least, most], or none where no
  // income of the piece there reaches the consumption floor.
  std::optional<double> bestOnPiece(std::size_t k, double skill, double least, double most,
                                    const Preferences& preferences) const;

  std::vector<double> starts_;
  std::vector<double> rates_;
  std::vector<double> taxes_;
  std::vector<double> kinks_;  // starts after the first where the rate changes
};

// Brackets: T(z) = -grant + sum_k rate_k (min(z, threshold_{k+1}) - threshold_k)+.
std::unique_ptr<TaxSchedule> bracketsSchedule(const std::vector<double>& thresholds,
                                              const std::vector<double>& rates, double grant);

// Taxes at rising incomes from 0, linear between them, the last slope beyond.
std::unique_ptr<TaxSchedule> pointsSchedule(const std::vector<double>& incomes,
                                            const std::vector<double>& taxes, double extraGrant);

}  // namespace optimal_tax
