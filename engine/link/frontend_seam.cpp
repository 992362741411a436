// The front end's side of a run, as far as standalone runs need it: the
// display calls, which send nothing without a front end, the push-button
// record, and the progress figure. The start-up dialog with the front end
// is not supported yet: a front-end start stops with a clear message (an
// abnormal termination, which the front end is told about). The run-time
// routines below are then never reached; they keep defined, quiet
// behaviour.
#include "engine/input/format.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/run/report.h"
#include "engine/storage/modules.h"
#include "engine/storage/run_state.h"

namespace karvo {

void dialogv3() {
  write_free(kvoio::iout, {std::string_view("ERROR: The start-up dialog with the front end is not supported yet.")});
  write_free(kvoio::iout, {std::string_view("Run this executable standalone (-startup:alone).")});
  karvo_quit("DIALOGV3", 0);
}

void getmsgv3(integer& credit, integer& result) {
  (void)credit;
  result = nebisv3::guisoc != 0 ? 1 : 0;
}

void nbstep() {}
void outnbv3() {}
void send_pfdata() {}
void send_endofrunmsgs() {}
void calc_pf() {}

void reset_button() {
  for (integer k = push_button::count; k >= 1; --k) nebisv3::cx(push_button::index[k - 1]) = push_button::saved[k - 1];
  push_button::count = 0;
}

void push_button::reset_state() {
  for (integer k = 0; k < kMax; ++k) {
    saved[k] = 0.0;
    index[k] = 0;
  }
  count = 0;
}

namespace {

void display(integer code, const integer& id1, const integer& id2) {
  exputi(0, code);
  exputi(0, id1);
  exputi(0, id2);
}

}  // namespace

void nebis_agr2(const integer& id1, const integer& id2, const real& value, std::string_view name) {
  if (nebisv3::guisoc == 0) return;
  display(11, id1, id2);
  exputr(0, value);
  exputs(0, name);
  exsend(0);
}

void nebis_agrg2(const integer& id1, const integer& id2, const real& value, std::string_view name) {
  if (nebisv3::guisoc == 0) return;
  display(13, id1, id2);
  exputg(0, value);
  exputs(0, name);
  exsend(0);
}

void nebis_agi2(const integer& id1, const integer& id2, const integer& value, std::string_view name) {
  if (nebisv3::guisoc == 0) return;
  display(12, id1, id2);
  exputi(0, value);
  exputs(0, name);
  exsend(0);
}

void nebis_agr(const integer& id2, const real& value, std::string_view name) { nebis_agr2(-1, id2, value, name); }
void nebis_agrg(const integer& id2, const real& value, std::string_view name) { nebis_agrg2(-1, id2, value, name); }
void nebis_agi(const integer& id2, const integer& value, std::string_view name) { nebis_agi2(-1, id2, value, name); }

}  // namespace karvo
