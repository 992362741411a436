// Transformer configuration routines: a coupled-winding set declared in the
// "TRANSFORMERS:" section takes its real electrical data, at run time in
// the configuration pass, from nameplate values, from a UMEC core's
// geometry and saturation curve, or from coupled PI section impedances.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Re-forms set `set` from the staging arrays in rt_config: mode 1 takes
// tfdata as R and inverse inductances, mode 2 as R and inductances, mode 3
// the UMEC staging arrays (a set without a saturable core is refused); any
// other mode gives the set no admittance (Y = 0, S = I). Y, S and the
// conductance matrix of the set's subsystem follow (the matrix is
// corrected by Y new - Y old).
void karvo_settfparm(const integer& set, const integer& mode);

// Inverse-inductance matrix g (n x n, leading dimension n, column-major)
// of an ideal n-winding transformer; x holds the per-unit short-circuit
// reactances of the pairs (i, j), i < j, at position (j-1)(j-2)/2 + i.
void idealymatrix(integer n, real f, real mva, const real* v, const real* x, real* g);

void e_tf2w_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x,
                const real& cu, const real& v1, const real& v2, const real& im);
void e_tf2wa_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x,
                 const real& cu, const real& vh, const real& vl, const real& im);
void e_tf3w_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x12,
                const real& x13, const real& x23, const real& cu, const real& v1, const real& v2, const real& v3,
                const real& im);
void e_tf3wa_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& xhl,
                 const real& xht, const real& xlt, const real& cu, const real& vh, const real& vl, const real& vt,
                 const real& im);
void e_tf4w_cfg(const integer& set, const real& mva, const real& f, const real& x12, const real& x13,
                const real& x14, const real& x23, const real& x24, const real& x34, const real& cu, const real& v1,
                const real& v2, const real& v3, const real& v4, const real& im);
void e_tf4w2_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x12,
                 const real& x13, const real& x14, const real& x23, const real& x24, const real& x34,
                 const real& cu, const real& v1, const real& v2, const real& v3, const real& v4, const real& im);

void umec2w_cfg(const integer& set, const real& mva, const real& f, const real& x, const real& v1, const real& v2,
                const real& im, const real& area_ratio, const real& length_ratio);
void umec3w_cfg(const integer& set, const real& mva, const real& f, const real& x, const real& v1, const real& v2,
                const real& v3, const real& im, const real& area_ratio, const real& length_ratio);
void umec4w_cfg(const integer& set, const real& mva, const real& f, const real& x, const real& v1, const real& v2,
                const real& v3, const real& v4, const real& im, const real& area_ratio, const real& length_ratio);
void umec6w5l_cfg(const integer& set, const integer& option, const real& mva, const real& f, const real& x,
                  const real& v1, const real& v2, const real& im, const real& length_ratio, const real& area_ratio,
                  const real& ol_length_div, const real& ol_area_div);

void coupled_pi3_tf_cfg(const integer& set, const integer& mode, const real& rs, const real& xs, const real& rm,
                        const real& xm);
void coupled_pi6_tf_cfg(const integer& set, const integer& mode, const real& rs1, const real& xs1, const real& rm1,
                        const real& xm1, const real& rs2, const real& xs2, const real& rm2, const real& xm2,
                        const real& rm12, const real& xm12);

}  // namespace karvo
