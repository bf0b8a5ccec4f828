#pragma once
// The eight edition switches. They are fixed when a launcher executable is built (build_edition.h;
// the installed launcher takes them from the CMake options VANTREL_LAUNCHER_<switch>); nothing at
// run time changes them. Decisions that depend on the edition take an Edition value so that tests
// can run them for every combination; each executable passes its own kEdition.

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

} // namespace vantrel::launcher
