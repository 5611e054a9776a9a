// Profile position motion of the simulated drive: a trapezoid (or triangle)
// from the profile velocity, acceleration and deceleration, in encoder
// increments, run in simulated time.
//
// Units. The drive's internal units are those the host library converts to
// and from (position in increments, R = 0x6410:03 increments per turn):
//   velocity (0x6081, 0x606C):  internal = increments/s * 16.384
//     (the host's deg/s = 6 * 1875 * V / 512 / R, i.e. V = R * deg/s * 512 / 6 / 1875)
//   acceleration (0x6083, 0x6084): internal = increments/s^2 * 2123.3664
//     (the host writes R * 360 * deg/s^2 * 65536 / 4000 / 1000, and deg/s^2 * R / 360
//     is increments/s^2)
#pragma once

#include <cstdint>

namespace tarvel::sim {

inline constexpr double kVelocityUnitsPerIncrementPerSecond = 16.384;
inline constexpr double kAccelerationUnitsPerIncrementPerSecond2 = 2123.3664;

struct Profile {
    double velocity = 0;      // increments/s; 0: the drive does not move
    double acceleration = 0;  // increments/s^2; 0: without ramp
    double deceleration = 0;  // increments/s^2; 0: without ramp
};

Profile ProfileFromInternal(uint32_t velocity, uint32_t acceleration, uint32_t deceleration);

class Motion {
public:
    double Position() const { return position_; }
    double Velocity() const { return velocity_; }  // increments/s
    bool Moving() const { return mode_ != Mode::Hold; }
    // At standstill with no move or halt pending (after a move: on its target).
    bool TargetReached() const { return mode_ == Mode::Hold; }

    // Starts (or redirects, from the current velocity) a move to `target`.
    void MoveTo(double target);
    // Brakes to standstill with the deceleration; the target is dropped.
    void Halt();
    // Power removed: the motor stops where it is.
    void Stop();
    void Reset() { *this = Motion{}; }

    // Advances the motion by `seconds` under `profile`.
    void Advance(double seconds, const Profile& profile);

private:
    enum class Mode { Hold, Move, Halt };
    void Step(double h, const Profile& profile);

    Mode mode_ = Mode::Hold;
    double position_ = 0;
    double velocity_ = 0;
    double target_ = 0;
};

}  // namespace tarvel::sim
