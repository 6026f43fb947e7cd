# Compiles the pixel kernels with a cross compiler for a processor without SSSE3 or AVX2 (compile only):
# the vector code must stay behind its guards and the scalar paths must build there.
if(NOT COMPILER)
  message(FATAL_ERROR "no aarch64-linux-gnu-g++: install g++-aarch64-linux-gnu (scripts/common.sh lists it)")
endif()
# The kernels need nothing but the core's own headers.
set(flags -std=c++20 -O2 -Wall -Wextra -Werror -fPIC -I${SOURCE_DIR})
foreach(source IN ITEMS imaging/RotateQuarter.cpp imaging/RotateGeneral.cpp imaging/PixelConversion.cpp
                        base/CpuFeatures.cpp)
  execute_process(COMMAND ${COMPILER} ${flags} -c ${SOURCE_DIR}/${source} -o ${WORK_DIR}/kernel-aarch64.o
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source} does not compile for aarch64:\n${err}")
  endif()
  message(STATUS "${source}: compiles for aarch64")
endforeach()
