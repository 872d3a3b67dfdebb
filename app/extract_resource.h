// Writing one resource of the own executable to a file.
#pragma once

#include <string>

#include "platform/errors.h"

namespace app {

// Writes the resource `name` of type `type` into the file `fileName`, creating or replacing it,
// with one write of the whole resource, once its bytes give the digest the bundle stores for
// them. Returns EResNotFound (no file touched) when the resource is missing, or has no digest or
// another one ("... Die Programmdatei FILE ist beschädigt"), EFCreateError or EWriteError, or no
// error.
platform::Error ExtractResource(const std::string& type, const std::string& name,
                                const std::string& fileName);

}  // namespace app
