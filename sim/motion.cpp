#include "motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvel::sim {

namespace {
constexpr double kInfinite = std::numeric_limits<double>::infinity();
constexpr double kStepSeconds = 0.001;
constexpr double kMaxSteps = 100000;  // beyond it steps grow, so a long pause costs no more
}  // namespace

Profile ProfileFromInternal(uint32_t velocity, uint32_t acceleration, uint32_t deceleration) {
    return {velocity / kVelocityUnitsPerIncrementPerSecond, acceleration / kAccelerationUnitsPerIncrementPerSecond2,
            deceleration / kAccelerationUnitsPerIncrementPerSecond2};
}

void Motion::MoveTo(double target) {
    target_ = target;
    mode_ = Mode::Move;
}

void Motion::Halt() {
    if (mode_ == Mode::Hold && velocity_ == 0) return;
    mode_ = Mode::Halt;
}

void Motion::Stop() {
    mode_ = Mode::Hold;
    velocity_ = 0;
}

void Motion::Advance(double seconds, const Profile& profile) {
    if (mode_ == Mode::Hold || seconds <= 0) return;
    const double h = std::max(kStepSeconds, seconds / kMaxSteps);
    for (double done = 0; done < seconds && mode_ != Mode::Hold; done += h) Step(std::min(h, seconds - done), profile);
}

void Motion::Step(double h, const Profile& p) {
    const double acc = p.acceleration > 0 ? p.acceleration : kInfinite;
    const double dec = p.deceleration > 0 ? p.deceleration : kInfinite;
    const double distance = target_ - position_;
    if (mode_ == Mode::Move && std::abs(distance) < 1e-9 && velocity_ == 0) {
        mode_ = Mode::Hold;
        return;
    }
    // The fastest velocity from which the drive still stops on the target when
    // braking by dec * h per step: n steps of braking cover dec h^2 n (n + 1) / 2.
    double desired = 0;
    if (mode_ == Mode::Move) {
        const double braking = dec * h * h;
        const double n = std::sqrt(0.25 + 2 * std::abs(distance) / braking) - 0.5;
        const double reach = dec == kInfinite ? kInfinite : n * dec * h;
        desired = std::copysign(std::min(p.velocity, reach), distance);
    }
    const bool speeding_up = std::abs(desired) > std::abs(velocity_) && desired * velocity_ >= 0;
    const double limit = (speeding_up ? acc : dec) * h;
    velocity_ += std::clamp(desired - velocity_, -limit, limit);
    const double next = position_ + velocity_ * h;
    // Reaching the target at the end of the braking ramp: stop on it. Passing
    // it fast (the target was moved behind the drive) overshoots and comes back.
    const bool crosses = (target_ - next) * distance <= 0 && velocity_ * distance >= 0;
    if (mode_ == Mode::Move && crosses && std::abs(velocity_) <= 4 * dec * h) {
        position_ = target_;
        velocity_ = 0;
        mode_ = Mode::Hold;
        return;
    }
    position_ = next;
    if (mode_ == Mode::Halt && velocity_ == 0) mode_ = Mode::Hold;
}

}  // namespace tarvel::sim
