#include "platform/file_errors.h"

namespace tarvel::platform {

const FileErrorValues& FileErrors() { return FileErrorValues::Instance(); }

}  // namespace tarvel::platform
