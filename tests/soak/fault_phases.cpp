/*
 * Drives the simulated drive through a repeating table of faults while other threads use the
 * session. RunFaultPhases repeats a phase's step until its time is up; each step arranges a fault
 * and returns a pause, which Wait sleeps through. Faults are cleared after each phase, so none
 * leaks into the next. The stop flag ends the loops and waits, but not a sleep inside a step.
 */
#include "soak/fault_phases.h"

#include <functional>
#include <thread>
#include <vector>

#include "objects.h"

namespace tarvel::soak {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace objects = sim::objects;

struct Phase {
    const char* name;
    // Set for faults in the serial framing's bytes; RunFaultPhases skips these phases on CAN.
    bool byte_stream_only;
    // One step of the phase: arranges a fault and returns how long to wait before the next step.
    std::function<std::chrono::milliseconds(PhaseShared&, unsigned step)> step;
};

// The answer faults of one answer, or of the next `count` answers.
std::chrono::milliseconds OneAnswer(PhaseShared& s, const std::function<void(sim::Faults&)>& shape,
                                    std::chrono::milliseconds pause) {
    // Starts from the drive's current faults, so shape needs to set only the fields it changes.
    sim::Faults f = s.link.Drive().GetFaults();
    shape(f);
    f.count = 1;
    s.link.Drive().SetFaults(f);
    return pause;
}

const std::vector<Phase>& Phases() {
    static const std::vector<Phase> phases = {
        {"quiet", false, [](PhaseShared&, unsigned) { return 200ms; }},
        {"late answers", false,
         [](PhaseShared& s, unsigned) {
             // The pause is longer than the delay, which leaves 200 ms after the late answer is
             // due.
             return OneAnswer(
                 s, [](sim::Faults& f) { f.answer_delay = 400ms; }, 600ms);
         }},
        {"noise", true,
         [](PhaseShared& s, unsigned) {
             return OneAnswer(
                 s, [](sim::Faults& f) { f.garbage = 200; }, 250ms);
         }},
        {"extra bytes", true,
         [](PhaseShared& s, unsigned) {
             return OneAnswer(
                 s, [](sim::Faults& f) { f.extra_bytes.assign(500, 0xEE); }, 250ms);
         }},
        {"bad answers", true,
         [](PhaseShared& s, unsigned step) {
             return OneAnswer(
                 s,
                 [step](sim::Faults& f) {
                     // The three faults take turns: steps 0, 3 and 6 spoil the checksum, 1 and 4
                     // the node, 2 and 5 split the answer.
                     if (step % 3 == 0) f.bad_checksum = true;
                     if (step % 3 == 1) f.wrong_node = true;
                     if (step % 3 == 2) f.split = {3, 3};
                 },
                 150ms);
         }},
        {"bursts", true,
         [](PhaseShared& s, unsigned) {
             sim::Faults f = s.link.Drive().GetFaults();
             f.stream = true;
             s.link.Drive().SetFaults(f);
             // The stream is switched off within the same step, so each burst of 100 ms is
             // followed by a 400 ms gap.
             std::this_thread::sleep_for(100ms);
             f.stream = false;
             s.link.Drive().SetFaults(f);
             return 400ms;
         }},
        {"silence", false,
         [](PhaseShared& s, unsigned) {
             sim::Faults f = s.link.Drive().GetFaults();
             f.silent = true;
             s.link.Drive().SetFaults(f);
             std::this_thread::sleep_for(1200ms);
             s.link.Drive().ClearFaults();
             return 500ms;
         }},
        {"aborts", false,
         [](PhaseShared& s, unsigned) {
             // These stay set between steps, until RunFaultPhases clears the drive at the end of
             // the phase.
             sim::Faults f = s.link.Drive().GetFaults();
             f.aborts[objects::kTestI16] = 0x06090030;
             f.aborts[objects::kTestU32] = 0x06010000;
             f.aborts[objects::kTestText] = 0x08000020;
             s.link.Drive().SetFaults(f);
             return 500ms;
         }},
        {"restart", false,
         [](PhaseShared& s, unsigned) {
             // Counted once before the restart is requested and once after the wait. As the count
             // starts at 0, it is odd while this step is restarting the drive.
             s.restart_epoch.fetch_add(1);
             s.link.Drive().WriteInt(objects::kRestart, 0xAA55);
             // The limit keeps a drive that does not come back from holding up the phases for
             // good.
             const auto limit = Clock::now() + 5s;
             // Gives the restart time to show, so that the loop below does not take a drive that
             // has not begun for one that is done.
             std::this_thread::sleep_for(50ms);
             while (s.link.Drive().Restarting() && Clock::now() < limit) std::this_thread::sleep_for(10ms);
             s.restart_epoch.fetch_add(1);
             return 1000ms;
         }},
        {"replaced", false,
         [](PhaseShared& s, unsigned) {
             // A failed replacement is only counted by its text; the phases go on.
             const std::string failure = s.link.Replace();
             if (!failure.empty()) s.stats.Failure("replacing the session: " + failure);
             return 700ms;
         }},
    };
    return phases;
}

// Sleeps up to `pause`, waking early at `until` or when the run stops.
void Wait(PhaseShared& s, std::chrono::milliseconds pause, Clock::time_point until) {
    // With a pause of 1000 ms and 300 ms left in the phase, the wait ends after 300 ms.
    const auto end = std::min(Clock::now() + pause, until);
    while (!s.stop.load() && Clock::now() < end) std::this_thread::sleep_for(5ms);
}

}  // namespace

unsigned RunFaultPhases(PhaseShared& shared, std::chrono::milliseconds phase) {
    unsigned run = 0;
    for (size_t i = 0; !shared.stop.load(); i = (i + 1) % Phases().size()) {
        const Phase& p = Phases()[i];
        // Skipped phases take no time and are not counted: a round is ten phases on a byte stream
        // and six on CAN.
        if (p.byte_stream_only && !shared.link.ByteStream()) continue;
        const auto until = Clock::now() + phase;
        // The time is checked only between steps, so a step can overrun: in a phase of 1000 ms,
        // the 1200 ms of silence run to their end and Wait then returns at once.
        for (unsigned step = 0; !shared.stop.load() && Clock::now() < until; ++step) {
            Wait(shared, p.step(shared, step), until);
        }
        shared.link.Drive().ClearFaults();
        ++run;
    }
    shared.link.Drive().ClearFaults();
    return run;
}

}  // namespace tarvel::soak
