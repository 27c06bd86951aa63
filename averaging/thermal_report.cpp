// The thermal-ellipsoid report Thermal_ellipsoids_<name>.txt: its heading, one
// line per site in the first site pass and a 17-line block per site in the
// second. The numbers come from the site passes; nothing here computes them.
#include <string>

#include "averaging/main_state.h"
#include "averaging/reports.h"

OUTPUT_CHANNEL THERMAL_REPORT;

// Site number and site average in unit-cell edges, as computed (not reduced).
constexpr LAYOUT THERMAL_SITE_RECORD{"(5X, I5, 7X, 3F15.7)"};
// A site number of 100 or more shows as two asterisks here.
constexpr LAYOUT THERMAL_SITE_NUMBER{"(\" Atom reference number=\", I2)"};
constexpr LAYOUT THERMAL_MEAN_RECORD{"(3F10.5)"};
// Principal values, and one principal axis (x, y, z) per record.
constexpr LAYOUT THERMAL_AXIS_RECORD{"(3F12.6)"};

void OPEN_THERMAL_REPORT() {
  std::string name = "Thermal_ellipsoids_";
  name.append(CONFIG_NAME_TRIMMED());
  name.append(".txt");
  OPEN_OUTPUT(THERMAL_REPORT, name);
  WRITE_FREE_LINE(THERMAL_REPORT, {"atom reference_number  X_aver(frac)   Y_aver(frac)   Z_aver(frac)"});
}

void WRITE_THERMAL_SITE_LINE(std::int32_t s) {
  WRITE_RECORD(THERMAL_REPORT, THERMAL_SITE_RECORD,
               {s, MAIN.XAVERAGE(s), MAIN.YAVERAGE(s), MAIN.ZAVERAGE(s)});
}

// Mean Cartesian position and the tensor rows; the decomposition comes after
// this half (and after the site's CIF line), so both are on disk if it fails.
void WRITE_THERMAL_BLOCK_FIRST(std::int32_t s) {
  WRITE_FREE_LINE(THERMAL_REPORT);
  WRITE_RECORD(THERMAL_REPORT, THERMAL_SITE_NUMBER, {s});
  WRITE_FREE_LINE(THERMAL_REPORT,
                  {"     X         Y        Z          Average Cartesian coordinates (A) "});
  WRITE_RECORD(THERMAL_REPORT, THERMAL_MEAN_RECORD, {MAIN.XMEAN, MAIN.YMEAN, MAIN.ZMEAN});
  WRITE_FREE_LINE(THERMAL_REPORT);
  WRITE_FREE_LINE(THERMAL_REPORT, {"                 Uij (A^2)"});
  for (int r = 1; r <= 3; ++r)
    WRITE_FREE_LINE(THERMAL_REPORT, {MAIN.UIJ(r, 1), MAIN.UIJ(r, 2), MAIN.UIJ(r, 3)});
  WRITE_FREE_LINE(THERMAL_REPORT);
}

void WRITE_THERMAL_BLOCK_SECOND() {
  WRITE_FREE_LINE(THERMAL_REPORT, {"       Uij ellipsoid eigenvalues (A^2)"});
  WRITE_RECORD(THERMAL_REPORT, THERMAL_AXIS_RECORD, {MAIN.EVAL(1), MAIN.EVAL(2), MAIN.EVAL(3)});
  WRITE_FREE_LINE(THERMAL_REPORT);
  WRITE_FREE_LINE(THERMAL_REPORT, {"       Uij ellipsoid eigenvectors (A^2)"});
  for (int i = 1; i <= 3; ++i)
    WRITE_RECORD(THERMAL_REPORT, THERMAL_AXIS_RECORD,
                 {MAIN.EVEC(1, i), MAIN.EVEC(2, i), MAIN.EVEC(3, i)});
}

void CLOSE_THERMAL_REPORT() { CLOSE_OUTPUT(THERMAL_REPORT); }
