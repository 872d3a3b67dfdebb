# The build machine's own hzl, which packs the compressed rows of the Windows bundle at build
# time: the hzl.exe of this build is a Windows program and is never run to build.
set(HZL_HOST_EXECUTABLE "" CACHE FILEPATH
  "An hzl built for the build machine; empty: built from this source tree in host-tools/")

if(HZL_HOST_EXECUTABLE)
  set(PREINSTALLER_PACKER ${HZL_HOST_EXECUTABLE})
  set(PREINSTALLER_PACKER_TARGET ${HZL_HOST_EXECUTABLE})
else()
  include(ExternalProject)
  set(host_tools ${CMAKE_BINARY_DIR}/host-tools)
  # A native configure of this project, of which only hzl is built. Always asked to build, so
  # that a change to the packer reaches the bundle; an unchanged hzl costs a no-op build.
  ExternalProject_Add(hzl_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_tools}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPREINSTALLER_BENCH=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools} --target hzl
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${host_tools}/bin/hzl)
  set(PREINSTALLER_PACKER ${host_tools}/bin/hzl)
  # The target and its program: a rebuilt hzl packs the rows again, an unchanged one does not.
  set(PREINSTALLER_PACKER_TARGET hzl_host ${host_tools}/bin/hzl)
endif()
