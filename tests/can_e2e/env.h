// Setting an environment variable the simulated vendor libraries read, the
// same way on POSIX and on Windows (the C run-time's putenv, which the
// libraries' getenv sees). An empty value counts as unset for them.
#pragma once

#include <cstdlib>
#include <list>
#include <mutex>
#include <string>

namespace tarvel::can_e2e {

inline void SetEnv(const std::string& name, const std::string& value) {
    // putenv keeps the pointer on POSIX: the texts live as long as the process.
    static std::mutex mu;
    static std::list<std::string> texts;
    std::lock_guard lock(mu);
    texts.push_back(name + "=" + value);
    putenv(texts.back().data());
}

// Sets a variable for the lifetime of the object, then empties it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) { SetEnv(name_, value); }
    ~ScopedEnv() { SetEnv(name_, ""); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
};

}  // namespace tarvel::can_e2e
