// A start for a fine grid of types from the answer on a coarser one.
//
// The types of an economy whose skills come from a distribution are its
// quantiles, so the same economy with fewer types is a coarser quadrature of
// the same population, and its optimum, a schedule of bundles over skill,
// lies close to the finer one's. Carried over to the finer grid it puts a
// local solver next to an optimum at once, where the starts built from the
// flat tax leave it a long way to go: on the participation problem at
// 100,000 types, 10 iterations from the answer at 10,000 types and its
// multipliers against 84 to more than 400 from the other starts (16 from
// the answer alone, whose first steps see only estimates of the
// multipliers).
//
// Each fine type of skill n between the coarse skills n_k <= n <= n_k+1
// takes the consumption and the hours (income over skill) on the straight
// lines between theirs,
//
//     x(n) = x_k + (n - n_k) / (n_k+1 - n_k) (x_k+1 - x_k),   x = c, l,
//
// and earns those hours at its own skill, z = l(n) n; a type beyond the
// coarse grid's ends keeps the end type's consumption and hours. Hours vary
// slowly with skill and stay within their bounds where income grows with
// it: beyond the top of a coarse grid (a finer grid's top quantiles lie far
// above it) the types earn about what they earn at the optimum. Carrying
// income instead (or extending the last lines) took Ipopt 2 to 3 times as
// many iterations from 10,000 to 100,000 types; other starts tried (each
// type's best on the nearby segments of the coarse schedule, incentive
// constraints made to bind, the budget closed by the transfer) gave no
// fewer.
#pragma once

#include <optional>

#include "model/economy.hpp"
#include "model/tables.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The same economy as the given one with `types` types, where its types can
// be chosen (skills from the distribution, or a sample summarised into
// equal-mass types); none where the skills are the types themselves (given
// levels, or every distinct skill of a sample).
std::optional<Economy> withFewerTypes(const Economy& economy, int types);

// The coarse allocation on the fine grid's skills (both grids' skills
// rising, in the same money).
Allocation carriedToFinerGrid(const SkillTable& coarseSkills, const Allocation& coarse,
                              const SkillTable& fineSkills);

// The participation problem's multipliers on the coarse grid carried to the
// fine one (solver/participation_nlp.hpp's layout): each type's bounds' and
// each pair's rows' on the lines between the coarse ones at the same skill
// (a pair's at the middle of its skills), the pairs' scaled to the finer
// grid; the budget's and the transfer's bounds' as they are. Empty where
// the coarse ones do not fit the coarse grid.
Multipliers carriedMultipliers(const SkillTable& coarseSkills, const Multipliers& coarse,
                               const SkillTable& fineSkills);

}  // namespace optimal_tax
