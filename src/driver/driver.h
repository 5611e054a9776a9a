// The link-driver contract: what the exchange engine needs of every link.
//
// Write (or SendRequest, where a link splits its Write) runs on the engine's
// writer thread while the other operations run on the caller's thread; Close
// may come from any thread while an exchange runs, and the operation in
// progress then fails with the link's error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tarvel::driver {

// Framing rule of a link: a leading node byte and/or a trailing checksum byte.
struct DriverRule {
    bool WithNO = false;
    bool WithCHK = false;
};

struct ReceiveResult {
    int64_t count = 0;  // valid bytes at the front of buffer; 0 = nothing within the read timeout
    std::vector<uint8_t> buffer;
    Error error;
};

struct WriteResult {
    int64_t count = 0;
    Error error;
};

// One node's answer to a request that went to many nodes at once.
struct NodeAnswer {
    int64_t no = 0;
    std::vector<uint8_t> answer;
    std::chrono::steady_clock::time_point received{};
};

class DriverProto {
public:
    virtual ~DriverProto() = default;

    virtual Error Close() = 0;
    // Returns once the written bytes have left the host.
    virtual Error Drain() = 0;
    virtual DriverRule GetRule() const = 0;
    // The next piece of node `no`'s answer.
    virtual ReceiveResult Receive(int64_t no) = 0;
    // Receive, waiting no later than `until` for a first byte (and never
    // longer than the link's own wait); at or after `until` it only takes
    // what is there. When `until` ends the wait before anything came, the
    // result is a count of 0 without error: the link's own "nothing came"
    // error is for its whole wait. A driver that cannot shorten its wait
    // waits it out.
    virtual ReceiveResult ReceiveBefore(int64_t no, std::chrono::steady_clock::time_point /*until*/) {
        return Receive(no);
    }
    // How long this link waits for the answer to a request: by default the
    // read timeout the exchange engine sets (300 ms); a driver with an
    // answer wait of its own (CAN, Bluetooth LE) gives that.
    virtual std::chrono::milliseconds AnswerWait() const { return std::chrono::milliseconds(300); }
    // The longest one Receive waits for a first byte.
    virtual Error SetReadTimeout(std::chrono::nanoseconds timeout) = 0;
    virtual WriteResult Write(int64_t no, std::span<const uint8_t> frame) = 0;
    // A link whose Write waits for the answer (CAN: the request goes out,
    // then the channel is polled) may split it in two, so that only what may
    // block for long runs on the engine's writer thread: SendRequest (what
    // comes before the request, and the vendor's send) runs where Write
    // would; AwaitAnswer then waits for the answer on the caller's thread,
    // until the link's own answer deadline or `until`, whichever is first.
    // Write is the two in a row. AwaitAnswer returns what Write would, or
    // nothing when `until` came first.
    virtual bool SplitsWrite() const { return false; }
    virtual WriteResult SendRequest(int64_t no, std::span<const uint8_t> frame) { return Write(no, frame); }
    virtual std::optional<WriteResult> AwaitAnswer(int64_t /*no*/, std::chrono::steady_clock::time_point /*until*/) {
        return std::nullopt;
    }
    // One request to many nodes at once, on a link that addresses a node
    // outside the frame (CAN: the identifier 0x600 + node), for a bus scan.
    // SendToEach drops what the link holds and then puts `frame` on the link
    // once for each node, giving up at `until`; it runs where Write would.
    // CollectAnswers then takes, on the caller's thread, the first answer of
    // each of those nodes that comes within the link's answer wait after the
    // last request (and before `until`), and returns once every node has
    // answered. A link that cannot (SendsToMany false) asks one node at a time.
    virtual bool SendsToMany() const { return false; }
    virtual Error SendToEach(std::span<const int64_t> /*nodes*/, std::span<const uint8_t> /*frame*/,
                             std::chrono::steady_clock::time_point /*until*/) {
        return Error::New("this link sends to one node at a time");
    }
    virtual Result<std::vector<NodeAnswer>> CollectAnswers(std::span<const int64_t> /*nodes*/,
                                                           std::chrono::steady_clock::time_point /*until*/) {
        return Error::New("this link sends to one node at a time");
    }
    // Writes what the link takes at once, never waiting, on the calling
    // thread; the count says how much (the engine hands the rest to Write).
    // Nullopt: this link has no such write, and every frame goes to Write.
    virtual std::optional<WriteResult> WriteAtOnce(int64_t /*no*/, std::span<const uint8_t> /*frame*/) {
        return std::nullopt;
    }
};

// The end-of-stream condition a Receive may report; a flush treats it as silence.
const Error& EndOfStream();

}  // namespace tarvel::driver
