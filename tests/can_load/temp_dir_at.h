// Points the user's temporary directory (TMPDIR on POSIX, TMP and TEMP on
// Windows) at another directory for the lifetime of the object.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "can_e2e/env.h"

namespace tarvel::can_load {

class TempDirAt {
public:
    explicit TempDirAt(const std::string& dir) {
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? old : "");
            can_e2e::SetEnv(name, dir);
        }
    }
    ~TempDirAt() {
        for (const auto& [name, value] : saved_) can_e2e::SetEnv(name, value);
    }
    TempDirAt(const TempDirAt&) = delete;
    TempDirAt& operator=(const TempDirAt&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace tarvel::can_load
