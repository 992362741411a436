// The run-time message protocol with the front end: the poll that serves
// its messages (step credit, control values, push buttons, the monitor
// list, peeks, print step, load-flow values, runtime snapshots, transmitter
// values, the end-of-run reply and the last-run request), and the engine's
// reports (step and time, progress, monitored values, end of run, display
// values).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/link/exchange.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/link/outputfile.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

// A peek asks for at most as many values as one message can carry (eight
// bytes each, within the link's longest message).
constexpr integer kMaxPeek = (max_message_length - 16) / 8;

// The longest pause a credit message can ask for, in thousands of rounds.
constexpr integer kMaxPause = 1000;

// Sizes the outgoing message once for a long message of known length (the
// buffer would otherwise grow while the values are appended).
void reserve_message(std::int64_t bytes) {
  if (exNEBIS != nullptr) exNEBIS->Reserve(bytes);
}

void send_code(integer code, integer value) {
  exputi(0, code);
  exputi(0, value);
  exsend(0);
}

void send_step() {
  exputi(0, 4);
  exputi(0, ctrl::iii);
  exputr(0, e_s1::time);
  exsend(0);
}

// One value of a packed quantity: the type's table at the indices, 0 for
// an index outside its table.
void append_value(integer type, integer index, integer ss) {
  switch (type) {
    case 0: {
      const integer steps = ctrl::zerot != 0.0 ? ctrl::iii - snpdat::iiisnp : ctrl::iii;
      exputr(0, steps * e_s1::delt);
      return;
    }
    case 1: {
      const auto& t = nebisv3::stol;
      exputi(0, t.contains(1, index) && t(index) ? 1 : 0);
      return;
    }
    case 2: {
      const auto& t = nebisv3::stoi;
      exputi(0, t.contains(1, index) ? t(index) : 0);
      return;
    }
    case 4:
      return;  // complex page storage sends nothing
    case 3:
    case 5: {
      const auto& t = nebisv3::stof;
      exputr(0, t.contains(1, index) ? t(index) : 0.0);
      return;
    }
    case 6:
    case 7:
    case 8: {
      const auto& t = type == 6 ? e_s4::pgb : type == 7 ? e_s4::var : e_s4::con;
      exputr(0, t.contains(1, index) ? t(index) : 0.0);
      return;
    }
    case 9: {
      const auto& t = e_s0::vdc;
      exputr(0, t.contains(1, index) && t.contains(2, ss) ? t(index, ss) : 0.0);
      return;
    }
    case 10:
    case 11: {
      const auto& t = branches::cbr;
      const real c = t.contains(1, index) && t.contains(2, ss) ? t(index, ss) : 0.0;
      exputr(0, type == 10 ? c : -c);
      return;
    }
    default:
      exputr(0, 0.0);  // no quantity of this type
      return;
  }
}

}  // namespace

// ------------------------------------------------------------- the poll

void getmsgv3(integer& credit, integer& result) {
  snpdat::rtsnap = 0;
  result = 0;
  for (;;) {
    const bool wait = credit <= 0;
    if (!exrecv(0, wait)) {
      // Polling found nothing; a wait without a message means that the
      // link failed or the front end closed it, which stops the series.
      if (wait) result = 1;
      return;
    }
    integer code = 0;
    exgeti(0, code);
    switch (code) {
      case 0:
        result = 1;
        return;
      case 1: {
        integer n = 0;
        exgeti(0, n);
        if (n > 0) {
          credit = static_cast<integer>(
              std::min<std::int64_t>(std::int64_t{credit} + n, std::numeric_limits<integer>::max()));
        } else {
          notnow(n == std::numeric_limits<integer>::min() ? std::numeric_limits<integer>::max() : -n);
        }
        break;
      }
      case 2:
      case 3: {
        integer c = 0;
        exgeti(0, c);
        monitor(code, c);
        break;
      }
      case 4: {
        integer index = 0;
        exgeti(0, index);
        set_var(index);
        break;
      }
      case 5: {
        real p = 0.0;
        exgetr(0, p);
        sock2::rtpr = p;
        e_s1::print = p;
        break;
      }
      case 6:
        nbpeek();
        break;
      case 7: {
        integer index = 0;
        exgeti(0, index);
        set_button(index);
        break;
      }
      case 8:
        send_pfdata();
        break;
      case 15:
        snpdat::rtsnap = 1;
        karvo_writesnap();
        snpdat::rtsnap = 0;
        break;
      case 21:
        get_txarray();
        break;
      case 22:
        result = 2;
        return;
      case 23:
        ctrl::nrun = ctrl::mmm;
        ctrl::lastrun = 1;
        break;
      default:
        write_free(kvoio::iout, {std::string_view("Unimplemented message #"), code});
        break;
    }
  }
}

void notnow(const integer& m) {
  // The result of the busy work is not used; volatile keeps the rounds.
  // The pause the front end asks for is bounded (a few milliseconds at
  // most): a credit message of -2^31 would otherwise keep the engine busy
  // for hours, deaf to the front end.
  volatile real x = 1.123456789;
  const std::int64_t rounds = std::int64_t{1000} * std::clamp<integer>(m, 0, kMaxPause);
  for (std::int64_t k = 1; k <= rounds; ++k) x = k % 2 == 1 ? std::sqrt(x) : x * x;
  send_step();
}

// ------------------------------------------------------------ the reports

void nbstep() {
  send_step();
  const integer share = nint(ctrl::ndelt * 0.01);
  if (e_s1::firststep) step_report::next_progress = share + snpdat::iiisnp;
  if (e_s1::firststep || ctrl::iii >= step_report::next_progress) {
    send_code(3, karvo_progress(ctrl::iii, snpdat::iiisnp, ctrl::ndelt));
    step_report::next_progress += share;
  }
}

void outnbv3() { monitor(0, 0); }

void report_step() {
  // The step, its progress and the monitored values are small messages the
  // front end takes together: kept and sent with those of the next steps,
  // never longer than the link's hold time and never while the engine
  // waits on the front end.
  if (exNEBIS != nullptr) exNEBIS->Gather();
  nbstep();
  outnbv3();
  if (exNEBIS != nullptr) exNEBIS->FlushDue();
}

void monitor(const integer& mode, const integer& code) {
  using namespace monitor_list;
  if (mode == 2) {
    if (count >= kMax) return;
    codes[count] = code;
    count += 1;
    send_code(7, code);
  } else if (mode == 3) {
    if (count == 0) return;
    integer* end = codes + count;
    integer* hit = std::find(codes, end, code);
    if (hit != end) {
      std::copy(hit + 1, end, hit);
      count -= 1;
    }
    send_code(8, code);
  } else if (mode == 0) {
    exputi(0, 1);
    for (integer k = 0; k < count; ++k) outcode(codes[k], 1);
    exsend(0);
  }
}

void outcode(const integer& code, const integer& count) {
  const integer type = extract(code, 24, 7);
  integer index = 0;
  integer ss = 0;
  if (type >= 1 && type <= 8) {
    index = extract(code, 0, 24);
  } else if (type >= 9 && type <= 11) {
    index = extract(code, 0, 16);
    ss = extract(code, 16, 8);
  }
  for (integer k = 1; k <= count; ++k) {
    append_value(type, index, ss);
    index += 1;
    ss += 1;
  }
}

void nbpeek() {
  integer code = 0;
  integer count = 0;
  exgeti(0, code);
  exgeti(0, count);
  exputi(0, 6);
  exputi(0, code);
  // A negative count, or a type that carries no values (complex page
  // storage), is answered with the count asked for and no values. Else the
  // count in the answer is the number of values it carries: at most what
  // one message can carry.
  if (count < 0 || extract(code, 24, 7) == 4) {
    exputi(0, count);
    exsend(0);
    return;
  }
  count = std::min(count, kMaxPeek);
  exputi(0, count);
  reserve_message(std::int64_t{8} * count);
  outcode(code, count);
  exsend(0);
}

// --------------------------------------------- control values and buttons

void set_var(const integer& index) {
  if (index < 1 || index > ndde::nd16) {
    karvo_warn(0, 0, 1, "Invalid address of Slider/Switch/Dial");
    karvo_quit("SET_VAR", 0);
  }
  real value = 0.0;
  exgetr(0, value);
  nebisv3::cx(index) = value;
  send_code(9, index);
}

void set_button(const integer& index) {
  using namespace push_button;
  if (index < 1 || index > ndde::nd16) {
    karvo_warn(0, 0, 1, "Invalid address of Push Button");
    karvo_quit("SET_BUTTON", 0);
  }
  real value = 0.0;
  exgetr(0, value);
  if (count >= kMax) return;  // dropped
  push_button::index[count] = index;
  saved[count] = nebisv3::cx(index);
  count += 1;
  nebisv3::cx(index) = value;
}

void reset_button() {
  for (integer k = push_button::count; k >= 1; --k) nebisv3::cx(push_button::index[k - 1]) = push_button::saved[k - 1];
  push_button::count = 0;
}

// ------------------------------------------------- end of run and values

void send_pfdata() {
  namespace pf = pf_display;
  if (pf::nbus > 0) {
    exputi(0, 15);
    reserve_message(std::int64_t{8} * pf::nbus);
    for (integer b = 1; b <= pf::nbus; ++b) exputr(0, pf::pfdata(b));
    exsend(0);
  }
  if (pf::nwb > 0) {
    exputi(0, 16);
    reserve_message(std::int64_t{24} * pf::nwb);
    for (integer p = 1; p <= pf::nwb; ++p)
      for (integer j = 1; j <= 3; ++j) exputr(0, pf::pfpqdata(p, j));
    exsend(0);
  }
}

void send_endofrunmsgs() {
  const integer n = ndde::e_ndim(37);
  exputi(0, 0);
  exputi(0, ctrl::lastrun == 0 ? 1 : 0);
  exputi(0, n);
  reserve_message(std::int64_t{8} * std::max(n, integer{0}));
  for (integer k = 1; k <= n; ++k) exputr(0, radiolinks::tx(k));
  exsend(0);
}

void get_txarray() {
  for (;;) {
    integer index = 0;
    exgeti(0, index);
    if (index <= 0) return;
    if (index > ndde::nd37) {
      karvo_warn(0, 0, 1, "Invalid element of TX array");
      karvo_quit("GET_TXARRAY", 0);
    }
    exgetr(0, radiolinks::tx(index));
  }
}

// --------------------------------------------------------- display calls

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

// ---------------------------------------------------------------- modules

void push_button::reset_state() {
  for (integer k = 0; k < kMax; ++k) {
    saved[k] = 0.0;
    index[k] = 0;
  }
  count = 0;
}

void monitor_list::reset_state() {
  for (integer& c : codes) c = 0;
  count = 0;
}

void step_report::reset_state() { next_progress = 0; }

void sock2::reset_state() { rtpr = 0.0; }

}  // namespace karvo
