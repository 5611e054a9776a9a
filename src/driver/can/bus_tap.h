// The bus beyond a CAN link's answers, for our own tools: tarvel's monitor,
// nmt and --trace on a CAN link reach it here, since no export offers it.
// Nothing in the library installs an observer, and without one a CAN link's
// driver works as it always did.
//
// With an observer installed when a CAN link opens, that link's driver
// hands it every frame it puts on the bus or reads from it: its requests and
// their answers, and all other traffic (heartbeats, EMCY, PDOs, other
// masters' SDO): the frames it would have dropped from the channel before a
// request or after an answer are read out first, and those it passes over
// while it waits are handed on. Such a link also has a BusPort, through
// which the tool puts frames of its own on the bus (NMT commands) and reads
// the bus while no exchange runs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "base/error.h"
#include "driver/can/channel.h"

namespace tarvel::driver::can {

// A frame as a CAN link's driver met it.
struct BusFrame {
    enum class Source {
        Request,  // the link's own request of an exchange
        Answer,   // the answer to a request of the link
        Sent,     // put on the bus through BusPort::Send
        Other,    // any other frame read from the bus
    };
    Source source = Source::Other;
    // When the driver sent it or read it from the adapter (not when it was
    // on the wire: a frame waits in the adapter until the driver reads).
    std::chrono::steady_clock::time_point at{};
    uint32_t id = 0;
    bool extended = false;  // 29-bit identifier
    bool remote = false;    // remote frame: a length but no data
    // Neither a data nor a remote frame: a status or error frame of the adapter.
    bool status = false;
    uint8_t length = 0;  // as the adapter reports it; the data holds at most 8
    std::array<uint8_t, 8> data{};
};

// Called on the thread that met the frame, under no lock of the link; it
// must not use the link itself. An empty observer removes the one installed.
using BusObserver = std::function<void(const BusFrame&)>;
void SetBusObserver(BusObserver observer);
bool BusObserved();

class TappedChannel;

// The tool's own way onto the bus of one CAN link, while the link is open.
class BusPort {
public:
    // Puts one standard data frame on the bus: an 11-bit identifier, at most 8 bytes.
    Error Send(uint32_t id, std::span<const uint8_t> data);
    // Reads the bus until `until`, handing every frame to the observer. Not
    // while an exchange runs on the link: the two would share its frames.
    Error Listen(std::chrono::steady_clock::time_point until);

private:
    friend class TappedChannel;
    friend std::shared_ptr<BusPort> OpenedBus();
    std::mutex mu;
    TappedChannel* channel = nullptr;  // null once the link has closed
};

// The port of the CAN link opened last, while it is open; null otherwise.
std::shared_ptr<BusPort> OpenedBus();

// For the frame driver: `channel` itself, or with an observer installed the
// channel behind a tap that shows the observer its frames.
std::unique_ptr<Channel> TapChannel(std::unique_ptr<Channel> channel);

}  // namespace tarvel::driver::can
