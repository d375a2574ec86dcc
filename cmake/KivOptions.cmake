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
# the library's internal headers under src/. No target passes src/ on: the
# installed interface is include/kiv alone.
function(kiv_defaults target)
  kiv_warnings(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${PROJECT_SOURCE_DIR}/src)
endfunction()

# kiv_unit(name SOURCES ... DEPS ...): an object library for one unit of the
# client library, built with hidden visibility so that a shared kivclient
# exports only what include/kiv marks KIV_API. DEPS are the units whose
# internal headers it includes and the outside libraries it calls. The
# libraries under src/CMakeLists.txt collect every unit.
function(kiv_unit name)
  cmake_parse_arguments(U "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${U_SOURCES})
  kiv_defaults(${name})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC ${U_DEPS})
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
