// Numbered messages: one table row per message (or per run of numbers
// sharing a message), giving the values the message prints, its format
// list, and what follows it.
#include "engine/base/outmsg.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/storage/dimensions.h"

namespace karvo {

namespace {

// What follows a message's own text, in this order: the overflow listing
// or the limits listing, the offending line, then the terminating or the
// continuing end. kMiss counts a refused console answer.
enum : unsigned {
  kOverflow = 1U << 0,
  kLimits = 1U << 1,
  kOffending = 1U << 2,
  kTerminate = 1U << 3,
  kContinue = 1U << 4,
  kMiss = 1U << 5,
};

// One message. values: the printed values in order, blank-separated: i1,
// i2, i3, r1, r2; n1 the nearest integer to r1; tN the first N characters
// of the text. fmt: the format list of the message's own text, empty when
// it has none.
struct Row {
  integer first;
  integer last;
  const char* values;
  unsigned ends;
  const char* fmt;
};

// clang-format off
constexpr Row kRows[] = {
    {1, 1, "", kOffending | kTerminate, "(/' **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****')"},
    {2, 3, "", kOffending | kTerminate, "(/' **** INVALID DATA LINE ****'/                                   '     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'/                                                    '     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'/                                                       '     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')"},
    {4, 4, "", kTerminate, "(/' **** END OF FILE REACHED! **** ')"},
    {5, 5, "", kTerminate, "(/' **** CANNOT READ THE FIRST LINE ( TITLE ) ! **** ')"},
    {6, 6, "i1", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE MORE THAN ',I3,' SUBSYSTEMS ! **** ')"},
    {7, 7, "i1 i2", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' NODES IN SUBSYSTEM ',I3,'! ****')"},
    {8, 8, "i1", kOffending | kTerminate, "(/' **** THE INITIAL NODE VOLTS IN SUBSYSTEM ',I4,' ARE NOT ENTERED AS REAL NUMBERS! ****'/                                           '      ( OR HAVE THEY BEEN FORGOTTEN? )')"},
    {9, 9, "i1 i2", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' +VE BRANCHES IN SUBSYSTEM ',I3,'! ****')"},
    {10, 10, "", kOffending | kTerminate, "(/' **** YOU HAVE MORE THAN ONE PARALLEL BRANCH BETWEEN POSITIVE NODES! ****')"},
    {11, 11, "", kOffending | kTerminate, "(/' **** YOU HAVE RLC PARAMETERS IN SERIES BETWEEN +VE NODES:( ****')"},
    {12, 12, "", kOffending | kTerminate, "(/' **** ALL R, L AND C VALUES ARE 0.0 FOR THIS BRANCH! ****')"},
    {13, 13, "i1 i2", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' -VE BRANCHES IN SUBSYSTEM ',I3,'! ****')"},
    {14, 14, "", kOffending | kTerminate, "(/' **** YOU HAVE RLC PARAMETERS IN SERIES IN A THEV. SOURCE BRANCH! ****')"},
    {15, 15, "i1 i2", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' THEV. SOURCES IN SUBSYSTEM ',I3,'! ****')"},
    {16, 16, "", kOffending | kTerminate, "(/' **** YOU HAVE ENTERED INVALID SCREEN PLOT LIMITS! ****')"},
    {17, 17, "", kOffending | kTerminate, "(/' **** THE RESISTANCE IN A THEVININ SOURCE IS NOT ENTERED AS A REAL NUMBER! ****'/                                                  ' ( NOTE: THEV. SOURCE DATA SHOULD BE IN FORM:   IFR  R  L  C  ES  CS !')"},
    {18, 18, "", kOffending | kTerminate, "(/' **** AN IMPROPER PRINT STEP HAS BEEN ENTERED! ****'/            '      ( PRINT MUST BE > DELT )'/                                 '      ( DID YOU REMEMBER TO ENTER A TITLE? )')"},
    {19, 19, "", kOffending | kTerminate, "(/' **** AN IMPROPER FINISH TIME HAS BEEN ENTERED! ****'/           '      ( FINTIM MUST BE > DELT )')"},
    {20, 20, "t15", kTerminate, "(/' **** PROBLEM WRITING TO OUTPUT FILE : ',A15,' ! ****')"},
    {21, 21, "", kOffending | kTerminate, "(/' **** AN IMPROPER TIME STEP HAS BEEN ENTERED! ****'/             '      ( DELT MUST BE > 0.0 )')"},
    {22, 22, "i1 i2 i3", kOffending | kTerminate, "(/' **** YOU HAVE REFERENCED NODE ',I4,' ON THIS DATA CARD.  ****'/                                                                   '      THE FIRST CARD FOR SUBSYSTEM ',I3,' SAYS YOU HAVE ONLY ',I4,' NODES!')"},
    {23, 23, "", kOffending | kTerminate, "(/' **** YOU HAVE MORE THAN ONE PARALLEL THEVININ SOURCE AT THE SAME NODE! ****')"},
    {24, 24, "i1", kOffending | kTerminate, "(/' **** INVALID DATA LINE ****'/                                   '      CHECK MUTUAL DATA IN SS ',I4,' .'/                         '     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'/                                                    '     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'/                                                       '     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')"},
    {25, 25, "i1 i2", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' PHASES IN A TRANSFORMER IN SUBSYSTEM ',I3,'! ****')"},
    {26, 26, "i1", kOffending | kTerminate, "(/' **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM ',I3,'! ****')"},
    {27, 27, "i1", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' SETS OF MUTUALLY COUPLED BRANCHES! ****')"},
    {28, 28, "i1", kOffending | kTerminate, "(/' **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM # ',I3,'! ****')"},
    {29, 29, "i1", kOffending | kTerminate, "(/' **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM # ',I3,'! ****')"},
    {30, 30, "i1", kOverflow | kOffending | kTerminate, "(/' **** YOU HAVE OVER ',I4,' DISTRIBUTED TRANSMISSION LINES:( ****')"},
    {31, 31, "i1 i2", kOverflow | kOffending | kTerminate, "(/' **** THERE ARE MORE THAN ',I4,' PHASES ON LINE # ',I4,'! ****')"},
    {32, 32, "i1", kOffending | kTerminate, "(/' **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE # ',I4,'! ****')"},
    {33, 33, "i1", kOffending | kTerminate, "(/' **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE # ',I4,'! ****')"},
    {34, 34, "i1", kOffending | kTerminate, "(/' **** THE FREQUENCY POINTS FOR LINE ',I3,' ARE NOT CORRECT! ****'/                                                                 'Check the Line/Cable Constants Sub-Page for the Line'/           'Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!'/         'Ensure Fhigh is > Flow!')"},
    {35, 35, "", kOffending | kTerminate, ""},
    {36, 36, "i1 i2 i3", kOverflow | kOffending | kTerminate, "(/' **** ',I5,' TIME STEPS ARE REQUIRED FOR LINE ',I3,'! ****'/                                                                       '       ONLY ',I4,' HAVE BEEN DIMENSIONED!')"},
    {37, 37, "", kOffending | kTerminate, "(/' **** INVALID DATA LINE ****'/                                   '      CHECK DISTRIBUTED TRANSMISSION LINE DATA. '/               '     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'/                                                    '     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'/                                                       '     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')"},
    {38, 38, "i1 i2 i3", kOffending | kTerminate, "(/' **** YOU HAVE REFERENCED NODE ',I4,' IN YOUR TRANSMISSION LINE DATA! ****'/                                                       '      THE FIRST CARD FOR SUBSYSTEM ',I3,' SAYS YOU HAVE ONLY ',I4,' NODES!')"},
    {39, 39, "i1", kOffending | kTerminate, "(/' **** INVALID NODE NUMBERS FOR LINE # ',I4,'! ****')"},
    {40, 40, "", kContinue, ""},
    {101, 101, "", 0, "(/' **** NON-VALID RESPONSE ****')"},
    {102, 102, "", 0, "(/' **** PLEASE TRY AGAIN ****')"},
    {103, 103, "t10", 0, "(/' **** INPUT FILE ',A10,' DOES NOT EXIST! ****'/)"},
    {104, 104, "i1 i1", kContinue, "(/' **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS (',I4,')! ****'/                                      '      ONLY THE MAXIMUM WILL BE PROVIDED!'/               ' **** PLEASE ENSURE THAT NO PGB NUMBER GREATER THAN ',I4,' IS REFERENCED! ****')"},
    {105, 105, "", kContinue, "(/' **** THE LAST LINE IN THE DATA FILE SHOULD BE VARS! ****'/                                                                        '      THEY HAVE BEEN ASSUMED TO BE 0.0!')"},
    {106, 106, "t10", kMiss, "(/' **** PROBLEM WITH SNAP-SHOT FILE ',A10,' ! ****'/               '      ( DOES THIS FILE EXIST? )'/                                '      PLEASE RE-ENTER SNAP FILE NAME:')"},
    {107, 107, "t10", kMiss, "(/' **** INCOMPATIBLE SNAP-SHOT FILE ',A10,' ! ****'/               '      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KARVO!'/                                                               '      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION')"},
    {108, 108, "", 0, "(/' **** THIS IS YOUR LAST CHANCE! ****'/)"},
    {109, 109, "i1 i2", kContinue, "(/' **** CHECK TRAVEL TIME DATA ON LINE ',I3,' MODE ',I3,'! ****'/                                                                    '      THE TRAVEL TIME IS LESS THAN ONE TIME STEP FOR THIS MODE!'/                                                                  '      IT HAS BEEN CHANGED TO ONE TIME STEP!')"},
    {110, 110, "", kContinue, ""},
    {301, 301, "", 0, "(/' IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? '/                ' ENTER 0 FOR DATA,  1 FOR SNAPSHOT:')"},
    {302, 302, "", 0, "(/' IS A SNAPSHOT REQUIRED? '/,                                     ' ENTER 0 FOR NO SNAPSHOT,'/,                                     '       1 FOR A SINGLE SNAP,'/,                                   '      -1 FOR INCREMENTAL SNAPS TO SAME FILE,'/,                  '      -2 FOR INCREMENTAL SNAPS TO NEW FILES:')"},
    {303, 303, "", 0, "(/' ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:')"},
    {304, 304, "", 0, "(/' ENTER FILENAME FOR END OF RUN SNAPSHOT:')"},
    {305, 305, "", 0, "(/' ENTER MAP FILE NAME:')"},
    {306, 306, "", 0, "(/' DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,'/                                                                     ' OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?'/            ' ( THE VARIABLE ''TIME'' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )'/                                                           ' ENTER 0 TO NOT RE-LABEL TIME,'/                                 ' ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: ')"},
    {307, 307, "", 0, "(/' IS OUTPUT FILE REQUIRED?'/,                                     ' ENTER 0 FOR NO OUTPUT FILE,'/                                   '       1 TO WRITE AN OUTPUT FILE:')"},
    {308, 308, "", 0, "(/' ENTER OUTPUT FILE NAME:')"},
    {309, 309, "", 0, "(/' TO WRITE A SCREEN PLOT, ENTER 1,'/                              ' ENTER 0 TO PREVENT A SCREEN PLOT: ' )"},
    {310, 310, "", 0, "(/' ENTER NUMBER OF RUNS REQUIRED:')"},
    {311, 311, "", 0, "(/' ENTER NUMBER OF FIRST VAR TO BE VARIED, AND IT''S MIN AND MAX VALUES: ')"},
    {312, 312, "", 0, "(/' ENTER NUMBER OF SECOND VAR TO BE VARIED, AND IT''S MIN AND MAX VALUES: ')"},
    {313, 313, "", 0, "(/' ENTER: 0 FOR RANDOM, 1 FOR SEQUENTIAL VARIATION OF VAR NUMBERS: ')"},
    {314, 314, "i1", 0, "(/' ENTER OUTPUT PGB COLUMN NUMBER ( 1 - ',I4,' ) TO BE MAXIMIZED OR MINIMIZED:')"},
    {315, 315, "", 0, "(/' ENTER: 0 TO MINIMIZE, 1 TO MAXIMIZE +VE OUTPUT:')"},
    {316, 316, "", 0, "(/' ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT.')"},
    {317, 317, "", 0, "(/' ENTER FILENAME TO PICK UP SNAPSHOT:')"},
    {318, 318, "r1", 0, "(/' THIS CASE WILL START AT T = ',G13.6,' SECONDS'/                 ' ENTER NEW FINISH TIME:')"},
    {319, 319, "i1", 0, "(/' ',I4,' OUTPUT CHANNELS WILL BE PRINTED, ENTER NEW NUMBER OF CHANNELS:')"},
    {320, 320, "i1", 0, "(/' YOU ARE LIMITED TO ',I4,' OUTPUT CHANNELS, TRY AGAIN')"},
    {321, 321, "", 0, "(/' ENTER NUMBER OF VARIABLES TO VARY DURING MULTIPLE RUNS ( 1 OR 2 ):')"},
    {201, 201, "i1", 0, "(/' **** ',I4,' MULTIPLE RUNS ARE COMPLETED ****'/                  ' **** NOW TO GENERATE OUTPUT FOR THE OPTIMUM RUN ****'/)"},
    {202, 202, "i1", 0, "(/' **** MULTIPLE RUN # ',I4,' STARTING ****'/)"},
    {203, 203, "i1 i2", 0, "(/'Number of Matrix Switchings in SS# ',I3,' is: ',I8)"},
    {204, 204, "i1 i2", 0, "(/' **** RUN # ',I4,' COMPLETED OUT OF ',I4,' TOTAL ****'/)"},
    {205, 205, "i1 r1", 0, "( '      VAR(',I4,') IS = ',G14.8)"},
    {206, 206, "i1 r1", 0, "( '      PGB(',I4,') WAS = ',G14.8,' FOR THIS RUN ')"},
    {207, 207, "t3 r1 i1", 0, "('      THE ',A,'IMUM PGB # SO FAR = ',G14.8,'.'/                  '      THIS WAS GENERATED DURING RUN # ',I4//)"},
    {208, 214, "t32", 0, "(/' **** SNAPSHOT WRITTEN TO FILE: ',A32 /)"},
    {215, 215, "t72", 0, "(A)"},
    {216, 216, "", 0, "(/' ****  TIME IS PLOTTED IN MICROSECONDS ****'/)"},
    {217, 217, "t53", 0, "(11X,A53)"},
    {218, 218, "r1 t53", 0, "(F11.6,A53)"},
    {219, 219, "i1", 0, "(' => This run is ',I3,'% complete.')"},
    {220, 220, "r1 r2", 0, "(/10X,G10.3,39X,G10.3)"},
    {221, 221, "i1", kContinue, "(/' **** WARNING!  --- ',I7,' OUTPUT POINTS WILL BE GENERATED! ****'/                                                                 '                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !')"},
    {222, 222, "", 0, "(/' **** PROBLEM IN READING OFFENDING DATA LINE FROM INPUT FILE! ****'/)"},
    {223, 223, "i1 i2 i3", 0, "(' **** MATRIX TRIANGULARIZED ',I5,'TH TIME IN SUBSYSTEM: ',I4,' ( AT NODE ',I4,' ! ) ****')"},
    {224, 224, "i1 i2", 0, "('Voltage chatter in ss# ',I3,' node# ',I5)"},
    {225, 225, "i1 i2", 0, "(' **** CHATTER DETECTED IN CURRENT FROM NODE ',I4,' TO GROUND IN SS ',I3,' ! ****')"},
    {226, 226, "i1 i2 i3", 0, "(' **** CHATTER DETECTED IN CURRENT FROM NODE ',I4,' TO NODE ',I4,' IN SS ',I3,' ! ****')"},
    {227, 227, "i1 i2", 0, "('Current chatter in ss#',I3,' br# ',I5)"},
    {228, 228, "i1", kContinue, "(/' **** WARNING!  --- ',I7,' OUTPUT POINTS WILL BE GENERATED DURING THE LAST MULTIPLE RUN! ****'/                                    '                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !')"},
    {229, 229, "i1", kContinue, "(/' **** WARNING!  --- ',I7,' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN! ****'/                      '                MORE THAN 10 IS CONSIDERED EXCESSIVE !')"},
    {230, 230, "i1", kContinue, "(/' **** WARNING!  --- ',I7,' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****'/                                                   '                MORE THAN 10 IS CONSIDERED EXCESSIVE !')"},
    {231, 231, "r1", 0, "(' KARVO Version ',F4.2)"},
    {232, 232, "i1 i2 i3", 0, "(/' KARVO AC & DC Simulation run on ',I4,'-',I2.2,'-',I2.2)"},
    {233, 233, "i1 i2 i3", 0, "(' The Current Time is  ',I2.2,':',I2.2,':',I2.2//)"},
    {234, 234, "t34", 0, "(/'         Input file: ',A34)"},
    {235, 235, "t20", 0, "( /'           Snapshot: ',A20)"},
    {236, 236, "t34", 0, "('        Output file: ',A34)"},
    {237, 237, "t34", 0, "(  'Multiple run output: ',A34)"},
    {238, 238, "i1 i2 i3", 0, "(/'         Start Date: ',I4,'-',I2.2,'-',I2.2  )"},
    {239, 239, "i1 i2 i3", 0, "( '         Start Time: ',I2.2,':',I2.2,':',I2.2)"},
    {240, 240, "i1 i2 i3", 0, "( '          Stop Time: ',I2.2,':',I2.2,':',I2.2)"},
    {241, 241, "i1 i2 i3", 0, "( '     Total CPU Time: ',I2.2,':',I2.2,':',I2.2//)"},
    {242, 242, "r1 r2", 0, "(/' **** SIN WAVE SIGNAL OF FREQ = ',G11.4,' & AMPLITUDE ', G11.4,' ****')"},
    {243, 243, "r1 r2", 0, "(/' **** SQUARE WAVE SIGNAL OF FREQ = ',G11.4,' & AMPLITUDE ',G11.4,' ****')"},
    {244, 244, "i1 r1", 0, "(/' ****',I3,' HARMONIC FUNCTION GENERATOR BASED ON F =',   G11.4,' ****')"},
    {245, 245, "r1", 0, "(' AND STARTING AT F =',G11.4,' HERTZ.')"},
    {246, 246, "r1", 0, "(' **** EACH HARMONIC HAS AN AMPLITUDE OF ',G11.4)"},
    {247, 247, "i1 r1 r2", 0, "(' ',I2,' PERIODS OF ',G11.4,'SECS START AT TIME =',G11.4)"},
    {248, 248, "", kContinue, "(' **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****'/         '      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE')"},
    {249, 249, "n1 i1 i2 i3", 0, "(/' **** WARNING ****'/                                             ' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',3(1X,I3))"},
    {251, 251, "", kContinue, "(' PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35')"},
    {252, 252, "", kContinue, "(' PARAMETER XMD EXCEEDS RANGE 0.50<XMD<2.0')"},
    {253, 253, "", kContinue, "(' PARAMETER XKF EXCEEDS RANGE 0.0<XKF<2.0')"},
    {254, 254, "", kContinue, "(' PARAMETER XF EXCEEDS RANGE 0.02<XF<0.4')"},
    {255, 255, "", kContinue, "(' PARAMETER XMQ EXCEEDS RANGE 0.1<XMQ<1.5')"},
    {256, 256, "", kContinue, "(' PARAMETER XKQ EXCEEDS RANGE 0.04<XKQ<0.5')"},
    {257, 257, "", kContinue, "(' PARAMETER RA EXCEEDS RANGE 0.0<RA<0.1')"},
    {258, 258, "", kContinue, "(' PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1')"},
    {259, 259, "", kContinue, "(' PARAMETER RKD EXCEEDS RANGE 0.001<RKD<0.1')"},
    {260, 260, "", kContinue, "(' PARAMETER RKQ EXCEEDS RANGE 0.001<RKQ<0.1')"},
    {261, 261, "", kContinue, "(' DAMPING SHOULD BE IN THE RANGE 0.0<D<0.05'/                     ' IT HAS BEEN DIVIDED BY W0 ')"},
    {262, 262, "", kContinue, "(' CONSPD ARGUMENT VALUE SHOULD BE ENTERED IN RAD/SEC')"},
    {263, 263, "r1 r2", 0, "(' FWAV22 MEASURING ',F6.2,'KV BUS DETECTS',F5.3,' PU UNBALANCE')"},
    {264, 264, "", kContinue, "(' ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )')"},
    {265, 265, "", kContinue, "(/' ***WARNING*** SUBROUTINE SVG168 REQUIRES THAT SIZE=1.0'/        ' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'/        '   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/)"},
    {266, 266, "", kContinue, "(/' ***WARNING*** SUBROUTINE SVG81  REQUIRES THAT SIZE=1.0'/        ' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'/        '   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/)"},
    {267, 267, "i1 i2 i3", kContinue, "(/' *** CHECK DIODE2 BETWEEN NODES ',I3,' & ',I3,' IN SUBSYSTEM ',I3/                                                                 ' MAY BE NUMERICALLY UNSTABLE SINCE IDK = 1')"},
    {268, 268, "i1 i2 i3", 0, "( ' **** SAFETY TURN OFF IN THYR25 BETWEEN NODES ',I3,' AND ',I3,' IN SS ',I3,' !')"},
    {269, 269, "", kContinue, "(/' ***WARNING*** SUBROUTINE TSC123 REQUIRES THAT SIZE=1.0'/        ' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'/        '   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/)"},
    {270, 270, "", 0, "(//' **** SCREEN PRINT PLOTTING, MATRIX TRIANGULARIZATION,'/     ' AND CHATTER DETECTION MESSAGES HAVE BEEN DISABLED! ****'/)"},
    {271, 271, "", 0, "(//' ****  WARNING!  ****'/                                          ' ****  THIS RUN DOES NOT GENERATE ANY OUTPUT!  ****'/)"},
    {272, 272, "r1 r2", 0, "(' ****** TRANSITION TO CONSTANT VOLTAGE IN SARC20! *****'/              '    VIGN = ',F12.6,'   VP IS ',F12.6)"},
    {273, 273, "r1 r2", 0, "(' ****** TRANSITION TO SLOPED REGION IN SARC20! *****'/                 '    VIGN = ',F12.6,'   VP IS ',F12.6)"},
    {274, 274, "r1", 0, "(' *** ARC RE-ESTABLISHED AT ',F12.6,' KV. (SARC20) *** ')"},
    {275, 275, "r1 r2", 0, "(' *** VIGN = ',F12.6,', VP = ',F12.6/)"},
    {276, 276, "i1", 0, "(' ****** WARNING! TOO MANY POLE/ZEROES FOR THE'/                  'FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!'/              'ONLY ',I3,' POINTS WILL BE USED!')"},
    {401, 402, "", kTerminate, "(/' **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****'/)"},
    {403, 403, "t6 t6", kTerminate, "(//' *************************************************'/             ' ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING'/               ' PARAMETERS IN KARVO MAINLINE AND SUBROUTINE ',A6,'!'          //' PROBABLE CAUSE : MAINLINE AND ',A6,' WERE COMPILED'/            ' WITH DIFFERENT VERSIONS OF KVO.E!'/                             ' *************************************************')"},
    {404, 404, "i1 i2", kLimits | kTerminate, "(/' **** YOU HAVE USED ',I5,' LOCATIONS IN YOUR STOR ARRAY, BUT ONLY ',I5,' ARE DIMENSIONED! ****')"},
    {405, 405, "i1 i2", kTerminate, "(/' **** INTERFACE BRANCH FOR B6P110 VALVE GROUP # ',I3, 'IN SUBSYSTEM ',I3,' IS NOT'/                                        '      SPECIFIED IN THE DATA FILE! ****')"},
    {406, 406, "i1 i1 i2 i2", kTerminate, "(/' ****',I3,'BY',I3,'MATRIX GREATER THAN ',I3,' BY ',I3/          '      CHECK DISTRIBUTED LINE INPUT DATA')"},
    {407, 407, "i1 i2 i2", kTerminate, "(' DIAGONAL ELEMENT',I3,'IN',I3,'BY',I3,'MATRIX IS 0'/             '      CHECK DISTRIBUTED LINE INPUT DATA')"},
    {408, 408, "i1 i2 i3 n1", kTerminate, "(/' **** CHECK INPUT DATA FOR ESYS65 ! ***'/                        ' IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !'/                   ' * ERROR IN ESYS65 CONNECTED TO NODES ',I3,' ,',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' *'/)"},
    {409, 409, "i1 i2 i3 n1", kTerminate, "(/' **** CHECK INPUT DATA FOR ESYS65 ! ***'/                        ' IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !'/                   ' * ERROR IN ESYS65 CONNECTED TO NODES ',I3,' ,',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' *'/)"},
    {410, 410, "i1 i2 i3 n1", kTerminate, "(/' **** CHECK INPUT DATA FOR ESYS65 ! ***'/                        ' THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! '/         ' * ERROR IN ESYS65 CONNECTED TO NODES ',I3,' ,',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' *'/)"},
    {411, 411, "i1 i2 i3", kTerminate, "(/' **** G6P110 VALVE BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3/                                                              ' IS NOT CORRECTLY ENTERED. CHECK DATA FILE & G6P110 ARGUMENT LIST')"},
    {412, 412, "n1 i1 i2 i3", kTerminate, "(/' **** WARNING ****'/                                            ' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',3(I3,1X),/                                             ' PARAMETER X1 MUST BE LESS THEN XD,XD1, AND XD11 !')"},
    {413, 413, "n1 i1 i2 i3", kTerminate, "(/' **** WARNING ****'/                                            ' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',3(I3,1X),/                                             ' PARAMETERS XD,XD1,AND XD11 MUST OBEY: XD>XD1>XD11 !')"},
    {414, 414, "n1 i1 i2 i3", kTerminate, "(/' **** WARNING ****'/                                            ' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',3(I3,1X),/                                             ' PARAMETERS XQ,AND XQ11 MUST OBEY: XQ>XQ11 !')"},
    {415, 415, "", kTerminate, "(' PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1')"},
    {416, 416, "r1", kTerminate, "(' VOLT BASE TOO LOW AT ',G13.8,' KV')"},
    {417, 417, "r1", kTerminate, "(' CURRENT BASE TOO LOW AT ',G13.8,' KA')"},
    {418, 418, "", kTerminate, "(' INERTIA MUST BE GREATER THAN 0.0')"},
    {419, 419, "", kTerminate, "(' ROTOR SPEED BASE CANNOT BE ZERO')"},
    {420, 420, "", kTerminate, "(/' *************************************************'/             ' ************ ERROR IN FUNCTION Q3PH2! ***********'/             '   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND'/             ' BECAUSE THE VOLTAGE IS 0.0!'/                                   ' PLEASE CORRECT DATA AND DSDYN FILES.'/                          ' *************************************************')"},
    {421, 421, "", kTerminate, "(/' *************************************************'/             ' ************ ERROR IN FUNCTION P3PH2! ***********'/             '   YOU CANNOT MONITOR THE REAL POWER AT GROUND'/                 ' BECAUSE THE VOLTAGE IS 0.0!'/                                   ' PLEASE CORRECT DATA AND DSDYN FILES.'/                          ' *************************************************')"},
    {422, 422, "", kTerminate, "(/' **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****'/             '      IN ARGUMENT OF FWAV22 SUBROUTINE')"},
    {423, 423, "", kTerminate, "(/' **** ERROR IN SVG168 ****  -   CHECK FREQ VALUE.')"},
    {424, 424, "", kTerminate, "(/' **** ERROR IN SVG168 ****  -   CHECK  VP  VALUE.')"},
    {425, 425, "", kTerminate, "(/' **** ERROR IN SVG81  ****  -   CHECK FREQ VALUE.')"},
    {426, 426, "", kTerminate, "(/' **** ERROR IN SVG81  ****  -   CHECK  VP  VALUE.')"},
    {427, 427, "i1 i2 i3", kTerminate, "(/' **** SWINT5 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!'/                                                               ' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {428, 428, "i1 i2 i3", kTerminate, "(/' **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !'/        ' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {429, 429, "i1 i2 i3", kTerminate, "(/' **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !'/          ' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {430, 430, "i1 i2 i3", kTerminate, "(/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'/                                          ' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {431, 431, "i1 i2 i3", kTerminate, "(/' *** CHECK DIODE2 BETWEEN NODES ',I3,' & ',I3,' IN SUBSYSTEM ',I3/                                                                 ' BRANCH INCORRECTLY SPECIFIED!')"},
    {432, 432, "i1 i2 i3", kTerminate, "(/' **** THYR25 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!'/                                                               ' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {433, 433, "i1 i2 i3", kTerminate, "(/' **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !'/        ' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {434, 434, "i1 i2 i3", kTerminate, "(/' **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !'/          ' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {435, 435, "i1 i2 i3", kTerminate, "(/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'/                                          ' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {436, 436, "i1 i2", kTerminate, "(/' **** IF YOU HAVE TRANSFORMER WINDINGS AT NODE:',I3/             ' IN SUBSYSTEM ',I3,' THEY SEEM ISOLATED FROM GROUND'/            ' SO TRY ADDING NODE TO GROUND BRANCHES')"},
    {437, 437, "i1", kTerminate, "(/' SUBSYSTEM ',I3,' NEEDS TO BE GROUNDED!'/                        ' SO TRY ADDING NODE TO GROUND BRANCHES')"},
    {438, 438, "i1", kTerminate, "(/' **** SUBSYSTEM ',I3,' IS ILL - CONDITIONED!'/                   ' THIS MEANS YOU HAVE EXTREMELY SMALL IMPEDANCES WHICH DOMINATE THE CONDUCTANCE MATRIX!'/                                           ' THE RESULT IS A ZERO DIAGONAL DURING THE GAUSSIAN ELIMINATION!')"},
    {439, 439, "i1", kTerminate, "(/' *** ERROR IN TSAT21 IN SUBSYSTEM ',I4,' ! ***'/                 ' PLEASE CHECK NODE NUMBERS .'/)"},
    {440, 440, "", kTerminate, "(/' **** ERROR IN TSC123 ****  -   CHECK FREQ VALUE.')"},
    {441, 441, "", kTerminate, "(/' **** ERROR IN TSC123 ****  -   CHECK  VP  VALUE.')"},
    {442, 442, "", kTerminate, "(/' **** ERROR IN TSC123 ****  -   NTSC MUST BE > 0!')"},
    {443, 443, "i1 i2", kTerminate, "(/' **** SUBROUTINE TURB95 CAN HANDLE FROM 2 TO',I5,' MASSES'/                                                                        '      YOU ASKED FOR',I5,' MASSES ! ')"},
    {444, 444, "", kTerminate, "(/' **** SUBROUTINE TURB95 NEEDS AT LEAST ONE TURBINE ! ****')"},
    {445, 445, "", kTerminate, "(/' **** SUBROUTINE TURB95 CANNOT READ YOUR DATA ! ****')"},
    {446, 446, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3)"},
    {447, 447, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3/                      ' SERIES COMPENSATING RESITOR TOO LARGE!')"},
    {448, 448, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3/                      ' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !')"},
    {449, 449, "i1 i2 i3", kTerminate, "(/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'/                                          ' CHECK VZNINT DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')"},
    {451, 451, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3)"},
    {452, 452, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3/                      ' SERIES COMPENSATING RESITOR TOO LARGE!')"},
    {453, 453, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3/                      ' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !')"},
    {454, 454, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3)"},
    {455, 455, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3/                      ' SERIES COMPENSATING RESITOR TOO LARGE!')"},
    {456, 456, "i1 i2 i3", kTerminate, "(' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',I3/                                                                    ' POSITIONED BETWEEN NODES :',I3,' AND ',I3/                      ' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !')"},
    {457, 457, "t10", kTerminate, "(/' **** PROBLEM WITH SNAP-SHOT FILE ',A10,' ! ****'/               '      ( HAS THIS FILE BEEN DELETED OR IS IT BEING USED? )')"},
    {458, 458, "t10", kTerminate, "(/' **** PROBLEM WITH SNAP-SHOT FILE ',A10,' ! ****'/               '      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KARVO!')"},
    {459, 459, "", kTerminate, "(//' *************************************************'/             ' ************ ERROR IN FUNCTION Q3PH2! ***********'/             '   YOU CANNOT MONITOR THE REACTIVE POWER THROUGH '/                  ' BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.'/               ' PLEASE CORRECT DATA AND DSDYN FILES.'/                          ' *************************************************')"},
    {460, 460, "", kTerminate, "(//' *************************************************'/             ' ************ ERROR IN FUNCTION P3PH2! ***********'/             '   YOU CANNOT MONITOR THE REAL POWER THROUGH '/                  ' BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.'/               ' PLEASE CORRECT DATA AND DSDYN FILES.'/                          ' *************************************************')"},
    {461, 461, "", kTerminate, "(//' *************************************************'/             ' *********** ERROR IN FUNCTION CRMS10! ***********'/             '   YOU CANNOT MONITOR THE CURRENT THROUGH BRANCHES'/             ' IDENTIFIED WITH NEGATIVE NODE NUMBERS.'/                        ' PLEASE CORRECT DATA AND DSDYN FILES+.'/                         ' *************************************************')"},
    {462, 462, "i1 i2 i3", kTerminate, "(/' *** SARC20 REQUIRES A RESISTANCE BETWEEN POSITIVE NODES IN BRANCH DATA!'/                                                 ' *** CHECK FOR AN ERROR IN SARC20 IN SUBSYSTEM ',I3,', BETWEEN NODES :',I3,' AND ',I3,' !'/)"},
    {463, 463, "i1 i2", kTerminate, "(/' **** YOU HAVE EXCEEDED THE MAXIMUM NUMBER OF SWITCH BRANCHES IN SUBSYSTEM ',I3,'!'/                                               ' REDIMENSION ND17 ( IT IS CURRENTLY ',I3,' ) IN KVO.D')"},
    {464, 470, "", kOverflow | kOffending | kTerminate, ""},
};
// clang-format on

constexpr std::string_view kHeader = "(/' **** ERROR IN READING OF DATA FILE!  ****')";
constexpr std::string_view kOverflowLine = "(/' **** DIMENSIONING EXCEEDED! ****'//)";
constexpr std::string_view kOffendingLine = "(/' **** THE OFFENDING LINE IN THE DATA FILE IS: ****'/A//)";
constexpr std::string_view kTerminating = "(/' **** EXECUTION TERMINATING  ****'/)";
constexpr std::string_view kContinuing = "(/' **** EXECUTION CONTINUING ****'/)";

// The number whose row a number prints: its own, or its group's first
// message when it has no row.
integer row_number(integer n) {
  if (n <= 100) return n >= 1 && n <= 40 ? n : 1;
  if (n <= 200) return n <= 110 ? n : 101;
  if (n <= 250) return n <= 249 ? n : 201;
  if (n <= 300) return n <= 276 ? n : (n <= 280 ? 301 : 251);
  if (n <= 400) return n <= 321 ? n : 301;
  if (n <= 450) return n <= 449 ? n : 401;
  return n <= 470 ? n : 451;
}

const Row& find_row(integer n) {
  const integer r = row_number(n);
  for (const Row& row : kRows) {
    if (r >= row.first && r <= row.last) return row;
  }
  return kRows[0];  // unreachable: every row number has its row
}

void write(std::string_view fmt, std::initializer_list<FValue> values) { fwrite(kvoio::iout, fmt, values); }

// The dimension limits, in five writes.
void limits_listing() {
  write("(/                                                          ' **** KARVO IS CURRENTLY DIMENSIONED AS FOLLOWS: ****'//         ' VARIABLE   CURRENT         DIMENSIONED                     '/   '   NAME      VALUE           QUANTITY                       '/   '                                                              '/ '    ND1     ',I4,'    # of Nodes Per Subsystem                '/ '    ND2     ',I4,'    # of Subsystems                         ')",
        {ndde::nd1, ndde::nd2});
  write("(                                                           '    ND3     ',I4,'    # of Windings Per Transformer           '/ '    ND4     ',I4,'    # of Transformers                       ')",
        {ndde::nd3, ndde::nd4});
  write("(                                                           '    ND5     ',I4,'    # of Phases or Modes Per T-line         '/ '    ND6     ',I4,'    # of T-lines and Cables                 '/ '    ND8     ',I4,'    # of Pole/Zeroes for tline Curve Fit    ')",
        {ndde::nd5, ndde::nd6, ndde::nd8});
  write("(/                                                          '    ND10  ',I6,'    # of Stor Locations (STOR)              '/   '    ND13    ',I4,'    # of PGB Output Channels                ')",
        {ndde::nd10, ndde::nd13});
  write("(                                                           '    ND27  ',I6,'    # of Logical Stor Locations (STORL)     '/   '    ND28  ',I6,'    # of Integer Stor Locations (STORI)     '/   '    ND29  ',I6,'    # of Real    Stor Locations (STORF)     '/   '    ND30  ',I6,'    # of Complex Stor Locations (STORC)     '//  ' IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN'/           ' YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER NEBIS SCRIPT'/    ' DIRECTIVES.')",
        {ndde::nd27, ndde::nd28, ndde::nd29, ndde::nd30});
}

// The values a row prints, taken from the arguments.
std::vector<FValue> row_values(const Row& row, const integer& i1, const integer& i2, const integer& i3,
                               const real& r1, const real& r2, const FStr<72>& text) {
  std::vector<FValue> v;
  std::string_view codes = row.values;
  while (!codes.empty()) {
    const std::size_t b = codes.find_first_not_of(' ');
    if (b == std::string_view::npos) break;
    codes.remove_prefix(b);
    const std::size_t e = std::min(codes.find(' '), codes.size());
    const std::string_view code = codes.substr(0, e);
    codes.remove_prefix(e);
    if (code == "i1") {
      v.emplace_back(i1);
    } else if (code == "i2") {
      v.emplace_back(i2);
    } else if (code == "i3") {
      v.emplace_back(i3);
    } else if (code == "r1") {
      v.emplace_back(r1);
    } else if (code == "r2") {
      v.emplace_back(r2);
    } else if (code == "n1") {
      v.emplace_back(nint(r1));
    } else if (code.front() == 't') {
      int n = 0;
      for (char c : code.substr(1)) n = n * 10 + (c - '0');
      v.emplace_back(text.sub(1, n));
    }
  }
  return v;
}

}  // namespace

void outmsg(const integer& number, const integer& i1, const integer& i2, const integer& i3, const real& r1,
            const real& r2, std::string_view text) {
  const FStr<72> line(text);  // the text's 72-character field, cut or blank-padded
  const Row& row = find_row(number);

  if (number <= 100) write(kHeader, {});
  if (*row.fmt != '\0') {
    const std::vector<FValue> values = row_values(row, i1, i2, i3, r1, r2, line);
    fwrite(kvoio::iout, row.fmt, values);
  }
  if ((row.ends & kMiss) != 0) misses::imis += 1;
  if ((row.ends & kOverflow) != 0) write(kOverflowLine, {});
  if ((row.ends & (kOverflow | kLimits)) != 0) limits_listing();
  if ((row.ends & kOffending) != 0) write(kOffendingLine, {line.view()});
  if ((row.ends & kTerminate) != 0) {
    write(kTerminating, {});
    karvo_quit("OUTMSG      ", 0);
  }
  if ((row.ends & kContinue) != 0) write(kContinuing, {});
}

void errhan() {
  misses::imis += 1;
  outmsg(101, 0, 0, 0, 0.0, 0.0, fnames::dumlin.view());
  if (misses::imis > 3) {
    outmsg(402, 0, 0, 0, 0.0, 0.0, fnames::dumlin.view());
  } else {
    outmsg(102, 0, 0, 0, 0.0, 0.0, fnames::dumlin.view());
  }
}

FStr<72> getdum(const integer&) { return fnames::dumlin; }

}  // namespace karvo
