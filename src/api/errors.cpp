#include "api/errors.h"

namespace tarvel::api {

const ApiErrors& Errors() { return ApiErrors::Instance(); }

}  // namespace tarvel::api
