#pragma once
// The secure bus: everything a program needs to start it and use it.

#include "SafeRedis_Core/blowfish_framing.h"
#include "SafeRedis_Core/bus_init.h"
#include "SafeRedis_Core/bus_operations.h"
#include "SafeRedis_Core/bus_options.h"
#include "SafeRedis_Core/bus_state.h"
#include "SafeRedis_Core/bus_subscription.h"
#include "SafeRedis_Core/device_mac.h"
#include "SafeRedis_Core/file_cipher.h"
#include "SafeRedis_Core/key_derivation.h"
#include "SafeRedis_Core/master_config.h"
#include "SafeRedis_Core/message_limit.h"
