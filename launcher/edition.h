#pragma once
// The eight edition switches. They are fixed when the launcher is built (one CMake option each,
// VANTREL_LAUNCHER_<switch>); nothing at run time changes them. Decisions that depend on the
// edition take an Edition value so that tests can run them for every combination; the program
// itself always passes kEdition.

namespace vantrel::launcher {

struct Edition {
  bool APM = false;        // monitoring family
  bool AppPM = false;      // application performance monitoring within APM
  bool LOCAL_ONLY = false; // single host: no election, modules restarted by the launcher itself
  bool Security = false;   // security-and-monitoring edition
  bool Glimmer = false;    // model-building studio edition
  bool Rhosk = false;      // network quality-of-service edition
  bool NO_KELP = false;    // AppPM + LOCAL_ONLY variant without the Kelp1 module
  bool CV = false;         // computer-vision edition

  // The delivered edition: APM + AppPM + LOCAL_ONLY, not Security.
  constexpr bool isDelivered() const { return APM && AppPM && LOCAL_ONLY && !Security; }
};

inline constexpr Edition kDeliveredEdition{.APM = true, .AppPM = true, .LOCAL_ONLY = true};

inline constexpr Edition kEdition{
    .APM = VANTREL_EDITION_APM != 0,
    .AppPM = VANTREL_EDITION_AppPM != 0,
    .LOCAL_ONLY = VANTREL_EDITION_LOCAL_ONLY != 0,
    .Security = VANTREL_EDITION_Security != 0,
    .Glimmer = VANTREL_EDITION_Glimmer != 0,
    .Rhosk = VANTREL_EDITION_Rhosk != 0,
    .NO_KELP = VANTREL_EDITION_NO_KELP != 0,
    .CV = VANTREL_EDITION_CV != 0,
};

} // namespace vantrel::launcher
