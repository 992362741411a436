/*
 * Holds the engine's message texts as static null-terminated arrays and gives bounds-checked
 * access to them by table and message number. A Catalog walks the arrays once, on construction,
 * and keeps the length of each table; later lookups only compare against those lengths and index,
 * so they never search for the null at the end. A message's number is simply its position in its
 * table, which is why unused numbers hold an empty string instead of being left out. Texts are
 * handed out as stored, with placeholders such as [I] or [R] still unfilled.
 */
#include "engine/run/catalog.h"

namespace karvo {

namespace {

// Has the same shape as a message table, a name followed by the closing null, so it can stand as
// entry 0 of the array of tables. It holds no messages, and the lookups below refuse table 0, so
// this name is not reachable through Catalog.
const char* const catname_karvo[] = {"karvo", nullptr};

// Table 1 "general": 4 messages.
const char* const table_general[] = {
    "general",
    /* 1001 */ "----------------------------------------------------\n",
    /* 1002 */ " KARVO Version [R%.2f]\n",
    /* 1003 */ "\n KARVO AC & DC Simulation run on [I%02d]-[I%02d]-[I%04d]\n",
    /* 1004 */ " The current time is  [I%02d]:[I%02d]:[I%02d]\n\n\n",
    nullptr,
};

// Table 2 "data_errs": 72 messages.
const char* const table_data_errs[] = {
    "data_errs",
    /* 2001 */ "*** Error in reading of data file! ***\n",
    /* 2002 */ "*** Invalid data line ***\n",
    /* 2003 */ "    (Did you remember the terminating '/' at the end of all data lines?)\n    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n    (Did you place an 'O' where a '0' should have been?)\n",
    /* 2004 */ "*** The offending line in the data file is: ***\n--> [S72]\n",
    /* 2005 */ "\n*** Problem in reading offending data line from input file! ***\n\n",
    /* 2006 */ "",
    /* 2007 */ "",
    /* 2008 */ "",
    /* 2009 */ "",
    /* 2010 */ "*** You have more than [I] subsystems! ***\n",
    /* 2011 */ "*** You have over [I] nodes in subsystem [I]! ***\n",
    /* 2012 */ "*** You have over [I] +'ve branches in subsystem [I]! ***\n",
    /* 2013 */ "*** You have over [I] -'ve branches in subsystem [I]! ***\n",
    /* 2014 */ "*** You have over [I] thevinin sources in subsystem [I]! ***\n",
    /* 2015 */ "*** You have over [I] phases in transformer in subsystem [I] ! ***\n",
    /* 2016 */ "*** You have over [I] sets of mutually coupled branches! ***\n",
    /* 2017 */ "*** You have over [I] distributed transmission lines! ***\n",
    /* 2018 */ "*** There are more than [I] phases on line #[I]! ***\n",
    /* 2019 */ "*** [I] time-steps are required for line #[I]! ***\n    Only [I] have been dimensioned!\n",
    /* 2020 */ "",
    /* 2021 */ "",
    /* 2022 */ "",
    /* 2023 */ "",
    /* 2024 */ "",
    /* 2025 */ "",
    /* 2026 */ "",
    /* 2027 */ "",
    /* 2028 */ "",
    /* 2029 */ "",
    /* 2030 */ "",
    /* 2031 */ "",
    /* 2032 */ "    Check mutual data in subsystem #[I].\n",
    /* 2033 */ "    Check distributed transmission line data.\n",
    /* 2034 */ "",
    /* 2035 */ "",
    /* 2036 */ "",
    /* 2037 */ "",
    /* 2038 */ "",
    /* 2039 */ "",
    /* 2040 */ "*** Maximum of 200 sequential comment lines are allowed ****\n",
    /* 2041 */ "",
    /* 2042 */ "",
    /* 2043 */ "*** The initial node volts in subsystem [I] are not entered as real numbers! ***\n",
    /* 2044 */ "*** You have more than one parallel branch between positive nodes! ***\n",
    /* 2045 */ "*** You have RLC parameters in series between +'ve nodes! ***\n",
    /* 2046 */ "*** All R, L and C values are 0.0 for this branch! ***\n",
    /* 2047 */ "*** You have RLC parameters in a thevinin source branch! ***\n",
    /* 2048 */ "*** You have entered invalid screen plot limits! ***\n",
    /* 2049 */ "*** The resistance in a thevinin source is not entered as a real number. ***\n    (Note: Thevinin source data should be in the form:  IFR R L C ES EC /)\n",
    /* 2050 */ "*** An improper print-step has been entered! ***\n    (PRINT must be > DELT)\n    (Did you remember to enter a title?)\n",
    /* 2051 */ "*** An improper finish time has been entered! ***\n    (FINTIM must be > DELT)\n",
    /* 2052 */ "",
    /* 2053 */ "*** An improper time-step has been entered! ***\n    (DELT must be > 0.0)\n",
    /* 2054 */ "*** You have referenced node [I] on this data card. ***\n    The first card for subsystem [I] says you have only [I] nodes!\n",
    /* 2055 */ "*** You have more than one parallel thevinin source at the same node! ***\n",
    /* 2056 */ "*** Invalid number of transformer windings in subsystem #[I]! ***\n",
    /* 2057 */ "*** Transformer winding node numbers exceed the number of nodes in subsystem #[I]! ***\n",
    /* 2058 */ "*** Winding node numbers are negative or are both 0 in transformer in subsystem #[I]! ***\n",
    /* 2059 */ "*** Invalid subsystem number on sending end of line #[I]! ***\n",
    /* 2060 */ "*** Invalid subsystem number on receiving end of line #[I]! ***\n",
    /* 2061 */ "*** The frequency points for line #[I] are not correct! ***\n",
    /* 2062 */ "",
    /* 2063 */ "*** You have referenced node #[I] in your transmission line data! ***\n    The first card for subsystem #[I] says you have only [I] nodes!\n",
    /* 2064 */ "*** Invalid node numbers for line #[I]! ***\n",
    /* 2065 */ "",
    /* 2066 */ "",
    /* 2067 */ "",
    /* 2068 */ "",
    /* 2069 */ "",
    /* 2070 */ "*** End of file reached! ***\n",
    /* 2071 */ "*** Cannot read the first line (Title)! ***\n",
    /* 2072 */ "*** Problem writing to output file: '[S34]'! ***\n",
    nullptr,
};

// Table 3 "warnings": 16 messages.
const char* const table_warnings[] = {
    "warnings",
    /* 3001 */ "*** Non-valid response ***\n",
    /* 3002 */ "*** Please try again ***\n",
    /* 3003 */ "*** Input file '[S34]' cannot be read! ***\n    (File may not exist, or read access denied.)\n",
    /* 3004 */ "*** You have asked for more than the dimensioned number of output channels [I]! ***\n    Only the maximum will be provided.\n    Please ensure that no PGB number greater than [I] is referenced!\n",
    /* 3005 */ "*** Unable to read snap-shot file '[S10]'! ***\n    (Does this file exist?)\n    Please re-enter snap-file name:\n",
    /* 3006 */ "*** This is your last chance! ***\n",
    /* 3007 */ "",
    /* 3008 */ "",
    /* 3009 */ "",
    /* 3010 */ "*** The last line in the data file should be VARs! ***\n    They have been assumed to be 0.0!\n",
    /* 3011 */ "*** Check travel time data on line #[I], mode [I]! ***\n    The travel time is less than one time-step for this mode!\n    It has been changed to one time-step.\n",
    /* 3012 */ "",
    /* 3013 */ "",
    /* 3014 */ "",
    /* 3015 */ "*** Problem with snap-shot file '[S10]'! ***\n    This snapshot was written with a different version of KARVO!\n    Please re-enter snap-file name:\n",
    /* 3016 */ "*** Finish time is before start time\n    Please re-enter the finish time.\n",
    nullptr,
};

// Table 4 "multirun": 9 messages.
const char* const table_multirun[] = {
    "multirun",
    /* 4001 */ "\n*** Multiple run #[I] starting ****\n\n",
    /* 4002 */ "\n*** Run #[I] completed out of [I] total ***\n\n",
    /* 4003 */ "      VAR([I]) is = [R]\n",
    /* 4004 */ "      PGB([I]) was = [R] for this run\n",
    /* 4005 */ "      The [S3]imum PGB # so far = [R].\n      This was generated during run #[I]\n\n\n",
    /* 4006 */ "\n*** [I] multiple runs are completed. ***\n    Now to generate output for the optimal run.\n\n",
    /* 4007 */ "Multiple run output: m-[S34]\n",
    /* 4008 */ "*** WARNING!  --- [I] output points will be generated during the last multiple run! ****\n                More than 2000 points is considered excessive!\n",
    /* 4009 */ "*** WARNING!  --- [I] Snap files will be written to different files during the last multiple run! ***\n                More than 10 is considered excessive !\n",
    nullptr,
};

// Table 5 "runinfo": 87 messages.
const char* const table_runinfo[] = {
    "runinfo",
    /* 5001 */ "***  Note: Time is measured in microseconds ***\n",
    /* 5002 */ "",
    /* 5003 */ "",
    /* 5004 */ "",
    /* 5005 */ "",
    /* 5006 */ "",
    /* 5007 */ "",
    /* 5008 */ "",
    /* 5009 */ "",
    /* 5010 */ "*** WARNING!  --- [I] output points will be generated! ***\n                More than 2000 points is considered excessive!\n",
    /* 5011 */ "*** WARNING!  --- [I] snap files will be written to different files! ***\n                More than 10 is considered excessive!\n",
    /* 5012 */ "",
    /* 5013 */ "",
    /* 5014 */ "",
    /* 5015 */ "",
    /* 5016 */ "",
    /* 5017 */ "",
    /* 5018 */ "",
    /* 5019 */ "",
    /* 5020 */ "***  This run is [I%3d]% completed ***\n",
    /* 5021 */ "*** Snapshot written in file: [S32] ***\n",
    /* 5022 */ "*** Matrix triangularized [I]th time in subsystem: [I] (at node #[I]!) ***\n",
    /* 5023 */ "",
    /* 5024 */ "",
    /* 5025 */ "",
    /* 5026 */ "",
    /* 5027 */ "",
    /* 5028 */ "",
    /* 5029 */ "",
    /* 5030 */ "[S72]\n",
    /* 5031 */ "\n           [R%#+-10.3g]                                       [R%#+-10.3g]\n",
    /* 5032 */ "           [S53]\n",
    /* 5033 */ "[R%11.6f][S53]\n",
    /* 5034 */ "",
    /* 5035 */ "",
    /* 5036 */ "",
    /* 5037 */ "",
    /* 5038 */ "",
    /* 5039 */ "",
    /* 5040 */ "*** Chatter detected in voltage at node [I] in SS [I]! ***\n",
    /* 5041 */ "*** Chatter detected in current from node [I] to ground in SS [I]! ***\n",
    /* 5042 */ "*** Chatter detected in current from node [I] to node [I] in SS [I]! ***\n",
    /* 5043 */ "*** Chatter detected in current from node [I] to node [I] in SS [I] ***\n      (-'ve branch #[I])\n",
    /* 5044 */ "",
    /* 5045 */ "",
    /* 5046 */ "",
    /* 5047 */ "",
    /* 5048 */ "",
    /* 5049 */ "",
    /* 5050 */ "",
    /* 5051 */ "",
    /* 5052 */ "",
    /* 5053 */ "",
    /* 5054 */ "",
    /* 5055 */ "",
    /* 5056 */ "",
    /* 5057 */ "",
    /* 5058 */ "",
    /* 5059 */ "",
    /* 5060 */ "",
    /* 5061 */ "",
    /* 5062 */ "",
    /* 5063 */ "",
    /* 5064 */ "",
    /* 5065 */ "",
    /* 5066 */ "",
    /* 5067 */ "",
    /* 5068 */ "",
    /* 5069 */ "",
    /* 5070 */ "\n*** Subsystem [I] matrix was triangularized [I] times ***\n",
    /* 5071 */ "",
    /* 5072 */ "",
    /* 5073 */ "",
    /* 5074 */ "",
    /* 5075 */ "",
    /* 5076 */ "",
    /* 5077 */ "",
    /* 5078 */ "",
    /* 5079 */ "",
    /* 5080 */ "\n\n         Input file: [S34]\n",
    /* 5081 */ "           Snapshot: [S34]\n",
    /* 5082 */ "     Output file [I%2d]: [S34]\n",
    /* 5083 */ "\n         Start Date: [I%02d]-[I%02d]-[I%04d]\n",
    /* 5084 */ "         Start Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 5085 */ "          Stop Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 5086 */ "     Total CPU Time: [I%02d]:[I%02d]:[I%02d].[I%03d]\n\n",
    /* 5087 */ "       Elapsed Time: [I%02d]:[I%02d]:[I%02d]\n\n",
    nullptr,
};

// Table 6 "csmf": 7 messages.
const char* const table_csmf[] = {
    "csmf",
    /* 6001 */ "*** Sin wave signal of FREQ = [R] & amplitude [R] ***\n",
    /* 6002 */ "*** Square wave signal of FREQ = [R] & amplitude [R] ***\n",
    /* 6003 */ "*** [I] harmonic function generator based on F = [R] ***\n",
    /* 6004 */ "    and starting at F = [R] hertz.\n",
    /* 6005 */ "*** Each harmonic has an amplitude of [R] ***\n",
    /* 6006 */ "    [I] periods of [R] secs start at TIME = [R]\n",
    /* 6007 */ "*** You have a mistake in the SGEN11 arguments! ***\n    SGEN11 is therefore inoperative for this case ***\n",
    nullptr,
};

}  // namespace

// The position in this array is the table number: table_runinfo stands at index 5, so its message
// 83 is the one labelled 5083. Inserting or reordering tables would therefore renumber the
// messages of those that move; a new table belongs just before the closing null. That null is what
// ends the constructor's count, so it must stay last. The extern declaration in the header is what
// lets other files link to this array, since a const array at namespace scope is otherwise local
// to its file.
const CatalogTable msg_karvo[] = {
    catname_karvo,  table_general, table_data_errs, table_warnings,
    table_multirun, table_runinfo, table_csmf,      nullptr,
};

// Counts the tables by looking one entry ahead, starting from the 0 that count_ is initialised
// with: entry 0 is stepped over unread and the loop stops when the next entry is null. For
// msg_karvo, entries 1 to 6 are set and entry 7 is null, so count_ ends as 6. The array must have
// an entry 0 and a closing null, or the loop runs past its end. Only the pointer is kept, so the
// arrays must outlive the Catalog and must not change length afterwards.
Catalog::Catalog(const CatalogTable* tables) : tables_(tables) {
  while (tables_[count_ + 1] != nullptr) ++count_;
  // One element more than there are tables, so that counts_ is indexed by the table number itself,
  // without an offset. Element 0 stays at the zero that make_unique gives it, and a catalogue
  // without tables still gets a valid array of one element.
  counts_ = std::make_unique<integer[]>(static_cast<std::size_t>(count_) + 1);
  // Starts at 1 because entry 0 is the catalogue's name and not a table of messages.
  for (integer t = 1; t <= count_; ++t) {
    // The same look-ahead count within one table, stepping over its name at entry 0. The test is
    // for a null pointer, not for an empty text, so "" counts as a message: table_data_errs gives
    // 72 although many of its entries are empty. A null placed in the middle would cut the table
    // short there and put the later messages out of reach.
    integer n = 0;
    while (tables_[t][n + 1] != nullptr) ++n;
    // n is now both the number of messages and the highest valid message number, 87 for
    // table_runinfo.
    counts_[t] = n;
  }
}

// Returns a pointer into the static data, so the caller must not free it. A null result and an
// empty text mean different things: GetText(2, 6) gives "", a number that exists without wording,
// while GetText(2, 73) gives null because the table ends at 72. Callers have to test for null
// before reading the text.
const char* Catalog::GetText(integer table, integer number) const {
  // This test has to come before the next one, which uses table as an index into counts_; a table
  // of 7 or -1 would read outside that array.
  if (table < 1 || table > count_) return nullptr;
  // Number 0 is refused as well, since entry 0 holds the table's name, which is to be had from
  // name(). At the upper end, number 10 in table 4 is refused because that table has 9 messages,
  // and its entry 10 is the closing null.
  if (number < 1 || number > counts_[table]) return nullptr;
  // No offset is needed, because the name at entry 0 makes message n fall on index n. For example,
  // (4, 3) gives the text labelled 4003.
  return tables_[table][number];
}

// There is a single set of texts, so this gives the same result as GetText for every pair,
// including null outside the ranges.
const char* Catalog::GetDefaultText(integer table, integer number) const { return GetText(table, number); }

// Like GetText, this returns a pointer into the static data that the caller does not own. name(5)
// gives "runinfo".
const char* Catalog::name(integer table) const {
  // Table 0 is refused too, so name(0) gives null and not the catalogue's own name.
  if (table < 1 || table > count_) return nullptr;
  // Reading entry 0 needs no check against counts_: the name is present even in a table without
  // messages, whose count is 0.
  return tables_[table][0];
}

}  // namespace karvo
