// The directory of the resources linked into the executable: one entry per resource, the data
// where the loaded executable keeps it. A generated source of the build defines the table.
#pragma once

namespace platform {

struct ResourceEntry {
  const char* type;  // upper case, as resource directories hold names
  const char* name;  // upper case; an entry with a null name ends the table
  const unsigned char* begin;
  const unsigned char* end;
};

}  // namespace platform

// Defined by the executable's generated resource source; left undefined (null) in an executable
// that carries no resources.
extern "C" const platform::ResourceEntry preinstaller_resource_directory[];
