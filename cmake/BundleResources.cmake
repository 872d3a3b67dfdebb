# Links files into a Windows executable as resources, the way the resource compiler does: what the
# Windows tests compare hzl bundle's output with. The product itself never takes this path: its
# rows are added by hzl bundle.
#
#   preinstaller_add_resources(<target> RESOURCE <type> <name> <file> [RESOURCE ...])
#
# Link <target> into the executable (cmake/WindowsResources.cmake makes it from a resource script).
function(preinstaller_add_resources target)
  if(NOT WIN32)
    message(FATAL_ERROR "preinstaller_add_resources(${target}): resources are linked in by the"
      " resource compiler of a Windows build only; a Linux program gets its rows from hzl bundle")
  endif()
  preinstaller_windows_add_resources(${target} ${ARGN})
endfunction()
