#include "driver/errors.h"

namespace tarvel::driver {

const SharedErrors& Errors() { return SharedErrors::Instance(); }

}  // namespace tarvel::driver
