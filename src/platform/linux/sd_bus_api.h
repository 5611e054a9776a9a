// The sd-bus client of libsystemd, loaded at run time: the library must load
// and serve serial and CAN links on a system without libsystemd, so nothing
// links against it. Only the platform's Bluetooth LE backend uses it.
#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace tarvel::platform::bluez {

// The entry points, typed from the sd-bus header (which is only read, not linked).
#define TARVEL_SD_BUS_ENTRY_POINTS(X) \
  X(sd_bus_open_system)               \
  X(sd_bus_flush_close_unref)         \
  X(sd_bus_get_fd)                    \
  X(sd_bus_get_events)                \
  X(sd_bus_get_timeout)               \
  X(sd_bus_process)                   \
  X(sd_bus_message_new_method_call)   \
  X(sd_bus_call_async)                \
  X(sd_bus_add_match_async)           \
  X(sd_bus_slot_set_destroy_callback) \
  X(sd_bus_slot_set_floating)         \
  X(sd_bus_slot_unref)                \
  X(sd_bus_message_unref)             \
  X(sd_bus_message_append_basic)      \
  X(sd_bus_message_append_array)      \
  X(sd_bus_message_open_container)    \
  X(sd_bus_message_close_container)   \
  X(sd_bus_message_peek_type)         \
  X(sd_bus_message_read_basic)        \
  X(sd_bus_message_read_array)        \
  X(sd_bus_message_enter_container)   \
  X(sd_bus_message_exit_container)    \
  X(sd_bus_message_skip)              \
  X(sd_bus_message_get_error)         \
  X(sd_bus_message_get_path)          \
  X(sd_bus_message_get_member)        \
  X(sd_bus_message_get_interface)

struct SdBusApi {
#define TARVEL_SD_BUS_SLOT(name) decltype(&::name) name = nullptr;
    TARVEL_SD_BUS_ENTRY_POINTS(TARVEL_SD_BUS_SLOT)
#undef TARVEL_SD_BUS_SLOT
    std::string file;  // the library file the entry points come from
};

// The files libsystemd is looked for in, in order: the system's own library
// directories only, never a path the environment names.
std::vector<std::string> SystemLibsystemdFiles();

// Loads the first of `files` that exists and binds every entry point; the
// library stays loaded until the process ends. Fails with "Bluetooth LE is
// not available: ..." and the cause.
Result<SdBusApi> LoadSdBus(const std::vector<std::string>& files);

// The process's sd-bus, loaded once from SystemLibsystemdFiles().
Result<const SdBusApi*> ProcessSdBus();

}  // namespace tarvel::platform::bluez
