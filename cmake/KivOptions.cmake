# Compile options shared by every target of the project's own code.

if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kiv_warnings(target): warnings as errors.
function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 reports -Wrestrict inside libstdc++'s std::string concatenation at
  # -O3 (a false positive fixed in GCC 13); it would fail every Release build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# kiv_defaults(target): warnings as errors, the public headers and, privately,
# the library's internal headers under src/, for the portal, the programs and
# the tests (docs/layers.txt says which of them each may include; the units
# of the library itself see only theirs, kiv_unit). No target passes src/ on:
# the installed interface is include/kiv alone.
function(kiv_defaults target)
  kiv_warnings(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${PROJECT_SOURCE_DIR}/src)
endfunction()

# kiv_unit(name LAYER layer SOURCES ... [LIBS ...] [PUBLIC_LIBS ...]): an
# object library for one unit of the client library, built with hidden
# visibility so that a shared kivclient exports only what include/kiv marks
# KIV_API. Its dependencies are the layers docs/layers.txt lets it use: it
# links their units and sees the public headers and exactly their src/
# folders (or only their faces), so the build refuses an include of any
# other unit. LIBS are outside libraries its sources call, PUBLIC_LIBS those
# its headers include. The libraries under src/CMakeLists.txt collect every
# unit.
function(kiv_unit name)
  cmake_parse_arguments(U "" "LAYER" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} OBJECT ${U_SOURCES})
  kiv_warnings(${name})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  kiv_layer_include_dir(${U_LAYER} own)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${own})
  kiv_layer_uses(${U_LAYER} uses)
  foreach(entry IN LISTS uses)
    string(REGEX REPLACE "\\..*" "" layer ${entry})
    get_property(dep GLOBAL PROPERTY KIV_LAYER_TARGET_${layer})
    if(NOT dep)
      message(FATAL_ERROR "${name} uses ${layer}, which has no unit defined before it")
    endif()
    kiv_layer_include_dir(${entry} dir)
    target_include_directories(${name} PRIVATE ${dir})
    target_link_libraries(${name} PUBLIC ${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE ${U_LIBS} PUBLIC ${U_PUBLIC_LIBS})
  set_property(GLOBAL PROPERTY KIV_LAYER_TARGET_${U_LAYER} ${name})
  set_property(GLOBAL APPEND PROPERTY KIV_LIBRARY_UNITS ${name})
endfunction()

# kiv_test(name SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
function(kiv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  kiv_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
