// The process-wide last-error store.
#pragma once

#include <shared_mutex>
#include <string>

#include "base/error.h"

namespace tarvel::api {

class ErrorManager {
public:
    void SetError(const tarvel::Error& error);
    void SetErrorString(std::string text);
    std::string GetError() const;
    void ClearError();

private:
    mutable std::shared_mutex mu;
    std::string lastError;
};

ErrorManager& errorManager();

// get_last_error_msg: copies the stored text into buffer; see tarvel.h.
int CopyLastError(char* buffer, int buffer_len);

}  // namespace tarvel::api
