#pragma once
// The edition this executable is built for, from the compile definitions VANTREL_EDITION_<switch>
// that CMake gives each launcher executable. Only main.cpp includes it: everything else takes the
// edition as a value, so that one launcher library serves every edition and tests can run any.

#include "edition.h"

namespace vantrel::launcher {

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
