#pragma once
// The launcher's fixed names: paths in the installed tree, bus channels and environment
// variables, spelled exactly as the system defines them. Values the launcher shares with other
// programs (the bus port, the crypto off value, the model folder, the Warden's channel) are in
// shared_constants.h.

#include <string_view>

#include "shared_constants.h"

namespace vantrel::launcher {

// The private Redis server's files, relative to the installed tree.
inline constexpr std::string_view kRedisServerPath = "lib/redis/src/redis-server";
inline constexpr std::string_view kRedisCliPath = "lib/redis/src/redis-cli";
inline constexpr std::string_view kRedisConfPath = "lib/redis/src/redis.conf";

// The plain channel that announces the shift whose model set becomes active.
inline constexpr std::string_view kShiftChannel = "Operation";

// The agent runs only when this variable is set, and not to "false" (letter case ignored).
inline constexpr std::string_view kEnableVariable = "VANTREL_AM_ENABLE_AGENT";

// Files whose presence decides between training and execution.
inline constexpr std::string_view kEngineModelFile = "data/models/model_1";
inline constexpr std::string_view kRootCauseSignatureFile = "data/roots/1/types/Normal/signature.csv";
// The computer-vision model of an image source: kVisionModelFolder + AssetID + kVisionModelName.
inline constexpr std::string_view kVisionModelFolder = "data/models/CV/";
inline constexpr std::string_view kVisionModelName = "/CVmodel.pt";

// Secure-bus keys of the security edition's training and of the Glimmer edition's start-up.
inline constexpr std::string_view kTalaKey = "Vantrel_Tala_QX";
inline constexpr std::string_view kHealthResetKey = "HS_Reset";

// The leader role of this installation, "master" or "slave", on the secure bus.
inline constexpr std::string_view kLeaderStatusKey = "Leader_Status";
inline constexpr std::string_view kLeaderRole = "master";
inline constexpr std::string_view kFollowerRole = "slave";
// The node whose holder is the leader, ephemeral, with this data.
inline constexpr std::string_view kLeaderNode = "/myapp_leader";
inline constexpr std::string_view kLeaderNodeData = "data";

// The Warden's orders to the launcher (secure bus), and the two orders that are not module paths.
inline constexpr std::string_view kRestartModuleChannel = "Restart_module";
inline constexpr std::string_view kUpdateTerminateOrder = "update_terminate";
inline constexpr std::string_view kTerminateOrder = "terminate";
// Exit statuses of a start that cannot go on (the option error's 2 and the log cleaner's 1 are the
// others). A service manager need not restart on the first two: nothing changes until an operator
// does.
inline constexpr int kExitConfiguration = 3;  // a configuration file or the API key
inline constexpr int kExitDataFolder = 4;     // data/ or data/logs cannot be written
inline constexpr int kExitAlreadyRunning = 5; // another launcher runs in this installation
inline constexpr int kExitBusPortTaken = 6;   // the bus port is held by a program that is not Redis

// Files of the launcher under data/.
inline constexpr std::string_view kLockPath = "data/launcher.lock";
inline constexpr std::string_view kStatusPath = "data/status.json";

// What stands for the API key wherever a command line is shown.
inline constexpr std::string_view kSecretMask = "********";

} // namespace vantrel::launcher
