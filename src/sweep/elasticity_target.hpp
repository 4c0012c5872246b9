// The form's own parameter set so that the elasticity of taxable income
// is what an estimate says.
//
// A worker of skill n whose choice (c, z) under the schedule in force faces
// the marginal rate t chooses on the linear budget c = R + s z through it
// (s = 1 - t, its virtual income R = c - s z held). Its first-order
// condition F(z, s) = s u_c(R + s z, z) + u_z(R + s z, z) = 0 gives
//     dz/ds = -F_s / F_z,   F_s = u_c + z (s u_cc + u_cz),
//                           F_z = s^2 u_cc + 2 s u_cz + u_zz,
// and the elasticity e = (s / z) dz/ds. At a skill percentile it is taken
// at that exact probability, linear between the working types on either
// side; at an income, linear in income between the types on either side
// of it. The form's parameter (Preferences::elasticityKey: the leisure
// weight of log-leisure, whose income effects the elasticity rests on; the
// curvature of consumption of isoelastic, which sets how far income effects
// pull the elasticity of hours down) is found by
// bisection on its logarithm over the key's range, the skills calibrated
// again from the incomes at each trial where they come from incomes (the
// data's incomes then stay where they are, and the parameter moves how they
// respond). A target outside what the range reaches is refused with what
// it reaches.
#pragma once

#include <optional>
#include <string>

#include "model/economy.hpp"

namespace optimal_tax {

// The elasticity at the economy's target point under its schedule in force,
// as it stands; none where it cannot be evaluated there.
std::optional<double> elasticityAtTarget(const Economy& economy);

// Sets the form's parameter to meet preferences.target_elasticity (and
// preferences.elasticity, the record of it), where one is given; "" on success, or
// why it cannot be met.
std::string meetElasticityTarget(Economy& economy);

// Every target of the economy met, in order (the elasticity, which moves
// the skills read from incomes, then the share working); "" or why not,
// with the key that failed first.
std::string meetTargets(Economy& economy, std::string& key);

}  // namespace optimal_tax
